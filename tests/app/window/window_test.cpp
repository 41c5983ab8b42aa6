// The window program end to end on the headless window system, driven by
// outside messages and the simulated keyboards.
#include <cairo.h>

#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/device_ctrl.h"
#include "keys/key_codes.h"
#include "kelvo/manager.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/tab_ctrl.h"
#include "tests/app/window/window_fixture.h"
#include "tests/app/window/screenshot_checks.h"
#include "util/text.h"

namespace brumkey::testing {
namespace {

TEST_F(WindowTest, FirstScanFindsTheSimulatedK201AndShowsTheKeyPage) {
  // The default arguments plug every simulated model; Start() is true only when the program keeps
  // running, and Settled() then waits for the first scan, the wait box to go and the worker to be
  // idle.
  ASSERT_TRUE(Start()) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  EXPECT_EQ(w.StatusString(), 60);
  EXPECT_EQ(w.Layout().currentDeviceType, 201);
  EXPECT_EQ(w.Connection().connectionMode, 0);
  EXPECT_EQ(w.CurrentPage(), kTabKeys);
  EXPECT_TRUE(w.TabBarVisible());
  EXPECT_EQ(w.Layout().pageFlags, 0x47u);
  // The mode entries of the plugged models are present.
  int present = 0;
  // Summing over all entries keeps the count independent of the order Modes() returns them in; any
  // third entry that was marked present would raise the sum past two.
  for (const DeviceEntry& e : w.Modes()) present += e.present;
  EXPECT_EQ(present, 2);
  // The home page lists both models as connected, 201 first.
  auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(w.GetControl(56));
  ASSERT_NE(list, nullptr);
  // The connect count and each entry's state are checked separately, so a list that counts two but
  // shows one as unconnected still fails.
  EXPECT_EQ(list->GetConnectCount(), 2);
  const auto entries = list->GetEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, L"Brumkey K201");
  EXPECT_EQ(entries[0].state, 1);
  EXPECT_EQ(entries[1].state, 1);
  // Command 5 filled the profile list of a fresh store.
  EXPECT_EQ(w.CurrentProfile(), 1);
}

TEST_F(WindowTest, HotPlugFollowsTheSimulatedKeyboardsThroughTheSocket) {
  // Only model 201 is plugged here, so unplugging it below leaves no keyboard at all.
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  ASSERT_EQ(w.StatusString(), 60);

  // Send() reaches the running window through the single-instance channel named after the device,
  // the same way an outside program would.
  ASSERT_TRUE(Send({OutsideMessage::kSimUnplug, 201, 0}));
  // Waiting for Idle as well as the status keeps the page, tab bar and list checks below from
  // reading a half-applied change.
  ASSERT_TRUE(PumpUntil([&] { return w.StatusString() == 61 && w.Idle(); }, 1000)) << "within a second";
  EXPECT_EQ(w.CurrentPage(), kTabHome);
  EXPECT_FALSE(w.TabBarVisible());
  // With the only model gone, every mode entry must read not present, whichever entries exist.
  for (const DeviceEntry& e : w.Modes()) EXPECT_EQ(e.present, 0);
  auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(w.GetControl(56));
  ASSERT_NE(list, nullptr);
  for (const auto& e : list->GetEntries()) EXPECT_EQ(e.state, 0) << "nothing is shown as connected";

  // A K100 alone is the selected model.
  ASSERT_TRUE(Send({OutsideMessage::kSimPlug, 101, 0}));
  ASSERT_TRUE(PumpUntil([&] { return w.StatusString() == 60 && w.Idle(); }, 1000));
  EXPECT_EQ(w.Layout().currentDeviceType, 101);
  EXPECT_EQ(w.CurrentPage(), kTabKeys);

  // 201 is preferred when both are there.
  ASSERT_TRUE(Send({OutsideMessage::kSimPlug, 201, 0}));
  // The status already reads connected with the K100 alone, so only the model type can show that
  // the second plug was handled.
  ASSERT_TRUE(PumpUntil([&] { return w.Layout().currentDeviceType == 201 && w.Idle(); }, 1000));
  EXPECT_EQ(w.StatusString(), 60);
}

TEST_F(WindowTest, OutsideQuitStopsEveryThreadAndLeavesAConsistentStore) {
  ASSERT_TRUE(Start()) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  // Another parameter than 610 is ignored.
  ASSERT_TRUE(Send({kWmOutsideQuit, 0, 611}));
  // A predicate that never holds just runs the loop for 200 ms, long enough for the ignored quit
  // to have been dispatched.
  PumpUntil([] { return false; }, 200);
  ASSERT_TRUE(pf::IsWindow(w.GetSafeHwnd()));
  EXPECT_TRUE(w.WorkerRunning());

  ASSERT_TRUE(Send({kWmOutsideQuit, 0, kOutsideQuitParam}));
  // A null handle means the window was destroyed, not merely hidden.
  ASSERT_TRUE(PumpUntil([&] { return !w.GetSafeHwnd(); }, 2000));
  EXPECT_FALSE(w.WorkerRunning());
  // Once the window is gone Run() has nothing to wait for and returns the exit status at once.
  EXPECT_EQ(app_->Run(), 0);
  // Destroying the program first lets its destructor join what it owns, so the thread list is
  // compared against the one taken in SetUp after the tick thread already existed.
  app_.reset();
  EXPECT_EQ(Threads(), threadsBefore_) << "a thread outlived the program";
  // The store is opened read-only; "ok" is the single row SQLite's integrity check gives for a
  // sound file.
  EXPECT_EQ(IntegrityCheck(DatabasePath("K201")), "ok");
}

TEST_F(WindowTest, ASecondStartBringsTheFirstForwardAndEnds) {
  ASSERT_TRUE(Start()) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  // Hiding the window first means only the second start can make it visible again.
  w.ShowWindow(pf::SW_HIDE);
  ASSERT_FALSE(pf::IsWindowVisible(w.GetSafeHwnd()));
  std::ostringstream err;
  BrumkeyApp second(err);
  // A status of 0 with no window is the early end of a second instance, unlike Start() in the
  // fixture, which counts only a negative status as running.
  EXPECT_EQ(second.Start({"--simulate"}), 0);
  EXPECT_EQ(second.Window(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return pf::IsWindowVisible(w.GetSafeHwnd()) != 0; }, 1000));
}

TEST_F(WindowTest, ScreenshotIsWrittenAfterTheFirstScanAndTheProgramEnds) {
  const std::string file = dir_.File("shot.png");
  ASSERT_TRUE(Start({"--simulate", "--screenshot", file, "--page", "1"})) << err_.str();
  // The tab bar's place is fixed when the window is made; the keyboard
  // view's comes with the model the scan finds. The controls go with the
  // window once the picture is written.
  const kelvo::CRect tabBar = Window().GetControl(49)->GetRect();
  // With a screenshot requested the program ends by itself after writing it, so Run() returns here
  // rather than needing a quit.
  EXPECT_EQ(app_->Run(), 0) << err_.str();
  EXPECT_EQ(Window().CurrentPage(), kTabKeys);
  const auto& l = Window().Layout();
  Frame frame;
  ASSERT_TRUE(frame.Load(file));
  EXPECT_EQ(frame.width, 1280);
  EXPECT_EQ(frame.height, 720);
  // The keyboard view's rectangle is rebuilt from the layout's position and size, which are only
  // known after the scan has chosen the model.
  ExpectDrawn(frame, {{tabBar, "the tab bar"},
                      {kelvo::CRect(l.xpos, l.ypos, l.xpos + l.width, l.ypos + l.height), "the keyboard view"}});
}

// A missing config.xml: UnreadableDeviceDefinitionsAreToldInABoxBeforeTheStartEnds.
TEST_F(WindowTest, BadCommandLinesEndWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--simulate=20x"}, 2, "bad --simulate list"},
      {{"--page", "9"}, 2, "bad --page"},
      {{"--bogus"}, 2, "unknown argument"},
      {{"--simulate=555"}, 1, "declares no model 555"},
  };
  // Each case gets its own program object and error stream, so a message from one case cannot
  // satisfy the next; the message is matched as a substring of the error output.
  for (const Case& c : cases) {
    std::ostringstream err;
    BrumkeyApp app(err);
    EXPECT_EQ(app.Start(c.args), c.status) << c.args[0];
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

TEST_F(WindowTest, Message2022ReTextsTheWindowInBothDirections) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  auto* tab = dynamic_cast<kelvo::MTabCtrl*>(w.GetControl(49));
  auto* list = dynamic_cast<kelvo::DListBox*>(w.GetControl(66));
  ASSERT_NE(tab, nullptr);
  ASSERT_NE(list, nullptr);
  auto text = [&](unsigned id) { return dynamic_cast<kelvo::MControlFont*>(w.GetControl(id))->GetTitle(); };
  struct Case {
    int language;
    std::wstring tab1, page, status, profile, closeTip;
  };
  const Case cases[] = {
      {1046, L"Teclas", L"Teclas", L"Teclado conectado", L"Perfil 1", L"Minimizar para a bandeja do sistema"},
      {1033, L"Keys", L"Keys", L"Keyboard connected", L"Profile 1", L"Minimize to the system tray"},
  };
  // The second case switches back to English, so the window is shown to re-text in both directions
  // and not only away from the start language.
  for (const Case& c : cases) {
    SetActiveLanguage(c.language);
    ASSERT_TRUE(Send({kWmApplyLanguage, 0, 0}));
    // Only the tab title is waited for; the other texts are read once it has changed.
    ASSERT_TRUE(PumpUntil([&] { return tab->GetItemInfo(1)->title == c.tab1; }, 2000)) << c.language;
    EXPECT_EQ(text(39), c.page);
    EXPECT_EQ(text(55), c.status);
    EXPECT_EQ(list->GetItemText(0), c.profile);
    EXPECT_EQ(w.GetControl(41)->GetTooltip(), c.closeTip);
  }
  // The stored names did not change.
  std::wstring stored;
  // The row's item data is the profile id, so the name is read from the store rather than from
  // what the list shows.
  app_->Services()->Store().GetProfileName(static_cast<int>(list->GetItemData(0)), stored);
  EXPECT_EQ(stored, L"Profile 1");
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// The close button follows the stored exit mode: 1 hides to the tray, 2
// quits. With no tray to come back from (no watcher on a bus, no X
// display's tray) the window goes to the task bar instead, told why once.
TEST_F(WindowTest, CloseButtonMinimisesWithoutATrayOrQuitsByTheStoredExitMode) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  // The fixture unsets the session bus address, so neither tray can be published.
  ASSERT_FALSE(w.Tray().Added());
  ASSERT_FALSE(w.EmbeddedTray().Added());
  w.SetScriptedAnswer(1);
  auto clickClose = [&] {
    const kelvo::CRect r = w.GetControl(41)->GetRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  WriteRegistryText(L"exit_mode", L"1");
  const int asked = w.AskedCount();
  // Both rounds expect one more box than before the loop, so the second close must not ask again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    clickClose();
    ASSERT_TRUE(PumpUntil([&] { return pf::IsIconic(w.GetSafeHwnd()) != 0; }, 1000));
    // Iconic yet visible is the task-bar state; a hidden window would fail this.
    EXPECT_TRUE(pf::IsWindowVisible(w.GetSafeHwnd())) << "on the task bar, not out of reach";
    EXPECT_EQ(w.AskedCount(), asked + 1) << "told once";
    EXPECT_EQ(w.LastAsked(), std::make_pair(10, 961));
    EXPECT_TRUE(w.WorkerRunning()) << "minimised, still running";
    // A second start brings it back.
    ASSERT_TRUE(Send(OutsideMessage{}));
    ASSERT_TRUE(PumpUntil([&] { return !pf::IsIconic(w.GetSafeHwnd()); }, 1000));
  }
  // The tooltip keeps naming the tray even though, with no tray, the click minimises.
  EXPECT_EQ(w.GetControl(41)->GetTooltip(), L"Minimize to the system tray");

  WriteRegistryText(L"exit_mode", L"2");
  clickClose();
  ASSERT_TRUE(PumpUntil([&] { return !w.GetSafeHwnd(); }, 2000));
  EXPECT_FALSE(w.WorkerRunning());
}

// What the box shown while starting says: caption and text, read once its
// loop runs (a thread timer: there is no window of the program to hang it on).
std::pair<std::wstring, std::wstring>& StartBox() {
  // A function-local static, because the timer callback is a plain function pointer and cannot
  // capture test state.
  static std::pair<std::wstring, std::wstring> seen;
  return seen;
}
void ReadStartBox(pf::HWND, pf::UINT, pf::UINT_PTR, pf::DWORD) {
  // The active window's user data holds its toolkit object; when no dialog is active yet the cast
  // gives null and the next tick tries again.
  auto* box = dynamic_cast<kelvo::MDialog*>(
      reinterpret_cast<kelvo::MWindow*>(pf::GetWindowLongPtr(pf::GetActiveWindow(), pf::GWLP_USERDATA)));
  if (!box) return;
  StartBox() = {box->GetSafeHwnd() ? ui::GetText(box->GetControl(31)) : L"", ui::GetText(box->GetControl(32))};
  // Confirming the box lets the blocked Start() go on and return its status.
  box->DoOK();
}

// Device definitions that are missing or cannot be read end the start with
// status 1, the line on standard error as before and a box that says so,
// in English from the program itself when the language files are gone too.
TEST_F(WindowTest, UnreadableDeviceDefinitionsAreToldInABoxBeforeTheStartEnds) {
  namespace fs = std::filesystem;
  const fs::path bin(BinDir());
  struct Case {
    const char* what;
    const char* config;  // null: no file
    bool languages;
  };
  const Case cases[] = {{"missing", nullptr, true},
                        {"not XML", "<config><keyboard", true},
                        {"another root", "<settings/>", true},
                        {"no language files either", "\x01\x02", false}};
  // The counter gives each case its own program folder, so links and files from one case never
  // reach another.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_.path() / ("program" + std::to_string(++n));
    fs::create_directories(folder);
    fs::create_directory_symlink(bin / "skins", folder / "skins");
    // The language folder is linked only for cases that keep it; the last case proves the box text
    // comes from the program itself.
    if (c.languages) fs::create_directory_symlink(bin / "language", folder / "language");
    if (c.config) std::ofstream(folder / "config.xml") << c.config;
    // The trailing slash is part of the directory override, while the expected path below is built
    // with its own separator.
    SetProgramDirectoryOverride((folder.wstring() + L"/"));
    const std::wstring path = folder.wstring() + L"/config.xml";

    // Clearing both the box record and the error stream keeps a previous case's text from passing
    // this one.
    StartBox() = {};
    err_.str("");
    // The thread timer must exist before Start(), which does not return until the box is
    // dismissed; it ticks every 50 ms.
    const pf::UINT_PTR timer = pf::SetTimer(nullptr, 0, 50, ReadStartBox);
    app_ = std::make_unique<BrumkeyApp>(err_);
    EXPECT_EQ(app_->Start({"--simulate"}), 1);
    pf::KillTimer(nullptr, timer);
    // Resetting here releases this case's program before the next folder is set.
    app_.reset();

    EXPECT_NE(err_.str().find("Brumkey: "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(WideToUtf8(path)), std::string::npos) << err_.str();
    EXPECT_EQ(StartBox().first, L"Brumkey");
    EXPECT_EQ(StartBox().second, L"The device definitions " + path +
                                     L" are missing or cannot be read, so the program cannot start. "
                                     L"Reinstall it to restore the file.");
  }
}

// The exit-mode dialog shows the stored choice and stores the one made.
TEST_F(WindowTest, ExitModeDialogStoresTheChosenOption) {
  // No program is started in this test, so the window backend is brought up by hand and shut down
  // at the end.
  ASSERT_TRUE(pf::InitBackend("headless"));
  kelvo::Manager::SetProgramDirectory(BinDir());
  struct Case {
    const wchar_t* stored;
    int preselected;
    unsigned click;
    int result;
  };
  // Stored "0" preselects 31 and a click on 32 gives 2; stored "2" preselects 32 and a click on 31
  // gives 1; with stored "1" nothing is clicked and 1 stays.
  const Case cases[] = {{L"0", 31, 32, 2}, {L"2", 32, 31, 1}, {L"1", 31, 0, 1}};
  for (const Case& c : cases) {
    WriteRegistryText(L"exit_mode", c.stored);
    CloseWindowTipDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr, L"CloseWindowTipDlg", pf::WS_POPUP | pf::WS_VISIBLE, 0, kelvo::CRect(100, 100, 460, 300)));
    auto* pre = dynamic_cast<kelvo::CRadioButton*>(dlg.GetControl(c.preselected));
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(pre->GetCheck(), 1) << c.stored;
    if (c.click) dlg.OnMessage(c.click, kelvo::NOTIFY_CLICK, 0, 0);
    // Every case ends with a notification from control 33 before the stored number is read.
    dlg.OnMessage(33, kelvo::NOTIFY_CLICK, 0, 0);
    EXPECT_EQ(ReadRegistryNumber(L"exit_mode"), c.result) << c.stored;
    dlg.DestroyWindow();
  }
  pf::ShutdownBackend();
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// Message 1092 from outside runs a stored key action.
TEST_F(WindowTest, OutsideKeyActionsSwitchProfilesAndTypeTextThroughTheClipboard) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  ProfileStore& store = app_->Services()->Store();
  // AddKeyOtherData returns the new action's id, which is what the outside message carries as its
  // parameter.
  auto add = [&](int type, const std::wstring& desc, const std::wstring& param) {
    KeyOtherData d;
    d.type = type;
    d.macro_desc = desc;
    d.param = param;
    return store.AddKeyOtherData(d);
  };
  const int toThird = add(kFnSwitchProfile, L"", L"3");
  // The action is stored, but names a profile the store does not have.
  const int toMissing = add(kFnSwitchProfile, L"", L"99");
  const int typed = add(kFnTypeText, L"olá, mundo", L"");
  ASSERT_GT(toThird, 0);

  ASSERT_TRUE(Send({kWmRunKeyAction, 0, toThird}));
  ASSERT_TRUE(PumpUntil([&] { return w.CurrentProfile() == 3 && w.Idle(); }, 2000));
  EXPECT_EQ(store.GetActiveProfile(), 3);
  auto* list = dynamic_cast<kelvo::DListBox*>(w.GetControl(66));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetItemData(list->GetCurSel()), 3) << "the list follows";
  // A profile that does not exist changes nothing.
  ASSERT_TRUE(Send({kWmRunKeyAction, 0, toMissing}));
  // Nothing can be waited for when nothing should change, so the loop just runs for 200 ms before
  // the profile is checked.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(w.CurrentProfile(), 3);

  ASSERT_TRUE(Send({kWmRunKeyAction, 0, typed}));
  std::wstring clip;
  // Non-ASCII text makes a wrong encoding on the way to the clipboard show up as a mismatch.
  ASSERT_TRUE(PumpUntil([&] { return pf::GetClipboardText(&clip) && clip == L"olá, mundo"; }, 2000));
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// A website key opens its address with the desktop's opener; when the opener
// cannot open it, the user is told which address failed.
TEST_F(WindowTest, WebsiteKeyOpensAnHttpsAddressAndAFailedOpenIsTold) {
  namespace fs = std::filesystem;
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  const std::string opened = (dir_.path() / "opened").string();
  // The fake opener writes its first argument to a temporary file and renames it, so the test
  // never reads a half-written line; it then exits with the given code.
  auto opener = [&](int exitCode) {
    const std::string path = (bin / "xdg-open").string();
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << opened << ".tmp'\nmv '" << opened << ".tmp' '"
                        << opened << "'\nexit " << exitCode << "\n";
    fs::permissions(path, fs::perms::owner_all);
  };
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Putting the folder first on PATH makes the fake opener win over any installed one.
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  // Restoring PATH in a destructor also covers the early returns of failed assertions.
  struct RestorePath {
    std::string old;
    ~RestorePath() { setenv("PATH", old.c_str(), 1); }
  } restore{oldPath};

  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  w.SetScriptedAnswer(1);
  ProfileStore& store = app_->Services()->Store();
  auto openedLine = [&] {
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    return line;
  };

  struct Case {
    int exitCode;  // -1: there is no opener
    const wchar_t* stored;
    const char* address;
    bool told;
  };
  const Case cases[] = {
      {0, L"example.org/a?b=1", "https://example.org/a?b=1", false},
      {0, L"http://example.org", "http://example.org", false},
      {1, L"example.org/fails", "https://example.org/fails", true},
      {-1, L"example.net", "https://example.net", true},
  };
  for (const Case& c : cases) {
    KeyOtherData d;
    d.type = kFnOpenWebsite;
    d.macro_desc = c.stored;
    const int site = store.AddKeyOtherData(d);
    ASSERT_GT(site, 0);
    fs::remove(opened);
    if (c.exitCode < 0) {
      fs::remove(bin / "xdg-open");
      // With the fake removed and PATH reduced to its empty folder, no opener can be found at all.
      setenv("PATH", bin.string().c_str(), 1);
    } else {
      opener(c.exitCode);
    }
    // The last message is saved so that a new box, not an earlier one, satisfies the check.
    const auto toldBefore = w.LastTold();
    ASSERT_TRUE(Send({kWmRunKeyAction, 0, site}));
    if (c.exitCode >= 0) {
      ASSERT_TRUE(PumpUntil([&] { return fs::exists(opened); }, 3000)) << c.address;
      EXPECT_EQ(openedLine(), c.address);
    }
    if (c.told) {
      ASSERT_TRUE(PumpUntil([&] { return w.LastTold() != toldBefore; }, 3000)) << c.address;
      EXPECT_EQ(w.LastTold().first, 211);
      EXPECT_NE(w.LastTold().second.find(Utf8ToWide(c.address)), std::wstring::npos) << WideToUtf8(w.LastTold().second);
    } else {
      // For cases that must stay silent, the loop runs 300 ms before the last message is compared.
      PumpUntil([] { return false; }, 300);
      EXPECT_EQ(w.LastTold(), toldBefore) << c.address;
    }
  }
}

}  // namespace
}  // namespace brumkey::testing

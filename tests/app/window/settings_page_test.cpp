// The settings page on the real window against the simulated keyboard:
// language, autostart, profile reset and restoring every default.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/platform/autostart.h"
#include "app/platform/session_watcher.h"
#include "app/window/ui_helpers.h"
#include "device/sim/firmware_model.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/tab_ctrl.h"
#include "kelvo/controls/upgrade_button.h"
#include "tests/app/private_bus.h"
#include "tests/app/window/window_fixture.h"
#include "ui/platform/gfx/canvas.h"

namespace brumkey::testing {
namespace {

namespace hl = pf::headless;

class SettingsPageTest : public WindowTest {
 protected:
  void Open(const std::string& sim) {
    ASSERT_TRUE(Start({sim})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    Window().SelectPage(kTabSettings);
    Pump();
  }
  void Pump() { PumpUntil([] { return false; }, 5); }
  void ClickControl(unsigned id) {
    const kelvo::CRect r = Window().GetControl(id)->GetRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Opens the combo box and clicks a row of its list.
  void PickRow(unsigned id, int row) {
    auto* box = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(id));
    ASSERT_NE(box, nullptr);
    ClickControl(id);
    ASSERT_TRUE(PumpUntil([&] { return box->GetPopup() && box->GetPopup()->GetList(); }, 2000));
    kelvo::CComboBoxList* list = box->GetPopup()->GetList();
    const kelvo::CRect r = list->RowRect(row);
    pf::RECT w;
    pf::GetWindowRect(box->GetPopup()->GetSafeHwnd(), &w);
    hl::AdvanceInputClock(1000);
    hl::MouseMove(w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2);
    Pump();
    hl::MouseButton(1, true);
    Pump();
    hl::MouseButton(1, false);
    ASSERT_TRUE(PumpUntil([&] { return box->GetCurSel() == row; }, 2000));
  }
  std::wstring Text(unsigned id) { return ui::GetText(Window().GetControl(id)); }
  bool Checked(unsigned id) {
    auto* b = dynamic_cast<kelvo::CCheckButton*>(Window().GetControl(id));
    return b && b->GetCheck();
  }
  std::string EntryPath() { return dir_.path().string() + "/config/autostart/Brumkey.desktop"; }
  // Every row of every table, table by table, as text.
  static std::vector<std::string> Dump(const std::string& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {"cannot open"};
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const std::string& t : tables) {
      sqlite3_prepare_v2(db, ("SELECT * FROM " + t + " ORDER BY 1").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row = t + ":";
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* v = sqlite3_column_text(st, c);
          row += std::string("|") + (v ? reinterpret_cast<const char*>(v) : "NULL");
        }
        rows.push_back(row);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
  }
  FirmwareState Firmware() { return ReadFirmwareState(*app_->Services()->Plugged().front()); }
};

TEST_F(SettingsPageTest, ChoosingALanguageReTextsTheWindowAtOnceAndIsStored) {
  Open("--simulate=201");
  EXPECT_EQ(Text(236), L"Language");
  EXPECT_EQ(Text(238), L"Start when I log in");
  EXPECT_EQ(Text(240), L"Restore defaults");
  auto* languages = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(237));
  EXPECT_EQ(languages->GetCurData(), 1033);
  // Each language is named in itself, whatever the window's language.
  ASSERT_EQ(languages->GetCount(), 2);
  EXPECT_EQ(languages->GetItemText(0), L"English (United States)");
  EXPECT_EQ(languages->GetItemText(1), L"Portugu\u00eas (Brasil)");
  PickRow(237, 1);
  EXPECT_EQ(GetActiveLanguage(), 1046);
  EXPECT_EQ(ReadLanguage(), 1046);
  // Every page's texts change, not only this one's.
  EXPECT_EQ(Text(236), L"Idioma");
  EXPECT_EQ(Text(238), L"Iniciar ao entrar na sess\u00e3o");
  EXPECT_EQ(languages->GetItemText(1), L"Portugu\u00eas (Brasil)");
  EXPECT_EQ(Text(240), L"Restaurar padrões");
  EXPECT_EQ(Text(241), L"Atualizar software");
  EXPECT_EQ(Text(39), L"Ajustes");
  auto* tab = dynamic_cast<kelvo::MTabCtrl*>(Window().GetControl(49));
  EXPECT_EQ(tab->GetItemInfo(kTabSettings)->title, L"Ajustes");
  // And back: the list has English too.
  PickRow(237, 0);
  EXPECT_EQ(GetActiveLanguage(), 1033);
  EXPECT_EQ(ReadLanguage(), 1033);
  EXPECT_EQ(Text(236), L"Language");
}

TEST_F(SettingsPageTest, TheSettingsItemSitsAtTheBottomOfTheBar) {
  Open("--simulate=201");
  auto* tab = dynamic_cast<kelvo::MTabCtrl*>(Window().GetControl(49));
  kelvo::CRect client;
  Window().GetClientRect(client);
  EXPECT_EQ(tab->GetItemInfo(kTabSettings)->rect.top, client.Height() - 106);
  // Clicking there opens the page.
  Window().SelectPage(kTabKeys);
  const kelvo::CRect r = tab->GetItemInfo(kTabSettings)->rect;
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(Window().CurrentPage(), kTabSettings);
}

TEST_F(SettingsPageTest, TheAutostartBoxWritesAValidEntryAndRemovesIt) {
  Open("--simulate=201");
  EXPECT_FALSE(Checked(238));
  ClickControl(238);
  ASSERT_TRUE(Checked(238));
  ASSERT_TRUE(std::filesystem::exists(EntryPath()));
  EXPECT_EQ(std::system(("desktop-file-validate '" + EntryPath() + "' 1>&2").c_str()), 0);
  std::ifstream in(EntryPath());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // It starts the program itself.
  const std::string exec = text.substr(text.find("Exec=\"") + 6);
  const std::string program = exec.substr(0, exec.find('"'));
  EXPECT_EQ(std::filesystem::path(program).filename(), "Brumkey");
  EXPECT_TRUE(std::filesystem::exists(program)) << program;
  ClickControl(238);
  EXPECT_FALSE(Checked(238));
  EXPECT_FALSE(std::filesystem::exists(EntryPath()));
  EXPECT_TRUE(Window().Settings().LastAutostartError().empty());
}

TEST_F(SettingsPageTest, AnAutostartFolderThatCannotBeWrittenIsReportedAndTheBoxStaysClear) {
  Open("--simulate=201");
  // A file where the folder belongs: not writable for anyone.
  std::ofstream(dir_.path().string() + "/config/autostart") << "x";
  ClickControl(238);
  EXPECT_FALSE(Checked(238));
  const std::wstring error = Window().Settings().LastAutostartError();
  EXPECT_NE(error.find(L"autostart entry could not be changed"), std::wstring::npos);
  EXPECT_NE(error.find(L"/config/autostart"), std::wstring::npos);
}

TEST_F(SettingsPageTest, ResetProfileClearsItsKeysOnTheKeyboardAndCancelKeepsThem) {
  Open("--simulate=201");
  ProfileStore& store = app_->Services()->Store();
  Window().SelectPage(kTabKeys);
  Window().Keys().OnKeyClicked(4);
  KeyFunction kf;
  kf.macro_type = kFnKey;
  kf.macro_value = 5;
  Window().Keys().Model().Assign(kf);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Firmware().comboSlots[1].first, 4);
  Window().SelectPage(kTabSettings);
  Window().SetScriptedAnswer(2);
  ClickControl(239);
  ASSERT_TRUE(Settled());
  std::vector<KeyFunction> rows;
  EXPECT_EQ(store.LoadKeyFunctions(Window().CurrentProfile(), 0, rows), 1);
  Window().SetScriptedAnswer(1);
  ClickControl(239);
  ASSERT_TRUE(Settled());
  rows.clear();
  EXPECT_EQ(store.LoadKeyFunctions(Window().CurrentProfile(), 0, rows), 0);
  EXPECT_EQ(Firmware().comboSlots[1].first, 0);
}

// Restoring the defaults leaves the current model's store as a first start
// made it, keeps 1046 or falls back to 1033, asks about closing again and
// resets the keyboard; the other model's store is left alone.
TEST_F(SettingsPageTest, RestoreDefaultsMakesTheCurrentModelsStoreNewAndCancelChangesNothing) {
  struct Case {
    std::string sim;
    std::string model, other;
    int language, kept;
  };
  const Case cases[] = {{"--simulate=101", "K100", "K201", 1046, 1046}, {"--simulate=201", "K201", "K100", 1033, 1033}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sim);
    // A data folder of its own, first started in the language that stays.
    const std::string data = dir_.path().string() + "/data-" + c.model;
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("LANG", c.kept == 1046 ? "pt_BR.UTF-8" : "en_US.UTF-8", 1);
    WriteLanguage(c.kept);  // a settings file from the case before
    auto db = [&](const std::string& model) { return data + "/Brumkey Files/db/Brumkey " + model + "_data_v1.db"; };
    Open(c.sim);
    ASSERT_EQ(Window().Layout().currentKeyboardName, L"Brumkey " + std::wstring(c.model.begin(), c.model.end()));
    const std::vector<std::string> fresh = Dump(db(c.model));
    ASSERT_GT(fresh.size(), 10u);
    const bool otherExisted = std::filesystem::exists(db(c.other));
    // A user's changes: a profile, a key, a macro, a language, a close choice, autostart.
    Window().Profiles().Add();
    ASSERT_TRUE(Settled());
    app_->Services()->Store().AddMacro(L"Mine");
    SetActiveLanguage(c.language);
    WriteLanguage(c.language);
    Window().ApplyLanguage();
    WriteRegistryText(L"exit_mode", L"2");
    ClickControl(238);
    ASSERT_TRUE(Checked(238));
    const std::vector<std::string> changed = Dump(db(c.model));
    ASSERT_NE(changed, fresh);

    Window().SetScriptedAnswer(2);
    ClickControl(240);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dump(db(c.model)), changed);
    EXPECT_EQ(ReadRegistryNumber(L"exit_mode"), 2);

    const int resets = Firmware().resets;
    Window().SetScriptedAnswer(1);
    ClickControl(240);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dump(db(c.model)), fresh);
    EXPECT_EQ(IntegrityCheck(db(c.model)), "ok");
    EXPECT_EQ(std::filesystem::exists(db(c.other)), otherExisted);
    EXPECT_EQ(Window().Layout().currentKeyboardName, L"Brumkey " + std::wstring(c.model.begin(), c.model.end()));
    EXPECT_EQ(GetActiveLanguage(), c.kept);
    EXPECT_EQ(ReadLanguage(), c.kept);
    EXPECT_EQ(ReadRegistryNumber(L"exit_mode"), 0);
    EXPECT_FALSE(Checked(238));
    EXPECT_FALSE(std::filesystem::exists(EntryPath()));
    EXPECT_EQ(Firmware().resets, resets + 1);
    EXPECT_EQ(Window().Profiles().List()->GetItemCount(), 3);
    app_.reset();
    SetActiveLanguage(1033);
  }
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// Without a newer version the buttons say so; the firmware tool is fetched
// anyway unless the user cancels; a newer program only after the user
// agreed to the box, and an install that starts nothing says why.
TEST_F(SettingsPageTest, UpgradeButtonsTellTheStatusOrRunTheirCommand) {
  Open("--simulate=201");
  ASSERT_TRUE(ui::Visible(Window().GetControl(242)));
  UpdateCommands& updates = Window().Updates();
  ClickControl(241);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window().LastAsked(), std::make_pair(156, 175));
  EXPECT_FALSE(updates.lastInstall.has_value());

  Window().SetScriptedAnswer(2);
  ClickControl(242);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window().LastAsked(), std::make_pair(157, 177));
  EXPECT_FALSE(updates.lastInstall.has_value());
  Window().SetScriptedAnswer(1);
  ClickControl(242);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(updates.lastInstall.has_value());  // command 15 ran
  // No tool version is known here (no server): the box says so.
  ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked() == std::make_pair(157, 990); }));

  updates.lastInstall.reset();
  dynamic_cast<kelvo::UpgradeButton*>(Window().GetControl(241))->SetUpgradeStatus(1);
  Window().SetScriptedAnswer(2);
  ClickControl(241);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window().LastAsked(), std::make_pair(156, 980));
  EXPECT_FALSE(updates.lastInstall.has_value());  // cancelled: command 14 did not run
  Window().SetScriptedAnswer(1);
  ClickControl(241);
  ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked() == std::make_pair(156, 990); }));
  ASSERT_TRUE(updates.lastInstall.has_value());
  EXPECT_EQ(updates.lastInstall->step, InstallStep::NoVersion);
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// A store file that cannot be deleted is not passed off as a reset: the
// window says so and names the file.
TEST_F(SettingsPageTest, AStoreThatCannotBeDeletedIsReportedNotPassedOffAsReset) {
  Open("--simulate=201");
  const std::string path = DatabasePath("K201");
  // Under the open store, the file's name now belongs to a folder that is not
  // empty: no removal can take it.
  for (const char* suffix : {"", "-wal", "-shm"})
    if (std::filesystem::exists(path + suffix)) std::filesystem::rename(path + suffix, path + suffix + ".moved");
  std::filesystem::create_directories(path + "/keep");
  ClickControl(240);
  ASSERT_TRUE(Settled());
  const std::wstring text = Window().LastFailureText();
  EXPECT_NE(text.find(L"could not be deleted"), std::wstring::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(L"Brumkey K201_data_v1.db"), std::wstring::npos);
  EXPECT_EQ(Window().GetPaintManager().GetBannerText(), text);
  EXPECT_TRUE(std::filesystem::exists(path + "/keep"));
}

// A TCP socket on 127.0.0.1: bound to `port` (0 for any free one), and
// listening when asked. -1 when it cannot be had.
int LoopbackSocket(uint16_t port, bool listening) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}
uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}
bool Answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The box shows whether the SDK server listens, turns it off and on, and a
// port another program holds is told and leaves the box clear.
TEST_F(SettingsPageTest, TheSdkServerBoxTurnsTheServerOffAndOnAndSaysWhyItCannot) {
  const int probe = LoopbackSocket(0, false);
  ASSERT_GE(probe, 0);
  const uint16_t port = PortOf(probe);
  close(probe);
  ASSERT_TRUE(Start({"--simulate=201", "--sdk-server=127.0.0.1:" + std::to_string(port)})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SelectPage(kTabSettings);
  Pump();
  constexpr unsigned kSdkBox = 244;
  EXPECT_TRUE(Checked(kSdkBox));
  EXPECT_TRUE(Answers(port));

  ClickControl(kSdkBox);
  EXPECT_FALSE(Checked(kSdkBox));
  EXPECT_FALSE(Window().TheSession().SdkListening());
  EXPECT_FALSE(Answers(port));
  EXPECT_EQ(ReadRegistryNumber(L"sdk_server"), 0);

  const int holder = LoopbackSocket(port, true);
  ASSERT_GE(holder, 0);
  ClickControl(kSdkBox);
  EXPECT_FALSE(Checked(kSdkBox)) << "the box tells what is really there";
  EXPECT_NE(Window().LastFailureText().find(std::to_wstring(port)), std::wstring::npos) << std::string(Window().LastFailureText().begin(), Window().LastFailureText().end());
  EXPECT_EQ(ReadRegistryNumber(L"sdk_server"), 0);
  close(holder);

  ClickControl(kSdkBox);
  EXPECT_TRUE(Checked(kSdkBox));
  EXPECT_TRUE(Answers(port));
  EXPECT_EQ(ReadRegistryNumber(L"sdk_server"), 1);
}

// The lights' boxes on a session that a stand-in logind locks and puts to
// sleep: each box is stored and heard at once, and lights that are off for
// a reason the user just turned off come back without waiting for unlock.
TEST_F(SettingsPageTest, TheSessionLightBoxesAreStoredAndFollowedAtOnce) {
  PrivateBus system;
  ASSERT_TRUE(system.Start());
  setenv("DBUS_SYSTEM_BUS_ADDRESS", system.Address().c_str(), 1);
  setenv("XDG_SESSION_ID", "2", 1);
  Emitter logind;
  ASSERT_TRUE(logind.Start(system, "org.freedesktop.login1"));
  Open("--simulate=101");
  Session& session = Window().TheSession();
  session.QueueProfileLighting();
  ASSERT_TRUE(Settled());
  const FirmwareLight lit = Firmware().light;
  ASSERT_GT(lit.brightness, 0);
  const std::string mine = LogindSessionPath("2");
  auto lock = [&](bool on) { return logind.Emit(mine.c_str(), "org.freedesktop.login1.Session", on ? "Lock" : "Unlock", nullptr); };
  auto sleep = [&](bool on) {
    return logind.Emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", g_variant_new("(b)", on));
  };
  auto dark = [&] { return PumpUntil([&] { return session.LightsAway() && Window().Idle() && Firmware().light.brightness == 0; }); };
  auto back = [&] {
    return PumpUntil([&] { return !session.LightsAway() && Window().Idle() && Firmware().light.brightness == lit.brightness; });
  };
  constexpr unsigned kLocked = SettingsPage::kLightsLocked, kAsleep = SettingsPage::kLightsAsleep;
  EXPECT_FALSE(Checked(kLocked));
  EXPECT_FALSE(Checked(kAsleep));

  // Unasked, a lock leaves the lights as they are.
  ASSERT_TRUE(lock(true));
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(session.LightsAway());
  EXPECT_EQ(Firmware().light.brightness, lit.brightness);
  ASSERT_TRUE(lock(false));

  ClickControl(kLocked);
  EXPECT_TRUE(Checked(kLocked));
  EXPECT_EQ(ReadRegistryNumber(L"lights_off_locked"), 1);
  ASSERT_TRUE(lock(true));
  ASSERT_TRUE(dark()) << "brightness " << Firmware().light.brightness;
  EXPECT_EQ(Firmware().light.mode, lit.mode);
  // Still locked: the box turned off brings the lights back at once.
  ClickControl(kLocked);
  EXPECT_FALSE(Checked(kLocked));
  EXPECT_EQ(ReadRegistryNumber(L"lights_off_locked"), 0);
  ASSERT_TRUE(back());
  ASSERT_TRUE(lock(false));

  // The idle time: stored as minutes; one written by hand is shown as it is.
  auto* idle = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(SettingsPage::kIdleList));
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->GetCurData(), 0);
  PickRow(SettingsPage::kIdleList, 2);
  EXPECT_EQ(ReadRegistryNumber(L"lights_off_idle_minutes"), 10);
  PickRow(SettingsPage::kIdleList, 0);
  EXPECT_EQ(ReadRegistryNumber(L"lights_off_idle_minutes"), 0);
  WriteRegistryText(L"lights_off_idle_minutes", L"7");
  Window().SelectPage(kTabKeys);
  Window().SelectPage(kTabSettings);
  Pump();
  EXPECT_EQ(idle->GetCurData(), 7);
  EXPECT_EQ(idle->GetItemText(idle->GetCurSel()), L"7 min");
  // Waking up scans again (the keyboard may have been reset), which shows
  // the keys page: last.
  ClickControl(kAsleep);
  EXPECT_EQ(ReadRegistryNumber(L"lights_off_sleep"), 1);
  ASSERT_TRUE(sleep(true));
  ASSERT_TRUE(dark());
  ASSERT_TRUE(sleep(false));
  ASSERT_TRUE(back());

  unsetenv("XDG_SESSION_ID");
}

// Every text of the lights' group fits its place in both languages.
TEST_F(SettingsPageTest, TheSessionLightTextsFitInBothLanguages) {
  Open("--simulate=201");
  kelvo::Canvas measure(1, 1);
  for (int language : {1033, 1046}) {
    SCOPED_TRACE(language);
    SetActiveLanguage(language);
    Window().ApplyLanguage();
    Pump();
    for (auto [id, string] : {std::pair{SettingsPage::kLightsLabel, 1213}, std::pair{SettingsPage::kLightsLocked, 1214},
                              std::pair{SettingsPage::kLightsAsleep, 1215}, std::pair{SettingsPage::kIdleLabel, 1216}}) {
      auto* c = ui::AsFont(Window().GetControl(id));
      ASSERT_NE(c, nullptr);
      const std::wstring text = ui::GetText(c);
      EXPECT_EQ(text, ui::Str(string));
      // A check box draws its text after its picture and a gap of 8.
      const int room = c->GetRect().Width() - (dynamic_cast<kelvo::CCheckButton*>(c) ? c->GetImageSize().cx + 8 : 0);
      EXPECT_LE(measure.MeasureText(text, c->GetGDIFont()).width, room) << std::string(text.begin(), text.end());
    }
    auto* idle = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(SettingsPage::kIdleList));
    ASSERT_NE(idle, nullptr);
    // The widest choice beside the drop-down arrow's 36.
    for (int row = 0; row < idle->GetCount(); ++row) {
      const std::wstring text = idle->GetItemText(row);
      EXPECT_LE(measure.MeasureText(text, idle->GetGDIFont()).width, idle->GetRect().Width() - 46)
          << std::string(text.begin(), text.end());
    }
    const kelvo::CRect reset = Window().GetControl(SettingsPage::kResetProfile)->GetRect();
    EXPECT_GE(reset.top, Window().GetControl(SettingsPage::kIdleList)->GetRect().bottom) << "nothing overlaps";
  }
  SetActiveLanguage(1033);
}

}  // namespace
}  // namespace brumkey::testing

// The macro page end to end on the headless window system: macros made on
// the page, recorded from injected key events, edited, and sent to the
// simulated keyboard's macro slots.
#include "app/platform/key_capture.h"
#include "app/window/screenshot.h"
#include "tests/app/window/screenshot_checks.h"
#include "device/sim/firmware_model.h"
#include "keys/key_codes.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/record_list.h"
#include "ui/controls/row_editor.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

// Linux input key codes.
constexpr int kCodeA = 30, kCodeS = 31, kCodeD = 32, kCodeVolumeUp = 115, kCodeKp7 = 71;

class MacroPageTest : public WindowTest {
 protected:
  void Open(const std::string& model) {
    ASSERT_TRUE(Start({"--simulate=" + model})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    Window().SelectPage(kTabMacro);
    ASSERT_TRUE(Settled());
  }
  void TearDown() override {
    ScriptedKeyCapture::RefuseGrabs(false);
    WindowTest::TearDown();
  }
  MacroPage& Page() { return Window().Macros(); }
  ProfileStore& Store() { return app_->Services()->Store(); }
  void ClickControl(unsigned id) {
    kelvo::MControl* c = Window().GetControl(id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(c->IsVisible()) << id;
    const kelvo::CRect r = c->GetRect();
    Click(r.left + std::min(12, r.Width() / 2), (r.top + r.bottom) / 2);
  }
  // A key through the capture at time `ms` (0: the wall clock).
  void Key(int code, bool release, uint32_t ms) {
    KeyHookEvent e;
    ASSERT_TRUE(HookEventForInputCode(code, release, e)) << code;
    e.time = ms;
    ASSERT_TRUE(ScriptedKeyCapture::Inject(e)) << "no capture is running";
  }
  void Tap(int code, uint32_t& ms, int hold = 30, int gap = 70) {
    Key(code, false, ms);
    ms += hold;
    Key(code, true, ms);
    ms += gap;
  }
  int NewMacro() {
    ClickControl(kMacroNew);
    EXPECT_TRUE(Settled());
    return Page().SelectedMacro();
  }
  void SetFixedDelay(const wchar_t* text) {
    auto* e = dynamic_cast<kelvo::MEdit*>(Window().GetControl(kMacroFixedDelay));
    ASSERT_NE(e, nullptr);
    e->SetEditText(text);
  }
  std::vector<MacroEvent> Stored(int id) {
    std::vector<MacroEvent> ev;
    Store().LoadMacroEvents(id, ev);
    return ev;
  }
  static std::vector<int> Delays(const std::vector<MacroEvent>& ev) {
    std::vector<int> d;
    for (const MacroEvent& e : ev) d.push_back(e.delay_time);
    return d;
  }
  void AssignToKey(int macroId, int keyCode) {
    KeyFunction kf;
    kf.profile = Window().CurrentProfile();
    kf.key_code = keyCode;
    kf.macro_type = kFnMacro;
    kf.macro_value = macroId;
    kf.macro_desc = L"macro";
    Store().SaveKeyFunction(kf);
  }
  FirmwareState Firmware() { return ReadFirmwareState(*app_->Services()->Plugged().front()); }
};

TEST_F(MacroPageTest, RecordsInjectedKeysWithEachDelayMode) {
  Open("201");
  struct Case {
    unsigned radio;
    const wchar_t* fixed;
    int delayType;
    std::vector<int> delays;
  };
  // A tap of A (held 30 ms), 70 ms, a tap of S, volume up (never recorded),
  // keypad 7; every gap 70 ms and every hold 30 ms.
  const Case cases[] = {
      {kMacroDelayRecorded, nullptr, 1, {30, 70, 30, 170, 30, 0}},
      {kMacroDelayNone, nullptr, 2, {0, 0, 0, 0, 0, 0}},
      {kMacroDelayFixed, L"50", 3, {50, 50, 50, 50, 50, 0}},
  };
  for (const Case& c : cases) {
    const int id = NewMacro();
    ASSERT_GT(id, 0);
    if (c.fixed) SetFixedDelay(c.fixed);
    ClickControl(c.radio);
    MacroInfo info;
    ASSERT_TRUE(Store().GetMacro(id, info));
    EXPECT_EQ(info.delay_type, c.delayType) << "the chosen mode is stored at once";

    ClickControl(kMacroRecordStart);
    ASSERT_TRUE(Page().Recording());
    EXPECT_FALSE(Window().GetControl(kMacroRecordStart)->IsVisible());
    EXPECT_TRUE(Window().GetControl(kMacroRecordStop)->IsVisible());
    EXPECT_FALSE(Window().GetControl(kMacroList)->IsEnabled());
    uint32_t ms = 5000;
    Tap(kCodeA, ms);
    Tap(kCodeS, ms);
    Tap(kCodeVolumeUp, ms);
    Tap(kCodeKp7, ms);
    ClickControl(kMacroRecordStop);
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(Page().Recording());
    EXPECT_TRUE(Window().GetControl(kMacroList)->IsEnabled());

    const std::vector<MacroEvent> ev = Stored(id);
    ASSERT_EQ(ev.size(), 6u) << c.delayType;
    const int vks[] = {'A', 'A', 'S', 'S', 103, 103};
    const wchar_t* legends[] = {L"A", L"A", L"S", L"S", L"7", L"7"};
    for (size_t i = 0; i < ev.size(); ++i) {
      EXPECT_EQ(ev[i].value, vks[i]) << i;
      EXPECT_EQ(ev[i].type, i % 2 ? kEventRelease : kEventPress) << i;
      EXPECT_EQ(ev[i].desc, legends[i]) << i;
      EXPECT_EQ(ev[i].record_index, static_cast<int>(i));
    }
    EXPECT_EQ(Delays(ev), c.delays) << "delay type " << c.delayType;
  }
}

TEST_F(MacroPageTest, EditsADelayInPlaceReordersAndDeletesEvents) {
  Open("201");
  const int id = NewMacro();
  ClickControl(kMacroDelayNone);
  ClickControl(kMacroRecordStart);
  uint32_t ms = 100;
  Tap(kCodeA, ms);
  Tap(kCodeS, ms);
  ClickControl(kMacroRecordStop);
  ASSERT_TRUE(Settled());
  kelvo::CRecordList* events = Page().Events();
  ASSERT_EQ(events->GetItemCount(), 4);

  // Any text typed as a delay: its leading digits, at most 31000; nothing
  // numeric is the list's default of 10.
  struct Edit {
    int row;
    const wchar_t* typed;
    int stored;
  };
  for (const Edit& e : {Edit{0, L"250", 250}, Edit{1, L"99999", 31000}, Edit{2, L"x", 10}, Edit{3, L"12ab", 12}}) {
    events->SetCurSel(e.row);
    events->ShowEdit();
    ASSERT_TRUE(events->IsEditing()) << e.row;
    events->GetEditor()->SetText(e.typed);
    events->HideEdit(1);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Stored(id)[e.row].delay_time, e.stored) << e.typed;
  }

  // Move the third event up with the page's button.
  events->SetCurSel(2);
  ClickControl(kMacroMoveUp);
  std::vector<MacroEvent> ev = Stored(id);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[1].value, 'S');
  EXPECT_EQ(ev[1].type, kEventPress);
  EXPECT_EQ(ev[2].value, 'A');
  EXPECT_EQ(ev[2].type, kEventRelease);
  EXPECT_EQ(events->GetCurSel(), 1);
  // The first cannot go up, the last cannot go down.
  events->SetCurSel(0);
  ClickControl(kMacroMoveUp);
  events->SetCurSel(3);
  ClickControl(kMacroMoveDown);
  EXPECT_EQ(Stored(id)[0].value, ev[0].value);
  EXPECT_EQ(Stored(id)[3].value, ev[3].value);
  // Delete the selected event; the indexes stay contiguous.
  events->SetCurSel(1);
  ClickControl(kMacroDeleteEvent);
  ev = Stored(id);
  ASSERT_EQ(ev.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ev[i].record_index, i);
  EXPECT_EQ(ev[1].value, 'A');
}

// The simulated keyboard holds what the protocol carries for a 19-event and a
// 60-event macro recorded on the page, for both families.
TEST_F(MacroPageTest, RecordedMacrosReachTheKeyboardsSlots) {
  for (const char* model : {"201", "101"}) {
    SCOPED_TRACE(model);
    app_.reset();
    Open(model);
    for (int count : {19, 60}) {
      const int id = NewMacro();
      ASSERT_GT(id, 0);
      SetFixedDelay(L"50");
      ClickControl(kMacroDelayFixed);
      constexpr int kKey = 4;
      AssignToKey(id, kKey);
      ClickControl(kMacroRecordStart);
      ASSERT_TRUE(Page().Recording());
      uint32_t ms = 1000;
      const int letters[] = {kCodeA, kCodeS, kCodeD, 18, 19};  // A S D E R
      for (int i = 0; i < count; ++i) {
        Key(letters[(i / 2) % 5], i % 2 == 1, ms);
        ms += 20;
      }
      ClickControl(kMacroRecordStop);
      ASSERT_TRUE(Settled());

      const std::vector<MacroEvent> ev = Stored(id);
      ASSERT_EQ(static_cast<int>(ev.size()), count);
      std::vector<FirmwareMacroEvent> expected;
      for (const MacroEvent& e : ev)
        expected.push_back({static_cast<uint8_t>(VkToKeyCode(e.value)), e.type == kEventRelease, e.delay_time});
      EXPECT_EQ(expected.front().delayMs, 50);
      EXPECT_EQ(expected.back().delayMs, 0);

      const FirmwareState s = Firmware();
      EXPECT_EQ(s.errors, 0) << s.lastError;
      if (std::string(model) == "101") {
        ASSERT_EQ(s.firstMacros.count(0), 1u);
        const FirmwareMacroSlot& slot = s.firstMacros.at(0);
        EXPECT_EQ(slot.events, expected) << count;
        EXPECT_EQ(slot.rowCount, count);
        EXPECT_EQ(slot.playCount, 1);
        // Declared lengths: the first chunk's 59 for the short macro, every
        // byte after the play count for the long one.
        EXPECT_EQ(slot.declaredBytes, count == 19 ? 59 : 2 + 3 * count) << count;
      } else {
        // The second family counts delays in units, at least one of 10 ms.
        for (FirmwareMacroEvent& e : expected) e.delayMs = std::max(e.delayMs, 10);
        const FirmwareMacroSlot* slot = nullptr;
        for (int n = 1; n <= 13; ++n)
          if (s.macroSlots[n].owner == kKey) slot = &s.macroSlots[n];
        ASSERT_NE(slot, nullptr) << "no slot holds key " << kKey;
        EXPECT_EQ(slot->events, expected) << count;
        EXPECT_EQ(slot->playCount, 1);
      }
    }
  }
}

TEST_F(MacroPageTest, ARefusedGrabTellsTheUserAndRecordsNothing) {
  Open("201");
  const int id = NewMacro();
  ScriptedKeyCapture::RefuseGrabs(true);
  const int starts = ScriptedKeyCapture::Starts();
  ClickControl(kMacroRecordStart);
  EXPECT_EQ(ScriptedKeyCapture::Starts(), starts + 1);
  EXPECT_FALSE(Page().Recording());
  EXPECT_EQ(Window().LastAsked(), std::make_pair(370, 328));
  EXPECT_TRUE(Window().GetControl(kMacroRecordStart)->IsVisible());
  EXPECT_TRUE(Window().GetControl(kMacroList)->IsEnabled());
  KeyHookEvent e;
  HookEventForInputCode(kCodeA, false, e);
  EXPECT_FALSE(ScriptedKeyCapture::Inject(e));
  EXPECT_TRUE(Stored(id).empty());
}

TEST_F(MacroPageTest, ALostGrabStopsAndKeepsWhatWasRecorded) {
  Open("201");
  const int id = NewMacro();
  ClickControl(kMacroRecordStart);
  uint32_t ms = 10;
  Tap(kCodeA, ms);
  ASSERT_TRUE(ScriptedKeyCapture::LoseGrab());
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(Page().Recording());
  EXPECT_FALSE(ScriptedKeyCapture::Running());
  EXPECT_EQ(Stored(id).size(), 2u);
  EXPECT_TRUE(Window().GetControl(kMacroRecordStart)->IsVisible());
}

// Leaving the page or hiding the window gives the keyboard back and keeps
// what was recorded.
TEST_F(MacroPageTest, LeavingThePageStopsRecording) {
  Open("201");
  const int id = NewMacro();
  ClickControl(kMacroRecordStart);
  uint32_t ms = 10;
  Tap(kCodeA, ms);
  Click(40, 180);  // the key page's tab
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window().CurrentPage(), kTabKeys);
  EXPECT_FALSE(Page().Recording());
  EXPECT_FALSE(ScriptedKeyCapture::Running());
  EXPECT_EQ(Stored(id).size(), 2u);
  Window().SelectPage(kTabMacro);
  ClickControl(kMacroRecordStart);
  ASSERT_TRUE(Page().Recording());
  ClickControl(42);  // minimise
  EXPECT_FALSE(Page().Recording());
  EXPECT_FALSE(ScriptedKeyCapture::Running());
}

TEST_F(MacroPageTest, HookMessagesFromAnywhereButTheCaptureAreIgnored) {
  Open("201");
  const int id = NewMacro();
  KeyHookEvent forged;
  HookEventForInputCode(kCodeA, false, forged);
  const auto hwnd = Window().GetSafeHwnd();
  // Not recording: nothing is read.
  EXPECT_EQ(pf::SendMessage(hwnd, kWmHookKey, kHookKeyDown, reinterpret_cast<pf::LPARAM>(&forged)), 0);
  ClickControl(kMacroRecordStart);
  ASSERT_TRUE(Page().Recording());
  // Recording, but not the event in delivery: a real pointer, a stale one,
  // and a number that is no pointer at all.
  EXPECT_EQ(pf::SendMessage(hwnd, kWmHookKey, kHookKeyDown, reinterpret_cast<pf::LPARAM>(&forged)), 0);
  EXPECT_EQ(pf::SendMessage(hwnd, kWmHookKey, kHookKeyDown, 0x10), 0);
  pf::PostMessage(hwnd, kWmHookKey, kHookKeyDown, 0x1234);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Page().Events()->GetItemCount(), 0);
  uint32_t ms = 10;
  Tap(kCodeS, ms);
  ClickControl(kMacroRecordStop);
  const std::vector<MacroEvent> ev = Stored(id);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].value, 'S');
}

TEST_F(MacroPageTest, RecordingStopsAtEightyKeyEvents) {
  Open("201");
  const int id = NewMacro();
  ClickControl(kMacroRecordStart);
  uint32_t ms = 10;
  for (int i = 0; i < 39; ++i) Tap(kCodeA, ms);
  Key(kCodeS, false, ms);
  Key(kCodeS, true, ms + 5);  // the 80th: recording ends here
  EXPECT_FALSE(Page().Recording());
  EXPECT_EQ(Window().LastAsked(), std::make_pair(370, 369));
  EXPECT_EQ(Store().CountMacroKeyEvents(id), 80);
  // Starting again on a full macro is refused before the keyboard is taken.
  const int starts = ScriptedKeyCapture::Starts();
  ClickControl(kMacroRecordStart);
  EXPECT_FALSE(Page().Recording());
  EXPECT_EQ(ScriptedKeyCapture::Starts(), starts);
}

TEST_F(MacroPageTest, NamesAreComparedAsTheListShowsThem) {
  Open("201");
  auto* list = Page().List();
  // Stored "Macro 1" and "Macro 3" (shown alike): the new one is number 2.
  Store().AddMacro(L"Macro 1");
  Store().AddMacro(L"Macro 3");
  Page().Load();
  ASSERT_EQ(list->GetItemCount(), 2);
  NewMacro();
  EXPECT_EQ(list->GetItemText(list->GetCurSel()), L"Macro 2");
  // Duplicates: "<name> - 1", then "<name> - 2".
  list->SetCurSel(0);
  Page().ShowSelected();
  ClickControl(kMacroDuplicate);
  ClickControl(kMacroDuplicate);
  std::vector<std::wstring> names;
  for (int i = 0; i < list->GetItemCount(); ++i) names.push_back(list->GetItemText(i));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Macro 1", L"Macro 3", L"Macro 2", L"Macro 1 - 1", L"Macro 1 - 2"}));
  // The remembered macro is pasted again from the list's menu.
  EXPECT_EQ(Page().Remembered(), static_cast<int>(list->GetItemData(0)));
  pf::PostMessage(Window().GetSafeHwnd(), kWmMacroMenu, 0, 610);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(list->GetItemText(list->GetItemCount() - 1), L"Macro 1 - 3");

  // Renaming in place: refused names put the stored one back.
  struct Rename {
    const wchar_t* typed;
    int message;  // 0: accepted
  };
  const Rename cases[] = {{L"", 330}, {L"a/b", 621}, {L"tab\there", 621}, {L"Macro 3", 332}, {L"Boss fight", 0}};
  for (const Rename& r : cases) {
    Window().SetScriptedAnswer(1);
    list->SetCurSel(0);
    list->ModifyItemString(0, r.typed);
    Page().EndRename(0);
    MacroInfo stored;
    Store().GetMacro(static_cast<int>(list->GetItemData(0)), stored);
    if (r.message) {
      EXPECT_EQ(Window().LastAsked(), std::make_pair(33, r.message)) << r.typed;
      EXPECT_EQ(stored.name, L"Macro 1") << r.typed;
      EXPECT_EQ(list->GetItemText(0), L"Macro 1");
    } else {
      EXPECT_EQ(stored.name, r.typed);
      EXPECT_EQ(list->GetItemText(0), r.typed);
    }
  }
}

TEST_F(MacroPageTest, PlayCountAndFixedDelayAreDigitsOnlyAndClamped) {
  Open("201");
  const int id = NewMacro();
  auto* count = dynamic_cast<kelvo::MEdit*>(Window().GetControl(kMacroPlayCount));
  ASSERT_NE(count, nullptr);
  struct Case {
    const wchar_t* count;
    const wchar_t* delay;
    int times, delayTime;
    const wchar_t* shown;
  };
  const Case cases[] = {{L"0", L"50", 1, 50, L"1"},        {L"150", L"99999", 99, 31000, L"99"},
                        {L"abc", L"x", 1, 0, L"1"},        {L"7", L"120ms", 7, 120, L"7"}};
  for (const Case& c : cases) {
    count->SetEditText(c.count);
    SetFixedDelay(c.delay);
    ClickControl(kMacroDelayFixed);
    MacroInfo info;
    ASSERT_TRUE(Store().GetMacro(id, info));
    EXPECT_EQ(info.play_times, c.times) << c.count;
    EXPECT_EQ(info.delay_type, 3);
    EXPECT_EQ(info.delay_time, c.delayTime) << c.delay;
    EXPECT_EQ(count->GetEditText(), c.shown);
  }
}

TEST_F(MacroPageTest, DeletingAMacroInUseClearsItsKeysOnTheKeyboard) {
  Open("201");
  const int id = NewMacro();
  ClickControl(kMacroRecordStart);
  uint32_t ms = 10;
  Tap(kCodeA, ms);
  ClickControl(kMacroRecordStop);
  AssignToKey(id, 4);
  Page().SaveEvents();
  ASSERT_TRUE(Settled());
  auto owned = [&] {
    const FirmwareState s = Firmware();
    for (int n = 1; n <= 13; ++n)
      if (s.macroSlots[n].owner == 4) return true;
    return false;
  };
  ASSERT_TRUE(owned());
  ClickControl(kMacroDelete);
  ASSERT_TRUE(Settled());
  KeyFunction kf;
  EXPECT_FALSE(Store().GetKeyFunction(Window().CurrentProfile(), 0, 4, kf));
  EXPECT_FALSE(owned());
  EXPECT_EQ(Page().List()->GetItemCount(), 0);
}

// Pictures of the page in both languages, for looking at.
TEST_F(MacroPageTest, ScreenshotsInBothLanguages) {
  Open("201");
  for (int lang : {1033, 1046}) {
    SetActiveLanguage(lang);
    Window().ApplyLanguage();
    if (Page().List()->GetItemCount() == 0) {
      NewMacro();
      ClickControl(kMacroRecordStart);
      uint32_t ms = 10;
      for (int code : {29, kCodeA, kCodeS, kCodeD}) Tap(code, ms, 40, 90);
      ClickControl(kMacroRecordStop);
      NewMacro();
      Page().List()->SetCurSel(0);
      Page().ShowSelected();
      Page().Events()->SetCurSel(2);
    }
    ASSERT_TRUE(Settled());
    const std::string file = dir_.File("macro_page_" + std::to_string(lang) + ".png");
    ASSERT_TRUE(WriteWindowPng(Window().GetSafeHwnd(), file));
    if (const char* keep = std::getenv("BRUMKEY_SHOT_DIR"))
      std::filesystem::copy_file(file, std::string(keep) + "/macro_page_" + std::to_string(lang) + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    Frame frame;
    ASSERT_TRUE(frame.Load(file));
    ExpectNotBlank(frame);
    ExpectDrawnInPlace(Window(), kMacroList, "the macro list", dir_.path().string());
    ExpectDrawnInPlace(Window(), kMacroEvents, "the event list", dir_.path().string());
  }
  // While recording: the stop button and the status line.
  ClickControl(kMacroRecordStart);
  ASSERT_TRUE(Page().Recording());
  EXPECT_TRUE(Window().GetControl(kMacroStatus)->IsVisible());
  const std::string file = dir_.File("macro_page_recording.png");
  ASSERT_TRUE(WriteWindowPng(Window().GetSafeHwnd(), file));
  ExpectDrawnInPlace(Window(), kMacroStatus, "the recording status", dir_.path().string());
  if (const char* keep = std::getenv("BRUMKEY_SHOT_DIR"))
    std::filesystem::copy_file(file, std::string(keep) + "/macro_page_recording.png",
                               std::filesystem::copy_options::overwrite_existing);
  ClickControl(kMacroRecordStop);
  SetActiveLanguage(1033);
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// Export and import through the page's file dialog hook: the file dialog
// answers with a path chosen here.
TEST_F(MacroPageTest, MacrosGoToFilesAndComeBack) {
  Open("201");
  std::wstring answer;  // empty: the dialog is cancelled
  std::vector<std::pair<bool, std::wstring>> asked;
  Page().SetFileChooser([&](bool save, const std::wstring& filter, const std::wstring&, std::wstring& path) {
    asked.emplace_back(save, filter);
    if (answer.empty()) return false;
    path = answer;
    return true;
  });
  auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
  ASSERT_TRUE(Window().GetControl(kMacroExport)->IsVisible());
  ClickControl(kMacroExport);
  EXPECT_EQ(Window().LastAsked(), std::make_pair(541, 540)) << "nothing selected";
  EXPECT_TRUE(asked.empty());

  const int id = NewMacro();
  ClickControl(kMacroDelayNone);
  ClickControl(kMacroRecordStart);
  uint32_t ms = 10;
  Tap(kCodeA, ms);
  Tap(kCodeS, ms);
  ClickControl(kMacroRecordStop);
  ClickControl(kMacroExport);  // cancelled
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(true, std::wstring(L"Macro (*.xml)")));

  const std::string file = dir_.File("Taps.second.xml");
  answer = wide(file);
  ClickControl(kMacroExport);
  ASSERT_TRUE(std::filesystem::exists(file));
  ClickControl(kMacroImport);
  EXPECT_EQ(asked.back(), std::make_pair(false, std::wstring(L"Macros (*.xml)")));
  auto* list = Page().List();
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(1), L"Taps");
  const int imported = static_cast<int>(list->GetItemData(1));
  const std::vector<MacroEvent> a = Stored(id), b = Stored(imported);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(std::tie(a[i].type, a[i].value, a[i].delay_time, a[i].desc),
                                                  std::tie(b[i].type, b[i].value, b[i].delay_time, b[i].desc));

  // Failures are told and change nothing.
  answer = L"/nonexistent-folder/x.xml";
  ClickControl(kMacroExport);
  EXPECT_EQ(Window().LastTold().first, 541);
  EXPECT_EQ(Window().LastTold().second.rfind(L"x.xml could not be written:\n", 0), 0u) << Window().LastTold().second;
  const std::string broken = dir_.File("broken.xml");
  std::ofstream(broken) << "<macro><macroinfo";
  answer = wide(broken);
  ClickControl(kMacroImport);
  EXPECT_EQ(Window().LastTold().first, 545);
  EXPECT_EQ(Window().LastTold().second.rfind(
                L"broken.xml was not imported, and nothing of it was stored:\nit is not an XML document.\n", 0),
            0u)
      << Window().LastTold().second;
  std::vector<MacroInfo> macros;
  Store().LoadMacros(macros);
  EXPECT_EQ(macros.size(), 2u);
  EXPECT_EQ(list->GetItemCount(), 2);
}

// In a Wayland session the page says once, before the first recording,
// that other programs' keys and typed text reach only XWayland's programs;
// recording in this window goes on as before.
TEST_F(MacroPageTest, AWaylandSessionIsToldOnceThatRecordingReachesOnlyXWayland) {
  for (const bool wayland : {false, true}) {
    SCOPED_TRACE(wayland);
    if (wayland) setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    Open("101");
    ASSERT_GT(NewMacro(), 0);
    const int asked = Window().AskedCount();
    for (int round = 0; round < 2; ++round) {
      ClickControl(kMacroRecordStart);
      ASSERT_TRUE(Page().Recording());
      uint32_t ms = 5000;
      Tap(kCodeA, ms);
      ClickControl(kMacroRecordStop);
      ASSERT_TRUE(Settled());
    }
    EXPECT_EQ(Window().AskedCount() - asked, wayland ? 1 : 0);
    if (wayland) EXPECT_EQ(Window().LastAsked(), std::make_pair(370, 1304));
    EXPECT_GT(Page().Events()->GetItemCount(), 0) << "nothing was recorded";
    unsetenv("WAYLAND_DISPLAY");
    app_.reset();
  }
}

}  // namespace
}  // namespace brumkey::testing

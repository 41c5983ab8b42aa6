// The lighting page driven through the window's own input against the
// simulated keyboards: each light mode parameter reaches the firmware as
// its family's command, painted keys are stored as one set and uploaded,
// and a first-family keyboard gets the per-key stream every worker cycle
// while the custom mode is shown.
#include <algorithm>
#include <array>
#include <map>

#include <sqlite3.h>

#include "app/window/lighting_page.h"
#include "app/sdk_service.h"
#include "app/window/ui_helpers.h"
#include "device/sim/firmware_model.h"
#include "lighting/light_modes.h"
#include "kelvo/controls/circle_palette.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "app/paths.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

using kelvo::CRect;

class LightingPageTest : public WindowTest {
 protected:
  void Open(const std::string& model) {
    ASSERT_TRUE(Start({"--simulate=" + model})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    Window().SelectPage(kTabLighting);
    view_ = dynamic_cast<kelvo::KeyboardCtrl*>(Window().GetControl(kLightView));
    list_ = dynamic_cast<kelvo::DListBox*>(Window().GetControl(kLightModeList));
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(list_, nullptr);
  }
  SimulatedKeyboard& Keyboard() { return *app_->Services()->Plugged().front(); }
  FirmwareState Fw() { return ReadFirmwareState(Keyboard()); }
  FirmwareLight Light() { return Fw().light; }
  CRect RectOf(unsigned id) {
    kelvo::MControl* c = Window().GetControl(id);
    EXPECT_TRUE(c && c->IsVisible()) << "control " << id << " not shown";
    return c ? c->GetRect() : CRect();
  }
  void ClickControl(unsigned id) {
    const CRect r = RectOf(id);
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(Settled());
  }
  // A slider clicked at its left or right end.
  void SliderTo(unsigned id, bool right) {
    const CRect r = RectOf(id);
    Click(right ? r.right - 2 : r.left, r.top + 18);
    ASSERT_TRUE(Settled());
  }
  void PickMode(const std::wstring& name) {
    for (int i = 0; i < list_->GetItemCount(); ++i) {
      if (list_->GetItemText(i) != name) continue;
      Click(list_->GetRect().left + 60, list_->GetRect().top + 32 * i + 16);
      ASSERT_TRUE(Settled());
      ASSERT_EQ(Window().Lighting().CurrentMode(), static_cast<int>(list_->GetItemData(i)));
      return;
    }
    FAIL() << "no light mode named " << ::testing::PrintToString(name);
  }
  // A press-and-release on the colour wheel, dx right of its centre.
  int ClickWheel(int dx) {
    const CRect r = RectOf(kLightWheel);
    Click((r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2 + 10);
    EXPECT_TRUE(Settled());
    auto* wheel = dynamic_cast<kelvo::CirclePalette*>(Window().GetControl(kLightWheel));
    return wheel ? static_cast<int>(wheel->GetSelectColor()) & 0xFFFFFF : -1;
  }
  LightSetting Row() {
    LightSetting row;
    EXPECT_TRUE(app_->Services()->Store().GetLight(Window().Lighting().CurrentProfile(),
                                                   Window().Lighting().CurrentMode(), row));
    return row;
  }
  const kelvo::KEY_INFO& Key(unsigned long code) {
    for (const kelvo::KEY_INFO* k : view_->GetKeyItems())
      if (k->code == code) return *k;
    ADD_FAILURE() << "no key " << code;
    return *view_->GetKeyItems().front();
  }
  kelvo::CPoint KeyCentre(unsigned long code) {
    const CRect r = view_->GetRealRect(Key(code).rect);
    const CRect v = view_->GetRect();
    return kelvo::CPoint(v.left + (r.left + r.right) / 2, v.top + (r.top + r.bottom) / 2);
  }
  void ClickKey(unsigned long code) {
    const kelvo::CPoint p = KeyCentre(code);
    Click(p.x, p.y);
  }
  // Presses on `from`, moves over the keys to `to` with the button held.
  void DragKeys(unsigned long from, unsigned long to) {
    namespace hl = pf::headless;
    pf::RECT w;
    pf::GetWindowRect(Window().GetSafeHwnd(), &w);
    const kelvo::CPoint a = KeyCentre(from), b = KeyCentre(to);
    hl::AdvanceInputClock(1000);
    hl::MouseMove(w.left + a.x, w.top + a.y);
    PumpUntil([] { return false; }, 5);
    hl::MouseButton(1, true);
    PumpUntil([] { return false; }, 5);
    for (int i = 1; i <= 10; ++i) {
      hl::MouseMove(w.left + a.x + (b.x - a.x) * i / 10, w.top + a.y + (b.y - a.y) * i / 10);
      PumpUntil([] { return false; }, 3);
    }
    hl::MouseButton(1, false);
    PumpUntil([] { return false; }, 5);
  }
  int Position(unsigned long code) {
    const auto& map = Window().Layout().lightIndexByCode;
    auto it = map.find(static_cast<uint32_t>(code));
    return it == map.end() ? -1 : it->second;
  }

  kelvo::KeyboardCtrl* view_ = nullptr;
  kelvo::DListBox* list_ = nullptr;
};

TEST_F(LightingPageTest, FirstFamilyModeThenEachParameterReachTheKeyboard) {
  Open("101");
  // Choosing a mode selects it (0x88); later changes carry the parameters (0x89).
  PickMode(L"Breathing");
  EXPECT_EQ(Light().mode, 2);
  const int before = Light().commands;

  SliderTo(kLightBrightness, false);
  EXPECT_EQ(Row().brightness, 0);
  EXPECT_EQ(Light().brightness, 0);
  EXPECT_EQ(Light().commands, before + 1);
  SliderTo(kLightBrightness, true);
  EXPECT_EQ(Light().brightness, 4) << "the layout's brightness_max";

  SliderTo(kLightSpeed, true);
  EXPECT_EQ(Light().speed, 4);
  SliderTo(kLightSpeed, false);
  EXPECT_EQ(Light().speed, 0);

  // New rows are colourful; the box itself unchecking it resets the colour to red.
  ASSERT_TRUE(Light().params & 0x40);
  ClickControl(kLightColourful);
  EXPECT_EQ(Row().colorful, 0);
  EXPECT_EQ(Light().params & 0x40, 0);
  EXPECT_EQ((std::array{Light().red, Light().green, Light().blue}), (std::array{255, 0, 0}));

  const int colour = ClickWheel(30);
  ASSERT_GT(colour, 0);
  EXPECT_EQ(Row().color_value, colour);
  EXPECT_EQ((std::array{Light().red, Light().green, Light().blue}),
            (std::array{colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF}));

  SliderTo(kLightRed, false);
  EXPECT_EQ(Light().red, 0);
  EXPECT_EQ(Light().green, (colour >> 8) & 0xFF);

  // Another mode: selected first, then its direction follows.
  PickMode(L"Wave");
  EXPECT_EQ(Light().mode, 3);
  ClickControl(kLightDirection1Second);
  EXPECT_EQ(Row().direction, 1);
  EXPECT_EQ(Light().direction, 1);
  ClickControl(kLightDirection1First);
  EXPECT_EQ(Light().direction, 0);
  // Shown again from the store, the button the user chose is still the checked one.
  PickMode(L"Static");
  PickMode(L"Wave");
  auto* first = dynamic_cast<kelvo::CRadioButton*>(Window().GetControl(kLightDirection1First));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCheck(), 1);
}

TEST_F(LightingPageTest, SecondFamilyWiredModeThenEachParameterReachTheKeyboard) {
  Open("201");
  PickMode(L"Wave");
  EXPECT_EQ(Light().mode, 3);
  SliderTo(kLightBrightness, false);
  EXPECT_EQ(Light().brightness, 0) << "0 is not decremented";
  SliderTo(kLightBrightness, true);
  EXPECT_EQ(Light().brightness, 4) << "5 - 1";
  SliderTo(kLightSpeed, true);
  EXPECT_EQ(Light().speed, 4);
  ClickControl(kLightDirection1First);
  EXPECT_EQ(Light().direction, 1);
  ClickControl(kLightDirection1Second);
  EXPECT_EQ(Light().direction, 2);
  ClickControl(kLightPalette1 + 3);  // blue
  EXPECT_EQ(Row().colorindex, 3);
  EXPECT_EQ(Light().colorindex, 3);

  PickMode(L"Single color");
  EXPECT_EQ(Light().mode, 4);
  const int colour = ClickWheel(-30);
  ASSERT_GT(colour, 0);
  EXPECT_EQ((std::array{Light().red, Light().green, Light().blue}),
            (std::array{colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF}));

  // Area selections land in their nibbles.
  PickMode(L"Areas");
  EXPECT_EQ(Light().mode, 9);
  struct {
    int area, colour, direction, speed, colorindex;
  } steps[] = {{2, 5, 0x05, 0x00, 0x00}, {3, 1, 0x15, 0x00, 0x00}, {6, 3, 0x15, 0x30, 0x00},
               {1, 6, 0x15, 0x36, 0x00}, {5, 2, 0x15, 0x36, 0x20}};
  for (const auto& s : steps) {
    ClickControl(kLightAreas + 7 * (s.area - 1) + s.colour);
    EXPECT_EQ(Light().direction, s.direction) << "area " << s.area;
    EXPECT_EQ(Light().speed, s.speed) << "area " << s.area << ": sent raw in this mode";
    EXPECT_EQ(Light().colorindex, s.colorindex) << "area " << s.area;
  }
}

TEST_F(LightingPageTest, ThroughAReceiverMusicOnlyModesAreNotListed) {
  Open("201:1");
  std::vector<std::wstring> names;
  for (int i = 0; i < list_->GetItemCount(); ++i) names.push_back(list_->GetItemText(i));
  EXPECT_EQ(std::count(names.begin(), names.end(), L"Music"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), L"Wave"), 1);
}

// Five keys painted with two brushes, saved: the store holds the view's
// colours as one set and the firmware the upload image.
class PaintedKeys : public LightingPageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PaintedKeys, AreStoredAsOneSetAndUploaded) {
  Open(GetParam());
  PickMode(L"Custom keys");
  constexpr unsigned long kEsc = 0x29, kF1 = 0x3A, kQ = 0x14, kE = 0x08;
  ClickControl(kLightDefaultColours + 6);  // blue brush
  ClickKey(kEsc);
  ClickKey(kF1);
  const int wheel = ClickWheel(25);
  ASSERT_GT(wheel, 0);
  DragKeys(kQ, kE);  // Q, W, E
  ASSERT_TRUE(Settled());
  std::map<unsigned long, int> painted;
  for (const kelvo::KEY_INFO* k : view_->GetKeyItems())
    if (k->color != 0) painted[k->code] = static_cast<int>(k->color);
  EXPECT_EQ(painted, (std::map<unsigned long, int>{{kEsc, 0xFF0000}, {kF1, 0xFF0000}, {kQ, wheel}, {0x1A, wheel}, {kE, wheel}}));
  EXPECT_EQ(Row().color_value, wheel) << "the brush is the custom mode's colour";

  ClickControl(kLightSave);
  std::vector<KeyLight> stored;
  app_->Services()->Store().LoadKeyLights(kCustomLightMode, stored);
  ASSERT_EQ(stored.size(), view_->GetKeyItems().size()) << "every key of the view, as one set";
  const FirmwareState fw = Fw();
  for (const kelvo::KEY_INFO* k : view_->GetKeyItems()) {
    const int p = Position(k->code);
    if (p < 0 || p >= 110) continue;
    const int c = static_cast<int>(k->color);
    const std::array<int, 4> want{c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 0xFF};
    const std::array<int, 4> got{fw.customColours[4 * p], fw.customColours[4 * p + 1], fw.customColours[4 * p + 2],
                                 fw.customColours[4 * p + 3]};
    ASSERT_EQ(got, want) << "key " << k->code << " at " << p;
  }

  // A second save replaces the set: the key clicked off is stored dark.
  ClickKey(kEsc);
  ClickControl(kLightSave);
  stored.clear();
  app_->Services()->Store().LoadKeyLights(kCustomLightMode, stored);
  ASSERT_EQ(stored.size(), view_->GetKeyItems().size());
  for (const KeyLight& l : stored)
    if (l.key_code == static_cast<int>(kEsc)) EXPECT_EQ(l.key_rgb, 0);
  EXPECT_EQ(Fw().customColours[4 * Position(kEsc)], 0);
  // Shown again, the stored colours come back on the view.
  PickMode(L"Static");
  PickMode(L"Custom keys");
  EXPECT_EQ(Key(kF1).color, 0xFF0000u);
  EXPECT_EQ(Key(kEsc).color, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PaintedKeys, ::testing::Values("101", "201"));

// The store refusing the set (here a trigger set by another connection) keeps
// the colours stored before, sends nothing and tells the user.
TEST_F(LightingPageTest, ACustomSetTheStoreRefusesIsToldAndNothingIsSent) {
  Open("101");
  PickMode(L"Custom keys");
  constexpr unsigned long kEsc = 0x29;
  ClickControl(kLightDefaultColours + 6);
  ClickKey(kEsc);
  ClickControl(kLightSave);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(Window().Lighting().SaveError().empty());
  std::vector<KeyLight> before;
  app_->Services()->Store().LoadKeyLights(kCustomLightMode, before);
  const auto uploaded = Fw().customColours;

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DatabasePath("K100").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON t_key_light_data "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ClickKey(kEsc);  // off again
  ClickControl(kLightSave);
  ASSERT_TRUE(Settled());
  EXPECT_NE(Window().Lighting().SaveError().find(L"could not be saved"), std::wstring::npos);
  std::vector<KeyLight> after;
  app_->Services()->Store().LoadKeyLights(kCustomLightMode, after);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].key_rgb, before[i].key_rgb);
  EXPECT_EQ(Fw().customColours, uploaded) << "nothing sent for a set that was not stored";

  ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ClickControl(kLightSave);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Window().Lighting().SaveError().empty());
}

int StartReports(SimulatedKeyboard& kb) {
  int n = 0;
  for (const SimTransfer& t : kb.Transfers())
    if (t.bytes.size() >= 4 && t.bytes[1] == 0xF0 && t.bytes[2] == 0xF4 && t.bytes[3] == 0x01) ++n;
  return n;
}

TEST_F(LightingPageTest, FirstFamilyStreamsEveryIdleCycleWhileTheCustomModeIsShown) {
  Open("101");
  CommandWorker& worker = Window().Worker();
  PickMode(L"Static");
  ASSERT_FALSE(worker.Streaming());
  PickMode(L"Custom keys");
  ASSERT_TRUE(worker.Streaming());
  ASSERT_TRUE(PumpUntil([&] { return worker.StreamedFrames() >= 3; }, 3000));

  // One frame on each idle cycle, six chunks each.
  const uint64_t c0 = worker.IdleCycles(), f0 = worker.StreamedFrames();
  const int k0 = Fw().streamChunks;
  PumpUntil([] { return false; }, 300);
  const uint64_t c1 = worker.IdleCycles(), f1 = worker.StreamedFrames();
  const int k1 = Fw().streamChunks;
  ASSERT_GE(c1 - c0, 5u);
  // A frame may be on its way at either reading.
  EXPECT_NEAR(static_cast<double>(c1 - c0), static_cast<double>(f1 - f0), 1.0);
  EXPECT_NEAR(k1 - k0, 6.0 * static_cast<double>(f1 - f0), 6.0);

  // A painted key is in the next frames.
  constexpr unsigned long kA = 0x04;
  ClickKey(kA);
  const int p = Position(kA);
  ASSERT_GE(p, 0);
  const int brush = static_cast<int>(Key(kA).color);
  ASSERT_NE(brush, 0);
  EXPECT_TRUE(PumpUntil([&] {
    const FirmwareState s = Fw();
    return s.streamFrame[3 * p] == (brush & 0xFF) && s.streamFrame[3 * p + 1] == ((brush >> 8) & 0xFF) &&
           s.streamFrame[3 * p + 2] == ((brush >> 16) & 0xFF);
  }, 2000));

  // Another page: the frames stop.
  Window().SelectPage(kTabKeys);
  EXPECT_FALSE(worker.Streaming());
  PumpUntil([] { return false; }, 40);
  const uint64_t stopped = worker.StreamedFrames();
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(worker.StreamedFrames(), stopped);
  // Back on the page they resume, and the start went out once for the run.
  Window().SelectPage(kTabLighting);
  ASSERT_TRUE(PumpUntil([&] { return worker.StreamedFrames() >= stopped + 3; }, 3000));
  EXPECT_EQ(StartReports(Keyboard()), 1);
  EXPECT_TRUE(Fw().streamStarted);
  // Another mode: stopped again.
  PickMode(L"Breathing");
  EXPECT_FALSE(worker.Streaming());
  PumpUntil([] { return false; }, 40);
  const uint64_t again = worker.StreamedFrames();
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(worker.StreamedFrames(), again);
  EXPECT_EQ(Fw().errors, 0) << Fw().lastError;
}

// Live lighting the keyboard refuses is not passed over: the banner says
// so, in the user's language.
TEST_F(LightingPageTest, LiveLightingTheKeyboardRefusesIsToldInTheBanner) {
  Open("101");
  CommandWorker& worker = Window().Worker();
  PickMode(L"Custom keys");
  ASSERT_TRUE(PumpUntil([&] { return worker.StreamedFrames() >= 3; }, 3000));
  EXPECT_TRUE(Window().LastFailureText().empty());
  Keyboard().FailFromReport(1);
  ASSERT_TRUE(PumpUntil([&] { return !Window().LastFailureText().empty(); }, 3000));
  EXPECT_GE(worker.FailedFrames(), 1u);
  EXPECT_EQ(Window().LastFailureText(), ui::Str(914));
  EXPECT_NE(Window().LastFailureText().find(L"live lighting"), std::wstring::npos);
  EXPECT_EQ(Window().GetPaintManager().GetBannerText(), Window().LastFailureText());
}

TEST_F(LightingPageTest, ColourFieldsTakeDigitsClampedToAChannel) {
  Open("101");
  PickMode(L"Static");
  auto* red = dynamic_cast<kelvo::MEdit*>(Window().GetControl(kLightRedField));
  auto* green = dynamic_cast<kelvo::MEdit*>(Window().GetControl(kLightRedField + 1));
  ASSERT_NE(red, nullptr);
  ASSERT_NE(green, nullptr);
  struct {
    const wchar_t* typed;
    int value;
  } rows[] = {{L"999", 255}, {L"0042", 42}, {L"", 0}, {L"256", 255}, {L"7", 7}};
  for (const auto& r : rows) {
    red->SetEditText(r.typed);
    Window().OnMessage(kLightRedField, kelvo::NOTIFY_EDIT_END, 0, 0);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Row().color_value & 0xFF, r.value) << "typed " << ::testing::PrintToString(std::wstring(r.typed));
    EXPECT_EQ(Light().red, r.value);
    EXPECT_EQ(red->GetEditText(), std::to_wstring(r.value)) << "the field shows what was taken";
  }
  green->SetEditText(L"128");
  Window().OnMessage(kLightRedField + 1, kelvo::NOTIFY_EDIT_END, 0, 0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Row().color_value, 7 | (128 << 8));
  EXPECT_EQ(Row().colorful, 0) << "a colour typed in ends the colour cycling";
}

TEST_F(LightingPageTest, AWindowHiddenToTheTrayStopsTheStreamUntilShown) {
  Open("101");
  WriteRegistryText(L"exit_mode", L"1");
  CommandWorker& worker = Window().Worker();
  PickMode(L"Custom keys");
  ASSERT_TRUE(PumpUntil([&] { return worker.StreamedFrames() >= 2; }, 3000));
  ClickControl(41);  // close: to the tray
  EXPECT_FALSE(worker.Streaming());
  PumpUntil([] { return false; }, 40);
  const uint64_t hidden = worker.StreamedFrames();
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(worker.StreamedFrames(), hidden);
  Window().HandleOutsideMessage(OutsideMessage{});  // the tray icon or a second start brings it back
  ASSERT_TRUE(PumpUntil([&] { return worker.StreamedFrames() >= hidden + 2; }, 3000));
}

// The custom slot list, as its pop-up reports a pick: the first family gets
// the slot selection at once, the second family the slot in its light command.
TEST_F(LightingPageTest, ACustomSlotPickedReachesTheKeyboardOfEitherFamily) {
  for (const char* model : {"101", "201"}) {
    SCOPED_TRACE(model);
    Open(model);
    PickMode(L"Custom keys");
    for (int slot : {2, 1, 0}) {
      Window().OnMessage(kLightCustomSlot, kelvo::NOTIFY_CLICK, static_cast<unsigned>(slot), 0);
      ASSERT_TRUE(Settled());
      EXPECT_EQ(Light().customSlot, slot);
      EXPECT_EQ(Light().mode, std::string(model) == "101" ? 7 : 10);
    }
    EXPECT_EQ(Fw().errors, 0) << Fw().lastError;
    app_.reset();
  }
}

// Resetting the profile or restoring the defaults returns the custom slot
// list to its first entry; the slot the worker carries, what the keyboard
// gets and the colours shown follow it, and a language change keeps it.
TEST_F(LightingPageTest, TheResetsReturnTheCustomSlotToTheFirstEverywhere) {
  struct Case {
    const char* model;
    unsigned button;  // 239 reset the profile, 240 restore the defaults
  };
  const Case cases[] = {{"101", 239}, {"201", 239}, {"101", 240}, {"201", 240}};
  constexpr unsigned long kKey = 0x04;
  constexpr int kFirstSlotColour = 0x0000FF, kThirdSlotColour = 0x00FF00;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " button " + std::to_string(c.button));
    Open(c.model);
    const bool first = std::string(c.model) == "101";
    ProfileStore& store = app_->Services()->Store();
    auto light = [&](int slot, int colour) {
      KeyLight l;
      l.profile = Window().CurrentProfile();
      l.light_id = kCustomLightMode + slot;
      l.key_code = static_cast<int>(kKey);
      l.key_rgb = colour;
      return l;
    };
    ASSERT_GT(store.AddKeyLights({light(0, kFirstSlotColour), light(2, kThirdSlotColour)}), 0);
    PickMode(L"Custom keys");
    Window().OnMessage(kLightCustomSlot, kelvo::NOTIFY_CLICK, 2, 0);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(Light().customSlot, 2);
    if (first) ASSERT_EQ(static_cast<int>(Key(kKey).color), kThirdSlotColour);

    Window().SetScriptedAnswer(1);
    Window().OnMessage(c.button, kelvo::NOTIFY_CLICK, 0, 0);
    ASSERT_TRUE(Settled());
    auto* slots = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(kLightCustomSlot));
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->GetCurSel(), 0);
    EXPECT_EQ(Window().Worker().LightState().customSlot, 0);
    if (first && c.button == 239) {
      EXPECT_EQ(Light().customSlot, 0) << "a first-family keyboard takes the slot at once";
      EXPECT_EQ(static_cast<int>(Key(kKey).color), kFirstSlotColour) << "the view shows the first slot's colours";
    }
    Window().ApplyLanguage();
    EXPECT_EQ(slots->GetCurSel(), 0) << "a language change keeps the first entry";
    // The next light command carries the first slot.
    PickMode(L"Custom keys");
    EXPECT_EQ(Light().customSlot, 0);
    EXPECT_EQ(Fw().errors, 0) << Fw().lastError;
    app_.reset();
    SetActiveLanguage(1033);
  }
}

// An area chosen while the worker is still busy is queued like every other
// light change, not stored and left unsent.
TEST_F(LightingPageTest, AnAreaChosenWhileTheWorkerIsBusyReachesTheKeyboard) {
  Open("201");
  PickMode(L"Areas");
  ASSERT_EQ(Light().direction & 0x0F, 0);
  CommandWorker& worker = Window().Worker();
  worker.Stop();
  Window().QueueCommand(kCmdReloadPages);
  ASSERT_FALSE(worker.QueueEmpty());
  Window().OnMessage(kLightAreas + 7 * (2 - 1) + 5, kelvo::NOTIFY_CLICK, 0, 0);
  EXPECT_EQ(LightAreaValue(Row(), 2), 5);
  worker.Start();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Light().direction & 0x0F, 5) << "area 2's colour";
  EXPECT_EQ(Fw().errors, 0) << Fw().lastError;
}

TEST_F(LightingPageTest, SecondFamilyKeyboardsGetNoStream) {
  Open("201");
  PickMode(L"Custom keys");
  EXPECT_TRUE(Window().Worker().Streaming()) << "the page offers the colours";
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Window().Worker().StreamedFrames(), 0u) << "the worker sends them to first-family keyboards only";
  EXPECT_FALSE(Fw().streamStarted);
}

// Another program through the SDK server (its listener calls as the server
// makes them): its colours are told on the window, its mode is sent and
// shown on the page, and a mode picked in the list takes the lights back.
TEST_F(LightingPageTest, AnSdkClientsColoursAreToldAndItsModeIsShown) {
  ASSERT_TRUE(Start({"--simulate=101", "--sdk-server=127.0.0.1:" + std::to_string(21000 + getpid() % 20000)}))
      << err_.str();
  ASSERT_TRUE(Settled());
  Window().SetScriptedAnswer(1);
  Window().SelectPage(kTabLighting);
  list_ = dynamic_cast<kelvo::DListBox*>(Window().GetControl(kLightModeList));
  ASSERT_NE(list_, nullptr);
  std::shared_ptr<SdkService> sdk = Window().TheSession().Sdk();
  ASSERT_NE(sdk, nullptr);

  sdk->OnDirectColours(0, {{4, 0x0000FF}, {5, 0x00FF00}});
  ASSERT_TRUE(PumpUntil([&] { return Window().GetPaintManager().GetBannerText() == ui::Str(1181); }));
  ASSERT_TRUE(PumpUntil([&] { return Fw().streamStarted; }));

  // A mode of the keyboard's own, other than the one shown.
  int index = list_->GetCurSel() == 0 ? 1 : 0;
  const int mode = static_cast<int>(list_->GetItemData(index));
  sdk::ModeChoice choice;
  choice.lightMode = mode;
  choice.brightness = 2;
  sdk->OnModeChosen(choice);
  ASSERT_TRUE(PumpUntil([&] { return list_->GetCurSel() == index && Window().Idle(); }));
  EXPECT_EQ(Window().Lighting().CurrentMode(), mode);
  EXPECT_FALSE(sdk->Driving()) << "a mode of its own ends the Direct colours";
  EXPECT_TRUE(Window().GetPaintManager().GetBannerText().empty());

  // Direct again, then the user picks a mode: the lights are theirs.
  sdk->OnDirectColours(0, {{4, 0x0000FF}});
  ASSERT_TRUE(PumpUntil([&] { return sdk->Driving() && Window().GetPaintManager().GetBannerText() == ui::Str(1181); }));
  PickMode(list_->GetItemText(index == 0 ? 1 : 0));
  EXPECT_FALSE(sdk->Driving());
}

}  // namespace
}  // namespace brumkey::testing

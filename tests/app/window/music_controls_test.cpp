// The music and screen modes from the lighting page, against the simulated
// keyboards: a second-family keyboard gets level reports with the page's
// effect and colour while the mode is shown and none after; a first-family
// keyboard's music layer is made on first use, its schemes stored, and the
// key colours reach the keyboard view and the stream.
#include <algorithm>

#include "app/window/lighting_page.h"
#include "app/window/music_controls.h"
#include "device/sim/firmware_model.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/slider.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

using kelvo::CRect;

class MusicControlsTest : public WindowTest {
 protected:
  void Open(const std::string& model) {
    ASSERT_TRUE(Start({"--simulate=" + model})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    Window().SelectPage(kTabLighting);
    list_ = dynamic_cast<kelvo::DListBox*>(Window().GetControl(kLightModeList));
    ASSERT_NE(list_, nullptr);
  }
  FirmwareState Fw() { return ReadFirmwareState(*app_->Services()->Plugged().front()); }
  bool Shown(unsigned id) {
    kelvo::MControl* c = Window().GetControl(id);
    return c && c->IsVisible();
  }
  void PickMode(const std::wstring& name) {
    for (int i = 0; i < list_->GetItemCount(); ++i) {
      if (list_->GetItemText(i) != name) continue;
      Click(list_->GetRect().left + 60, list_->GetRect().top + 32 * i + 16);
      ASSERT_TRUE(Settled());
      return;
    }
    FAIL() << "no light mode named " << ::testing::PrintToString(name);
  }
  // A list entry chosen as the pop-up list reports it.
  void Choose(unsigned id, int index) {
    auto* box = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(id));
    ASSERT_NE(box, nullptr);
    box->SetCurSel(index);
    Window().OnMessage(id, kelvo::NOTIFY_CLICK, static_cast<unsigned>(index), 0);
    ASSERT_TRUE(Settled());
  }
  void ClickControl(unsigned id) {
    kelvo::MControl* c = Window().GetControl(id);
    ASSERT_TRUE(c && c->IsVisible()) << id;
    const CRect r = c->GetRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(Settled());
  }
  kelvo::DListBox* list_ = nullptr;
};

TEST_F(MusicControlsTest, SecondFamilyLevelReportsFollowThePage) {
  Open("201");
  EXPECT_EQ(Fw().musicReports, 0);
  PickMode(L"Music");
  for (unsigned id : {kMusicEffect, kMusicSensitivity, kMusicInterval, kMusicColours})
    EXPECT_TRUE(Shown(id)) << id;
  EXPECT_FALSE(Shown(kMusicForeList));
  ASSERT_TRUE(PumpUntil([&] { return Fw().musicReports >= 2; }));
  EXPECT_EQ(Fw().musicEffect, 1);
  EXPECT_EQ(Fw().musicColour, 0);
  EXPECT_EQ(Fw().musicLevel, 0);  // nothing plays

  ClickControl(kMusicColours + 2);  // blue
  Choose(kMusicEffect, 1);
  const int before = Fw().musicReports;
  ASSERT_TRUE(PumpUntil([&] { return Fw().musicReports > before + 1; }));
  EXPECT_EQ(Fw().musicColour, 2);
  EXPECT_EQ(Fw().musicEffect, 2);
  EXPECT_EQ(Window().HostLights().LevelSettings().intervalMs, 33);  // the list's first entry
  Choose(kMusicInterval, 2);
  EXPECT_EQ(Window().HostLights().LevelSettings().intervalMs, 99);

  // Another mode, then another page: the reports stop.
  PickMode(L"Static");
  EXPECT_FALSE(Shown(kMusicEffect));
  PumpUntil([] { return false; }, 150);
  const int stopped = Fw().musicReports;
  PumpUntil([] { return false; }, 250);
  EXPECT_LE(Fw().musicReports, stopped + 1);
  PickMode(L"Music");
  const int again = Fw().musicReports;
  ASSERT_TRUE(PumpUntil([&] { return Fw().musicReports > again; }));
  Window().SelectPage(kTabKeys);
  PumpUntil([] { return false; }, 150);
  const int left = Fw().musicReports;
  PumpUntil([] { return false; }, 250);
  EXPECT_LE(Fw().musicReports, left + 1);
  EXPECT_EQ(Fw().errors, 0);
}

// The level's factor is the sensitivity slider's value / 50 from the moment
// the mode is shown (2.0 at its first value of 100), as the slider moves,
// and again after a factory reset puts the slider back to 100.
TEST_F(MusicControlsTest, TheSensitivityFactorIsWhatTheSliderShowsFromTheStart) {
  Open("201");
  PickMode(L"Music");
  auto* slider = dynamic_cast<kelvo::MSlider*>(Window().GetControl(kMusicSensitivity));
  ASSERT_NE(slider, nullptr);
  ASSERT_EQ(slider->GetProgress(), 100);
  EXPECT_DOUBLE_EQ(Window().HostLights().LevelSettings().factor, 2.0);
  for (int value : {25, 0, 100, 75}) {
    slider->SetProgress(value);
    Window().OnMessage(kMusicSensitivity, kelvo::NOTIFY_POS_CHANGED, 0, 0);
    EXPECT_DOUBLE_EQ(Window().HostLights().LevelSettings().factor, value / 50.0) << value;
  }
  // Restoring the defaults resets the keyboard, which puts the slider back.
  Window().OnMessage(240, kelvo::NOTIFY_CLICK, 0, 0);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(slider->GetProgress(), 100);
  EXPECT_DOUBLE_EQ(Window().HostLights().LevelSettings().factor, 2.0);
}

TEST_F(MusicControlsTest, FirstFamilyLayerSchemesViewAndStream) {
  Open("101");
  ProfileStore& store = app_->Services()->Store();
  EXPECT_EQ(store.CountMusicLayers(), 0);
  PickMode(L"Music");
  for (unsigned id : {kMusicDevice, kMusicForeList, kMusicBackList, kMusicGain, kMusicBackBrightness})
    EXPECT_TRUE(Shown(id)) << id;
  EXPECT_FALSE(Shown(kMusicEffect));
  // The row is made on first use.
  EXPECT_EQ(store.CountMusicLayers(), 1);
  MusicLayer row;
  ASSERT_TRUE(store.GetMusicLayer(1, row));
  EXPECT_EQ(row.foremode, 15);
  auto* device = dynamic_cast<kelvo::MComboBox*>(Window().GetControl(kMusicDevice));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetItemText(0), L"Default Loopback Device");

  // Silence over black: dark keys, nothing streamed.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Fw().streamChunks, 0);

  // A white background: every key white on the view and on the keyboard.
  Choose(kMusicBackList, 1);
  ASSERT_TRUE(store.GetMusicLayer(1, row));
  EXPECT_EQ(row.backmode, 1);
  ASSERT_TRUE(PumpUntil([&] { return Fw().streamChunks >= 6; }));
  auto* view = Window().Lighting().View();
  ASSERT_NE(view, nullptr);
  // Escape, A and keypad Enter: three corners of the grid.
  auto white = [&] {
    int n = 0;
    for (const kelvo::KEY_INFO* k : view->GetKeyItems())
      if ((k->code == 0x29 || k->code == 0x04 || k->code == 0x58) && (k->color & 0xFFFFFF) == 0xFFFFFF) ++n;
    return n == 3;
  };
  EXPECT_TRUE(PumpUntil(white));
  const auto frame = Fw().streamFrame;
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xFF);
  EXPECT_EQ(frame[2], 0xFF);

  // The screen mode without a display: dark keys, and the window keeps going.
  PickMode(L"Screen sync");
  EXPECT_FALSE(Shown(kMusicForeList));
  EXPECT_TRUE(Settled());
}

}  // namespace
}  // namespace brumkey::testing

// Balloons and key tips: arrows on the side facing the anchor, staying on
// screen, hiding on timeout and when the window loses activation, and
// texts of any length laid out in bounded time.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "kelvo/balloon.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::TestDialog;

// Each test gets a fresh headless backend and an open dialog whose paint manager hands out the
// balloons. TearDown undoes SetUp in reverse order, so the dialog's window is destroyed while the
// backend that made it is still up.
class Tips : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT here ends the test when the headless backend cannot start, so no test body runs
    // against a window system that is not there.
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    // The dialog spans 100,100 to 700,500 on screen, a 600x400 window centred on 400,300.
    ASSERT_NE(dlg_.Open(CRect(100, 100, 700, 500)), nullptr);
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    pf::ShutdownBackend();
  }
  // SetAirBladderMsg takes the type before the mode, so this helper swaps them and defaults the
  // type to 1. It returns whatever balloon the manager reports after the call, which may be null.
  MAirBladder* Balloon(const wchar_t* text, POINT at, int mode, int type = 1) {
    dlg_.GetPaintManager().SetAirBladderMsg(text, at, type, mode);
    return dlg_.GetPaintManager().GetAirBladder();
  }
  TestDialog dlg_;
};

TEST_F(Tips, TheBalloonsArrowPointsFromTheSideFacingItsAnchor) {
  struct {
    int mode, side;
  } rows[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}};
  for (auto& r : rows) {
    // The anchor is the centre of the dialog, so every row shares the same starting point and only
    // the mode can change the side.
    const POINT at{400, 300};
    MAirBladder* b = Balloon((L"Mode " + std::to_wstring(r.mode)).c_str(), at, r.mode);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ArrowSide(), r.side) << r.mode;
    // The ASSERT guards the pixel reads below, which need a real rendered frame.
    const Canvas& f = b->Frame();
    ASSERT_TRUE(f.IsValid());
    const CRect placed = b->GetPlacedRect();
    // The arrow's point is drawn where the anchor is; the rest of the band
    // beside it is clear.
    const int ax = std::clamp(static_cast<int>(at.x - placed.left), 0, f.Width() - 1);
    const int ay = std::clamp(static_cast<int>(at.y - placed.top), 0, f.Height() - 1);
    CPoint near, clear;
    switch (r.side) {
      // For side 1 the probe is three pixels in from the left, at the anchor's height. The height
      // is kept 7 pixels from the top and 8 from the bottom to avoid the corners, so a
      // 40-pixel-high frame clamps ay into 7..32. The clear point is lower in the same column.
      case 1: near = CPoint(3, std::clamp(ay, 7, f.Height() - 8)); clear = CPoint(3, f.Height() - 2); break;
      case 2: near = CPoint(f.Width() - 4, std::clamp(ay, 7, f.Height() - 8)); clear = CPoint(f.Width() - 4, f.Height() - 2); break;
      // For side 3 the probe is row 5 under the anchor's x, and the top row near the right end
      // must be clear.
      case 3: near = CPoint(ax, 5); clear = CPoint(f.Width() - 4, 3); break;
      // In this table only side 4 reaches the default. It probes six rows above the bottom, under
      // the anchor's x.
      default: near = CPoint(ax, f.Height() - 6); clear = CPoint(2, f.Height() - 3); break;
    }
    // Mode 5 skips the arrow check and only its clear band is asserted. For the other modes the
    // arrow pixel must be nearly opaque, with alpha above 0xC0.
    if (r.mode != 5) EXPECT_GT(AlphaOf(f.PixelAt(near.x, near.y)), 0xC0u) << "mode " << r.mode << " arrow";
    // The band beside the arrow must be fully transparent.
    EXPECT_EQ(AlphaOf(f.PixelAt(clear.x, clear.y)), 0u) << "mode " << r.mode << " band";
  }
}

// KeepOnScreen moves a rect without resizing it. (-30,10,70,60) shifts right by 30, and
// (1250,700,1350,750) shifts left 70 and up 30 so its far corner lands on 1280,720.
TEST_F(Tips, TipsStayOnTheScreenAndAKeyTipWithoutRoomAboveGoesBelow) {
  const CSize screen(1280, 720);
  struct {
    CRect in, out;
  } rows[] = {
      {CRect(10, 10, 110, 60), CRect(10, 10, 110, 60)},
      {CRect(-30, 10, 70, 60), CRect(0, 10, 100, 60)},
      {CRect(1250, 700, 1350, 750), CRect(1180, 670, 1280, 720)},
      {CRect(5, -40, 105, 10), CRect(5, 0, 105, 50)},
  };
  for (auto& r : rows) EXPECT_EQ(TipWindowBase::KeepOnScreen(r.in, screen), r.out);
  // A key tip is 190x100 and centred on the key's x, so 500-95 gives 405. With key bottom 336 and
  // y 300 it ends at 300. At y 40 there is no room above (40-100 is below zero), so it starts at
  // the key bottom, 76. Near the edges it is pushed in: 30-95 becomes 0, and 1270+95 overshoots
  // 1280 so it ends at 1280.
  EXPECT_EQ(CKeyboardTips::TipRect(POINT{500, 300}, 336, screen), CRect(405, 200, 595, 300)) << "above";
  EXPECT_EQ(CKeyboardTips::TipRect(POINT{500, 40}, 76, screen), CRect(405, 76, 595, 176)) << "below the key";
  EXPECT_EQ(CKeyboardTips::TipRect(POINT{30, 300}, 336, screen), CRect(0, 200, 190, 300)) << "left edge";
  EXPECT_EQ(CKeyboardTips::TipRect(POINT{1270, 300}, 336, screen), CRect(1090, 200, 1280, 300)) << "right edge";
}

TEST_F(Tips, BalloonsHideWhenTheWindowLosesActivationExceptModeFive) {
  auto& pm = dlg_.GetPaintManager();
  // Mode 3 with the default type 1 is shown at once.
  MAirBladder* b = Balloon(L"Saved", POINT{300, 300}, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsWindowVisible());
  // OnNcActivate(0) is the window losing activation.
  pm.OnNcActivate(0);
  EXPECT_FALSE(b->IsWindowVisible());
  // After this second call the test keeps reading b, so it expects the manager to hand back the
  // same balloon object with the new mode.
  Balloon(L"Stays", POINT{320, 300}, 5);
  EXPECT_TRUE(b->IsWindowVisible());
  pm.OnNcActivate(0);
  EXPECT_TRUE(b->IsWindowVisible()) << "mode 5 does not hide on focus loss";
  // The hide timer of any type but 4 takes it down.
  pf::SendMessage(b->GetSafeHwnd(), pf::WM_TIMER, kTipHideTimerId, 0);
  EXPECT_FALSE(b->IsWindowVisible());
}

// The key bottom of 336 and the point 500,300 match the "above" TipRect row of the previous test.
TEST_F(Tips, AKeyTipHidesOnItsTimeout) {
  CKeyboardTips tip;
  ASSERT_NE(tip.CreateTip(dlg_.GetSafeHwnd(), L"KeyboardTip Window"), nullptr);
  tip.LoadBKImage(L"img_tip_bk.png");
  tip.SetKeyBottom(336);
  tip.SetAirBladderMsg(L"Esc", L"Disabled", L"Escape", POINT{500, 300});
  EXPECT_TRUE(tip.IsWindowVisible());
  // Sending the hide timer's WM_TIMER directly triggers the timeout without waiting for real time
  // to pass.
  pf::SendMessage(tip.GetSafeHwnd(), pf::WM_TIMER, kTipHideTimerId, 0);
  EXPECT_FALSE(tip.IsWindowVisible());
  // The tip is a local, so its window is destroyed here, before TearDown shuts the backend.
  tip.DestroyWindow();
}

TEST_F(Tips, TextsOfAnyLengthAreLaidOutInBoundedTime) {
  const std::wstring huge(100000, L'W');
  std::wstring control;
  // Each round adds SOH, tab, newline and DEL, so the string holds 20000 control characters.
  for (int i = 0; i < 5000; ++i) control += L"\x01\t\n\x7F";
  CKeyboardTips tip;
  ASSERT_NE(tip.CreateTip(dlg_.GetSafeHwnd(), L"KeyboardTip Window"), nullptr);
  MAirBladder* b = Balloon(huge.c_str(), POINT{300, 300}, 1);
  // This call reuses the same manager's balloon, and b is still read afterwards.
  Balloon(control.c_str(), POINT{310, 300}, 3);
  tip.SetAirBladderMsg(huge.c_str(), control.c_str(), huge.c_str(), POINT{500, 300});
  ASSERT_NE(b, nullptr);
  // Whatever text the balloon ends up with, the stored copy is capped at 512 characters.
  EXPECT_LE(b->GetText().size(), 512u);
  CRect r;
  tip.GetWindowRect(r);
  // The width 190 is the same as the key tip rects in the TipRect checks.
  EXPECT_EQ(r.Width(), 190) << "the key tip keeps its size";
  tip.DestroyWindow();
}

}  // namespace
}  // namespace kelvo

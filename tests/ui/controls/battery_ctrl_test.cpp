// The battery indicator: the fill for the level, the text or the bolt, the
// charging animation on the tick, and levels out of range.
#include <gtest/gtest.h>

#include <memory>

#include "kelvo/controls/battery_ctrl.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::ColourDiff;
using testing::ControlHost;

// As wide as the window's caption places it.
constexpr CRect kRect(10, 10, 102, 34);

// Each test hosts one BatteryCtrl on the headless backend, with the background, fill and charge
// images loaded.
class Battery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    host_ = std::make_unique<ControlHost>(L"BatteryCtrl", kRect, CSize(100, 44));
    bat_ = dynamic_cast<BatteryCtrl*>(host_->control());
    ASSERT_NE(bat_, nullptr);
    // Both setters return 1 when the images load; the missing-images test relies on a 0.
    ASSERT_EQ(bat_->SetImage(L"icon/icon_battery_bkg.png", 1), 1);
    ASSERT_EQ(bat_->SetBatteryIcon(L"icon/icon_batteryvalue.png", L"icon/icon_charge.png"), 1);
    // The full width of the fill image, which is the fill's width at 100%.
    valueW_ = Image::FromFile(Manager::SkinPath(L"icon/icon_batteryvalue.png"))->Width();
  }
  void TearDown() override {
    host_.reset();
    pf::ShutdownBackend();
  }
  // Green pixels of the fill along the middle row.
  int GreenRun(const Canvas& f) const {
    int n = 0;
    for (int x = kRect.left; x < kRect.left + valueW_; ++x) {
      const ARGB p = f.PixelAt(x, kRect.top + 6);
      n += ColourDiff(p, 0xFF35C27F) < 40;
    }
    return n;
  }
  std::unique_ptr<ControlHost> host_;
  BatteryCtrl* bat_ = nullptr;
  int valueW_ = 0;
};

TEST_F(Battery, TheFillFollowsTheLevelAndTheTextShowsIt) {
  struct {
    int level, width;
    const wchar_t* title;
  } rows[] = {{50, valueW_ / 2, L"50%"}, {100, valueW_, L"100%"}, {0, 0, L"0%"}, {150, valueW_, L"100%"},
              {-20, 0, L"0%"}, {25, valueW_ / 4, L"25%"}};
  // -1 means there is no earlier frame yet. Rows with an empty fill are left out of the
  // comparison, and their count becomes the next baseline.
  int last = -1;
  for (auto& r : rows) {
    bat_->SetBatteryInfo(r.level, 0);
    EXPECT_EQ(bat_->ValueWidth(), r.width) << r.level;
    EXPECT_EQ(bat_->GetTitle(), r.title) << r.level;
    const int green = GreenRun(host_->Render());
    if (last >= 0 && r.width > 0) EXPECT_NE(green, last) << "the frame changes with the level " << r.level;
    last = green;
  }
  // 25 % leaves the right part of the outline empty.
  Canvas f = host_->Render();
  // The last row set 25%, so less than half the fill image is green.
  EXPECT_LT(GreenRun(f), valueW_ / 2);
}

// The level is written beside the outline, whole: none of its pixels on the
// outline and none cut at the control's edge.
TEST_F(Battery, TheLevelStandsBesideTheOutlineAndWhole) {
  // The text is drawn in a colour the skin does not use, so any pixel close to it is text.
  constexpr ARGB kMagenta = 0xFFFF00FF;
  bat_->SetTextColor(kMagenta);
  const CRect icon = bat_->IconRect(), text = bat_->TextRect();
  ASSERT_GT(icon.Width(), 0);
  EXPECT_GE(text.left, icon.right) << "the text's box starts after the outline";
  for (int level : {100, 57, 8}) {
    SCOPED_TRACE(level);
    bat_->SetBatteryInfo(level, 0);
    Canvas f = host_->Render();
    const TextExtent extent = f.MeasureText(bat_->GetTitle(), bat_->GetGDIFont());
    EXPECT_LE(extent.width, text.Width()) << "the box holds the whole text";
    int onIcon = 0, beside = 0, atEdge = 0;
    for (int y = kRect.top; y < kRect.bottom; ++y) {
      for (int x = kRect.left; x < kRect.right; ++x) {
        if (ColourDiff(f.PixelAt(x, y), kMagenta) >= 120) continue;
        // icon.right is relative to the control, so the control's left edge is added before
        // comparing with window x.
        ++(x < kRect.left + icon.right ? onIcon : beside);
        // A text pixel in the last column means the text runs into the control's edge.
        atEdge += x == kRect.right - 1;
      }
    }
    EXPECT_EQ(onIcon, 0);
    EXPECT_GT(beside, 10) << "the level is drawn";
    EXPECT_EQ(atEdge, 0) << "the text reaches the edge: cut";
  }
}

TEST_F(Battery, ChargingShowsTheBoltAndTheFillClimbsOnTheTick) {
  bat_->SetBatteryInfo(40, 1);
  EXPECT_EQ(bat_->GetChargingLevel(), 40);
  Canvas f = host_->Render();
  const int bkW = Image::FromFile(Manager::SkinPath(L"icon/icon_battery_bkg.png"))->Width();
  int bolt = 0;
  for (int x = kRect.left + bkW + 5; x < kRect.right; ++x)
    for (int y = kRect.top; y < kRect.bottom; ++y) bolt += ColourDiff(f.PixelAt(x, y), 0xFFF5C542) < 30;
  EXPECT_GT(bolt, 10) << "the charge image right of the outline";
  // One step of kChargeStepTicks ticks raises the shown level by 20, from 40 to 60.
  for (int i = 0; i < BatteryCtrl::kChargeStepTicks; ++i) bat_->OnControlTimer();
  EXPECT_EQ(bat_->GetChargingLevel(), 60);
  // Three more steps go 80, 100 and then back to the real level of 40.
  for (int i = 0; i < 3 * BatteryCtrl::kChargeStepTicks; ++i) bat_->OnControlTimer();
  EXPECT_EQ(bat_->GetChargingLevel(), 40) << "full, then from the level again";
  bat_->SetBatteryInfo(40, 0);
  for (int i = 0; i < BatteryCtrl::kChargeStepTicks; ++i) bat_->OnControlTimer();
  // Once charging stops, ticks do not move the fill, which follows the level: 40 * valueW_ / 100.
  EXPECT_EQ(bat_->ValueWidth(), 40 * valueW_ / 100) << "not charging: the level";
}

TEST_F(Battery, MissingImagesLeaveThosePartsOut) {
  // A missing file makes SetImage return 0.
  EXPECT_EQ(bat_->SetImage(L"icon/none.png", 1), 0);
  bat_->SetBatteryIcon(L"icon/none.png", nullptr);
  bat_->SetBatteryInfo(70, 1);
  // Without a fill image the width stays 0, even at 70% while charging.
  EXPECT_EQ(bat_->ValueWidth(), 0);
  // Rendering still succeeds with the parts left out.
  EXPECT_TRUE(host_->Render().IsValid());
}

}  // namespace
}  // namespace kelvo

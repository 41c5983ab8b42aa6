// Upgrade and download buttons: press/click pairing, the badge in every
// frame, the download progress on the face.
#include <gtest/gtest.h>

#include <memory>

#include "kelvo/controls/upgrade_button.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::ColourDiff;
using testing::ControlHost;

// The control is 120x36 inside a 160x76 host, with its centre at 80,38.
constexpr CRect kRect(20, 20, 140, 56);

// host_ owns the control under test. TearDown resets it before shutting down the backend, so the
// control's window goes first.
class DeviceButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override {
    host_.reset();
    pf::ShutdownBackend();
  }
  // A class name whose control is not a T yields null, which the EXPECT records. SetImage loads a
  // four-image strip, and the tests read Frame() values 0 to 3 from it.
  template <class T>
  T* Open(const wchar_t* cls) {
    host_ = std::make_unique<ControlHost>(cls, kRect, CSize(160, 76));
    auto* b = dynamic_cast<T*>(host_->control());
    EXPECT_NE(b, nullptr);
    if (b) EXPECT_EQ(b->SetImage(L"btn_apply.png", 4), 1);
    return b;
  }
  // This collects the notification codes the host dialog received, in arrival order.
  std::vector<unsigned> Codes() {
    std::vector<unsigned> c;
    for (auto& n : host_->dialog().notes) c.push_back(n.code);
    return c;
  }
  std::unique_ptr<ControlHost> host_;
};

TEST_F(DeviceButtons, PressAndReleasePairLikeAPushButton) {
  auto* b = Open<UpgradeButton>(L"UpgradeButton");
  ASSERT_NE(b, nullptr);
  // The point out lies 5 pixels right of the control on its top row, outside it.
  const CPoint in = kRect.CenterPoint(), out(kRect.right + 5, kRect.top);
  host_->Move(in);
  EXPECT_EQ(b->Frame(), 1);
  host_->Click(in);
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_LBUTTONDOWN, NOTIFY_CLICK}));
  host_->dialog().notes.clear();
  // Pressing inside, dragging out with the button held and releasing outside reports only the
  // down. The state returns to 0.
  host_->pm().OnLButtonDown(pf::MK_LBUTTON, in);
  host_->Move(out, pf::MK_LBUTTON);
  host_->pm().OnLButtonUp(0, out);
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_LBUTTONDOWN})) << "released outside: no click";
  EXPECT_EQ(b->GetState(), 0);
  // A disabled button shows frame 3 and sends no notification when clicked.
  b->SetEnabled(0);
  EXPECT_EQ(b->Frame(), 3);
  host_->dialog().notes.clear();
  host_->Click(in);
  EXPECT_TRUE(Codes().empty());
}

TEST_F(DeviceButtons, TheBadgeShowsInEveryFrameWhileAnUpgradeWaits) {
  auto* b = Open<UpgradeButton>(L"UpgradeButton");
  ASSERT_NE(b, nullptr);
  b->SetTitle(L"Upgrade");
  // BadgeRect is relative to the control, so adding kRect's corner puts it in host coordinates.
  // The sampled dot is then 8 pixels right and 3 down inside the badge.
  const CRect badge = b->BadgeRect();
  const CPoint dot(kRect.left + badge.left + 8, kRect.top + badge.top + 3);
  // frameAt drives the button into the asked frame (disabled for 3, hovered for 1, held for 2) and
  // renders it. It then releases at -5,-5, outside the control so no click follows, or moves the
  // pointer away before returning the dot's pixel.
  auto frameAt = [&](int frame) {
    if (frame == 3) b->SetEnabled(0);
    else b->SetEnabled(1);
    if (frame == 1) host_->Move(kRect.CenterPoint());
    if (frame == 2) {
      host_->Move(kRect.CenterPoint());
      host_->pm().OnLButtonDown(pf::MK_LBUTTON, kRect.CenterPoint());
    }
    EXPECT_EQ(b->Frame(), frame);
    Canvas f = host_->Render();
    if (frame == 2) host_->pm().OnLButtonUp(0, CPoint(-5, -5));
    if (frame == 1) host_->Move(CPoint(-5, -5));
    return f.PixelAt(dot.x, dot.y);
  };
  // With no upgrade waiting, no frame shows the badge colour at the dot. Once the status is 1,
  // every frame must be within 8 of it.
  for (int frame = 0; frame < 4; ++frame) EXPECT_GT(ColourDiff(frameAt(frame), 0xFF10A8FD), 40) << frame;
  b->SetUpgradeStatus(1);
  EXPECT_EQ(b->GetUpgradeStatus(), 1);
  for (int frame = 0; frame < 4; ++frame) EXPECT_LE(ColourDiff(frameAt(frame), 0xFF10A8FD), 8) << frame;
  b->SetUpgradeStatus(0);
  EXPECT_GT(ColourDiff(frameAt(0), 0xFF10A8FD), 40) << "gone again";
}

TEST_F(DeviceButtons, DownloadProgressFillsThePartDoneAndIsClamped) {
  auto* b = Open<DownloadButton>(L"DownloadButton");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->SetIconImage(L"icon/icon_next.png", 1), 1);
  b->SetTitle(L"Download");
  struct {
    int set, got;
  } rows[] = {{0, 0}, {40, 40}, {100, 100}, {250, 100}, {-3, 0}, {75, 75}};
  for (auto& r : rows) {
    b->SetDownloadProcess(r.set);
    EXPECT_EQ(b->GetDownloadProcess(), r.got) << r.set;
    EXPECT_EQ(b->ProgressRect().Width(), kRect.Width() * r.got / 100);
  }
  // The frame before is rendered at 75, the last row's value.
  Canvas before = host_->Render();
  b->SetDownloadProcess(10);
  Canvas after = host_->Render();
  // Between 10 % and 75 % of the width the face lost its fill.
  const CPoint p(kRect.left + kRect.Width() * 40 / 100, kRect.bottom - 5);
  EXPECT_GT(ColourDiff(before.PixelAt(p.x, p.y), after.PixelAt(p.x, p.y)), 10);
  // Showing progress leaves the press and click pairing unchanged.
  host_->Click(kRect.CenterPoint());
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_LBUTTONDOWN, NOTIFY_CLICK}));
}

}  // namespace
}  // namespace kelvo

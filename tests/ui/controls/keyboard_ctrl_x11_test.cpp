// The keyboard view's key tip on a real X server: it appears over the key
// under a pointer moved there and goes when the pointer leaves, drawn with
// per-pixel alpha both through a shape (no compositor) and an ARGB visual.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "kelvo/balloon.h"
#include "tests/ui/controls/kbd_test_util.h"
#include "tests/ui/xvfb_fixture.h"

// X headers last: their macros clash with gtest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kelvo {
namespace {
namespace pf = kelvo::platform;

constexpr CPoint kOrigin(120, 360);
constexpr CRect kViewRect(10, 10, 930, 320);

class KeyTipX11 : public testing::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(pf::InitBackend("x11"));
    testing::UseBuiltSkins();
    probe_ = XOpenDisplay(Display().c_str());
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    host_.reset();
    if (cmOwner_) XDestroyWindow(probe_, cmOwner_);
    if (probe_) XCloseDisplay(probe_);
    probe_ = nullptr;
    if (!IsSkipped()) pf::ShutdownBackend();
  }
  KeyboardCtrl& Open() {
    host_ = std::make_unique<testing::ControlHost>(L"KeyboardCtrl", kViewRect, CSize(940, 330), kOrigin);
    auto* v = dynamic_cast<KeyboardCtrl*>(host_->control());
    EXPECT_NE(v, nullptr);
    testing::FillKeys(*v, testing::LoadLayout("K100"));
    v->SetKeyboardCtrlMode(KeyboardCtrl::MODE_CUSTOM);
    v->EnableKBTips(true);
    PumpUntil([] { return false; }, 200);
    return *v;
  }
  // Runs our loop until pred holds or the time is up.
  static bool PumpUntil(const std::function<bool()>& pred, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      testing::Pump(1);
      if (pred()) return true;
      usleep(5000);
    }
    return pred();
  }
  void MovePointer(int x, int y) {
    XTestFakeMotionEvent(probe_, -1, x, y, CurrentTime);
    XSync(probe_, False);
  }
  // What the screen shows at a root position, as 0xRRGGBB.
  unsigned long RootPixel(int x, int y) {
    XSync(probe_, False);
    XImage* img = XGetImage(probe_, DefaultRootWindow(probe_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xDEADBEEF;
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // Stands in for a compositing manager by owning its selection.
  void ClaimCompositor() {
    const Atom cm = XInternAtom(probe_, "_NET_WM_CM_S0", False);
    cmOwner_ = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(probe_, cm, cmOwner_, CurrentTime);
    XSync(probe_, False);
  }
  CPoint ScreenCentre(const KeyboardCtrl& v, const wchar_t* name) {
    for (const KEY_INFO* k : v.GetKeyItems())
      if (k->name == name) {
        const CPoint c = v.KeyWindowRect(*k).CenterPoint();
        return CPoint(c.x + kOrigin.x, c.y + kOrigin.y);
      }
    ADD_FAILURE() << "no such key";
    return CPoint();
  }
  CRect ScreenKey(const KeyboardCtrl& v, const wchar_t* name) {
    for (const KEY_INFO* k : v.GetKeyItems())
      if (k->name == name) {
        CRect r = v.KeyWindowRect(*k);
        r.OffsetRect(kOrigin.x, kOrigin.y);
        return r;
      }
    return CRect();
  }

  // Checks the tip follows the pointer onto two keys and leaves with it.
  void TipFollowsThePointer(KeyboardCtrl& v) {
    const CPoint g = ScreenCentre(v, L"G");
    MovePointer(g.x, g.y);
    ASSERT_TRUE(PumpUntil([&] { return v.GetTipsWindow() && v.GetTipsWindow()->IsWindowVisible(); }))
        << "the tip shows over the key under the pointer";
    CRect tip;
    ASSERT_TRUE(PumpUntil([&] {
      v.GetTipsWindow()->GetWindowRect(tip);
      return tip.bottom == ScreenKey(v, L"G").top;
    }));
    const CRect key = ScreenKey(v, L"G");
    EXPECT_EQ(tip.Width(), 190);
    EXPECT_EQ((tip.left + tip.right) / 2, (key.left + key.right) / 2);
    // The screen shows the tip: its body in the skin's colour and its light text.
    int light = 0, dark = 0;
    ASSERT_TRUE(PumpUntil([&] {
      light = dark = 0;
      for (int y = tip.top + 12; y < tip.bottom - 12; y += 3)
        for (int x = tip.left + 12; x < tip.right - 12; x += 3) {
          const unsigned long p = RootPixel(x, y);
          if ((p & 0xFF) > 200 && ((p >> 16) & 0xFF) > 200) ++light;
          if (testing::ColourDiff(0xFF000000 | p, 0xFF232A36) < 12) ++dark;
        }
      return light > 5 && dark > 100;
    })) << light << " light, " << dark << " dark";

    // Onto another key: the tip moves with it.
    const CPoint h = ScreenCentre(v, L"Enter");
    MovePointer(h.x, h.y);
    ASSERT_TRUE(PumpUntil([&] {
      v.GetTipsWindow()->GetWindowRect(tip);
      return tip.bottom == ScreenKey(v, L"Enter").top;
    }));
    // Out of the window: the tip goes.
    MovePointer(5, 5);
    ASSERT_TRUE(PumpUntil([&] { return !v.GetTipsWindow()->IsWindowVisible(); }))
        << "the tip hides when the pointer leaves";
    EXPECT_EQ(v.GetHoverItem(), -1);
  }

  std::unique_ptr<testing::ControlHost> host_;
  ::Display* probe_ = nullptr;
  Window cmOwner_ = 0;
};

TEST_F(KeyTipX11, TheTipFollowsThePointerWithoutACompositor) {
  ASSERT_FALSE(pf::HasCompositor());
  KeyboardCtrl& v = Open();
  TipFollowsThePointer(v);
}

TEST_F(KeyTipX11, TheTipFollowsThePointerWithACompositor) {
  ClaimCompositor();
  ASSERT_TRUE(pf::HasCompositor());
  KeyboardCtrl& v = Open();
  TipFollowsThePointer(v);
}

}  // namespace
}  // namespace kelvo

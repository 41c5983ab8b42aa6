// Screen density on the X11 backend: the scale read from Xft.dpi, windows
// as large as their logical size times it, XTest clicks at device pixels
// arriving at logical points, and a new Xft.dpi followed while running.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "kelvo/scale.h"
#include "tests/ui/platform_test_util.h"
#include "tests/ui/xvfb_fixture.h"
#include "ui/platform/common/platform.h"

// X headers last: their macros clash with gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kelvo::platform {
namespace {
using namespace testing;

// Red, with a blue square at logical (10,10)-(20,20).
bool PaintPattern(HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
  if (m != WM_PAINT) return false;
  PAINTSTRUCT ps;
  cairo_t* cr = cairo_create(BeginPaint(hw, &ps));
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 10, 10, 10, 10);
  cairo_fill(cr);
  cairo_destroy(cr);
  EndPaint(hw, &ps);
  *r = 0;
  return true;
}

class X11Scale : public kelvo::testing::XvfbTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("KELVO_SCALE");
    unsetenv("GDK_SCALE");
    unsetenv("QT_SCALE_FACTOR");
    probe_ = XOpenDisplay(Display().c_str());
    ASSERT_NE(probe_, nullptr);
    SetDpi(GetParam());
    ASSERT_TRUE(InitBackend("x11"));
    Log().clear();
    SetHook(PaintPattern);
  }
  void TearDown() override {
    SetHook(nullptr);
    ShutdownBackend();
    if (probe_) {
      XDeleteProperty(probe_, DefaultRootWindow(probe_), XInternAtom(probe_, "RESOURCE_MANAGER", False));
      XCloseDisplay(probe_);
    }
    probe_ = nullptr;
  }
  // What xrdb does: the resources as the root window's RESOURCE_MANAGER.
  void SetDpi(int dpi) {
    const std::string text = "Xcursor.size:\t24\nXft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(probe_, DefaultRootWindow(probe_), XInternAtom(probe_, "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(probe_, False);
  }
  static bool PumpUntil(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      Drain(10);
      if (pred()) return true;
    }
    return pred();
  }
  unsigned long RootPixel(int x, int y) {
    XSync(probe_, False);
    XImage* img = XGetImage(probe_, DefaultRootWindow(probe_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xDEADBEEF;
    unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // The size X gives our viewable top-level window.
  bool NativeSize(int* w, int* h) {
    Window root = DefaultRootWindow(probe_), parent, *kids = nullptr;
    unsigned n = 0;
    bool found = false;
    XQueryTree(probe_, root, &root, &parent, &kids, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(probe_, kids[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput) {
        *w = a.width;
        *h = a.height;
        found = true;
      }
    }
    if (kids) XFree(kids);
    return found;
  }
  ::Display* probe_ = nullptr;
};

TEST_P(X11Scale, TheWindowIsScaleTimesItsLogicalSizeAndClicksArriveAtLogicalPoints) {
  const double s = GetParam() / 96.0;
  EXPECT_DOUBLE_EQ(DisplayScale(), s);
  HWND w = MakeWindow(100, 80, 200, 100);
  int nw = 0, nh = 0;
  ASSERT_TRUE(PumpUntil([&] { return NativeSize(&nw, &nh) && Count(w, WM_PAINT) > 0; }));
  EXPECT_EQ(nw, std::lround(200 * s));
  EXPECT_EQ(nh, std::lround(100 * s));
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 200);
  // The blue square is at its logical place times the scale on the screen.
  // The first device pixel of a logical one.
  const auto dev = [s](double v) { return static_cast<int>(std::ceil(v * s)); };
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(dev(100 + 15), dev(80 + 15)) == 0x0000FF; }));
  EXPECT_EQ(RootPixel(dev(100 + 25), dev(80 + 15)), 0xFF0000u);
  // A click at the device pixel of logical (130, 100) arrives there.
  Log().clear();
  XTestFakeMotionEvent(probe_, -1, dev(130), dev(100), CurrentTime);
  XTestFakeButtonEvent(probe_, 1, True, CurrentTime);
  XTestFakeButtonEvent(probe_, 1, False, CurrentTime);
  XSync(probe_, False);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_LBUTTONUP) == 1; }));
  EXPECT_EQ(Last(w, WM_LBUTTONDOWN)->lp, MAKELPARAM(30, 20));
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 130);
  EXPECT_EQ(cursor.y, 100);
}

TEST_P(X11Scale, ANewXftDpiResizesTheWindowToTheNewScale) {
  HWND w = MakeWindow(50, 50, 120, 80);
  int nw = 0, nh = 0;
  ASSERT_TRUE(PumpUntil([&] { return NativeSize(&nw, &nh) && Count(w, WM_PAINT) > 0; }));
  const int next = GetParam() == 192 ? 96 : 192;
  SetDpi(next);
  ASSERT_TRUE(PumpUntil([&] { return NativeSize(&nw, &nh) && nw == 120 * next / 96; })) << nw;
  EXPECT_EQ(nh, 80 * next / 96);
  EXPECT_DOUBLE_EQ(DisplayScale(), next / 96.0);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_DPICHANGED) == 1; }));
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 120);
}

INSTANTIATE_TEST_SUITE_P(XftDpi, X11Scale, ::testing::Values(96, 144, 192));

}  // namespace
}  // namespace kelvo::platform

// Screen density on the headless window system: windows are drawn in device
// pixels, laid out and hit in logical ones, at whole and fractional scales.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "kelvo/manager.h"
#include "kelvo/scale.h"
#include "tests/ui/core_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;
using testing::Probe;
using testing::TestDialog;

// Rounds half away from zero, so a 401-pixel logical width at scale 1.5 (601.5) becomes 602 device
// pixels.
int Device(int logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// Flushes first so pending drawing reaches the image memory. The stride is in bytes, so the row
// offset is added to the byte pointer before it is viewed as 32-bit pixels; x and y must lie
// inside the surface.
ARGB FramePixel(cairo_surface_t* f, int x, int y) {
  cairo_surface_flush(f);
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(f) +
                                                      static_cast<size_t>(y) * cairo_image_surface_get_stride(f));
  return row[x];
}

class ScaleTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    // The backend takes the scale from the environment when it starts, so this must come before
    // InitBackend; the test then checks that DisplayScale returned it.
    setenv("KELVO_SCALE", std::to_string(GetParam()).c_str(), 1);
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    hl::AdvanceInputClock(5000);
  }
  void TearDown() override {
    pf::ShutdownBackend();
    unsetenv("KELVO_SCALE");
  }
  // A press and release at a logical screen point, as device input.
  void ClickLogical(int x, int y) {
    const double s = GetParam();
    hl::AdvanceInputClock(1000);
    // The pointer starts one device pixel to the left and then moves onto the target, so the press
    // follows a real move rather than a jump.
    hl::MouseMove(Device(x, s) - 1, Device(y, s));
    testing::Pump();
    hl::MouseMove(Device(x, s), Device(y, s));
    testing::Pump();
    hl::MouseButton(1, true);
    testing::Pump();
    hl::MouseButton(1, false);
    testing::Pump();
  }
};

TEST_P(ScaleTest, TheWindowIsDrawnAtScaleTimesItsLogicalSizeAndAClickHitsTheSameControl) {
  const double s = GetParam();
  EXPECT_DOUBLE_EQ(pf::DisplayScale(), s);
  Probe* left = nullptr;
  Probe* right = nullptr;
  TestDialog dlg;
  dlg.build = [&](TestDialog& d, CRect) {
    // The two probes share the logical edge x = 121, so the split between them falls on a
    // fractional device column at scale 1.5.
    left = d.Add<Probe>(1u, CRect(20, 20, 121, 60), 0xFFFF0000);
    right = d.Add<Probe>(2u, CRect(121, 20, 241, 60), 0xFF0000FF);
  };
  // A 401 by 301 rectangle gives a client area of that same logical size, whatever the scale.
  HWND h = dlg.Open(CRect(100, 50, 501, 351));
  ASSERT_TRUE(h);
  pf::UpdateWindow(h);
  testing::Pump();

  pf::RECT client;
  pf::GetClientRect(h, &client);
  EXPECT_EQ(client.right - client.left, 401);
  EXPECT_EQ(client.bottom - client.top, 301);
  cairo_surface_t* frame = hl::CopyFrame(h);
  ASSERT_TRUE(frame);
  EXPECT_EQ(cairo_image_surface_get_width(frame), Device(401, s));
  EXPECT_EQ(cairo_image_surface_get_height(frame), Device(301, s));
  // The seam between the two controls lies where the scale puts it: the
  // last device pixel of the left one is red, the first of the right one blue.
  const int seam = static_cast<int>(std::ceil(121 * s));
  const int row = Device(40, s);
  EXPECT_EQ(FramePixel(frame, seam - 2, row), 0xFFFF0000u);
  EXPECT_EQ(FramePixel(frame, seam + 1, row), 0xFF0000FFu);
  cairo_surface_destroy(frame);

  // A logical point just inside the right control's left edge.
  ClickLogical(100 + 122, 50 + 40);
  EXPECT_EQ(right->downs, 1);
  EXPECT_EQ(right->lastDown, CPoint(122, 40));
  EXPECT_EQ(left->downs, 0);
  // Row 59 is the last logical row inside the left probe, whose bottom edge is 60.
  ClickLogical(100 + 119, 50 + 59);
  EXPECT_EQ(left->downs, 1);
  EXPECT_EQ(left->lastDown, CPoint(119, 59));
}

// Scale 1.5 is the fractional case, where logical edges land between device pixels.
INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1.0, 1.5, 2.0));

TEST(ScaleSourceTest, XftDpiAndFactorsBecomeQuarterSteps) {
  struct Row {
    const char* resources;
    double scale;
  } rows[] = {
      {"Xft.dpi:\t96\n", 1.0},
      {"Xcursor.size: 24\nXft.dpi:\t144\nXft.antialias: 1\n", 1.5},
      {"Xft.dpi: 192", 2.0},
      {"Xft.dpi:\t120\n", 1.25},
      {"Xft.dpi:\t72\n", 1.0},  // never below one device pixel
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpiX:\t192\n", 0},
      {"Xft.antialias: 1\n", 0},
      {"", 0},
  };
  // Xft.dpi is divided by 96 and kept in quarter steps, so 144 gives 1.5 and 120 gives 1.25. A
  // value of 72 is raised to 1. A bad number, the wrong key or an absent key gives 0.
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(pf::ScaleFromResources(r.resources), r.scale) << r.resources;
  EXPECT_DOUBLE_EQ(pf::ParseScale("1.5"), 1.5);
  // 1.6 becomes 1.5 and 9 is capped at 4. Trailing text such as "2x" makes the result 0.
  EXPECT_DOUBLE_EQ(pf::ParseScale("1.6"), 1.5);
  EXPECT_DOUBLE_EQ(pf::ParseScale("9"), 4.0);
  EXPECT_DOUBLE_EQ(pf::ParseScale("2x"), 0);
  EXPECT_DOUBLE_EQ(pf::ParseScale(""), 0);
}

TEST(ScaleSourceTest, TheToolkitOverrideWinsOverTheDesktopFactors) {
  setenv("GDK_SCALE", "2", 1);
  setenv("KELVO_SCALE", "1.25", 1);
  // KELVO_SCALE wins over GDK_SCALE. Once it is removed GDK_SCALE applies, and without either
  // QT_SCALE_FACTOR does.
  EXPECT_DOUBLE_EQ(pf::DesktopScale(), 1.25);
  unsetenv("KELVO_SCALE");
  EXPECT_DOUBLE_EQ(pf::DesktopScale(), 2.0);
  unsetenv("GDK_SCALE");
  setenv("QT_SCALE_FACTOR", "1.5", 1);
  EXPECT_DOUBLE_EQ(pf::DesktopScale(), 1.5);
  unsetenv("QT_SCALE_FACTOR");
  pf::ShutdownBackend();
}

// A dialog that records the density changes it hears.
class DpiDialog : public TestDialog {
 public:
  LRESULT OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) override {
    // The low word of w holds the new density at 96 per unit of scale, so scale 2 arrives as 192.
    if (msg == pf::WM_DPICHANGED) dpi.push_back(static_cast<unsigned>(pf::LOWORD(w)));
    return TestDialog::OnWindowMessage(msg, w, l);
  }
  std::vector<unsigned> dpi;
};

TEST(ScaleChangeTest, AChangedScaleRedrawsTheWindowAtTheNewDensityAndKeepsTheLayout) {
  unsetenv("KELVO_SCALE");
  ASSERT_TRUE(pf::InitBackend("headless"));
  testing::UseBuiltSkins();
  EXPECT_DOUBLE_EQ(pf::DisplayScale(), 1.0);
  Probe* p = nullptr;
  DpiDialog dlg;
  dlg.build = [&](TestDialog& d, CRect) { p = d.Add<Probe>(1u, CRect(10, 10, 60, 30), 0xFF00FF00); };
  HWND h = dlg.Open(CRect(0, 0, 200, 100));
  pf::UpdateWindow(h);
  testing::Pump();
  // The scale changes while the window is open. The pump delivers the density message, and
  // UpdateWindow repaints at the new size.
  pf::SetDisplayScale(2);
  testing::Pump();
  pf::UpdateWindow(h);
  testing::Pump();
  ASSERT_EQ(dlg.dpi.size(), 1u);
  EXPECT_EQ(dlg.dpi[0], 192u);
  pf::RECT client;
  pf::GetClientRect(h, &client);
  // The client width stays 200 logical pixels while the frame grows to 400 device pixels.
  EXPECT_EQ(client.right, 200);
  cairo_surface_t* frame = hl::CopyFrame(h);
  ASSERT_TRUE(frame);
  EXPECT_EQ(cairo_image_surface_get_width(frame), 400);
  // The probe's far corner, logical (59, 29), lies at twice its place.
  EXPECT_EQ(FramePixel(frame, 119, 59), 0xFF00FF00u);
  EXPECT_NE(FramePixel(frame, 121, 21), 0xFF00FF00u);
  cairo_surface_destroy(frame);
  EXPECT_EQ(p->GetRect(), CRect(10, 10, 60, 30));
  pf::ShutdownBackend();
}

TEST(ScaleSkinTest, ADenseScreenTakesTheDoubleSizeSkinAtThePlainSize) {
  for (const char* scale : {"1", "1.25", "1.5", "2"}) {
    setenv("KELVO_SCALE", scale, 1);
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    const std::string path = Manager::SkinPath(L"btn_apply.png");
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    const int plainWidth = cairo_image_surface_get_width(png);
    cairo_surface_destroy(png);
    ImagePtr img = Image::FromFile(path);
    ASSERT_TRUE(img) << scale;
    // Scales of 1.5 and above count as dense, so 1.25 still loads the plain bitmap.
    const bool dense = std::atof(scale) >= 1.5;
    EXPECT_EQ(img->Width(), plainWidth) << scale;
    // For dense screens the surface holds twice the pixels, while Width() keeps the plain size.
    // The device scale of 2 checked below lets cairo draw it at that plain size.
    EXPECT_EQ(cairo_image_surface_get_width(img->Surface()), plainWidth * (dense ? 2 : 1)) << scale;
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(img->Surface(), &sx, &sy);
    EXPECT_DOUBLE_EQ(sx, dense ? 2.0 : 1.0) << scale;
    pf::ShutdownBackend();
  }
  unsetenv("KELVO_SCALE");
}

}  // namespace
}  // namespace kelvo

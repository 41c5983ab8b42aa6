/*
 * Tests X11 screen capture against a private Xvfb server with each of three option sets: render
 * with shared memory, render alone, and plain. The root window is painted in known colours through
 * a separate Xlib connection, and the captured cells must match on both 24-bit and 16-bit screens.
 * Opening a display where no server runs must fail and give a reason.
 */
#include "lighting/platform/x11_screen_capture.h"

#include <gtest/gtest.h>

#include "tests/ui/xvfb_server.h"

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

namespace brumkey {
namespace {

using kelvo::testing::XvfbServer;

// Paints the root window: left half `left`, right half `right` (visual pixels).
void PaintRoot(const std::string& display, unsigned long left, unsigned long right) {
  Display* dpy = XOpenDisplay(display.c_str());
  ASSERT_NE(dpy, nullptr);
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes a;
  XGetWindowAttributes(dpy, root, &a);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  // IncludeInferiors paints over any child windows too, so the whole screen shows the colours.
  XSetSubwindowMode(dpy, gc, IncludeInferiors);
  XSetForeground(dpy, gc, left);
  XFillRectangle(dpy, root, gc, 0, 0, a.width / 2, a.height);
  XSetForeground(dpy, gc, right);
  // The right half is a.width - a.width / 2 wide, so an odd width leaves no unpainted column.
  XFillRectangle(dpy, root, gc, a.width / 2, 0, a.width - a.width / 2, a.height);
  XFreeGC(dpy, gc);
  // XSync waits until the server has done the fills, so a capture made right after sees them.
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

struct Mode { const char* name; X11CaptureOptions options; };
// The entries differ only in their two option flags; the name labels failures.
const Mode kModes[] = {
    {"render+shm", {true, true}}, {"render", {true, false}}, {"plain", {false, false}}};

TEST(X11ScreenCapture, CellsFollowTheScreenInEveryMode) {
  XvfbServer server;
  std::string why;
  if (!server.Start(&why, "1280x1024x24")) GTEST_FAIL() << why;
  for (const auto& m : kModes) {
    auto capture = OpenX11ScreenCapture(server.display().c_str(), &why, m.options);
    ASSERT_TRUE(capture) << why;
    ScreenCells cells{};
    PaintRoot(server.display(), 0xFF0000, 0xFF0000);
    ASSERT_TRUE(capture->Capture(cells)) << m.name;
    for (uint32_t c : cells) EXPECT_EQ(c, 0x0000FFu) << m.name;  // red, as 0x00BBGGRR

    PaintRoot(server.display(), 0x00FF00, 0x0000FF);
    ASSERT_TRUE(capture->Capture(cells)) << m.name;
    for (int r = 0; r < kScreenCellRows; ++r) {
      // Split at the middle of 18 columns, cells 0 to 8 fall in the green half and 9 to 17 in the
      // blue half. Blue 0x0000FF reads back as 0xFF0000 after the swap.
      EXPECT_EQ(cells[r * kScreenCellColumns + 0], 0x00FF00u) << m.name;
      EXPECT_EQ(cells[r * kScreenCellColumns + 8], 0x00FF00u) << m.name;
      EXPECT_EQ(cells[r * kScreenCellColumns + 9], 0xFF0000u) << m.name;
      EXPECT_EQ(cells[r * kScreenCellColumns + 17], 0xFF0000u) << m.name;
    }
  }
}

TEST(X11ScreenCapture, SixteenBitScreen) {
  XvfbServer server;
  std::string why;
  if (!server.Start(&why, "640x480x16")) GTEST_FAIL() << why;
  for (const auto& m : kModes) {
    auto capture = OpenX11ScreenCapture(server.display().c_str(), &why, m.options);
    ASSERT_TRUE(capture) << why;
    PaintRoot(server.display(), 0xF800, 0x001F);  // 5-6-5 red, blue
    ScreenCells cells{};
    ASSERT_TRUE(capture->Capture(cells)) << m.name;
    // Pure 5-6-5 red and blue must come back as full 8-bit channels: 0x0000FF in the first cell
    // and 0xFF0000 in the last cell of the top row.
    EXPECT_EQ(cells[0], 0x0000FFu) << m.name;
    EXPECT_EQ(cells[17], 0xFF0000u) << m.name;
  }
}

TEST(X11ScreenCapture, NoServerIsReported) {
  std::string why;
  // Nothing listens on :9876 here; the call must return null and fill the reason.
  EXPECT_EQ(OpenX11ScreenCapture(":9876", &why), nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace brumkey

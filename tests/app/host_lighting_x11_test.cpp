// The screen mode on a real X server: a red screen lights every key
// 0x0000FF, a 21-column grid repeats the last colour read, and with another
// mode shown the thread captures nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/host_lighting.h"
#include "lighting/platform/x11_screen_capture.h"
#include "protocol_fixture.h"
#include "tests/ui/xvfb_server.h"

#include <X11/Xlib.h>

namespace brumkey {
namespace {

void FillRoot(const std::string& display, unsigned long left, unsigned long right) {
  Display* dpy = XOpenDisplay(display.c_str());
  ASSERT_NE(dpy, nullptr);
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes a;
  XGetWindowAttributes(dpy, root, &a);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSetForeground(dpy, gc, left);
  XFillRectangle(dpy, root, gc, 0, 0, a.width / 2, a.height);
  XSetForeground(dpy, gc, right);
  XFillRectangle(dpy, root, gc, a.width / 2, 0, a.width - a.width / 2, a.height);
  XFreeGC(dpy, gc);
  XSync(dpy, 0);
  XCloseDisplay(dpy);
}

KeyGrid Grid(int rows, int columns) {
  KeyGrid g;
  for (auto& row : g.cells) row.fill(0xFF);
  g.rows = rows;
  g.columns = columns;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) g.cells[r][c] = static_cast<uint8_t>(1 + r * 32 + c);
  return g;
}

template <typename F>
bool WaitFor(F f, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return f();
}

TEST(HostLightingScreen, RedScreenLightsEveryKeyAndWideGridsRepeat) {
  kelvo::testing::XvfbServer server;
  std::string why;
  if (!server.Start(&why, "1920x1080x24")) GTEST_FAIL() << why;
  testing::ProtocolRig rig(101, 0);
  HostLighting::Backends b;
  const std::string display = server.display();
  b.screen = [display] {
    std::string w;
    return OpenX11ScreenCapture(display.c_str(), &w);
  };
  HostLighting lighting(rig.link(), b);
  FillRoot(display, 0xFF0000, 0xFF0000);

  // Another mode shown: the thread only checks once a second.
  lighting.StartScreenCapture(Grid(6, 18));
  lighting.SetView({101, true, kCapMusic});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lighting.ScreenPasses(), 0);
  std::vector<KeyColour> keys;
  lighting.IdleColours(keys);  // the music mode's, not the screen's
  lighting.SetView({101, true, kCapScreen});
  ASSERT_TRUE(WaitFor([&] { return lighting.ScreenPasses() > 0; }));
  ASSERT_TRUE(lighting.IdleColours(keys));
  ASSERT_EQ(keys.size(), 6u * 18);
  for (const KeyColour& k : keys) EXPECT_EQ(k.colour, 0x0000FF) << k.keyCode;

  // Left green, right blue; 21 columns: 18-20 repeat the last cell read,
  // which is the bottom of column 17.
  FillRoot(display, 0x00FF00, 0x0000FF);
  lighting.StartScreenCapture(Grid(6, 21));
  lighting.SetView({101, true, kCapScreen});
  const int passes = lighting.ScreenPasses();
  ASSERT_TRUE(WaitFor([&] { return lighting.ScreenPasses() > passes + 1; }));
  ASSERT_TRUE(lighting.IdleColours(keys));
  ASSERT_EQ(keys.size(), 6u * 21);
  for (const KeyColour& k : keys) {
    const int column = (k.keyCode - 1) % 32;
    const int expected = column < 9 ? 0x00FF00 : 0xFF0000;  // 0x00BBGGRR
    EXPECT_EQ(k.colour, expected) << "column " << column;
  }
  lighting.Stop();
}

}  // namespace
}  // namespace brumkey

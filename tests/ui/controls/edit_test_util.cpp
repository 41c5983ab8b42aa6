/*
 * Drives a dialog on the headless window backend for the control tests: SetUp starts the backend
 * and the built skins, and Open builds the dialog through a callback, records where it was placed
 * and gives it activation and focus. The mouse helpers take coordinates relative to that
 * placement, feed synthetic events and pump after each step, so Open must come before them. Key
 * and Type synthesize keyboard input, and PixelAt and SaveFrame read the window's current frame
 * through cairo.
 */
#include "tests/ui/controls/edit_test_util.h"

#include <cairo.h>

namespace kelvo::testing {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;

void HeadlessWindowTest::SetUp() {
  ASSERT_TRUE(pf::InitBackend("headless"));
  UseBuiltSkins();
  hl::AdvanceInputClock(5000);
}

void HeadlessWindowTest::TearDown() {
  // The dialog is destroyed only if its window still exists; the pump handles what that sends
  // before the backend stops.
  if (hwnd && pf::IsWindow(hwnd)) dlg.DestroyWindow();
  Pump();
  pf::ShutdownBackend();
}

void HeadlessWindowTest::Open(std::function<void(TestDialog&, CRect)> build, CRect rect) {
  dlg.build = std::move(build);
  placed = rect;
  hwnd = dlg.Open(rect);
  ASSERT_NE(hwnd, nullptr);
  pf::SetActiveWindow(hwnd);
  pf::SetFocus(hwnd);
  Pump();
}

void HeadlessWindowTest::MoveTo(int x, int y) {
  hl::MouseMove(placed.left + x, placed.top + y);
  Pump();
}

void HeadlessWindowTest::Press(int x, int y, int button) {
  MoveTo(x, y);
  hl::MouseButton(button, true);
  Pump();
}

void HeadlessWindowTest::Release(int x, int y, int button) {
  MoveTo(x, y);
  hl::MouseButton(button, false);
  Pump();
}

// A second on the input clock keeps this click apart from earlier ones, and the pointer comes from
// one pixel to the left so a move reaches the target before the press.
void HeadlessWindowTest::Click(int x, int y, int button) {
  hl::AdvanceInputClock(1000);
  MoveTo(x - 1, y);
  Press(x, y, button);
  Release(x, y, button);
}

// The second press follows 50 ms after the first click, at the same point with no move.
void HeadlessWindowTest::DoubleClick(int x, int y) {
  Click(x, y);
  hl::AdvanceInputClock(50);
  hl::MouseButton(1, true);
  Pump();
  hl::MouseButton(1, false);
  Pump();
}

void HeadlessWindowTest::Drag(CPoint from, CPoint to) {
  hl::AdvanceInputClock(1000);
  MoveTo(from.x - 1, from.y);
  Press(from.x, from.y);
  // The drag passes through the midpoint on its way.
  MoveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
  MoveTo(to.x, to.y);
  Release(to.x, to.y);
}

void HeadlessWindowTest::Wheel(int x, int y, int delta) {
  MoveTo(x, y);
  hl::MouseWheel(delta);
  Pump();
}

void HeadlessWindowTest::Key(unsigned vk, std::initializer_list<unsigned> mods) {
  // Shift and Control are sent as their left-hand keys; modifiers go down first and come up last.
  for (unsigned m : mods) hl::Key(m == pf::VK_SHIFT ? pf::VK_LSHIFT : m == pf::VK_CONTROL ? pf::VK_LCONTROL : m, true);
  wchar_t chr = 0;
  // A character goes with an unmodified key only: letters in lower case, digits, space and
  // backspace as 8; with a modifier, as for Ctrl+C, the key carries none.
  const bool plain = mods.size() == 0;
  if (plain && vk >= 'A' && vk <= 'Z') chr = static_cast<wchar_t>(vk - 'A' + 'a');
  if (plain && vk >= '0' && vk <= '9') chr = static_cast<wchar_t>(vk);
  if (plain && vk == pf::VK_SPACE) chr = L' ';
  if (plain && vk == pf::VK_BACK) chr = 8;
  hl::Key(vk, true, chr);
  hl::Key(vk, false);
  for (unsigned m : mods) hl::Key(m == pf::VK_SHIFT ? pf::VK_LSHIFT : m == pf::VK_CONTROL ? pf::VK_LCONTROL : m, false);
  Pump();
}

void HeadlessWindowTest::Type(const std::wstring& text) {
  // Each character goes as a press and release of this one key carrying the character, so no key
  // is needed for it.
  constexpr unsigned kPacket = 0xE7;
  for (wchar_t c : text) {
    hl::Key(kPacket, true, c);
    hl::Key(kPacket, false);
  }
  Pump();
}

ARGB HeadlessWindowTest::PixelAt(int x, int y) {
  // Pumping first lets pending painting reach the frame; with no frame the result is 0.
  Pump();
  cairo_surface_t* s = hl::CopyFrame(hwnd);
  if (!s) return 0;
  Canvas c(s);
  const ARGB p = c.PixelAt(x, y);
  cairo_surface_destroy(s);
  return p;
}

void HeadlessWindowTest::SaveFrame(const std::string& path) {
  Pump();
  cairo_surface_t* s = hl::CopyFrame(hwnd);
  if (!s) return;
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

}  // namespace kelvo::testing

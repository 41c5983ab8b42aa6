// The X11 backend on a private Xvfb: presented pixels, XTest input arriving
// as Windows messages, layered windows with and without a compositor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "tests/ui/platform_test_util.h"
#include "tests/ui/xvfb_fixture.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/headless/headless.h"
#include "ui/platform/x11/input_method.h"

// X headers last: their macros clash with gtest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace kelvo::platform {
namespace {
using namespace testing;

// Paints a red field with a blue square at (10,10)-(20,20).
bool PaintPattern(HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
  // Only WM_PAINT is claimed; every other message returns false, so this hook changes painting and
  // nothing else.
  if (m != WM_PAINT) return false;
  PAINTSTRUCT ps;
  // Draws on the cairo surface that BeginPaint returns: red first covers the whole surface, then
  // blue is filled over it, so (12,12) reads blue while the corners stay red.
  cairo_t* cr = cairo_create(BeginPaint(hw, &ps));
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  // Width and height are both 10, so the square covers pixels 10 to 19 on each axis; the tests
  // probe (12,12), which lies inside it.
  cairo_rectangle(cr, 10, 10, 10, 10);
  cairo_fill(cr);
  cairo_destroy(cr);
  EndPaint(hw, &ps);
  *r = 0;
  return true;
}

// Runs each test against the x11 backend on the suite's Xvfb. It keeps a second connection,
// probe_, through which a test reads the screen and sends XTest input as an outside client would.
class X11Platform : public kelvo::testing::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(InitBackend("x11"));
    ASSERT_STREQ(BackendName(), "x11");
    // A separate connection to the same display, so screen reads and fake input pass through the
    // server rather than the backend's own connection.
    probe_ = XOpenDisplay(Display().c_str());
    ASSERT_NE(probe_, nullptr);
    // Each test starts with an empty message log and no hook, so counts such as Count(w, WM_PAINT)
    // see only this test's messages.
    Log().clear();
    SetHook(nullptr);
  }
  void TearDown() override {
    // Clears the hook before the backend shuts down, because several hooks capture test locals by
    // reference and those are gone once the test body returns.
    SetHook(nullptr);
    if (probe_) XCloseDisplay(probe_);
    probe_ = nullptr;
    // Also runs after tests that switched to the headless backend, ending whichever backend the
    // test left running.
    ShutdownBackend();
  }

  // Pumps the loop until pred holds (or 3 s pass).
  static bool PumpUntil(const std::function<bool()>& pred) {
    // The 3 s deadline bounds waits for things that never happen. Each pass drains with argument
    // 10 and then tests pred; the final pred call catches a state reached during the last slice.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      Drain(10);
      if (pred()) return true;
    }
    return pred();
  }

  // What the screen shows at a root position, as 0xRRGGBB.
  unsigned long RootPixel(int x, int y) {
    // XSync first, so that requests already sent on probe_, such as fake input, have been handled
    // before the pixel is read.
    XSync(probe_, False);
    // Reads the root rather than one of our windows, so the result is what is visible at that
    // point, including the root background where no window covers it.
    XImage* img = XGetImage(probe_, DefaultRootWindow(probe_), x, y, 1, 1, AllPlanes, ZPixmap);
    // This value has bits above the low 24 set, so it can never equal a masked pixel, and any
    // colour comparison fails.
    if (!img) return 0xDEADBEEF;
    // The mask keeps the low 24 bits, which is 0xRRGGBB on the depth-24 screen XvfbServer starts
    // by default.
    unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  void Click(int x, int y, unsigned button = 1) {
    // Screen -1 means the current screen. The pointer moves first so that press and release land
    // at (x,y); two calls at the same spot in quick succession make a double click.
    XTestFakeMotionEvent(probe_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(probe_, button, True, CurrentTime);
    XTestFakeButtonEvent(probe_, button, False, CurrentTime);
    // Flushes the fake events and waits until the server has processed them, so the pump that
    // follows sees them.
    XSync(probe_, False);
  }

  void Key(KeySym sym, bool down) {
    // The keysym becomes whatever keycode the server's keymap assigns to it; down true presses the
    // key, false releases it.
    XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, sym), down, CurrentTime);
    XSync(probe_, False);
  }

  // The X window of a top-level window of ours at a root position.
  Window TopAt(int x, int y) {
    // XQueryTree overwrites root with the tree's root; after that call the variable serves only as
    // that output.
    Window root = DefaultRootWindow(probe_), parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    XQueryTree(probe_, root, &root, &parent, &kids, &n);
    // Children come back in stacking order, bottom first, so the last match is the topmost
    // viewable window at the point.
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      // With no window manager, our windows are direct children of the root, so their x and y are
      // root coordinates. InputOnly windows are skipped because they have no pixels.
      if (XGetWindowAttributes(probe_, kids[i], &a) && a.map_state == IsViewable && a.x <= x &&
          a.y <= y && x < a.x + a.width && y < a.y + a.height && a.c_class == InputOutput)
        found = kids[i];
    }
    // kids can stay null when the root has no children, so only a non-null list is freed.
    if (kids) XFree(kids);
    return found;
  }

  ::Display* probe_ = nullptr;
};

// Other programs (the desktop's dialogs) are told the window's X id.
TEST_F(X11Platform, ExportHandleNamesTheWindowsXWindow) {
  HWND w = MakeWindow(120, 90, 64, 48);
  ASSERT_TRUE(w);
  // Waits until the server shows a mapped window over the point; that window's id forms the
  // expected text.
  ASSERT_TRUE(PumpUntil([&] { return TopAt(130, 100) != 0; }));
  char expected[32];
  // Lowercase hex with no 0x: for example, window id 0x400001 gives "x11:400001".
  std::snprintf(expected, sizeof expected, "x11:%lx", static_cast<unsigned long>(TopAt(130, 100)));
  EXPECT_EQ(WindowExportHandle(w), expected);
  DestroyWindow(w);
  EXPECT_EQ(WindowExportHandle(w), "") << "a window that is gone has no name";
  // Switches to the headless backend mid-test; it has no X windows, so even a live window exports
  // an empty name.
  ShutdownBackend();
  ASSERT_TRUE(InitBackend("headless"));
  HWND h = MakeWindow(120, 90, 64, 48);
  ASSERT_TRUE(h);
  EXPECT_EQ(WindowExportHandle(h), "");
}

TEST_F(X11Platform, RealWindowShowsTheSameFrameAsTheHeadlessBackend) {
  SetHook(PaintPattern);
  HWND w = MakeWindow(100, 80, 64, 48);
  ASSERT_TRUE(w);
  // Waiting for blue at (112,92) proves the first paint has reached the screen before the edge
  // pixels are checked.
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(100 + 12, 80 + 12) == 0x0000FF; }));
  EXPECT_EQ(RootPixel(100, 80), 0xFF0000u);
  // (163,127) is the window's last pixel: 100+64-1 and 80+48-1.
  EXPECT_EQ(RootPixel(100 + 63, 80 + 47), 0xFF0000u);
  // Black, because XvfbServer starts the server with -br.
  EXPECT_EQ(RootPixel(99, 79), 0x000000u);  // root background outside
  // The headless backend gives the same pixels for the same painting.
  std::vector<unsigned long> onX;
  // Samples every seventh pixel: x takes 0..63 in 10 steps and y takes 0..42 in 7 steps, giving 70
  // samples.
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 7) onX.push_back(RootPixel(100 + x, 80 + y));
  ShutdownBackend();
  ASSERT_TRUE(InitBackend("headless"));
  HWND h = MakeWindow(100, 80, 64, 48);
  // The PaintPattern hook set at the top must also paint the headless window, otherwise the two
  // sample lists would differ.
  Drain();
  cairo_surface_t* f = headless::CopyFrame(h);
  ASSERT_NE(f, nullptr);
  std::vector<unsigned long> onHeadless;
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 7)
      onHeadless.push_back(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(f) +
                                                            y * cairo_image_surface_get_stride(f))[x] &
                           0xFFFFFF);
  cairo_surface_destroy(f);
  EXPECT_EQ(onX, onHeadless);
}

TEST(XimPreedit, DrawReportsReplaceTheChangedRangeWithinBounds) {
  struct Case {
    std::wstring before;
    int first, length;
    std::wstring insert, after;
  } cases[] = {
      {L"", 0, 0, L"ka", L"ka"},
      {L"ka", 0, 2, L"\u304b", L"\u304b"},          // replaced whole
      {L"\u304bn", 1, 1, L"\u3093", L"\u304b\u3093"},  // the tail changes
      {L"abc", 1, 1, L"", L"ac"},                       // deleted
      {L"abc", 3, 0, L"d", L"abcd"},                    // appended
      {L"abc", -4, 99, L"x", L"x"},                     // out of range: clamped
      {L"abc", 10, 5, L"x", L"abcx"},
  };
  // Each case replaces length characters at first with insert. In the clamped rows, first -4
  // becomes 0 and length 99 becomes the 3 characters left, so "abc" turns into "x"; first 10
  // becomes the end, 3, so "x" is appended.
  for (const Case& c : cases) {
    std::wstring t = c.before;
    x11::ApplyPreeditDraw(t, c.first, c.length, c.insert);
    // Streams first+length so a failure names its case.
    EXPECT_EQ(t, c.after) << c.first << "+" << c.length;
  }
}

TEST_F(X11Platform, ThePresentedFrameReadBackIsWhatTheScreenShows) {
  SetHook(PaintPattern);
  HWND w = MakeWindow(100, 80, 64, 48);
  ASSERT_TRUE(w);
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(100 + 12, 80 + 12) == 0x0000FF; }));
  // A copy of the frame last presented for w; the test owns it and destroys it.
  cairo_surface_t* f = CopyPresentedFrame(w);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(cairo_image_surface_get_width(f), 64);
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 7) {
      const std::uint32_t p =
          reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(f) + y * cairo_image_surface_get_stride(f))[x];
      // Every sample must be fully opaque (alpha byte 0xFF), and its RGB must match what the root
      // shows at the same point.
      EXPECT_EQ(p >> 24, 0xFFu);
      EXPECT_EQ(p & 0xFFFFFF, RootPixel(100 + x, 80 + y)) << x << "," << y;
    }
  cairo_surface_destroy(f);
  DestroyWindow(w);
  // Once the window is destroyed there is no presented frame to copy.
  EXPECT_EQ(CopyPresentedFrame(w), nullptr);
}

TEST_F(X11Platform, WindowClassIsTheOneTheProgramNames) {
  struct Case {
    std::wstring given;
    const char* resClass;
    const char* resName;
  } cases[] = {{L"", "Ui_platform_x11_tests", "ui_platform_x11_tests"},  // the program's own name
               {L"Some Tool", "Some Tool", "some tool"}};
  int x = 20;
  for (const Case& c : cases) {
    SetApplicationClass(c.given);
    HWND w = MakeWindow(x, 20, 30, 30);
    // Each window sits 40 pixels right of the one before so TopAt finds the new one. After this
    // increment, x - 40 + 5 is 5 pixels inside it, e.g. 25 for the first window at 20.
    x += 40;
    ASSERT_TRUE(w);
    Window xw = 0;
    ASSERT_TRUE(PumpUntil([&] { return (xw = TopAt(x - 40 + 5, 25)) != 0; }));
    XClassHint hint{};
    // Reads WM_CLASS; Xlib allocates both strings, and they are freed with XFree below.
    ASSERT_TRUE(XGetClassHint(probe_, xw, &hint));
    EXPECT_STREQ(hint.res_class, c.resClass);
    EXPECT_STREQ(hint.res_name, c.resName);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  // Restores the default class so later tests are not affected.
  SetApplicationClass(L"");
}

// A window with no icon of its own shows the program's; the first window
// shown ends the launcher's startup notification, and the id is not handed on.
TEST_F(X11Platform, WindowsCarryTheProgramIconAndEndTheStartupNotification) {
  // The startup id is read when the backend starts, so the backend is restarted after the variable
  // is set.
  ShutdownBackend();
  // The id holds a space and quotes so the escaping in the outgoing message can be checked.
  setenv("DESKTOP_STARTUP_ID", "kelvo-test-3 \"quoted\"_TIME42", 1);
  ASSERT_TRUE(InitBackend("x11"));
  // getenv returns null, so the variable is removed, not merely emptied.
  EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(img);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  SetApplicationIcon(CreateIconFromSurface(img), nullptr);
  cairo_surface_destroy(img);
  const Window root = DefaultRootWindow(probe_);
  // Startup-notification messages are broadcast to the root with PropertyChangeMask, so probe_
  // receives them only after selecting that mask there.
  XSelectInput(probe_, root, PropertyChangeMask);
  XSync(probe_, False);

  HWND w = MakeWindow(200, 20, 30, 30);
  ASSERT_TRUE(w);
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xw = TopAt(205, 25)) != 0; }));
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(probe_, xw, XInternAtom(probe_, "_NET_WM_ICON", False), 0, 1 << 16, False,
                               AnyPropertyType, &type, &format, &n, &after, &data),
            Success);
  // _NET_WM_ICON holds width, height, then width*height pixels: 2 + 8*8 = 66 values.
  ASSERT_EQ(n, 2u + 64u);
  // Xlib returns 32-bit property items as longs, so each value is read as unsigned long.
  const auto* icon = reinterpret_cast<const unsigned long*>(data);
  EXPECT_EQ(icon[0], 8u);
  EXPECT_EQ(icon[1], 8u);
  // Pixels are ARGB, so opaque red is alpha FF and red FF.
  EXPECT_EQ(static_cast<std::uint32_t>(icon[2]), 0xFFFF0000u) << "opaque red";
  XFree(data);

  const Atom begin = XInternAtom(probe_, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(probe_, "_NET_STARTUP_INFO", False);
  std::string message;
  // The text arrives in 20-byte pieces padded with NUL, so the first NUL marks the end and means
  // the last piece is in.
  auto complete = [&] { return !message.empty() && message.find('\0') != std::string::npos; };
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       !complete() && std::chrono::steady_clock::now() < end;) {
    Drain(10);
    while (XPending(probe_)) {
      XEvent e;
      XNextEvent(probe_, &e);
      if (e.type != ClientMessage || e.xclient.format != 8) continue;
      // A BEGIN piece starts a new message and drops any earlier partial one; later pieces arrive
      // as _NET_STARTUP_INFO.
      if (e.xclient.message_type == begin) message.clear();
      if (e.xclient.message_type == begin || e.xclient.message_type == more)
        message.append(e.xclient.data.b, sizeof e.xclient.data.b);
    }
  }
  ASSERT_TRUE(complete()) << message;
  // In the sent value, the space, each quote and the backslash before it are escaped with a
  // backslash.
  EXPECT_EQ(message.substr(0, message.find('\0')), "remove: ID=kelvo-test-3\\ \\\"quoted\\\"_TIME42");
  // Clears the program icon so later tests start without it.
  SetApplicationIcon(nullptr, nullptr);
}

TEST_F(X11Platform, ExposeAndResizeRepaint) {
  SetHook(PaintPattern);
  HWND w = MakeWindow(50, 50, 40, 40);
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(52, 52) == 0xFF0000; }));
  // Moves the window to (300,200) and resizes it to 80x60; the repaint at the new size shows at
  // its last pixel, (379,259).
  MoveWindow(w, 300, 200, 80, 60, TRUE);
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(300 + 79, 200 + 59) == 0xFF0000; }));
  // The old spot now shows the black root.
  EXPECT_EQ(RootPixel(52, 52), 0x000000u);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 300);
  // right is left plus the new width: 300 + 80.
  EXPECT_EQ(r.right, 380);
}

TEST_F(X11Platform, XTestClicksArriveAsButtonMessagesWithDoubleClicks) {
  HWND w = MakeWindow(200, 150, 100, 100);
  // Waiting for the first paint ensures the window is mapped before input is sent; the log is then
  // cleared of start-up messages.
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_PAINT) > 0; }));
  Log().clear();
  Click(230, 170);
  Click(230, 170);
  Click(240, 190, 3);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_RBUTTONUP) == 1; }));
  // The second press at the same spot arrives as WM_LBUTTONDBLCLK in place of a second
  // WM_LBUTTONDOWN.
  EXPECT_EQ(MessagesOf(w, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                               WM_RBUTTONDOWN, WM_RBUTTONUP}));
  // lParam holds client coordinates: (230,170) minus the window origin (200,150) is (30,20).
  EXPECT_EQ(Last(w, WM_LBUTTONDBLCLK)->lp, MAKELPARAM(30, 20));
  EXPECT_EQ(Last(w, WM_RBUTTONDOWN)->lp, MAKELPARAM(40, 40));
  // wParam holds the buttons down at the press, here only the right one.
  EXPECT_EQ(Last(w, WM_RBUTTONDOWN)->wp, WPARAM{MK_RBUTTON});
  // Moving the pointer to the right-click spot produced a move message with the same client point.
  EXPECT_EQ(Last(w, WM_MOUSEMOVE)->lp, MAKELPARAM(40, 40));
}

TEST_F(X11Platform, XTestWheelArrivesAsNotchesAtTheScreenPoint) {
  HWND w = MakeWindow(200, 150, 100, 100);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_PAINT) > 0; }));
  XTestFakeMotionEvent(probe_, -1, 250, 160, CurrentTime);
  // X reports the wheel as buttons 4 (up) and 5 (down); each press and release pair is one notch.
  for (unsigned b : {4u, 5u, 5u}) {
    XTestFakeButtonEvent(probe_, b, True, CurrentTime);
    XTestFakeButtonEvent(probe_, b, False, CurrentTime);
  }
  XSync(probe_, False);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_MOUSEWHEEL) == 3; }));
  std::vector<int> deltas;
  for (auto& s : Log())
    if (s.hwnd == w && s.msg == WM_MOUSEWHEEL) {
      deltas.push_back(GET_WHEEL_DELTA_WPARAM(s.wp));
      // Unlike button messages, the wheel's lParam is in screen coordinates: (250,160) itself.
      EXPECT_EQ(s.lp, MAKELPARAM(250, 160));
    }
  // One notch is 120: +120 up and -120 down.
  EXPECT_EQ(deltas, (std::vector<int>{120, -120, -120}));
  // Wheel buttons must not also produce button messages.
  EXPECT_EQ(Count(w, WM_LBUTTONDOWN), 0);
}

TEST_F(X11Platform, XTestKeysArriveAsVirtualKeysAndCharacters) {
  HWND w = MakeWindow(200, 150, 100, 100);
  // Key events go to the focused window, so the test also waits for w to have focus.
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_PAINT) > 0 && GetFocus() == w; }));
  XTestFakeMotionEvent(probe_, -1, 250, 200, CurrentTime);
  short shiftDuringA = 0;
  SetHook([&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT*) {
    // GetKeyState is read inside the keydown for 'A' to catch the shift state at that moment;
    // returning false leaves the message unclaimed.
    if (m == WM_KEYDOWN && wp == 'A') shiftDuringA = GetKeyState(VK_SHIFT);
    return false;
  });
  Key(XK_Shift_L, true);
  Key(XK_a, true);
  Key(XK_a, false);
  Key(XK_Shift_L, false);
  Key(XK_Left, true);
  Key(XK_Left, false);
  Key(XK_F5, true);
  Key(XK_F5, false);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_KEYUP) == 4; }));
  std::vector<std::pair<UINT, WPARAM>> got;
  for (auto& s : Log())
    if (s.hwnd == w && (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP || s.msg == WM_CHAR))
      got.push_back({s.msg, s.wp});
  // Shift+a gives virtual key 'A' and character 'A'. Left and F5 give key messages but no WM_CHAR;
  // F5 is VK_F1 + 4.
  std::vector<std::pair<UINT, WPARAM>> want{
      {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'},    {WM_CHAR, L'A'},     {WM_KEYUP, 'A'},
      {WM_KEYUP, VK_SHIFT},   {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}, {WM_KEYDOWN, VK_F1 + 4},
      {WM_KEYUP, VK_F1 + 4}};
  EXPECT_EQ(got, want);
  // The high bit, 0x8000, marks a key held down.
  EXPECT_TRUE(shiftDuringA & 0x8000);
  for (auto& s : Log())
    if (s.msg == WM_KEYDOWN && s.wp == VK_LEFT) EXPECT_TRUE(s.lp & (1 << 24));
}

TEST_F(X11Platform, SynthesizedKeysComeBackThroughTheServer) {
  HWND w = MakeWindow(200, 150, 100, 100);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == w; }));
  XTestFakeMotionEvent(probe_, -1, 250, 200, CurrentTime);
  XSync(probe_, False);
  // Sent through the server, the key comes back as ordinary key events; no Shift is held, so the
  // character is lowercase 'k'.
  keybd_event('K', 0, 0, 0);
  keybd_event('K', 0, KEYEVENTF_KEYUP, 0);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_KEYUP) == 1; }));
  EXPECT_EQ(Last(w, WM_KEYDOWN)->wp, WPARAM{'K'});
  EXPECT_EQ(Last(w, WM_CHAR)->wp, WPARAM{L'k'});
}

TEST_F(X11Platform, CaptionPressMovesTheWindowWithoutAWindowManager) {
  // On a left press, the hook turns the client point into screen coordinates and sends
  // WM_NCLBUTTONDOWN with HTCAPTION to start a move; every other message goes to PaintPattern.
  SetHook([](HWND hw, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m == WM_LBUTTONDOWN) {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hw, &p);
      SendMessage(hw, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      return false;
    }
    return PaintPattern(hw, m, wp, lp, r);
  });
  HWND w = MakeWindow(100, 100, 60, 40);
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(101, 101) == 0xFF0000; }));
  XTestFakeMotionEvent(probe_, -1, 105, 105, CurrentTime);
  XTestFakeButtonEvent(probe_, 1, True, CurrentTime);
  XSync(probe_, False);
  // WM_ENTERSIZEMOVE shows the move has begun while the button is still held.
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_ENTERSIZEMOVE) == 1; }));
  // The pointer moves by (100,50), so the window's top-left should go from (100,100) to (200,150).
  XTestFakeMotionEvent(probe_, -1, 205, 155, CurrentTime);
  XSync(probe_, False);
  ASSERT_TRUE(PumpUntil([&] {
    RECT r;
    GetWindowRect(w, &r);
    return r.left == 200 && r.top == 150;
  }));
  // Releasing the button ends the move, which WM_EXITSIZEMOVE reports.
  XTestFakeButtonEvent(probe_, 1, False, CurrentTime);
  XSync(probe_, False);
  ASSERT_TRUE(PumpUntil([&] { return Count(w, WM_EXITSIZEMOVE) == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return RootPixel(201, 151) == 0xFF0000; }));
}

TEST_F(X11Platform, LayeredWindowWithoutCompositorIsShapedFromAlpha) {
  ASSERT_FALSE(HasCompositor());
  HWND w = MakeWindow(400, 300, 40, 20, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  // By the checks below, only the left 20 columns of this 40x20 surface end up inside the shape.
  cairo_surface_t* src = HalfRed(40, 20);
  ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, src, 255));
  cairo_surface_destroy(src);
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(405, 305) == 0xFF0000; }));  // shown opaque
  EXPECT_EQ(RootPixel(430, 305), 0x000000u);  // outside the shape: the root shows
  Window xw = TopAt(405, 305);
  ASSERT_NE(xw, 0u);
  int n = 0, order;
  XRectangle* rects = XShapeGetRectangles(probe_, xw, ShapeBounding, &n, &order);
  int covered = 0;
  // Sums the area of the bounding-shape rectangles: 20 wide by 20 tall gives 400.
  for (int i = 0; i < n; ++i) covered += rects[i].width * rects[i].height;
  // XShapeGetRectangles may return null when there are no rectangles.
  if (rects) XFree(rects);
  EXPECT_EQ(covered, 20 * 20);
}

TEST_F(X11Platform, ShapedLayeredWindowPaintedOnRequestDoesNotRepaintItself) {
  SetHook([](HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    cairo_t* cr = cairo_create(BeginPaint(hw, &ps));
    // SOURCE replaces pixels instead of blending, so the surface is cleared to fully transparent.
    // An opaque green disc of radius 15 is then drawn at (20,20); 6.3 radians is more than a full
    // turn, so the arc closes.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 0, 1, 0, 1);
    cairo_arc(cr, 20, 20, 15, 0, 6.3);
    cairo_fill(cr);
    cairo_destroy(cr);
    EndPaint(hw, &ps);
    *r = 0;
    return true;
  });
  HWND w = MakeWindow(600, 100, 40, 40, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  ASSERT_TRUE(PumpUntil([&] { return RootPixel(620, 120) == 0x00FF00; }));
  // (601,101) lies outside the disc, so the root shows through the shape there.
  EXPECT_EQ(RootPixel(601, 101), 0x000000u);
  // A long drain gives any repaint loop time to show up in the paint count.
  Drain(200);
  // The reshape after the first frame may expose once; then it settles.
  EXPECT_LE(Count(w, WM_PAINT), 2);
}

TEST_F(X11Platform, LayeredWindowWithCompositorGetsAnArgbVisual) {
  // Stand in for a compositing manager by owning its selection.
  Atom cm = XInternAtom(probe_, "_NET_WM_CM_S0", False);
  // A 1x1 window whose only job is to own the selection.
  Window owner = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 0, 0, 1, 1, 0, 0, 0);
  // _NET_WM_CM_S0 is the compositing-manager selection for screen 0; owning it makes a compositor
  // appear present.
  XSetSelectionOwner(probe_, cm, owner, CurrentTime);
  XSync(probe_, False);
  ASSERT_TRUE(HasCompositor());
  HWND w = MakeWindow(500, 300, 40, 20, WS_POPUP | WS_VISIBLE);
  // WS_EX_LAYERED is added only after creation, yet the window is still expected to have depth 32
  // below.
  SetWindowLongPtr(w, GWL_EXSTYLE, GetWindowLongPtr(w, GWL_EXSTYLE) | WS_EX_LAYERED);
  cairo_surface_t* src = HalfRed(40, 20);
  ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, src, 255));
  cairo_surface_destroy(src);
  // No root pixel can be watched for this window, so the test drains for a fixed time and then
  // syncs.
  Drain(50);
  XSync(probe_, False);
  Window xw = TopAt(505, 305);
  ASSERT_NE(xw, 0u);
  XWindowAttributes a;
  XGetWindowAttributes(probe_, xw, &a);
  EXPECT_EQ(a.depth, 32);
  // Reads from the window itself, because its alpha channel is not visible on the root.
  XImage* img = XGetImage(probe_, xw, 0, 0, 40, 20, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 2, 2), 0x80800000ul);  // premultiplied half red with its alpha
  // Column 30 is in the transparent half, so every channel is zero.
  EXPECT_EQ(XGetPixel(img, 30, 2), 0ul);
  XDestroyImage(img);
  // Destroying the owner releases the selection, so later tests see no compositor.
  XDestroyWindow(probe_, owner);
  XSync(probe_, False);
}

TEST_F(X11Platform, ClipboardTextGoesOutAndComesBack) {
  HWND w = MakeWindow(10, 10, 20, 20);
  (void)w;
  ASSERT_TRUE(SetClipboardText(L"Tastatur ÄÖÜ"));
  // Another client asks for it while our loop runs; `got` is read only
  // after the join.
  std::string got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    ::Display* d = XOpenDisplay(Display().c_str());
    // A window of the reader's own, to receive the converted data.
    Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clip = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         prop = XInternAtom(d, "GOT", False);
    // Asks the CLIPBOARD owner to convert the text to UTF8_STRING in property GOT on this window;
    // the reply comes as SelectionNotify.
    XConvertSelection(d, clip, utf8, prop, me, CurrentTime);
    XFlush(d);
    XEvent e;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      // Polls without blocking so the 3 s limit holds; a property of None means the owner refused.
      if (XCheckTypedWindowEvent(d, me, SelectionNotify, &e)) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (e.xselection.property != None &&
            XGetWindowProperty(d, me, prop, 0, 1024, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success && data)
          got.assign(reinterpret_cast<char*>(data), n);
        if (data) XFree(data);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(d);
    // Lets the main loop stop draining as soon as the reader is finished.
    done = true;
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!done && std::chrono::steady_clock::now() < end) Drain(10);
  reader.join();
  // The other client receives the text as UTF-8 bytes.
  EXPECT_EQ(got, "Tastatur \xC3\x84\xC3\x96\xC3\x9C");
  std::wstring back;
  // Reading back through our own API returns the same wide string.
  ASSERT_TRUE(GetClipboardText(&back));
  EXPECT_EQ(back, L"Tastatur ÄÖÜ");
}

}  // namespace
}  // namespace kelvo::platform

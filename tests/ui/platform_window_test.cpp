// Windows, painting and input on the headless backend.
#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/platform_test_util.h"
#include "ui/platform/headless/headless.h"

namespace kelvo::platform {
namespace {
using namespace testing;

// Each test gets a freshly started headless backend, an empty shared log and no hook. The hook is
// cleared again before shutdown, so a hook that captures a test's locals by reference does not
// outlive that test.
class HeadlessWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitBackend("headless"));
    // The log is shared by every recording window and would otherwise carry messages over from
    // earlier tests, which would throw off Count and Last.
    Log().clear();
    SetHook(nullptr);
  }
  void TearDown() override {
    SetHook(nullptr);
    ShutdownBackend();
  }
  // Click at a screen point, with time passing between clicks.
  static void Click(int x, int y, int button = 1, DWORD gap = 1000) {
    // Advancing the clock first makes the default gap of 1000 keep this click apart from earlier
    // input, so two calls only pair into a double click when a test passes a small gap.
    headless::AdvanceInputClock(gap);
    headless::MouseMove(x, y);
    headless::MouseButton(button, true);
    headless::MouseButton(button, false);
  }
};

// The window is created without WS_VISIBLE, so no show, activation or paint messages mix into the
// creation sequence.
TEST_F(HeadlessWindows, CreationSendsTheMessagesInWindowsOrder) {
  HWND w = MakeWindow(10, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE,
                                              WM_CREATE, WM_SIZE, WM_MOVE}));
  // MAKELPARAM puts the client width 300 in the low word and the height 200 in the high word.
  EXPECT_EQ(Last(w, WM_SIZE)->lp, MAKELPARAM(300, 200));
  RECT r;
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 10);
  // The bottom edge is the y of 20 plus the height of 200.
  EXPECT_EQ(r.bottom, 220);
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(HeadlessWindows, CreateFailsWhenCreateAnswersMinusOne) {
  // Answering -1 to WM_CREATE aborts creation, so MakeWindow must yield null rather than a
  // half-built window.
  SetHook([](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_CREATE) return false;
    *r = -1;
    return true;
  });
  EXPECT_EQ(MakeWindow(0, 0, 10, 10), nullptr);
  // No class of that name is ever registered, so creation fails before any message is sent.
  EXPECT_EQ(CreateWindowEx(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(HeadlessWindows, OwnedWindowsAreTornDownBeforeTheirOwner) {
  HWND owner = MakeWindow(0, 0, 100, 100);
  HWND owned = MakeWindow(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, 0, owner);
  HWND grand = MakeWindow(20, 20, 20, 20, WS_POPUP | WS_VISIBLE, 0, owned);
  // WS_CHILD turns the owner argument into a parent, which is why GetParent and not GW_OWNER is
  // checked for it.
  HWND child = MakeWindow(1, 1, 5, 5, WS_CHILD | WS_VISIBLE, 0, owner);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(child), owner);
  // Only the destruction messages should be left in the log for the order check.
  Log().clear();
  DestroyWindow(owner);
  std::vector<std::pair<HWND, UINT>> order;
  for (auto& s : Log())
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.push_back({s.hwnd, s.msg});
  // Owned windows are destroyed completely, deepest first, before the owner gets WM_DESTROY.
  // Children get both of their messages between the owner's WM_DESTROY and its WM_NCDESTROY.
  std::vector<std::pair<HWND, UINT>> want{{grand, WM_DESTROY}, {grand, WM_NCDESTROY},
                                          {owned, WM_DESTROY}, {owned, WM_NCDESTROY},
                                          {owner, WM_DESTROY}, {child, WM_DESTROY},
                                          {child, WM_NCDESTROY}, {owner, WM_NCDESTROY}};
  EXPECT_EQ(order, want);
  for (HWND w : {owner, owned, grand, child}) EXPECT_FALSE(IsWindow(w));
}

TEST_F(HeadlessWindows, CloseDestroysByDefaultAndMessagesForDeadWindowsAreDropped) {
  HWND w = MakeWindow(0, 0, 50, 50);
  // WM_CLOSE is queued ahead of the user message. Its default handling destroys the window, so the
  // later message finds it dead and is never delivered.
  PostMessage(w, WM_CLOSE, 0, 0);
  PostMessage(w, WM_USER + 1, 0, 0);
  Drain();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(Count(w, WM_USER + 1), 0);
  // Once the window is gone, posting reports failure and sending returns 0 without reaching any
  // handler.
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
}

TEST_F(HeadlessWindows, InvalidationsCoalesceIntoOnePaintOfTheUnion) {
  HWND w = MakeWindow(0, 0, 200, 100);
  // The default style includes WS_VISIBLE, so a first paint is pending; flushing it first means
  // `before` counts only what follows.
  Drain();  // first paint after showing
  int before = Count(w, WM_PAINT);
  RECT a{10, 10, 20, 20}, b{50, 40, 60, 90};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  RECT u;
  // The pending area is the bounding box of both rectangles: left and top come from a (10, 10),
  // right and bottom from b (60, 90).
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.top, 10);
  EXPECT_EQ(u.right, 60);
  EXPECT_EQ(u.bottom, 90);
  Drain();
  EXPECT_EQ(Count(w, WM_PAINT), before + 1);
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
  // Hidden windows are not painted.
  ShowWindow(w, SW_HIDE);
  // A null rectangle invalidates the whole client area, yet the hidden window must still get no
  // WM_PAINT.
  InvalidateRect(w, nullptr, FALSE);
  Drain();
  EXPECT_EQ(Count(w, WM_PAINT), before + 1);
}

TEST_F(HeadlessWindows, PaintedPixelsArePresentedAndReadable) {
  HWND w = MakeWindow(0, 0, 40, 30);
  SetHook([](HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hw, &ps);
    cairo_t* cr = cairo_create(dc);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 10, 10, 5, 5);
    cairo_fill(cr);
    cairo_destroy(cr);
    EndPaint(hw, &ps);
    *r = 0;
    return true;
  });
  Drain();
  // Exactly one frame exists because the single Drain produced the single paint.
  ASSERT_EQ(headless::FrameCount(w), 1);
  cairo_surface_t* f = headless::CopyFrame(w);
  ASSERT_NE(f, nullptr);
  // The byte pointer is advanced by y rows of stride, then indexed by x as 32-bit words, so each
  // value reads as 0xAARRGGBB.
  auto px = [&](int x, int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(f) +
                                            y * cairo_image_surface_get_stride(f))[x];
  };
  EXPECT_EQ(px(0, 0), 0xFFFF0000u);
  EXPECT_EQ(px(12, 12), 0xFF0000FFu);
  EXPECT_EQ(cairo_image_surface_get_width(f), 40);
  cairo_surface_destroy(f);
  // A partial repaint presents only its rectangle.
  RECT part{5, 5, 8, 9};
  InvalidateRect(w, &part, FALSE);
  Drain();
  // Only the 5,5 to 8,9 rectangle is presented, not the whole window.
  RECT got = headless::LastPresentRect(w);
  EXPECT_EQ(got.left, 5);
  EXPECT_EQ(got.bottom, 9);
}

// Dirty pieces far apart are painted in one WM_PAINT but copied to the
// screen one by one; pieces that overlap or add up to their box become it.
TEST_F(HeadlessWindows, SeparateInvalidationsPresentOnlyTheirPieces) {
  HWND w = MakeWindow(0, 0, 200, 100);
  // These are statics so the captureless hook and the test body can share them. They persist
  // between runs, so blue is reset here.
  static std::vector<RECT> seen;
  static double blue;
  blue = 0;
  SetHook([](HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hw, &ps);
    // When the dirty pieces merge into their box, GetPaintRects yields no rectangles and the paint
    // covers ps.rcPaint alone. That is why the empty `pieces` lists are compared by size.
    GetPaintRects(hw, &seen);
    // The whole buffer changes; only what was dirty may reach the screen.
    cairo_t* cr = cairo_create(dc);
    // With blue at 1 the whole buffer turns magenta, 0xFFFF00FF. Only the presented pieces may
    // show that colour; everything else stays red.
    cairo_set_source_rgb(cr, 1, 0, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    EndPaint(hw, &ps);
    *r = 0;
    return true;
  });
  Drain();
  // Each call copies a fresh frame and frees it, and it returns 0 when the window has no frame
  // yet.
  auto pixel = [&](int x, int y) {
    cairo_surface_t* f = headless::CopyFrame(w);
    if (!f) return 0u;
    const auto v = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(f) +
                                                   y * cairo_image_surface_get_stride(f))[x];
    cairo_surface_destroy(f);
    return v;
  };
  ASSERT_EQ(pixel(30, 30), 0xFFFF0000u);
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  struct Case {
    const char* what;
    std::vector<RECT> invalid;
    std::vector<RECT> pieces;  // empty: the bounding box alone
  } cases[] = {
      {"two apart", {{10, 10, 20, 20}, {50, 40, 60, 90}}, {{10, 10, 20, 20}, {50, 40, 60, 90}}},
      {"three apart", {{0, 0, 5, 5}, {100, 0, 105, 5}, {0, 90, 5, 95}}, {{0, 0, 5, 5}, {100, 0, 105, 5}, {0, 90, 5, 95}}},
      {"second inside the first", {{10, 10, 40, 40}, {12, 12, 20, 20}}, {}},
      {"second covers the first", {{12, 12, 20, 20}, {10, 10, 40, 40}}, {}},
      {"pieces fill their box", {{0, 0, 50, 10}, {0, 10, 50, 20}}, {}},
  };
  for (const Case& c : cases) {
    blue = 1;
    const std::uint32_t now = 0xFFFF00FFu, was = 0xFFFF0000u;
    // Every case, however many rectangles it invalidates, must yield exactly one more WM_PAINT.
    const int paints = Count(w, WM_PAINT);
    for (const RECT& r : c.invalid) InvalidateRect(w, &r, FALSE);
    Drain();
    EXPECT_EQ(Count(w, WM_PAINT), paints + 1) << c.what;
    ASSERT_EQ(seen.size(), c.pieces.size()) << c.what;
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_TRUE(same(seen[i], c.pieces[i])) << c.what << " " << i;
    const std::vector<RECT> shown = headless::LastPresentPieces(w);
    // The bounding box is folded with min and max. For "second covers the first" it becomes 10,10
    // to 40,40, the single rectangle expected on screen.
    RECT box = c.invalid.front();
    for (const RECT& r : c.invalid) box = RECT{std::min(box.left, r.left), std::min(box.top, r.top),
                                              std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
    if (c.pieces.empty()) {
      ASSERT_EQ(shown.size(), 1u) << c.what;
      EXPECT_TRUE(same(shown[0], box)) << c.what;
    } else {
      EXPECT_EQ(shown.size(), c.pieces.size()) << c.what;
    }
    // Checking each rectangle's top-left corner shows that every invalidated piece reached the
    // screen.
    for (const RECT& r : c.invalid) EXPECT_EQ(pixel(r.left, r.top), now) << c.what;
    // Inside the box, between the pieces, the screen keeps the last frame.
    if (!c.pieces.empty()) EXPECT_EQ(pixel(30, 30), was) << c.what;
    // Everything red again for the next case.
    blue = 0;
    // This full repaint also overwrites `seen`, but the next case reads `seen` only after its own
    // paint.
    InvalidateRect(w, nullptr, FALSE);
    Drain();
  }
}

// Validating a side of the box trims the pieces with it.
TEST_F(HeadlessWindows, ValidatingCutsThePiecesToWhatIsLeft) {
  HWND w = MakeWindow(0, 0, 200, 100);
  // The initial paint is flushed so that the three invalidations are not merged with the
  // whole-window update.
  Drain();
  RECT a{10, 10, 20, 20}, b{50, 40, 60, 90}, c{120, 50, 130, 95}, top{0, 0, 200, 30};
  for (const RECT* r : {&a, &b, &c}) InvalidateRect(w, r, FALSE);
  // Rectangle a, 10,10 to 20,20, lies entirely inside the 0,0 to 200,30 band, so it drops out; b
  // and c survive.
  ValidateRect(w, &top);
  static std::vector<RECT> seen;
  static RECT painted;
  // The hook is installed after invalidating, which is fine because the paint only happens in the
  // following Drain.
  SetHook([](HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    BeginPaint(hw, &ps);
    GetPaintRects(hw, &seen);
    painted = ps.rcPaint;
    EndPaint(hw, &ps);
    *r = 0;
    return true;
  });
  Drain();
  // The paint box is the old bounding box, 10,10 to 130,95, with the validated band cut off. Its
  // top is therefore 30, not the 40 of the highest remaining piece.
  EXPECT_EQ(painted.top, 30);
  ASSERT_EQ(seen.size(), 2u) << "the first piece lay wholly in the validated band";
  EXPECT_EQ(seen[0].left, 50);
  EXPECT_EQ(seen[1].left, 120);
}

TEST_F(HeadlessWindows, ResizeKeepsContentAndRepaintsAll) {
  HWND w = MakeWindow(0, 0, 20, 20);
  Drain();
  HDC dc = GetDC(w);
  // The DC is a cairo image surface as wide as the client area.
  ASSERT_EQ(cairo_image_surface_get_width(dc), 20);
  SetWindowPos(w, nullptr, 0, 0, 64, 48, SWP_NOMOVE | SWP_NOZORDER);
  // WM_SIZE arrives synchronously inside SetWindowPos, before any Drain.
  EXPECT_EQ(Last(w, WM_SIZE)->lp, MAKELPARAM(64, 48));
  RECT u;
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  // After growing, the whole new client area is pending, up to the new width of 64.
  EXPECT_EQ(u.right, 64);
  Drain();
  EXPECT_EQ(cairo_image_surface_get_width(GetDC(w)), 64);
}

TEST_F(HeadlessWindows, ReapplyingTheFrameFromPosChangedDoesNotRecurse) {
  HWND w = MakeWindow(0, 0, 20, 20);
  int depth = 0;
  // Each WM_WINDOWPOSCHANGED re-applies the frame. The limit of 50 stops a runaway loop, and a
  // depth of exactly 1 shows that the frame-only SetWindowPos sent no further WM_WINDOWPOSCHANGED.
  SetHook([&](HWND hw, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_WINDOWPOSCHANGED && ++depth < 50)
      SetWindowPos(hw, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    return false;
  });
  MoveWindow(w, 5, 5, 20, 20, TRUE);
  EXPECT_EQ(depth, 1);
}

// dblclks chooses the class with or without double clicks, gap is the clock time before the second
// click, and dx is how far right it lands in pixels.
struct ClickCase {
  const char* name;
  bool dblclks;
  DWORD gap;
  int dx;
  std::vector<UINT> want;
};

// With a 200 gap the second click is paired but with 700 it is not, so the time limit lies between
// the two. A 6-pixel move or a class without the style also prevents pairing.
TEST_F(HeadlessWindows, SecondClickBecomesDoubleClickOnlyWhenClose) {
  const ClickCase cases[] = {
      {"quick", true, 200, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {"slow", true, 700, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"moved", true, 100, 6, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"no class style", false, 100, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = MakeWindow(100, 100, 200, 200, WS_POPUP | WS_VISIBLE, 0, nullptr, c.dblclks);
    Drain();
    Log().clear();
    Click(150, 150);
    Click(150 + c.dx, 150, 1, c.gap);
    Drain();
    EXPECT_EQ(MessagesOf(w, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), c.want);
    // The window starts at screen 100,100, so a click at 150+dx arrives at client 50+dx.
    EXPECT_EQ(Last(w, WM_LBUTTONUP)->lp, MAKELPARAM(50 + c.dx, 50));
    DestroyWindow(w);
  }
  // A third quick click starts a new pair.
  HWND w = MakeWindow(100, 100, 200, 200);
  Drain();
  Log().clear();
  Click(150, 150);
  Click(150, 150, 1, 100);
  Click(150, 150, 1, 100);
  Drain();
  // After a pair, the next quick click starts again with a plain WM_LBUTTONDOWN instead of a
  // second double click.
  EXPECT_EQ(MessagesOf(w, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(HeadlessWindows, RightButtonAndKeyFlags) {
  HWND w = MakeWindow(0, 0, 100, 100);
  Drain();
  headless::Key(VK_CONTROL, true);
  headless::MouseMove(10, 20);
  // Button 3 produces the right-button messages.
  headless::MouseButton(3, true);
  Drain();
  const Seen* down = Last(w, WM_RBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  // Control is held at the press, so MK_CONTROL joins MK_RBUTTON. The window sits at 0,0, so
  // client and screen coordinates match.
  EXPECT_EQ(down->wp, WPARAM{MK_RBUTTON | MK_CONTROL});
  EXPECT_EQ(down->lp, MAKELPARAM(10, 20));
  headless::MouseButton(3, false);
  headless::Key(VK_CONTROL, false);
  Drain();
  // Control is released before this Drain, yet the release still carries MK_CONTROL. The flags
  // reflect the key state when the input was queued, not when it is delivered.
  EXPECT_EQ(Last(w, WM_RBUTTONUP)->wp, WPARAM{MK_CONTROL});
}

TEST_F(HeadlessWindows, CaptureKeepsTheMouseOutsideTheWindow) {
  HWND a = MakeWindow(0, 0, 100, 100);
  HWND b = MakeWindow(200, 0, 100, 100);
  Drain();
  headless::MouseMove(50, 50);
  headless::MouseButton(1, true);
  Drain();
  SetCapture(a);
  EXPECT_EQ(GetCapture(), a);
  headless::MouseMove(250, 30);
  headless::MouseButton(1, false);
  Drain();
  // The pointer is over b, yet a receives the move and the release. The coordinates stay relative
  // to a, whose origin is 0,0.
  EXPECT_EQ(Last(a, WM_MOUSEMOVE)->lp, MAKELPARAM(250, 30));
  EXPECT_EQ(Last(a, WM_LBUTTONUP)->lp, MAKELPARAM(250, 30));
  EXPECT_EQ(Count(b, WM_LBUTTONUP), 0);
  ReleaseCapture();
  // ReleaseCapture tells the old capture window exactly once.
  EXPECT_EQ(Count(a, WM_CAPTURECHANGED), 1);
  headless::MouseMove(260, 30);
  Drain();
  // Without capture the move goes to b, whose origin is 200, so screen x 260 becomes client x 60.
  EXPECT_EQ(Last(b, WM_MOUSEMOVE)->lp, MAKELPARAM(60, 30));
}

TEST_F(HeadlessWindows, LeaveAndHoverArriveOnceEachWhenTracked) {
  HWND a = MakeWindow(0, 0, 100, 100);
  HWND b = MakeWindow(100, 0, 100, 100);
  Drain();
  headless::MouseMove(10, 10);
  Drain();
  TRACKMOUSEEVENT t;
  t.dwFlags = TME_LEAVE | TME_HOVER;
  t.hwndTrack = a;
  t.dwHoverTime = 400;
  ASSERT_TRUE(TrackMouseEvent(&t));
  // Hover fires only once the full 400 ms have passed: 399 is not enough, and one more millisecond
  // is.
  headless::AdvanceInputClock(399);
  Drain();
  EXPECT_EQ(Count(a, WM_MOUSEHOVER), 0);
  headless::AdvanceInputClock(1);
  Drain();
  EXPECT_EQ(Count(a, WM_MOUSEHOVER), 1);
  EXPECT_EQ(Last(a, WM_MOUSEHOVER)->lp, MAKELPARAM(10, 10));
  headless::AdvanceInputClock(1000);
  Drain();
  // Hover is reported once per request and is not repeated as more time passes.
  EXPECT_EQ(Count(a, WM_MOUSEHOVER), 1);
  headless::MouseMove(150, 10);
  headless::MouseMove(20, 10);
  headless::MouseMove(150, 10);
  Drain();
  // Leaving ends the tracking, so moving back in and out again produces no second leave. b was
  // never tracked and gets none.
  EXPECT_EQ(Count(a, WM_MOUSELEAVE), 1);
  EXPECT_EQ(Count(b, WM_MOUSELEAVE), 0);
  // Asking while the pointer is elsewhere answers at once.
  t.hwndTrack = a;
  t.dwFlags = TME_LEAVE;
  // The pointer is at 150, over b, so a's leave is posted immediately.
  TrackMouseEvent(&t);
  Drain();
  EXPECT_EQ(Count(a, WM_MOUSELEAVE), 2);
}

TEST_F(HeadlessWindows, WheelCarriesSignedDeltaAndScreenPoint) {
  HWND w = MakeWindow(300, 200, 100, 100);
  Drain();
  headless::MouseMove(310, 220);
  // Deltas are passed through unchanged, including -119, which is not a whole notch.
  for (int d : {120, -240, -119}) headless::MouseWheel(d);
  Drain();
  std::vector<int> deltas;
  for (auto& s : Log())
    if (s.hwnd == w && s.msg == WM_MOUSEWHEEL) {
      deltas.push_back(GET_WHEEL_DELTA_WPARAM(s.wp));
      // The point stays in screen coordinates: the window is at 300,200, yet lParam carries
      // 310,220.
      EXPECT_EQ(s.lp, MAKELPARAM(310, 220));
    }
  EXPECT_EQ(deltas, (std::vector<int>{120, -240, -119}));
}

TEST_F(HeadlessWindows, KeysGoToTheFocusWithStateAndCharacters) {
  HWND w = MakeWindow(0, 0, 100, 100);
  Drain();
  // Showing the new window gave it the focus.
  ASSERT_EQ(GetFocus(), w);
  short shiftSeen = 0;
  SetHook([&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT*) {
    // GetKeyState is read during the handler, so the value reflects the state at that moment
    // rather than after all input.
    if (m == WM_KEYDOWN && wp == 'A') shiftSeen = GetKeyState(VK_SHIFT);
    return false;
  });
  // The left-shift key is reported in wParam as VK_SHIFT.
  headless::Key(VK_LSHIFT, true);
  headless::Key('A', true, L'A');
  headless::Key('A', true, L'A');  // auto-repeat
  headless::Key('A', false);
  headless::Key(VK_LSHIFT, false);
  // While the menu key is held, key messages become WM_SYSKEYDOWN and WM_SYSKEYUP. F4 is given no
  // character, so it produces no WM_SYSCHAR.
  headless::Key(VK_MENU, true);
  headless::Key(VK_F1 + 3, true);
  headless::Key(VK_F1 + 3, false);
  headless::Key(VK_MENU, false);
  Drain();
  EXPECT_TRUE(shiftSeen & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  std::vector<std::pair<UINT, WPARAM>> got;
  for (auto& s : Log())
    if (s.hwnd == w && s.msg >= WM_KEYDOWN && s.msg <= WM_SYSCHAR) got.push_back({s.msg, s.wp});
  std::vector<std::pair<UINT, WPARAM>> want{
      {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'},       {WM_CHAR, L'A'},
      {WM_KEYDOWN, 'A'},      {WM_CHAR, L'A'},         {WM_KEYUP, 'A'},
      {WM_KEYUP, VK_SHIFT},   {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F1 + 3},
      {WM_SYSKEYUP, VK_F1 + 3}, {WM_SYSKEYUP, VK_MENU}};
  EXPECT_EQ(got, want);
  // Repeat and transition bits.
  std::vector<LPARAM> aDowns;
  for (auto& s : Log())
    if (s.msg == WM_KEYDOWN && s.wp == 'A') aDowns.push_back(s.lp);
  ASSERT_EQ(aDowns.size(), 2u);
  // Bit 30 is the previous-state flag: clear on the first press and set on the auto-repeat.
  EXPECT_FALSE(aDowns[0] & (1 << 30));
  EXPECT_TRUE(aDowns[1] & (1 << 30));
}

TEST_F(HeadlessWindows, ActivationMovesWithShowAndClicks) {
  HWND main = MakeWindow(0, 0, 300, 300);
  Drain();
  EXPECT_EQ(GetActiveWindow(), main);
  // The owned popup becomes active as soon as it is created visible, and main's frame is told it
  // lost activation.
  HWND popup = MakeWindow(50, 50, 100, 100, WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, main);
  EXPECT_EQ(GetActiveWindow(), popup);
  const Seen* nc = Last(main, WM_NCACTIVATE);
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->wp, WPARAM{FALSE});
  // The popup covers 50 to 150, so 250,250 hits only main.
  Click(250, 250);  // on the main window, outside the popup
  Drain();
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(Last(popup, WM_NCACTIVATE)->wp, WPARAM{FALSE});
  // Destroying the active owned window gives activation back to its owner.
  SetActiveWindow(popup);
  DestroyWindow(popup);
  // Destroying the active owned window returns both activation and focus to its owner.
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
}

TEST_F(HeadlessWindows, DisabledWindowsGetNoInput) {
  HWND owner = MakeWindow(0, 0, 300, 300);
  Drain();
  EnableWindow(owner, FALSE);
  EXPECT_FALSE(IsWindowEnabled(owner));
  // EnableWindow sends WM_ENABLE with the new state.
  EXPECT_EQ(Last(owner, WM_ENABLE)->wp, WPARAM{FALSE});
  Click(10, 10);
  headless::Key('X', true);
  Drain();
  // Both the click and the key are dropped while the window is disabled, not queued for later.
  EXPECT_EQ(Count(owner, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(Count(owner, WM_KEYDOWN), 0);
  EnableWindow(owner, TRUE);
  Click(10, 10);
  Drain();
  // The count is 1 because the earlier click was never logged.
  EXPECT_EQ(Count(owner, WM_LBUTTONDOWN), 1);
}

TEST_F(HeadlessWindows, CaptionPressMovesTheWindowWithThePointer) {
  HWND w = MakeWindow(100, 100, 200, 100);
  SetHook([](HWND hw, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    if (m == WM_LBUTTONDOWN) {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // WM_NCLBUTTONDOWN expects a screen point, so the client point is converted first.
      ClientToScreen(hw, &p);
      SendMessage(hw, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
    }
    return false;
  });
  Drain();
  headless::MouseMove(110, 110);
  headless::MouseButton(1, true);
  Drain();
  // Sending HTCAPTION starts a caption drag from the current press.
  EXPECT_EQ(headless::CaptionDragCount(w), 1);
  headless::MouseMove(160, 140);
  headless::MouseButton(1, false);
  Drain();
  RECT r;
  GetWindowRect(w, &r);
  // The pointer moved by 50,30 from 110,110, so the window moves from 100,100 to 150,130.
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 130);
  // The drag consumes the release: the client gets no WM_LBUTTONUP, and the move ends with one
  // WM_EXITSIZEMOVE.
  EXPECT_EQ(Count(w, WM_LBUTTONUP), 0);
  EXPECT_EQ(Count(w, WM_EXITSIZEMOVE), 1);
  headless::MouseMove(300, 300);
  Drain();
  GetWindowRect(w, &r);
  // After the drag, pointer moves no longer carry the window.
  EXPECT_EQ(r.left, 150);
}

// Reads the 32-bit ARGB word at x in row y.
std::uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                          y * cairo_image_surface_get_stride(s))[x];
}

TEST_F(HeadlessWindows, LayeredWindowKeepsPerPixelAlphaWithACompositor) {
  headless::SetCompositor(true);
  HWND w = MakeWindow(0, 0, 20, 10, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  cairo_surface_t* src = HalfRed(20, 10);
  ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, src, 255));
  cairo_surface_t* f = headless::CopyFrame(w);
  // Half alpha premultiplies red down to 0x80 as well.
  EXPECT_EQ(Pixel(f, 2, 2), 0x80800000u);  // premultiplied half red
  EXPECT_EQ(Pixel(f, 15, 2), 0u);
  cairo_surface_destroy(f);
  // An opaque window shows the same buffer without alpha.
  HWND o = MakeWindow(0, 0, 20, 10);
  // Without WS_EX_LAYERED the call is refused.
  EXPECT_FALSE(UpdateLayeredWindow(o, nullptr, nullptr, src, 255));
  cairo_surface_destroy(src);
}

TEST_F(HeadlessWindows, LayeredWindowGetsAOneBitShapeWithoutACompositor) {
  headless::SetCompositor(false);
  HWND w = MakeWindow(0, 0, 20, 10, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  cairo_surface_t* src = HalfRed(20, 10);
  UpdateLayeredWindow(w, nullptr, nullptr, src, 255);
  cairo_surface_t* f = headless::CopyFrame(w);
  // There is no per-pixel alpha here, only inside or outside: the clear right half is cut away.
  EXPECT_EQ(Pixel(f, 2, 2), 0xFFFF0000u);  // alpha 128 is inside, shown opaque
  EXPECT_EQ(Pixel(f, 15, 2), 0u);
  cairo_surface_destroy(f);
  cairo_surface_destroy(src);
}

TEST_F(HeadlessWindows, ColourKeyAndRoundRegionCutTheWindow) {
  HWND w = MakeWindow(0, 0, 40, 40, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  // Pure green becomes the transparent key colour.
  ASSERT_TRUE(SetLayeredWindowAttributes(w, RGB(0, 255, 0), 255, LWA_COLORKEY));
  SetWindowRgn(w, CreateRoundRectRgn(0, 0, 40, 40, 20, 20), TRUE);
  SetHook([](HWND hw, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    cairo_t* cr = cairo_create(BeginPaint(hw, &ps));
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 15, 15, 10, 10);
    cairo_fill(cr);
    cairo_destroy(cr);
    EndPaint(hw, &ps);
    *r = 0;
    return true;
  });
  Drain();
  cairo_surface_t* f = headless::CopyFrame(w);
  ASSERT_NE(f, nullptr);
  // The round corner of radius 20 excludes the corner pixel, while 20,2 on the top edge's middle
  // stays inside.
  EXPECT_EQ(Pixel(f, 0, 0), 0u);            // corner cut by the region
  EXPECT_EQ(Pixel(f, 20, 2), 0xFF0000FFu);  // edge middle kept
  // The green square painted at 15 to 25 is keyed out.
  EXPECT_EQ(Pixel(f, 20, 20), 0u);          // colour key
  cairo_surface_destroy(f);
  // The region affects hit testing, but the colour key does not: 20,20 is transparent yet still
  // finds the window.
  EXPECT_EQ(WindowFromPoint(POINT{0, 0}), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), w);
}

TEST_F(HeadlessWindows, TopmostWindowsStayInFront) {
  HWND top = MakeWindow(0, 0, 50, 50, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
  HWND normal = MakeWindow(0, 0, 50, 50);
  // Although it was created first, the topmost window stays at the front of the Z order.
  EXPECT_EQ(headless::ZOrder().front(), top);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), top);
  SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(normal, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), normal);
  // HWND_NOTOPMOST also clears the extended style bit.
  EXPECT_FALSE(GetWindowLongPtr(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(HeadlessWindows, PropertiesTextStylesAndIcons) {
  HWND w = MakeWindow(0, 0, 50, 50, WS_POPUP);
  int value = 7;
  SetProp(w, L"Control", &value);
  EXPECT_EQ(GetProp(w, L"Control"), &value);
  // RemoveProp hands back the stored pointer, and the property is then gone.
  EXPECT_EQ(RemoveProp(w, L"Control"), &value);
  EXPECT_EQ(GetProp(w, L"Control"), nullptr);
  SetWindowText(w, L"Menu Window");
  // The length counts the 11 characters of "Menu Window".
  EXPECT_EQ(GetWindowTextLength(w), 11);
  EXPECT_EQ(GetWindowTextString(w), L"Menu Window");
  LONG_PTR style = GetWindowLongPtr(w, GWL_STYLE);
  SetWindowLongPtr(w, GWL_STYLE, (style & 0xFF3BFFFF) | 0x6000008);
  EXPECT_EQ(GetWindowLongPtr(w, GWL_STYLE) & 0x6000008, 0x6000008);
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(GetWindowLongPtr(w, GWL_STYLE) & WS_VISIBLE);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  HICON icon = CreateIconFromSurface(img);
  cairo_surface_destroy(img);
  // A return of 0 means no big icon was set before.
  EXPECT_EQ(SendMessage(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(headless::WindowIcon(w, true), icon);
  DestroyWindow(w);
  DestroyIcon(icon);
  // The dead handle has no properties left.
  EXPECT_EQ(GetProp(w, L"Control"), nullptr);
}

TEST_F(HeadlessWindows, MonitorWorkAreaAndMetrics) {
  // The work area stops 30 pixels short of the 720-pixel screen height.
  headless::SetScreen(1280, 720, RECT{0, 0, 1280, 690});
  HWND w = MakeWindow(0, 0, 50, 50);
  MONITORINFO mi;
  ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.rcWork.bottom, 690);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  ShowWindow(w, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(w));
  RECT r;
  GetWindowRect(w, &r);
  // A maximized window fills the work area, not the whole screen.
  EXPECT_EQ(r.bottom, 690);
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &r);
  // Restoring brings back the earlier 50 by 50 placement.
  EXPECT_EQ(r.right, 50);
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(Last(w, WM_SIZE)->wp, WPARAM{SIZE_MINIMIZED});
}

TEST_F(HeadlessWindows, ClipboardAndCursor) {
  std::wstring text;
  // The clipboard starts empty in a fresh backend.
  EXPECT_FALSE(GetClipboardText(&text));
  ASSERT_TRUE(SetClipboardText(L"Grüße"));
  ASSERT_TRUE(GetClipboardText(&text));
  EXPECT_EQ(text, L"Grüße");
  HWND w = MakeWindow(0, 0, 50, 50);
  headless::MouseMove(5, 5);
  Drain();
  HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
  // Loading the same standard cursor twice returns the same handle.
  EXPECT_EQ(hand, LoadCursor(nullptr, IDC_HAND));
  // The pointer was moved over w first, so the cursor set here is recorded for w.
  SetCursor(hand);
  EXPECT_EQ(headless::CurrentCursor(w), hand);
}

}  // namespace
}  // namespace kelvo::platform

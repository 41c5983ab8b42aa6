// Input entry points of the backends, activation, keyboard focus, capture,
// key state and cursors.
#include "ui/platform/common/state.h"

namespace kelvo::platform {
using namespace detail;

namespace core {
// The pointer has left every window. WM_MOUSELEAVE is sent only to a window that asked for it
// through TrackMouseEvent. The flag is cleared so each request gives one leave.
void MouseLeftAll(DWORD time) {
  HWND leave = nullptr;
  {
    std::lock_guard g(g_mu);
    if (AliveLocked(g_mouseWin) && (g_mouseWin->trackFlags & TME_LEAVE)) {
      leave = g_mouseWin;
      leave->trackFlags &= ~TME_LEAVE;
    }
    g_mouseWin = nullptr;
  }
  if (leave) PushInput(leave, WM_MOUSELEAVE, 0, 0, time);
}

void MouseMove(POINT screen, HWND hint, DWORD time) {
  HWND target, leave = nullptr, moveWin;
  {
    std::lock_guard g(g_mu);
    g_cursor = screen;
    moveWin = g_moveWin;
  }
  // During a window move the pointer drags the window and no mouse message is sent. Example: saved
  // left 100, start x 50, pointer x 70 gives new left 120.
  if (moveWin) {
    if (core::Alive(moveWin)) {
      RECT r = g_moveRect;
      MoveWindow(moveWin, r.left + screen.x - g_moveStart.x, r.top + screen.y - g_moveStart.y,
                 Width(r), Height(r), TRUE);
    }
    return;
  }
  HWND hit = hint ? hint : HitTest(screen);
  // The backend's hint is used unless it names a dead window, in which case the point is
  // hit-tested.
  if (hint && !core::Alive(hint)) hit = HitTest(screen);
  {
    std::lock_guard g(g_mu);
    if (hit != g_mouseWin) {
      if (AliveLocked(g_mouseWin) && (g_mouseWin->trackFlags & TME_LEAVE)) {
        leave = g_mouseWin;
        leave->trackFlags &= ~TME_LEAVE;
      }
      g_mouseWin = hit;
    }
    // The capture window gets every move. Any other window gets nothing while it is disabled.
    target = AliveLocked(g_capture) ? g_capture : hit;
    if (target && target != g_capture && (target->style & WS_DISABLED)) target = nullptr;
  }
  if (leave) PushInput(leave, WM_MOUSELEAVE, 0, 0, time);
  if (!target) return;
  POINT o = Origin(target);
  // Coordinates become client-relative by subtracting the target's Origin.
  PushInput(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(screen.x - o.x, screen.y - o.y), time);
}

void MouseButton(int button, bool down, POINT screen, HWND hint, DWORD time) {
  // Buttons 1, 2 and 3 map to left, middle and right; index 0 is unused and other buttons are
  // dropped.
  static const UINT vks[4] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
  if (button < 1 || button > 3) return;
  {
    std::lock_guard g(g_mu);
    g_cursor = screen;
    if (down)
      g_async[vks[button]] |= 0x80;
    else
      g_async[vks[button]] &= 0x7F;
  }
  // While moving a window, only the left button's release (EndMove) is acted on.
  if (g_moveWin) {
    if (!down && button == 1) EndMove(time);
    return;
  }
  HWND hit = (hint && core::Alive(hint)) ? hint : HitTest(screen);
  HWND target;
  {
    std::lock_guard g(g_mu);
    target = AliveLocked(g_capture) ? g_capture : hit;
    if (target && target != g_capture && (target->style & WS_DISABLED)) target = nullptr;
  }
  if (!target) return;
  UINT base = button == 1 ? WM_LBUTTONDOWN : button == 3 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  // Release is the down message plus 1, and a double click is plus 2, following the layout of the
  // button message codes.
  UINT msg = down ? base : base + 1;
  if (down) {
    bool isDouble = false;
    // A press counts as a double click only for a class with CS_DBLCLKS, on the same window and
    // button as the last press, within the double-click time, and within half the box on each
    // axis. The previous press must not itself have been a double, so a third quick click starts a
    // new pair.
    if ((target->classStyle & CS_DBLCLKS) && g_clickWin == target && g_clickButton == button &&
        !g_clickWasDouble && time - g_clickTime <= GetDoubleClickTime() &&
        std::abs(screen.x - g_clickPt.x) <= kDoubleClickBox / 2 &&
        std::abs(screen.y - g_clickPt.y) <= kDoubleClickBox / 2)
      isDouble = true;
    if (isDouble) msg = base + 2;
    g_clickWin = target;
    g_clickButton = button;
    g_clickTime = time;
    g_clickPt = screen;
    g_clickWasDouble = isDouble;
  }
  POINT o = Origin(target);
  PushInput(target, msg, MouseKeys(), MAKELPARAM(screen.x - o.x, screen.y - o.y), time);
}

// Unlike other mouse input, a wheel with nothing under the pointer goes to the focus window. Even
// the capture window is skipped when disabled. lParam keeps screen coordinates, and the delta sits
// in the high word of wParam.
void MouseWheel(int delta, bool horizontal, POINT screen, HWND hint, DWORD time) {
  HWND hit = (hint && core::Alive(hint)) ? hint : HitTest(screen);
  HWND target;
  {
    std::lock_guard g(g_mu);
    g_cursor = screen;
    target = AliveLocked(g_capture) ? g_capture : hit;
    if (!target) target = g_focus;
    if (target && (target->style & WS_DISABLED)) target = nullptr;
  }
  if (!target) return;
  PushInput(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), delta),
            MAKELPARAM(screen.x, screen.y), time);
}

void Key(UINT vk, bool down, UINT scan, bool extended, wchar_t chr, DWORD time) {
  // Masked to 0–255 so it can index g_async.
  vk &= 0xFF;
  bool wasDown, alt;
  HWND target;
  {
    std::lock_guard g(g_mu);
    wasDown = g_async[vk] & 0x80;
    auto set = [&](UINT k) {
      if (down) {
        // The toggle bit 0x01 flips only on a fresh press, not on auto-repeat while already down.
        if (!(g_async[k] & 0x80)) g_async[k] ^= 0x01;
        g_async[k] |= 0x80;
      } else {
        g_async[k] &= 0x7F;
      }
    };
    set(vk);
    // The generic keys follow their left/right forms.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
    // Releasing one side cleared the generic code above; it is set down again if the other side is
    // still held.
    if (!down) {
      if (vk == VK_LSHIFT || vk == VK_RSHIFT) {
        if ((g_async[VK_LSHIFT] | g_async[VK_RSHIFT]) & 0x80) g_async[VK_SHIFT] |= 0x80;
      }
      if (vk == VK_LCONTROL || vk == VK_RCONTROL) {
        if ((g_async[VK_LCONTROL] | g_async[VK_RCONTROL]) & 0x80) g_async[VK_CONTROL] |= 0x80;
      }
    }
    alt = g_async[VK_MENU] & 0x80;
    // Keys go to the focus window, or to the active window when nothing has focus.
    target = AliveLocked(g_focus) ? g_focus : (AliveLocked(g_active) ? g_active : nullptr);
    if (target && (target->style & WS_DISABLED)) target = nullptr;
  }
  if (!target) return;
  // Windows reports the generic modifier codes in key messages.
  UINT msgVk = vk;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) msgVk = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) msgVk = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) msgVk = VK_MENU;
  // System key messages are used while Alt is held, for F10 and for Alt itself, but not when Ctrl
  // is also held.
  bool sys = alt || msgVk == VK_F1 + 9;
  if (msgVk == VK_MENU) sys = true;
  if (alt && (g_async[VK_CONTROL] & 0x80)) sys = false;
  // The shift keys get fixed scan codes; right Ctrl and right Alt are marked extended.
  if (vk == VK_RSHIFT) scan = 0x36;
  if (vk == VK_LSHIFT && scan == 0) scan = 0x2A;
  if (vk == VK_RCONTROL || vk == VK_RMENU) extended = true;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 in bits 0–15, scan code in 16–23, extended in 24, Alt in 29. A press while
  // already down sets bit 30, and a release sets bits 30 and 31.
  LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16) | (extended ? (1 << 24) : 0) |
              (alt ? (1 << 29) : 0);
  if (down && wasDown) lp |= (1 << 30);
  if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
  PushInput(target, msg, msgVk, lp, time, down ? chr : 0);
}

void FocusLost() {
  std::lock_guard g(g_mu);
  HWND a = g_active;
  if (!AliveLocked(a)) return;
  // Runs on the window's own thread. The check inside the task is needed because activation may
  // have changed before the task runs.
  RunOn(a->queue, [a] {
    if (g_active == a) Activate(nullptr, WA_INACTIVE);
  });
}

void FocusGained(HWND top) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(top) || g_active == top || (top->style & WS_DISABLED)) return;
  RunOn(top->queue, [top] {
    if (core::Alive(top) && g_active != top) Activate(top, WA_ACTIVE);
  });
}

void CloseRequested(HWND top) {
  // Posted rather than sent, so the window's own thread handles the close request.
  if (core::Alive(top)) PostMessage(top, WM_SYSCOMMAND, 0xF060, 0);
}

void NativeGeometry(HWND w, const RECT& r, int minimized) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w)) return;
  // Applies geometry reported by the backend on the window's thread. A negative minimized value
  // leaves the minimized state as it is. A state change sends WM_SIZE with the current size and
  // deactivates a minimized active window. A size or position change then updates rect, repaints
  // on resize and sends WM_WINDOWPOSCHANGED with SWP_NOSIZE or SWP_NOMOVE for the parts that did
  // not change.
  RunOn(w->queue, [w, r, minimized] {
    if (!core::Alive(w)) return;
    bool sized = Width(r) != Width(w->rect) || Height(r) != Height(w->rect);
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    if (minimized >= 0 && (minimized != 0) != w->minimized) {
      { std::lock_guard g(g_mu); w->minimized = minimized != 0; }
      SendMessage(w, WM_SIZE, w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                  MAKELPARAM(Width(w->rect), Height(w->rect)));
      if (w->minimized && g_active == w) Activate(nullptr, WA_INACTIVE);
    }
    if (!sized && !moved) return;
    { std::lock_guard g(g_mu); w->rect = r; }
    WINDOWPOS wp{w, nullptr, r.left, r.top, Width(r), Height(r), SWP_NOZORDER | SWP_NOACTIVATE};
    if (!sized) wp.flags |= SWP_NOSIZE;
    if (!moved) wp.flags |= SWP_NOMOVE;
    if (sized) InvalidateAll(w, true);
    SendMessage(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  });
}

void Exposed(HWND w, const RECT& r) {
  // Invalidates without erasing the background.
  if (core::Alive(w)) InvalidateRect(w, &r, FALSE);
}

void Preedit(HWND w, const std::wstring& text, int caret) {
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return;
    // Unchanged text and caret post nothing. The caret is clamped to the text: 9 with 4 characters
    // stores 4, and -2 stores 0.
    if (w->preedit == text && w->preeditCaret == caret) return;
    w->preedit = text;
    w->preeditCaret = std::clamp(caret, 0, static_cast<int>(text.size()));
  }
  PostMessage(w, WM_KELVO_PREEDIT, 0, 0);
}

}  // namespace core

// Either out pointer may be null; false means the window is gone.
bool GetPreedit(HWND w, std::wstring* text, int* caret) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w)) return false;
  if (text) *text = w->preedit;
  if (caret) *caret = w->preeditCaret;
  return true;
}

void SetPreeditSpot(HWND w, int x, int y, int height) {
  if (!core::Alive(w)) return;
  core::Get()->PreeditSpot(w, POINT{x, y}, height);
}

namespace detail {

// Deactivates the old top-level window (WM_NCACTIVATE, then WM_ACTIVATE naming the new one) and
// clears focus if it was inside that window. It then raises, restacks and focuses the new one and
// sends it the same pair naming the old one. g_mu is released before each SendMessage, so handlers
// run without it held.
void Activate(HWND top, WORD how) {
  HWND old;
  {
    std::lock_guard g(g_mu);
    if (top == g_active) return;
    old = g_active;
    g_active = top;
  }
  if (old && core::Alive(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
    HWND f;
    {
      std::lock_guard g(g_mu);
      f = g_focus;
    }
    if (f && TopLevel(f) == old) {
      {
        std::lock_guard g(g_mu);
        g_focus = nullptr;
      }
      if (core::Alive(f)) SendMessage(f, WM_KILLFOCUS, reinterpret_cast<WPARAM>(top), 0);
    }
  }
  if (top && core::Alive(top)) {
    Raise(top);
    core::Get()->Restack(top);
    core::Get()->Focus(top);
    SendMessage(top, WM_NCACTIVATE, TRUE, 0);
    SendMessage(top, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
  }
}

// Owner to activate when a window goes away or hides.
void ActivateSuccessor(HWND gone) {
  HWND next = nullptr;
  {
    std::lock_guard g(g_mu);
    if (g_active != gone) return;
    HWND o = gone->owner;
    if (AliveLocked(o) && o->visible && !o->minimized && !(o->style & WS_DISABLED)) next = o;
  }
  Activate(next, WA_ACTIVE);
}

}  // namespace detail

// ---- activation, focus, capture -----------------------------------------------------------
HWND GetActiveWindow() {
  std::lock_guard g(g_mu);
  return AliveLocked(g_active) ? g_active : nullptr;
}
HWND SetActiveWindow(HWND w) {
  HWND old = GetActiveWindow();
  // Dead or child windows fail with null.
  if (w && (!core::Alive(w) || (w->style & WS_CHILD))) return nullptr;
  // For another thread's window, activation is queued there and the previous active window is
  // returned at once.
  if (w && w->tid != ThreadId()) {
    RunOnWindowThread(w, [w] { Activate(w, WA_ACTIVE); });
    return old;
  }
  Activate(w, WA_ACTIVE);
  return old;
}
HWND GetForegroundWindow() { return GetActiveWindow(); }
BOOL SetForegroundWindow(HWND w) {
  if (!core::Alive(w)) return FALSE;
  HWND top = TopLevel(w);
  // A hidden or minimized target is shown or restored before it is activated.
  if (!top->visible || top->minimized) ShowWindow(top, top->minimized ? SW_RESTORE : SW_SHOW);
  SetActiveWindow(top);
  return TRUE;
}
BOOL AllowSetForegroundWindow(DWORD) { return TRUE; }
// Input state is process-wide here, so threads already share it.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

HWND GetFocus() {
  std::lock_guard g(g_mu);
  return AliveLocked(g_focus) ? g_focus : nullptr;
}
HWND SetFocus(HWND w) {
  HWND old;
  {
    std::lock_guard g(g_mu);
    // A dead or disabled target fails with null and changes nothing.
    if (w && (!AliveLocked(w) || (w->style & WS_DISABLED))) return nullptr;
    old = AliveLocked(g_focus) ? g_focus : nullptr;
    if (w == old) return old;
  }
  if (w) {
    HWND top = TopLevel(w);
    if (GetActiveWindow() != top) Activate(top, WA_ACTIVE);
    std::lock_guard g(g_mu);
    // Activate may have cleared focus inside the old top-level window, so the previous focus is
    // read again.
    old = AliveLocked(g_focus) ? g_focus : nullptr;
    if (old == w) return old;
  }
  {
    std::lock_guard g(g_mu);
    g_focus = w;
  }
  if (old && core::Alive(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(w), 0);
  if (w && core::Alive(w)) SendMessage(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Tells the backend to release the old grab and take the new one; the old holder gets
// WM_CAPTURECHANGED naming the new window. Setting the current holder again does nothing.
HWND SetCapture(HWND w) {
  HWND old;
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return nullptr;
    old = AliveLocked(g_capture) ? g_capture : nullptr;
    g_capture = w;
  }
  if (old == w) return old;
  if (old) {
    core::Get()->Capture(old, false);
    SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(w));
  }
  core::Get()->Capture(w, true);
  return old;
}
BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard g(g_mu);
    old = AliveLocked(g_capture) ? g_capture : nullptr;
    g_capture = nullptr;
  }
  if (old) {
    core::Get()->Capture(old, false);
    SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}
HWND GetCapture() {
  std::lock_guard g(g_mu);
  return AliveLocked(g_capture) ? g_capture : nullptr;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* t) {
  if (!t || !core::Alive(t->hwndTrack)) return FALSE;
  HWND w = t->hwndTrack;
  bool outside;
  {
    std::lock_guard g(g_mu);
    // TME_CANCEL only clears the HOVER and LEAVE bits named in the request.
    if (t->dwFlags & TME_CANCEL) {
      w->trackFlags &= ~(t->dwFlags & (TME_HOVER | TME_LEAVE));
      return TRUE;
    }
    w->trackFlags |= t->dwFlags & (TME_HOVER | TME_LEAVE);
    if (t->dwFlags & TME_HOVER) {
      // HOVER_DEFAULT becomes 400 ms. The hover is measured from the current cursor position and
      // input time.
      w->hoverTime = t->dwHoverTime == HOVER_DEFAULT ? 400 : t->dwHoverTime;
      w->hoverOrigin = g_cursor;
      w->hoverStart = core::Get()->InputTime();
    }
    outside = g_mouseWin != w;
    // When the pointer is already elsewhere, the leave flag is cleared here so the leave below is
    // sent only once.
    if (outside && (t->dwFlags & TME_LEAVE)) w->trackFlags &= ~TME_LEAVE;
  }
  // Asking while the pointer is already elsewhere answers at once.
  if (outside && (t->dwFlags & TME_LEAVE)) PushInput(w, WM_MOUSELEAVE, 0, 0, core::Get()->InputTime());
  return TRUE;
}

short GetKeyState(int vk) {
  // Reads the calling thread's queue copy of the key state: 0x8000 when down, plus the toggle bit.
  // The async form reports only down.
  BYTE s = MyQueue()->keyState[vk & 0xFF];
  return static_cast<short>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}
short GetAsyncKeyState(int vk) {
  BYTE s = core::AsyncKeyState(static_cast<UINT>(vk));
  return static_cast<short>((s & 0x80) ? 0x8000 : 0);
}
BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  *p = core::Get()->CursorPos();
  return TRUE;
}
BOOL SetCursorPos(int x, int y) {
  core::Get()->WarpCursor(x, y);
  return TRUE;
}
void keybd_event(BYTE vk, BYTE, DWORD flags, DWORD_PTR) {
  // Only KEYEVENTF_KEYUP is read; scan code and extra data are ignored.
  core::Get()->SynthesizeKey(vk, !(flags & KEYEVENTF_KEYUP));
}


// ---- cursors, icons, regions ------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE, std::uintptr_t idc) {
  // Keeps one cursor object per id in a static map. Its nodes never move, so each handle stays
  // valid for the life of the process, and loading the same id again returns the same handle.
  static std::map<std::uintptr_t, CursorObject> cursors;
  std::lock_guard g(g_mu);
  auto& c = cursors[idc];
  c.id = idc;
  return &c;
}
HCURSOR SetCursor(HCURSOR c) {
  HCURSOR old;
  HWND where;
  {
    std::lock_guard g(g_mu);
    old = g_cursorNow;
    g_cursorNow = c;
    where = AliveLocked(g_capture) ? g_capture : g_mouseWin;
    if (!AliveLocked(where)) where = nullptr;
    if (where) where->cursor = c;
  }
  if (where) core::Get()->Cursor(where, c);
  return old;
}
BOOL ClipCursor(const RECT* r) {
  core::Get()->ClipCursor(r);
  return TRUE;
}

}  // namespace kelvo::platform

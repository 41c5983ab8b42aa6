// Window operations: creation and destruction, default handling, long
// values and properties, text, showing, enabling and placement.
#include "ui/platform/common/state.h"

namespace kelvo::platform {
using namespace detail;

// ---- windows ----------------------------------------------------------------------------
HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    int x, int y, int w, int h, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
  // A missing class, or a child whose parent is not alive, fails before any message is sent. The
  // class procedure, style and cursor are copied into the window under g_mu.
  if (!className) return nullptr;
  Backend* be = core::Get();
  auto* win = new WindowObject;
  {
    std::lock_guard g(g_mu);
    auto it = g_classes.find(className);
    if (it == g_classes.end() || ((style & WS_CHILD) && !AliveLocked(parent))) {
      delete win;
      return nullptr;
    }
    win->className = className;
    win->proc = it->second.wc.lpfnWndProc;
    win->classStyle = it->second.wc.style;
    win->classCursor = it->second.wc.hCursor;
  }
  // The window belongs to the creating thread: its messages go to that thread's queue, and only
  // that thread may destroy it.
  win->tid = ThreadId();
  win->queue = MyQueueShared();
  win->instance = instance;
  // WS_VISIBLE and WS_EX_TOPMOST are kept out of the stored styles. Visibility lives in visible
  // and is set by ShowWindow at the end; topmost lives in its own flag. GetWindowLongPtr adds both
  // back.
  win->style = style & ~WS_VISIBLE;
  win->exStyle = exStyle & ~WS_EX_TOPMOST;
  win->topmost = exStyle & WS_EX_TOPMOST;
  win->title = title ? title : L"";
  win->id = reinterpret_cast<LONG_PTR>(menu);
  // CW_USEDEFAULT in x also overrides y, and in w it also overrides h. Negative sizes become 0.
  if (x == CW_USEDEFAULT) x = y = 100;
  if (w == CW_USEDEFAULT) w = 640, h = 480;
  win->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
  {
    std::lock_guard g(g_mu);
    // Children join their parent's child list. A top-level window takes the top-level of parent as
    // owner when that is alive, goes to the front of g_z, and is placed behind any topmost windows
    // by Raise. g_mu is recursive, so Raise can lock it again here.
    if (style & WS_CHILD) {
      win->parent = parent;
      parent->children.push_back(win);
    } else {
      win->owner = TopLevel(parent);
      if (!AliveLocked(win->owner)) win->owner = nullptr;
      g_z.insert(g_z.begin(), win);
      Raise(win);
    }
    g_windows.insert(win);
    MyQueue()->windows.push_back(win);
  }
  // From here on the window is registered, so a failure goes through DestroyWindow to undo
  // everything.
  auto fail = [&]() -> HWND {
    DestroyWindow(win);
    return nullptr;
  };
  // Top-level sizes are clamped to the WM_GETMINMAXINFO limits, and the maximum is raised to the
  // minimum if a handler inverts them. With the defaults on a 1920-wide screen, a requested width
  // of 2000 becomes 1936.
  if (!(style & WS_CHILD)) {
    RECT screen, work;
    be->Screen(&screen, &work);
    MINMAXINFO mmi;
    mmi.ptMaxSize = POINT{Width(work), Height(work)};
    mmi.ptMaxPosition = POINT{work.left, work.top};
    mmi.ptMinTrackSize = POINT{1, 1};
    mmi.ptMaxTrackSize = POINT{Width(screen) + 16, Height(screen) + 16};
    CallProc(win, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    int cw = std::clamp<int>(Width(win->rect), mmi.ptMinTrackSize.x,
                             std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    int ch = std::clamp<int>(Height(win->rect), mmi.ptMinTrackSize.y,
                             std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    win->rect.right = win->rect.left + cw;
    win->rect.bottom = win->rect.top + ch;
  }
  if (!be->CreateNative(win)) return fail();
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = win->rect.left;
  cs.y = win->rect.top;
  cs.cx = Width(win->rect);
  cs.cy = Height(win->rect);
  cs.style = static_cast<LONG>(style);
  cs.lpszName = win->title.c_str();
  cs.lpszClass = win->className.c_str();
  cs.dwExStyle = exStyle;
  // A zero from WM_NCCREATE or -1 from WM_CREATE destroys the window and fails. After each call
  // the window is checked again, because a handler may have destroyed it; in that case null is
  // returned without a second destroy.
  if (!CallProc(win, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail();
  if (!core::Alive(win)) return nullptr;
  RECT nc = win->rect;
  CallProc(win, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&nc));
  if (CallProc(win, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
  if (!core::Alive(win)) return nullptr;
  // The new window hears its initial size and position before it is shown.
  CallProc(win, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(win->rect), Height(win->rect)));
  CallProc(win, WM_MOVE, 0, MAKELPARAM(win->rect.left, win->rect.top));
  if (!core::Alive(win)) return nullptr;
  // Showing comes last, so WM_SHOWWINDOW and activation reach a fully created window.
  if (style & WS_VISIBLE) ShowWindow(win, SW_SHOW);
  return win;
}

// Only the owning thread may destroy a live window. The destroying flag is set first, so
// AliveLocked and repeated calls treat the window as gone while teardown runs.
BOOL DestroyWindow(HWND w) {
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w) || w->tid != ThreadId()) return FALSE;
    w->destroying = true;
  }
  // Owned windows go first, completely.
  std::vector<HWND> owned;
  {
    // Owned windows are collected under the lock but destroyed after it is released, since
    // destroying them calls window procedures.
    std::lock_guard g(g_mu);
    for (HWND o : g_windows)
      if (o->owner == w && !o->destroying) owned.push_back(o);
  }
  for (HWND o : owned) DestroyWindow(o);
  // The window is hidden and activation passes on before WM_DESTROY, so it does not stay active
  // during teardown.
  if (w->visible) {
    { std::lock_guard g(g_mu); w->visible = false; }
    core::Get()->Show(w, false);
  }
  ActivateSuccessor(w);
  {
    std::lock_guard g(g_mu);
    if (g_moveWin == w) g_moveWin = nullptr;
  }
  CallProc(w, WM_DESTROY, 0, 0);
  // The child list is copied because each child's destruction removes that child from w->children.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    {
      std::lock_guard g(g_mu);
      c->destroying = false;  // let the child's own destroy run
    }
    DestroyWindow(c);
  }
  // Global references to w are cleared under the lock. WM_CAPTURECHANGED is sent afterwards, so
  // the procedure runs without g_mu held.
  HWND lostCapture = nullptr, lostFocus = nullptr;
  {
    std::lock_guard g(g_mu);
    if (g_capture == w) {
      g_capture = nullptr;
      lostCapture = w;
    }
    if (g_focus == w) {
      g_focus = nullptr;
      lostFocus = w;
    }
    if (g_mouseWin == w) g_mouseWin = nullptr;
    if (g_clickWin == w) g_clickWin = nullptr;
    if (g_active == w) g_active = nullptr;
  }
  if (lostCapture) {
    core::Get()->Capture(w, false);
    CallProc(w, WM_CAPTURECHANGED, 0, 0);
  }
  (void)lostFocus;
  // q is the calling thread's queue, which is w's own because only the owning thread gets here;
  // its timers for w are removed.
  ThreadQueue* q = MyQueue();
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                 [w](const TimerRecord& t) { return t.hwnd == w; }),
                  q->timers.end());
  // The native window goes before WM_NCDESTROY, the last message w receives.
  core::Get()->DestroyNative(w);
  CallProc(w, WM_NCDESTROY, 0, 0);
  std::deque<std::shared_ptr<SentMessage>> orphans;
  {
    // Final unlinking covers the registry, the z-order, the parent's list, other windows' owner
    // links and the thread's window list. Posted and input messages for w are discarded under
    // q->mu, which is taken after g_mu as the lock order requires.
    std::lock_guard g(g_mu);
    g_windows.erase(w);
    g_z.erase(std::remove(g_z.begin(), g_z.end(), w), g_z.end());
    if (w->parent) {
      auto& ch = w->parent->children;
      ch.erase(std::remove(ch.begin(), ch.end(), w), ch.end());
    }
    for (HWND o : g_windows)
      if (o->owner == w) o->owner = nullptr;
    q->windows.erase(std::remove(q->windows.begin(), q->windows.end(), w), q->windows.end());
    std::lock_guard lk(q->mu);
    auto drop = [w](const MSG& m) { return m.hwnd == w; };
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), drop), q->posted.end());
    q->input.erase(std::remove_if(q->input.begin(), q->input.end(), drop), q->input.end());
  }
  // The back buffer and region are freed, then the object itself; the handle must not be used
  // after this.
  if (w->back) core::Get()->FreeBackBuffer(w, w->back);
  if (w->region) DeleteObject(w->region);
  delete w;
  return TRUE;
}

LRESULT DefWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Only live windows are handled, and unlisted messages yield 0.
  if (!core::Alive(w)) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(w, &ps);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_ACTIVATE:
      // Activating a top-level window gives it keyboard focus; children are left alone.
      if (LOWORD(wp) != WA_INACTIVE && !(w->style & WS_CHILD)) SetFocus(w);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      if (w->classCursor) SetCursor(w->classCursor);
      // Returns TRUE only when a class cursor was set, telling the caller the cursor has been
      // handled.
      return w->classCursor ? TRUE : FALSE;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->title.size());
    case WM_GETTEXT: {
      // wp is the buffer size in characters including the terminator, so the title is cut to wp -
      // 1. Title "Hello" with wp 4 copies "Hel" and returns 3.
      if (!lp || wp == 0) return 0;
      auto* buf = reinterpret_cast<wchar_t*>(lp);
      size_t n = std::min<size_t>(w->title.size(), wp - 1);
      std::wmemcpy(buf, w->title.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_SETTEXT:
      w->title = lp ? reinterpret_cast<const wchar_t*>(lp) : L"";
      core::Get()->Title(w);
      return TRUE;
    case WM_SETICON: {
      // ICON_BIG selects the big slot and any other wp the small one. The previous handle in that
      // slot is returned.
      HICON old = wp == ICON_BIG ? w->iconBig : w->iconSmall;
      (wp == ICON_BIG ? w->iconBig : w->iconSmall) = reinterpret_cast<HICON>(lp);
      core::Get()->Icon(w);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_WINDOWPOSCHANGED: {
      // Turns a position change into WM_MOVE and WM_SIZE, skipping each part whose SWP_NOMOVE or
      // SWP_NOSIZE flag is set. SetWindowPos sets those flags for parts that stayed the same.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (!pos) return 0;
      if (!(pos->flags & SWP_NOMOVE)) CallProc(w, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
      if (!(pos->flags & SWP_NOSIZE))
        CallProc(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(Width(w->rect), Height(w->rect)));
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off. The four listed commands map to close,
      // minimize, maximize and restore; any other command is ignored.
      switch (wp & 0xFFF0) {
        case 0xF060: SendMessage(w, WM_CLOSE, 0, 0); break;
        case 0xF020: ShowWindow(w, SW_MINIMIZE); break;
        case 0xF030: ShowWindow(w, SW_MAXIMIZE); break;
        case 0xF120: ShowWindow(w, SW_RESTORE); break;
      }
      return 0;
    case WM_NCLBUTTONDOWN:
      // A press on the caption starts a move of the top-level window. Capture is released, and
      // while the left button is down the live cursor replaces the message point. If the backend
      // declines the move, a software move is recorded in the g_move fields, but only while the
      // button is still down; otherwise nothing more happens and WM_ENTERSIZEMOVE is not sent.
      if (wp == HTCAPTION) {
        HWND top = TopLevel(w);
        ReleaseCapture();
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        {
          std::lock_guard g(g_mu);
          if (g_async[VK_LBUTTON] & 0x80) p = g_cursor;
        }
        if (!core::Get()->BeginMove(top, p)) {
          std::lock_guard g(g_mu);
          if (!(g_async[VK_LBUTTON] & 0x80)) return 0;
          g_moveWin = top;
          g_moveStart = p;
          g_moveRect = top->rect;
        }
        CallProc(top, WM_ENTERSIZEMOVE, 0, 0);
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC p, HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // A null procedure falls back to default handling.
  if (!p) return DefWindowProc(w, msg, wp, lp);
  return p(w, msg, wp, lp);
}

BOOL IsWindow(HWND w) { return core::Alive(w) ? TRUE : FALSE; }

std::string WindowExportHandle(HWND w) {
  // Returns an empty string for a dead window.
  if (!core::Alive(w)) return {};
  return core::Get()->ExportHandle(w);
}

LONG_PTR GetWindowLongPtr(HWND w, int index) {
  // AliveAny also accepts a window that is being destroyed, so its procedure and user data stay
  // readable during teardown. The style adds WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE back from the
  // state flags.
  if (!AliveAny(w)) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWL_STYLE: {
      DWORD s = w->style;
      if (w->visible) s |= WS_VISIBLE;
      if (w->minimized) s |= WS_MINIMIZE;
      if (w->maximized) s |= WS_MAXIMIZE;
      return static_cast<LONG_PTR>(s);
    }
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle | (w->topmost ? DWORD{WS_EX_TOPMOST} : DWORD{0}));
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND w, int index, LONG_PTR v) {
  if (!AliveAny(w)) return 0;
  // Returns the previous value as GetWindowLongPtr reports it. Unlisted indices return 0 and
  // change nothing.
  LONG_PTR old = GetWindowLongPtr(w, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(v); break;
    case GWLP_ID: w->id = v; break;
    case GWLP_USERDATA: w->userData = v; break;
    case GWL_STYLE: {
      // State bits in the new style are ignored, and WS_CHILD can be neither added nor removed.
      DWORD s = static_cast<DWORD>(v) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
      DWORD keep = w->style & WS_CHILD;
      w->style = (s & ~WS_CHILD) | keep;
      core::Get()->StyleChanged(w);
      break;
    }
    case GWL_EXSTYLE: {
      DWORD before = w->exStyle;
      // WS_EX_TOPMOST is dropped here, so topmost changes go through SetWindowPos. Toggling
      // WS_EX_LAYERED resets the layered alpha settings to opaque and repaints the whole window.
      w->exStyle = static_cast<DWORD>(v) & ~WS_EX_TOPMOST;
      if ((before ^ w->exStyle) & WS_EX_LAYERED) {
        w->lwaFlags = 0;
        w->constAlpha = 255;
      }
      core::Get()->StyleChanged(w);
      if ((before ^ w->exStyle) & WS_EX_LAYERED) InvalidateAll(w, true);
      break;
    }
    default: return 0;
  }
  return old;
}

BOOL SetProp(HWND w, const wchar_t* name, void* data) {
  // Props are written under g_mu, and a window that is being destroyed still accepts them.
  if (!AliveAny(w) || !name) return FALSE;
  std::lock_guard g(g_mu);
  w->props[name] = data;
  return TRUE;
}
void* GetProp(HWND w, const wchar_t* name) {
  if (!name) return nullptr;
  std::lock_guard g(g_mu);
  if (!g_windows.count(w)) return nullptr;
  auto it = w->props.find(name);
  return it == w->props.end() ? nullptr : it->second;
}
void* RemoveProp(HWND w, const wchar_t* name) {
  if (!name) return nullptr;
  std::lock_guard g(g_mu);
  if (!g_windows.count(w)) return nullptr;
  auto it = w->props.find(name);
  // Returns the removed value, or null when the name is absent.
  if (it == w->props.end()) return nullptr;
  void* d = it->second;
  w->props.erase(it);
  return d;
}

HWND GetWindow(HWND w, UINT cmd) {
  std::lock_guard g(g_mu);
  // Only GW_OWNER is answered; any other command gives null.
  if (!AliveLocked(w) || cmd != GW_OWNER) return nullptr;
  return w->owner;
}
HWND GetParent(HWND w) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w)) return nullptr;
  // Children report their parent, and top-level windows report their owner.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}
DWORD GetWindowThreadProcessId(HWND w, DWORD* pid) {
  // The process id is filled in even for a dead window; the returned thread id is 0 then.
  if (pid) *pid = static_cast<DWORD>(::getpid());
  std::lock_guard g(g_mu);
  return AliveLocked(w) ? w->tid : 0;
}

BOOL SetWindowText(HWND w, const wchar_t* t) {
  if (!core::Alive(w)) return FALSE;
  // Text goes through messages, so a window procedure can handle it itself.
  return static_cast<BOOL>(SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t)));
}
int GetWindowText(HWND w, wchar_t* buf, int max) {
  if (!core::Alive(w) || !buf || max <= 0) return 0;
  return static_cast<int>(SendMessage(w, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}
int GetWindowTextLength(HWND w) {
  if (!core::Alive(w)) return 0;
  return static_cast<int>(SendMessage(w, WM_GETTEXTLENGTH, 0, 0));
}
std::wstring GetWindowTextString(HWND w) {
  // The length is asked first, then the text is read with room for the terminator. The result is
  // cut to what was actually copied, in case the text changed between the two calls.
  int n = GetWindowTextLength(w);
  if (n <= 0) return L"";
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  int got = GetWindowText(w, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(0, got)));
  return s;
}

BOOL ShowWindow(HWND w, int cmd) {
  // Returns whether the window was visible before the call. SW_HIDE and the minimize commands
  // return early; every other command shows the window and undoes minimizing, then maximizes or
  // restores, then activates.
  if (!core::Alive(w)) return FALSE;
  BOOL was = w->visible ? TRUE : FALSE;
  Backend* be = core::Get();
  bool child = w->style & WS_CHILD;
  switch (cmd) {
    case SW_HIDE:
      if (!w->visible) return was;
      CallProc(w, WM_SHOWWINDOW, FALSE, 0);
      { std::lock_guard g(g_mu); w->visible = false; }
      be->Show(w, false);
      // Hiding a child exposes its parent's area, so the parent is repainted.
      if (w->parent) InvalidateAll(w->parent, true);
      if (!child) ActivateSuccessor(w);
      return was;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      // Children are never minimized. Minimizing the active window leaves no window active.
      if (child) return was;
      if (!w->visible) {
        CallProc(w, WM_SHOWWINDOW, TRUE, 0);
        { std::lock_guard g(g_mu); w->visible = true; }
        be->Show(w, true);
      }
      if (!w->minimized) {
        { std::lock_guard g(g_mu); w->minimized = true; }
        be->Geometry(w);
        CallProc(w, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      {
        std::lock_guard g(g_mu);
        if (g_active != w) return was;
      }
      Activate(nullptr, WA_INACTIVE);
      return was;
    default:
      break;
  }
  // Activation is skipped for the no-activate commands, for children and for WS_EX_NOACTIVATE
  // windows.
  bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && !child &&
                  !(w->exStyle & WS_EX_NOACTIVATE);
  if (!w->visible) {
    CallProc(w, WM_SHOWWINDOW, TRUE, 0);
    // WM_SHOWWINDOW may have destroyed the window.
    if (!core::Alive(w)) return was;
    { std::lock_guard g(g_mu); w->visible = true; }
    if (!child) Raise(w);
    be->Show(w, true);
    InvalidateAll(w, true);
  }
  if (w->minimized && (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOW)) {
    { std::lock_guard g(g_mu); w->minimized = false; }
    be->Geometry(w);
    CallProc(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MAKELPARAM(Width(w->rect), Height(w->rect)));
    InvalidateAll(w, true);
  }
  // Maximizing stores the current rectangle in four window props and fits the window to the work
  // area; restoring reads them back. A window at {100,100,740,580} is restored to 100,100 with
  // size 640x480.
  if (!child && cmd == SW_MAXIMIZE && !w->maximized) {
    RECT screen, work;
    be->Screen(&screen, &work);
    w->props[L"kelvo.restore.l"] = reinterpret_cast<void*>(static_cast<intptr_t>(w->rect.left));
    w->props[L"kelvo.restore.t"] = reinterpret_cast<void*>(static_cast<intptr_t>(w->rect.top));
    w->props[L"kelvo.restore.r"] = reinterpret_cast<void*>(static_cast<intptr_t>(w->rect.right));
    w->props[L"kelvo.restore.b"] = reinterpret_cast<void*>(static_cast<intptr_t>(w->rect.bottom));
    w->maximized = true;
    SetWindowPos(w, nullptr, work.left, work.top, Width(work), Height(work), SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (!child && (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && w->maximized) {
    w->maximized = false;
    auto get = [&](const wchar_t* k) { return static_cast<int>(reinterpret_cast<intptr_t>(w->props[k])); };
    int l = get(L"kelvo.restore.l"), t = get(L"kelvo.restore.t");
    SetWindowPos(w, nullptr, l, t, get(L"kelvo.restore.r") - l, get(L"kelvo.restore.b") - t,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (activate) Activate(w, WA_ACTIVE);
  return was;
}

BOOL IsWindowVisible(HWND w) {
  // A window counts as visible only if it and every ancestor up to its top-level window are
  // visible.
  std::lock_guard g(g_mu);
  return AliveLocked(w) && IsVisibleChain(w) ? TRUE : FALSE;
}
BOOL IsIconic(HWND w) {
  std::lock_guard g(g_mu);
  return AliveLocked(w) && w->minimized ? TRUE : FALSE;
}
BOOL IsZoomed(HWND w) {
  std::lock_guard g(g_mu);
  return AliveLocked(w) && w->maximized ? TRUE : FALSE;
}

BOOL EnableWindow(HWND w, BOOL enable) {
  if (!core::Alive(w)) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  // Returns the previous disabled state. WM_ENABLE is sent only on a real change, and disabling
  // also gives up capture and focus held by the window.
  if (!!enable == !wasDisabled) return wasDisabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    bool hadCapture, hadFocus;
    {
      std::lock_guard g(g_mu);
      hadCapture = g_capture == w;
      hadFocus = g_focus == w;
    }
    if (hadCapture) ReleaseCapture();
    if (hadFocus) SetFocus(nullptr);
  }
  CallProc(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND w) {
  std::lock_guard g(g_mu);
  return AliveLocked(w) && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND w, HWND after, int x, int y, int cx, int cy, UINT flags) {
  // The WM_WINDOWPOSCHANGING handler may edit wp. Afterwards the NOMOVE and NOSIZE values are
  // imposed again and the changes are recomputed.
  if (!core::Alive(w)) return FALSE;
  WINDOWPOS wp{w, after, x, y, cx, cy, flags};
  if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
  if (flags & SWP_NOSIZE) wp.cx = Width(w->rect), wp.cy = Height(w->rect);
  bool child = w->style & WS_CHILD;
  bool zChange = !(flags & SWP_NOZORDER) && !child;
  bool show = (flags & SWP_SHOWWINDOW) && !w->visible;
  bool hide = (flags & SWP_HIDEWINDOW) && w->visible;
  bool moved = wp.x != w->rect.left || wp.y != w->rect.top;
  bool sized = wp.cx != Width(w->rect) || wp.cy != Height(w->rect);
  if (flags & SWP_FRAMECHANGED) {
    RECT nc = w->rect;
    CallProc(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&nc));
  }
  // A call that changes nothing sends nothing (a handler re-applying its
  // frame from WM_WINDOWPOSCHANGED would otherwise recurse forever).
  if (!moved && !sized && !zChange && !show && !hide) return TRUE;
  CallProc(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  if (!core::Alive(w)) return FALSE;
  if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
  if (flags & SWP_NOSIZE) wp.cx = Width(w->rect), wp.cy = Height(w->rect);
  moved = wp.x != w->rect.left || wp.y != w->rect.top;
  sized = wp.cx != Width(w->rect) || wp.cy != Height(w->rect);
  { std::lock_guard g(g_mu); w->rect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)}; }
  // HWND_TOPMOST and HWND_NOTOPMOST set the flag and let Raise place the window, and HWND_BOTTOM
  // moves it to the end. A live window handle puts w right behind that window; a dead handle
  // leaves the order as it was.
  if (zChange) {
    std::lock_guard g(g_mu);
    if (after == HWND_TOPMOST) w->topmost = true;
    if (after == HWND_NOTOPMOST) w->topmost = false;
    if (after == HWND_BOTTOM) {
      g_z.erase(std::remove(g_z.begin(), g_z.end(), w), g_z.end());
      g_z.push_back(w);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      Raise(w);
    } else if (AliveLocked(after)) {
      g_z.erase(std::remove(g_z.begin(), g_z.end(), w), g_z.end());
      auto it = std::find(g_z.begin(), g_z.end(), after);
      g_z.insert(it == g_z.end() ? it : it + 1, w);
    }
  }
  Backend* be = core::Get();
  if (moved || sized) be->Geometry(w);
  if (zChange) be->Restack(w);
  // A size change repaints the window, and for a child its parent too.
  if (sized) {
    InvalidateAll(w, true);
    if (child && w->parent) InvalidateAll(w->parent, true);
  }
  if (show) ShowWindow(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (hide) ShowWindow(w, SW_HIDE);
  WINDOWPOS done = wp;
  // NOMOVE and NOSIZE are reported for parts that stayed the same, which DefWindowProc uses to
  // skip WM_MOVE and WM_SIZE.
  done.flags = flags | (moved ? 0u : UINT{SWP_NOMOVE}) | (sized ? 0u : UINT{SWP_NOSIZE});
  CallProc(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  // Activation follows only a restack or a show of a visible top-level window without
  // SWP_NOACTIVATE.
  if (!(flags & SWP_NOACTIVATE) && !child && w->visible && !(w->exStyle & WS_EX_NOACTIVATE) &&
      (zChange || show))
    Activate(w, WA_ACTIVE);
  return TRUE;
}

BOOL MoveWindow(HWND w, int x, int y, int cw, int ch, BOOL repaint) {
  // Never changes z-order or activation; passing repaint as false adds SWP_NOREDRAW.
  return SetWindowPos(w, nullptr, x, y, cw, ch,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : UINT{SWP_NOREDRAW}));
}

BOOL GetClientRect(HWND w, RECT* r) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w) || !r) return FALSE;
  *r = RECT{0, 0, Width(w->rect), Height(w->rect)};
  return TRUE;
}
BOOL GetWindowRect(HWND w, RECT* r) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w) || !r) return FALSE;
  // Origin sums the rectangles up the child chain, giving screen coordinates.
  POINT o = Origin(w);
  *r = RECT{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
  return TRUE;
}
BOOL ClientToScreen(HWND w, POINT* p) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w) || !p) return FALSE;
  POINT o = Origin(w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}
BOOL ScreenToClient(HWND w, POINT* p) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w) || !p) return FALSE;
  POINT o = Origin(w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  std::lock_guard g(g_mu);
  // A dead or null window counts as the screen, with origin 0,0. The return packs dx and dy into
  // one value: mapping from a client at 50,20 to the screen gives dx 50 and dy 20.
  POINT a = AliveLocked(from) ? Origin(from) : POINT{0, 0};
  POINT b = AliveLocked(to) ? Origin(to) : POINT{0, 0};
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return static_cast<int>(MAKELPARAM(dx, dy));
}
// Uses the same hit test as pointer input.
HWND WindowFromPoint(POINT p) { return HitTest(p); }


}  // namespace kelvo::platform

/*
 * MWindow wraps one native window. Create registers either its own class, handled by WndProc, or a
 * superclass of an existing class, handled by ControlProc, which falls back to the base class's
 * procedure. The object travels as the creation parameter and is bound at WM_NCCREATE through the
 * user-data slot or the "Control" property, where hwnd_ is also set. Later messages go to
 * OnWindowMessage, which by default calls CallPrevious; at WM_NCDESTROY the binding is dropped,
 * hwnd_ cleared and OnDestroyMessage called. The rest are a modal loop, placement and foreground
 * helpers, icons, style edits, and wrappers that return 0 without a window.
 */
#include "kelvo/window.h"

#include "kelvo/balloon.h"
#include "kelvo/decorations.h"
#include "kelvo/render.h"
#include "ui/platform/common/accessibility.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = kelvo::platform;

// ---------------------------------------------------------------------------
// MWindow

MWindow::MWindow() : prevProc_(&pf::DefWindowProc) {}

MWindow::~MWindow() {
  if (hwnd_ && pf::IsWindow(hwnd_)) {
    // The object goes first: unbind so late messages reach the default
    // procedure, then destroy the window.
    pf::SetWindowLongPtr(hwnd_, pf::GWLP_USERDATA, 0);
    pf::RemoveProp(hwnd_, L"Control");
    HWND h = hwnd_;
    hwnd_ = nullptr;
    pf::DestroyWindow(h);
  }
  // Runs whether or not a window existed. The binding was removed before DestroyWindow, so
  // OnDestroyMessage is not called for a window destroyed here.
  Manager::DeleteWnd(this);
}

int MWindow::ShowWindow(int cmdShow) { return hwnd_ ? pf::ShowWindow(hwnd_, cmdShow) : 0; }

// prevProc_ is DefWindowProc unless RegisterSuperClass stored the base class's procedure; a null
// one also falls back to DefWindowProc.
LRESULT MWindow::CallPrevious(unsigned msg, WPARAM w, LPARAM l) {
  return pf::CallWindowProc(prevProc_ ? prevProc_ : &pf::DefWindowProc, hwnd_, msg, w, l);
}

LRESULT MWindow::OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) { return CallPrevious(msg, w, l); }

// Default placement at the origin, 800 by 600.
HWND MWindow::Create(HWND parent) { return Create(parent, L"KelvoClient", 0x80B, 0, CRect(0, 0, 800, 600)); }

HWND MWindow::Create(HWND parent, CRect rect) { return Create(parent, L"KelvoClient", 0x80B, 0, rect); }

HWND MWindow::Create(HWND parent, const wchar_t* title, unsigned long style, unsigned long exStyle, CRect rect,
                     void* menu) {
  // An existing window is returned as is; parent is not changed.
  if (hwnd_ && pf::IsWindow(hwnd_)) return hwnd_;
  parentHwnd_ = parent;
  const bool registered = GetSuperClassName() ? RegisterSuperClass() : RegisterWindowClass();
  if (registered) {
    // The return value is not kept: the window procedure sets hwnd_ at WM_NCCREATE, so it is
    // already set here when creation succeeds.
    pf::CreateWindowEx(static_cast<pf::DWORD>(exStyle), GetWindowClassName(), title, static_cast<pf::DWORD>(style),
                       rect.left, rect.top, rect.Width(), rect.Height(), parent, menu, Manager::GetInstance(), this);
  }
  // AddWnd and OnInitDialog run even when registration or creation failed; hwnd_ and the return
  // value are null then.
  Manager::AddWnd(this);
  // Only top-level windows start accessibility.
  if (hwnd_ && !(style & pf::WS_CHILD)) pf::StartAccessibility();
  OnInitDialog();
  return hwnd_;
}

// An existing class counts as registered. If RegisterClassEx fails but the class exists
// afterwards, that is still success.
bool MWindow::RegisterWindowClass() {
  pf::WNDCLASSEX wc;
  if (pf::GetClassInfoEx(Manager::GetInstance(), GetWindowClassName(), &wc)) return true;
  wc.style = pf::CS_HREDRAW | pf::CS_VREDRAW | pf::CS_DBLCLKS;
  wc.lpfnWndProc = &MWindow::WndProc;
  wc.hInstance = Manager::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  return pf::RegisterClassEx(&wc) != 0 || pf::GetClassInfoEx(Manager::GetInstance(), GetWindowClassName(), &wc);
}

bool MWindow::RegisterSuperClass() {
  pf::WNDCLASSEX wc;
  // The base class is looked up first among system classes (null instance), then in this module.
  if (!pf::GetClassInfoEx(nullptr, GetSuperClassName(), &wc) &&
      !pf::GetClassInfoEx(Manager::GetInstance(), GetSuperClassName(), &wc))
    return false;
  // Stored before the early return, so every object of a superclass gets the base procedure, even
  // when an earlier object registered the derived class.
  prevProc_ = wc.lpfnWndProc;
  pf::WNDCLASSEX mine;
  if (pf::GetClassInfoEx(Manager::GetInstance(), GetWindowClassName(), &mine)) return true;
  // Keeps the base class's settings and changes only procedure, instance and name.
  wc.lpfnWndProc = &MWindow::ControlProc;
  wc.hInstance = Manager::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  return pf::RegisterClassEx(&wc) != 0;
}

namespace {
// Binds the object given as creation parameter to the window.
void Bind(HWND hwnd, LPARAM l, bool byProp) {
  // The creation parameter is the MWindow passed to CreateWindowEx; a null struct or parameter
  // leaves the window unbound.
  auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
  auto* self = cs ? static_cast<MWindow*>(cs->lpCreateParams) : nullptr;
  if (!self) return;
  if (byProp)
    pf::SetProp(hwnd, L"Control", self);
  else
    pf::SetWindowLongPtr(hwnd, pf::GWLP_USERDATA, reinterpret_cast<pf::LONG_PTR>(self));
}
}  // namespace

LRESULT MWindow::WndProc(HWND hwnd, unsigned msg, WPARAM w, LPARAM l) {
  MWindow* self = nullptr;
  // Messages arriving before WM_NCCREATE find no object and get default handling.
  if (msg == pf::WM_NCCREATE) {
    Bind(hwnd, l, false);
    self = reinterpret_cast<MWindow*>(pf::GetWindowLongPtr(hwnd, pf::GWLP_USERDATA));
    if (self) self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<MWindow*>(pf::GetWindowLongPtr(hwnd, pf::GWLP_USERDATA));
  }
  if (!self) return pf::DefWindowProc(hwnd, msg, w, l);
  // The previous procedure runs first, then the binding is dropped and hwnd_ cleared.
  // OnDestroyMessage gets the handle as an argument because hwnd_ is already null, and nothing
  // touches self after it.
  if (msg == pf::WM_NCDESTROY) {
    const LRESULT r = self->CallPrevious(msg, w, l);
    pf::SetWindowLongPtr(hwnd, pf::GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnDestroyMessage(hwnd);
    return r;
  }
  return self->OnWindowMessage(msg, w, l);
}

// Same flow as WndProc for superclassed controls, but the object is kept in the "Control" property
// rather than the user-data slot.
LRESULT MWindow::ControlProc(HWND hwnd, unsigned msg, WPARAM w, LPARAM l) {
  MWindow* self = nullptr;
  if (msg == pf::WM_NCCREATE) {
    Bind(hwnd, l, true);
    self = static_cast<MWindow*>(pf::GetProp(hwnd, L"Control"));
    if (self) self->hwnd_ = hwnd;
  } else {
    self = static_cast<MWindow*>(pf::GetProp(hwnd, L"Control"));
  }
  if (!self) return pf::DefWindowProc(hwnd, msg, w, l);
  if (msg == pf::WM_NCDESTROY) {
    const LRESULT r = self->CallPrevious(msg, w, l);
    pf::RemoveProp(hwnd, L"Control");
    self->hwnd_ = nullptr;
    self->OnDestroyMessage(hwnd);
    return r;
  }
  return self->OnWindowMessage(msg, w, l);
}

// Runs its own message loop until the window no longer exists, with the owner disabled meanwhile.
// Returns the wParam of the last WM_CLOSE posted to this window, 0 if there was none, or
// 0xFFFFFFFF when there is no window.
unsigned MWindow::ShowModal(int cmdShow) {
  if (!hwnd_ || !pf::IsWindow(hwnd_)) return 0xFFFFFFFFu;
  HWND self = hwnd_;
  HWND owner = pf::GetWindow(self, pf::GW_OWNER);
  pf::ShowWindow(self, cmdShow);
  if (owner) pf::EnableWindow(owner, 0);
  unsigned result = 0;
  bool quit = false;
  int quitCode = 0;
  MSG msg;
  while (pf::IsWindow(self)) {
    // GetMessage returns 0 for WM_QUIT. The exit code is kept and posted again after the loop so
    // the outer loop ends too.
    if (!pf::GetMessage(&msg, nullptr, 0, 0)) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    // Only posted messages pass through here. The owner is re-enabled while the modal window still
    // exists, so focus can return to it.
    if (msg.message == pf::WM_CLOSE && msg.hwnd == self) {
      result = static_cast<unsigned>(msg.wParam);
      if (owner) {
        pf::EnableWindow(owner, 1);
        pf::SetFocus(owner);
      }
    }
    // PreTranslateMessage sees each message first; returning true swallows it.
    if (!PreTranslateMessage(&msg)) {
      pf::TranslateMessage(&msg);
      pf::DispatchMessage(&msg);
    }
  }
  // Re-enabled again, covering windows destroyed without a posted WM_CLOSE.
  if (owner && pf::IsWindow(owner)) {
    pf::EnableWindow(owner, 1);
    pf::SetFocus(owner);
  }
  if (quit) pf::PostQuitMessage(quitCode);
  return result;
}

// The reference is the given window, else the parent for a child or the owner for a top-level
// window. A child is centred in the reference's client area. A top-level window uses the work area
// of the reference's monitor when the reference is a visible top-level window, else its own
// monitor, and centres over the reference's rect or the work area.
void MWindow::CenterWindow(MWindow* over) {
  if (!hwnd_) return;
  CRect me;
  GetWindowRect(me);
  const bool child = (GetStyle() & pf::WS_CHILD) != 0;
  HWND ref = over && over->GetSafeHwnd() ? over->GetSafeHwnd()
                                         : (child ? pf::GetParent(hwnd_) : pf::GetWindow(hwnd_, pf::GW_OWNER));
  CRect area, centre;
  if (child && ref) {
    pf::RECT rc;
    pf::GetClientRect(ref, &rc);
    area = centre = CRect(rc.left, rc.top, rc.right, rc.bottom);
  } else {
    const bool refUsable = ref && pf::IsWindowVisible(ref) && !(pf::GetWindowLongPtr(ref, pf::GWL_STYLE) & pf::WS_CHILD);
    pf::MONITORINFO mi;
    pf::GetMonitorInfo(pf::MonitorFromWindow(refUsable ? ref : hwnd_, pf::MONITOR_DEFAULTTONEAREST), &mi);
    area = CRect(mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom);
    if (refUsable) {
      pf::RECT rc;
      pf::GetWindowRect(ref, &rc);
      centre = CRect(rc.left, rc.top, rc.right, rc.bottom);
    } else {
      centre = area;
    }
  }
  int x = (centre.left + centre.right) / 2 - me.Width() / 2;
  int y = (centre.top + centre.bottom) / 2 - me.Height() / 2;
  // Right and bottom are clamped before left and top, so a window larger than the area lines up
  // with its left and top edges: area 0..1920 and width 2000 give -80, then 0.
  if (x + me.Width() > area.right) x = area.right - me.Width();
  if (y + me.Height() > area.bottom) y = area.bottom - me.Height();
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  pf::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, pf::SWP_NOSIZE | pf::SWP_NOZORDER | pf::SWP_NOACTIVATE);
}

void MWindow::BringToTop() {
  if (!hwnd_) return;
  HWND fg = pf::GetForegroundWindow();
  const pf::DWORD mine = pf::GetCurrentThreadId();
  // No foreground window counts as this thread.
  const pf::DWORD theirs = fg ? pf::GetWindowThreadProcessId(fg, nullptr) : mine;
  // Joins this thread's input to the foreground window's thread around SetForegroundWindow and
  // detaches right after; on the same thread no join is made.
  if (theirs != mine) pf::AttachThreadInput(mine, theirs, 1);
  pf::SetForegroundWindow(hwnd_);
  if (theirs != mine) pf::AttachThreadInput(mine, theirs, 0);
  // A minimised window is restored, others are shown.
  pf::ShowWindow(hwnd_, pf::IsIconic(hwnd_) ? pf::SW_RESTORE : pf::SW_SHOW);
}

// Tries an ICON resource, then a PNG one. The whole image is scaled to the system large and small
// icon sizes, 32 and 16 when the metrics are not positive, and sent as the big then the small
// icon.
void MWindow::SetIcon(unsigned resourceId) {
  if (!hwnd_) return;
  ImagePtr img = MRender::LoadImageFromIDResource(resourceId, L"ICON", true);
  if (!img) img = MRender::LoadImageFromIDResource(resourceId, L"PNG", true);
  if (!img) return;
  const int sizes[2] = {pf::GetSystemMetrics(pf::SM_CXICON), pf::GetSystemMetrics(pf::SM_CXSMICON)};
  for (int i = 0; i < 2; ++i) {
    const int s = sizes[i] > 0 ? sizes[i] : (i == 0 ? 32 : 16);
    Canvas c(s, s);
    c.DrawImage(*img, CRect(0, 0, s, s), 0, 0, img->Width(), img->Height());
    pf::HICON icon = pf::CreateIconFromSurface(c.Surface());
    pf::SendMessage(hwnd_, pf::WM_SETICON, i == 0 ? pf::ICON_BIG : pf::ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
}

// The cast through DWORD keeps only the low 32 bits of the pointer-sized value.
unsigned long MWindow::GetStyle() const {
  return hwnd_ ? static_cast<unsigned long>(static_cast<pf::DWORD>(pf::GetWindowLongPtr(hwnd_, pf::GWL_STYLE))) : 0;
}
unsigned long MWindow::GetExStyle() const {
  return hwnd_ ? static_cast<unsigned long>(static_cast<pf::DWORD>(pf::GetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE))) : 0;
}

namespace {
// Returns 1 only when bits changed; it returns 0 without a window or when nothing changed, e.g.
// removing and adding the same bit. SetWindowPos is called only for a non-zero swp, and never
// moves, sizes, reorders or activates; swp adds the other flags such as SWP_FRAMECHANGED.
int Modify(HWND h, int index, unsigned long remove, unsigned long add, unsigned swp) {
  if (!h) return 0;
  const auto old = static_cast<pf::DWORD>(pf::GetWindowLongPtr(h, index));
  const pf::DWORD now = (old & ~static_cast<pf::DWORD>(remove)) | static_cast<pf::DWORD>(add);
  if (now == old) return 0;
  pf::SetWindowLongPtr(h, index, now);
  if (swp)
    pf::SetWindowPos(h, nullptr, 0, 0, 0, 0,
                     pf::SWP_NOSIZE | pf::SWP_NOMOVE | pf::SWP_NOZORDER | pf::SWP_NOACTIVATE | swp);
  return 1;
}
}  // namespace

int MWindow::ModifyStyle(unsigned long remove, unsigned long add, unsigned swp) {
  return Modify(hwnd_, pf::GWL_STYLE, remove, add, swp);
}
int MWindow::ModifyExStyle(unsigned long remove, unsigned long add, unsigned swp) {
  return Modify(hwnd_, pf::GWL_EXSTYLE, remove, add, swp);
}

int MWindow::GetClientRect(CRect& r) const {
  pf::RECT rc;
  if (!hwnd_ || !pf::GetClientRect(hwnd_, &rc)) return 0;
  r = CRect(rc.left, rc.top, rc.right, rc.bottom);
  return 1;
}

int MWindow::GetWindowRect(CRect& r) const {
  pf::RECT rc;
  if (!hwnd_ || !pf::GetWindowRect(hwnd_, &rc)) return 0;
  r = CRect(rc.left, rc.top, rc.right, rc.bottom);
  return 1;
}

int MWindow::SetWindowTextW(const wchar_t* text) { return hwnd_ ? pf::SetWindowText(hwnd_, text) : 0; }
// Returns the text length; 0 means no window or an empty title.
int MWindow::GetWindowTextW(std::wstring& text) const {
  if (!hwnd_) return 0;
  text = pf::GetWindowTextString(hwnd_);
  return static_cast<int>(text.size());
}
// -1 without a window, unlike the other wrappers, which return 0.
int MWindow::GetWindowTextLengthW() const { return hwnd_ ? pf::GetWindowTextLength(hwnd_) : -1; }
int MWindow::EnableWindow(int enable) { return hwnd_ ? pf::EnableWindow(hwnd_, enable) : 0; }
int MWindow::IsWindowEnabled() const { return hwnd_ ? pf::IsWindowEnabled(hwnd_) : 0; }
int MWindow::IsWindowVisible() const { return hwnd_ ? pf::IsWindowVisible(hwnd_) : 0; }
int MWindow::IsIconic() const { return hwnd_ ? pf::IsIconic(hwnd_) : 0; }
int MWindow::InvalidateRect(CRect r, int erase) {
  if (!hwnd_) return 0;
  const pf::RECT rc{r.left, r.top, r.right, r.bottom};
  return pf::InvalidateRect(hwnd_, &rc, erase);
}
HWND MWindow::SetCapture() { return hwnd_ ? pf::SetCapture(hwnd_) : nullptr; }
int MWindow::ReleaseCapture() { return hwnd_ ? pf::ReleaseCapture() : 0; }
HWND MWindow::SetFocus() { return hwnd_ ? pf::SetFocus(hwnd_) : nullptr; }
uintptr_t MWindow::SetTimer(uintptr_t id, unsigned elapse, pf::TIMERPROC proc) {
  return hwnd_ ? pf::SetTimer(hwnd_, id, elapse, proc) : 0;
}
int MWindow::KillTimer(uintptr_t id) { return hwnd_ ? pf::KillTimer(hwnd_, id) : 0; }
int MWindow::ClientToScreen(CPoint& pt) const {
  if (!hwnd_) return 0;
  pf::POINT p{pt.x, pt.y};
  const int r = pf::ClientToScreen(hwnd_, &p);
  pt = CPoint(p.x, p.y);
  return r;
}
// Converts both corners; if either fails, rect is left unchanged.
int MWindow::ClientToScreen(CRect& rect) const {
  CPoint a(rect.left, rect.top), b(rect.right, rect.bottom);
  if (!ClientToScreen(a) || !ClientToScreen(b)) return 0;
  rect = CRect(a.x, a.y, b.x, b.y);
  return 1;
}
int MWindow::ScreenToClient(CPoint& pt) const {
  if (!hwnd_) return 0;
  pf::POINT p{pt.x, pt.y};
  const int r = pf::ScreenToClient(hwnd_, &p);
  pt = CPoint(p.x, p.y);
  return r;
}
int MWindow::ScreenToClient(CRect& rect) const {
  CPoint a(rect.left, rect.top), b(rect.right, rect.bottom);
  if (!ScreenToClient(a) || !ScreenToClient(b)) return 0;
  rect = CRect(a.x, a.y, b.x, b.y);
  return 1;
}
int MWindow::SetWindowPos(HWND after, int x, int y, int cx, int cy, unsigned flags) {
  return hwnd_ ? pf::SetWindowPos(hwnd_, after, x, y, cx, cy, flags) : 0;
}
int MWindow::MoveWindow(int x, int y, int w, int h, int repaint) {
  return hwnd_ ? pf::MoveWindow(hwnd_, x, y, w, h, repaint) : 0;
}
// Corner form turned into origin plus width and height.
int MWindow::MoveWindow(CRect r, int repaint) { return MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }
int MWindow::DestroyWindow() { return hwnd_ ? pf::DestroyWindow(hwnd_) : 0; }
LRESULT MWindow::SendMessageW(unsigned msg, WPARAM w, LPARAM l) { return hwnd_ ? pf::SendMessage(hwnd_, msg, w, l) : 0; }
int MWindow::PostMessageW(unsigned msg, WPARAM w, LPARAM l) { return hwnd_ ? pf::PostMessage(hwnd_, msg, w, l) : 0; }

}  // namespace kelvo

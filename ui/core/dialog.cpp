/*
 * Routes platform window messages for a frameless dialog to its virtual handlers, and keeps a
 * process-wide list of open popup windows. Each message first goes to its handler. It then goes to
 * the shadow and to the paint manager pm_, and last to the previous window procedure. The only
 * exceptions are background erasing and WM_KELVO_CLOSE, which return early. pm_ owns the controls
 * and must be initialised in OnInitDialog before InitUI builds them. An MPopupWnd joins the shared
 * list on WM_CREATE and leaves it on WM_DESTROY or destruction; CloseTransientWindows posts
 * WM_CLOSE to every listed popup.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "kelvo/balloon.h"
#include "kelvo/decorations.h"
#include "kelvo/window.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/core/transient.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {
// Popups with a window, from their WM_CREATE until their window or object goes.
std::mutex g_popupsMu;
// Function-local static, built on its first call; every reader and writer holds g_popupsMu.
std::vector<MPopupWnd*>& OpenPopups() {
  static std::vector<MPopupWnd*> open;
  return open;
}
// Compares through the MDialog base, so any dialog may be passed; one that never registered
// matches nothing, and a second call for the same object does nothing.
void ForgetPopup(const MDialog* d) {
  std::lock_guard g(g_popupsMu);
  auto& v = OpenPopups();
  v.erase(std::remove_if(v.begin(), v.end(), [d](MPopupWnd* p) { return static_cast<const MDialog*>(p) == d; }),
          v.end());
}
}  // namespace

MDialog::MDialog() = default;

MDialog::~MDialog() {
  // Covers an object destroyed without WM_DESTROY, so the list never keeps a pointer to it.
  ForgetPopup(this);
  // Controls go while the manager and the window still exist.
  pm_.DestroyData();
}

long MDialog::OnBaseMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  return OnMessage(id, code, wParam, lParam);
}

long MDialog::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  return pm_.OnControlUpdate(rect, redraw, control);
}

long MDialog::OnControlUpdates(const std::vector<CRect>& rects, MControl* control) {
  return pm_.OnControlUpdates(rects, control);
}

// Handler results are discarded. After dispatch, every message except WM_ERASEBKGND and
// WM_KELVO_CLOSE still reaches the shadow and pm_, and reaches CallPrevious whenever pm_ returns
// 0.
LRESULT MDialog::OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) {
  // Decoded for every message; WM_SIZE passes these halves on as the new width and height.
  const CPoint pt(pf::GET_X_LPARAM(l), pf::GET_Y_LPARAM(l));
  const unsigned flags = static_cast<unsigned>(w);
  switch (msg) {
    case pf::WM_CREATE: OnCreate(reinterpret_cast<CREATESTRUCT*>(l)); break;
    case pf::WM_DESTROY: OnDestroy(); break;
    case pf::WM_SIZE: OnSize(flags, pt.x, pt.y); break;
    case pf::WM_PAINT: OnPaint(); break;
    case pf::WM_CLOSE: OnClose(); break;
    case pf::WM_WINDOWPOSCHANGING: OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(l)); break;
    case pf::WM_WINDOWPOSCHANGED: OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(l)); break;
    case pf::WM_NCACTIVATE: OnNcActivate(static_cast<int>(w)); break;
    case pf::WM_TIMER: OnTimer(flags); break;
    case pf::WM_MOUSEMOVE: OnMouseMove(flags, pt); break;
    case pf::WM_LBUTTONDOWN: OnLButtonDown(flags, pt); break;
    case pf::WM_LBUTTONUP: OnLButtonUp(flags, pt); break;
    case pf::WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, pt); break;
    case pf::WM_RBUTTONDOWN: OnRButtonDown(flags, pt); break;
    case pf::WM_RBUTTONUP: OnRButtonUp(flags, pt); break;
    case pf::WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, pt); break;
    case pf::WM_MOUSEHOVER: OnMouseHover(flags, static_cast<long>(l)); break;
    case pf::WM_MOUSELEAVE: OnMouseLeave(flags, static_cast<long>(l)); break;
    case pf::WM_MOUSEWHEEL: OnMouseWheel(pf::LOWORD(w), pf::GET_WHEEL_DELTA_WPARAM(w), pt); break;
    case pf::WM_KEYDOWN: OnKeyDown(flags, 1, static_cast<unsigned>(l)); break;
    case pf::WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(l)); break;
    case pf::WM_NCHITTEST: OnNcHitTest(pt); break;
    case pf::WM_NCCALCSIZE: OnNcCalcSize(static_cast<int>(w), reinterpret_cast<NCCALCSIZE_PARAMS*>(l)); break;
    case pf::WM_NCPAINT: OnNcPaint(); break;
    // Reports the background as erased, so nothing paints it before WM_PAINT.
    case pf::WM_ERASEBKGND: return 1;
    case WM_KELVO_CLOSE: return OnUserCloseWindow(w, l);
    default: break;
  }
  if (MShadow* s = pm_.GetShadow()) s->Follow(msg, w, l);
  if (const LRESULT r = pm_.OnWindowMessage(msg, w, l)) return r;
  return CallPrevious(msg, w, l);
}

// Escape closes only owned windows; without a handle it is always false.
bool MDialog::ClosesOnEscape() const { return hwnd_ && pf::GetWindow(hwnd_, pf::GW_OWNER) != nullptr; }

int MDialog::PreTranslateMessage(MSG* msg) { return pm_.PreTranslateMessage(msg) ? 1 : 0; }

int MDialog::OnInitDialog() {
  if (!hwnd_) return 1;
  pm_.Init(hwnd_, this);
  CRect client;
  GetClientRect(client);
  client_ = client;
  InitUI(client);
  return 1;
}

void MDialog::OnDestroyMessage(HWND hwnd) {
  // Before PostNcDestroy, which may delete this.
  ForgetPopup(this);
  // Controls are dropped only when the handle being destroyed is the one pm_ paints into.
  if (hwnd == pm_.GetPaintWnd()) pm_.DestroyData();
  PostNcDestroy();
}

// Anchor on the control's bottom edge, in screen coordinates. Type 1 takes the horizontal centre,
// type 2 the right edge, and any other type the left edge. Example: left 10, right 110, bottom 40
// with type 1 gives client point (60, 40).
POINT MDialog::GetAirBladderPoint(MControl* control, unsigned type) {
  POINT p;
  if (!control) return p;
  const CRect r = control->GetRect();
  CPoint c(r.left, r.bottom);
  if (type == 1) c.x = (r.left + r.right) / 2;
  if (type == 2) c.x = r.right;
  ClientToScreen(c);
  p.x = c.x;
  p.y = c.y;
  return p;
}

void MDialog::OnMinimize() { ShowWindow(pf::SW_MINIMIZE); }

void MDialog::OnMaximize() {
  if (!hwnd_) return;
  ShowWindow(pf::IsZoomed(hwnd_) ? pf::SW_RESTORE : pf::SW_MAXIMIZE);
}

// Posted, so the close runs after the current handler returns.
long MDialog::OnUserCloseWindow(WPARAM w, LPARAM l) {
  PostMessageW(pf::WM_CLOSE, w, l);
  return 1;
}

void MDialog::ApplyFramelessStyle(bool toolWindow) {
  if (!hwnd_) return;
  const auto style = static_cast<pf::DWORD>(pf::GetWindowLongPtr(hwnd_, pf::GWL_STYLE));
  pf::SetWindowLongPtr(hwnd_, pf::GWL_STYLE, (style & 0xFF3BFFFFu) | 0x6000008u);
  // Replaces the whole extended style with WS_EX_TOOLWINDOW rather than adding the flag.
  if (toolWindow) pf::SetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE, pf::WS_EX_TOOLWINDOW);
}

int MDialog::OnCreate(CREATESTRUCT*) {
  ApplyFramelessStyle(false);
  return 1;
}

// UISize runs only when both sides exceed one pixel, so a 0x0 client area from minimising skips
// it; client_ and invalidation are still updated.
int MDialog::OnSize(unsigned type, int, int) {
  if (type != pf::SIZE_MINIMIZED) SetupBackTranslucent();
  CRect client;
  GetClientRect(client);
  client_ = client;
  if (client.Width() > 1 && client.Height() > 1) UISize(client);
  pm_.Invalidate(false);
  return 0;
}

void MDialog::SetupBackTranslucent() {
  if (!hwnd_) return;
  // Alpha wins over the colour key. A key of 0xFFFFFF counts as no key, and when neither applies
  // the layered style is left as it is.
  if (alpha_ != 255) {
    ModifyExStyle(0, pf::WS_EX_LAYERED);
    pf::SetLayeredWindowAttributes(hwnd_, 0, static_cast<pf::BYTE>(alpha_), pf::LWA_ALPHA);
  } else if (colourKey_ != 0xFFFFFF) {
    ModifyExStyle(0, pf::WS_EX_LAYERED);
    pf::SetLayeredWindowAttributes(hwnd_, colourKey_, 255, pf::LWA_COLORKEY);
  }
}

MControl* MDialog::CreateArea(const wchar_t* className, unsigned id, CRect rect, const wchar_t* title, int visible,
                              int enabled) {
  return pm_.CreateControl(0, this, className, id, rect, title, visible, enabled);
}

MControl* MDialog::CreateControl(const wchar_t* className, unsigned id, CRect rect, const wchar_t* title,
                                 int visible, int enabled) {
  return pm_.CreateControl(1, this, className, id, rect, title, visible, enabled);
}

// An empty rectangle selects a 200 by 58 banner, centred horizontally and lowered by
// bannerOffset_. Example: client 0..600 wide with bottom 400 and offset 0 gives (200, 340, 400,
// 398).
void MDialog::SetMessage(const std::wstring& text, CRect rect, MsgLevel level) {
  if (rect.IsRectEmpty() || rect.IsRectNull()) {
    CRect c;
    GetClientRect(c);
    const int left = c.left + (c.Width() - 200) / 2;
    rect = CRect(left, c.bottom - 60 + bannerOffset_, left + 200, c.bottom - 2 + bannerOffset_);
  }
  pm_.SetMessage(text, rect, level);
}

int MDialog::SetAirBladderMsg(const wchar_t* text, POINT pt, AIRBLADDER_TYPE type) {
  // A point with either coordinate zero is rejected and returns 0.
  if (pt.x == 0 || pt.y == 0) return 0;
  pm_.SetAirBladderMsg(text, pt, type, 3);
  return 1;
}

// ---------------------------------------------------------------------------
// MPopupWnd

MPopupWnd::MPopupWnd() { colourKey_ = 0xF1F1F1; }

// A control owner gets OnMessage with id 0; other owners get OnBaseMessage; no owner yields 0.
long MPopupWnd::SendMessageToParent(unsigned code, unsigned wParam, long lParam) {
  auto* c = dynamic_cast<MControl*>(owner_);
  if (c) return c->OnMessage(0, code, wParam, lParam);
  return owner_ ? owner_->OnBaseMessage(0, code, wParam, lParam) : 0;
}

int MPopupWnd::OnCreate(CREATESTRUCT*) {
  ApplyFramelessStyle(true);
  std::lock_guard g(g_popupsMu);
  // Stays listed until ForgetPopup runs from WM_DESTROY or the destructor.
  OpenPopups().push_back(this);
  return 1;
}

int MPopupWnd::OnInitDialog() {
  MDialog::OnInitDialog();
  // After the base init, because pm_ is initialised there.
  pm_.EnableWndDrag(0);
  return 1;
}

int MPopupWnd::OnNcActivate(int active) {
  // Any loss of activation closes the popup.
  if (!active) PostMessageW(pf::WM_CLOSE, 0, 0);
  return 1;
}

void CloseTransientWindows() {
  std::vector<HWND> popups;
  {
    // Handles are copied under the lock and posted after it is released, so a popup's own
    // ForgetPopup can take the mutex while closing.
    std::lock_guard g(g_popupsMu);
    for (MPopupWnd* p : OpenPopups())
      if (p->GetSafeHwnd()) popups.push_back(p->GetSafeHwnd());
  }
  // Posted by handle: a popup gone before its message is not touched.
  for (HWND h : popups) pf::PostMessage(h, pf::WM_CLOSE, 0, 0);
  // Tip windows are hidden here too.
  HideTipWindows();
}

}  // namespace kelvo

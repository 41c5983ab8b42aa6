// PaintManager: set-up, control registry, input routing, focus and timers.
#include "kelvo/paint_manager.h"

#include <filesystem>

#include "kelvo/balloon.h"
#include "kelvo/decorations.h"
#include "kelvo/render.h"
#include "kelvo/window.h"
#include "ui/core/control_lists.h"
#include "ui/core/tooltip_window.h"
#include "ui/platform/common/wide.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {

// Detach under the list's lock, dispose after it is released (see control.cpp).
void DestroyTopLevel(std::vector<MControl*>& list, ControlLock& lock) {
  // The list is left empty while the lock is held, so other threads scanning it during disposal
  // find nothing. MControl::Dispose then runs for each detached control without the list lock
  // held.
  std::vector<MControl*> doomed;
  {
    std::lock_guard g(lock);
    doomed.swap(list);
  }
  for (MControl* c : doomed) MControl::Dispose(c);
}

// Exact, case-sensitive match against a fixed set of class names. CreateControl forces enabled to
// 1 for these classes, whatever the caller passed.
bool IsAlwaysEnabled(const wchar_t* name) {
  static const wchar_t* const kNames[] = {L"CArea", L"CirclePalette", L"CComboBoxList", L"CDeviceCtrl", L"BatteryCtrl"};
  for (const wchar_t* n : kNames)
    if (std::wcscmp(n, name) == 0) return true;
  return false;
}

}  // namespace

// The face name is captured once here. FindTempFont reads the global name again on each call
// instead of using this field.
PaintManager::PaintManager() : fontName_(Manager::GetFontName()) {}

// DestroyData runs first while the window state is still usable. The tick timer is killed again
// because DestroyData returns at once when Init never succeeded. FreeDeferred then deletes
// controls that DestroyData left queued because an input walk was active.
PaintManager::~PaintManager() {
  DestroyData();
  MTickTimer::KillTimer();
  FreeDeferred();
  if (airBladder_) {
    delete airBladder_;
    airBladder_ = nullptr;
  }
  tooltipWnd_.reset();
  shadow_.reset();
}

// An invalid handle leaves inited_ at 0, so DestroyData later does nothing. ownerThread_ stays 0
// until this point, and OnOwnerThread treats 0 as every thread.
void PaintManager::Init(HWND hwnd, MWindow* dialog) {
  if (!pf::IsWindow(hwnd)) return;
  hwnd_ = hwnd;
  dialog_ = dialog;
  ownerThread_ = pf::GetWindowThreadProcessId(hwnd, nullptr);
  const std::string fontFile = Manager::ProgramPath(L"font/Arial.ttf");
  std::error_code ec;
  // The error_code overload of exists keeps a missing or unreadable path from throwing. In that
  // case the font is simply not registered.
  if (std::filesystem::exists(fontFile, ec)) AddTempFont(L"Arial", Utf8ToWide(fontFile).c_str());
  inited_ = 1;
  scrollVId_ = 102;
  scrollHId_ = 101;
  // The return value is ignored, so a missing font resource does not fail Init.
  AddGDITempFont(106);
}

// The inited_ guard makes repeat calls harmless. This function can be reached from WM_NCDESTROY,
// OnDestroyMessage and the destructor in turn. Timers are killed and their records cleared before
// controls are disposed, so a WM_TIMER still in the queue finds no record in OnTimer.
void PaintManager::DestroyData() {
  if (!inited_) return;
  backImage_.reset();
  MTickTimer::KillTimer();
  mTimerId_ = 0;
  ClearTimers();
  pf::KillTimer(hwnd_, kCaretTimerId);
  pf::KillTimer(hwnd_, kBannerHoldTimerId);
  pf::KillTimer(hwnd_, kBannerFadeTimerId);
  pf::KillTimer(hwnd_, kProgressTimerId);
  ClearAllControls();
  // During an input walk, for example WM_NCDESTROY arriving through OnWindowMessage, disposed
  // controls stay queued. The outermost InputWalk destructor frees them.
  if (inputDepth_ == 0) FreeDeferred();
  // These pointers are cleared only after the controls are gone, so nothing keeps naming a
  // disposed control.
  hover_ = focus_ = caretObject_ = nullptr;
  {
    std::lock_guard g(mTimerLock_);
    mTimerControls_.clear();
  }
  ClearImgResInfo();
  ClearTempFont();
  // Capture is released only when the manager took it and this window still holds it.
  if (captured_ && pf::GetCapture() == hwnd_) pf::ReleaseCapture();
  captured_ = 0;
  inited_ = 0;
}

// ---------------------------------------------------------------------------
// Control registry

MControl* PaintManager::CreateControl(unsigned kind, MObject* parent, const wchar_t* className, unsigned id,
                                      CRect rect, const wchar_t* title, int visible, int enabled) {
  // Returns null when the factory rejects the class name or fails to build the control. Kind 0
  // registers the control as an area, kind 1 as a top-level control, and any other kind leaves it
  // unregistered.
  if (!ControlFactory::WindowAccepts(className)) return nullptr;
  if (IsAlwaysEnabled(className)) enabled = 1;
  MControl* c = ControlFactory::Create(className, parent, id, rect, title, visible, enabled);
  if (!c) return nullptr;
  c->SetManager(this);
  AddControl(kind, c);
  if (kind != 0 && kind != 1) {
    // Appended nowhere: the caller owns it.
  }
  return c;
}

MControl* PaintManager::CreateArea(MObject* parent, const wchar_t* className, unsigned id, CRect rect,
                                   const wchar_t* title, int visible, int enabled) {
  return CreateControl(0, parent, className, id, rect, title, visible, enabled);
}

MControl* PaintManager::CreateControl(MObject* parent, const wchar_t* className, unsigned id, CRect rect,
                                      const wchar_t* title, int visible, int enabled) {
  return CreateControl(1, parent, className, id, rect, title, visible, enabled);
}

// An existing manager on the control is kept. A kind other than 0 or 1 adds nothing to either
// list.
void PaintManager::AddControl(unsigned kind, MControl* c) {
  if (!c) return;
  if (!c->GetManager()) c->SetManager(this);
  if (kind == 0) {
    std::lock_guard g(areasLock_);
    areas_.push_back(c);
  } else if (kind == 1) {
    std::lock_guard g(controlsLock_);
    controls_.push_back(c);
  }
}

// Searches controls_ first, then areas_. Each top-level entry is checked before its subtree, and
// the first match wins, so an id in controls_ hides the same id among the areas. Each list lock
// stays held during the recursive child search.
MControl* PaintManager::GetControl(unsigned id) {
  {
    std::lock_guard g(controlsLock_);
    for (MControl* c : controls_) {
      if (c->GetControlID() == id) return c;
      if (MControl* d = c->GetControl(id)) return d;
    }
  }
  std::lock_guard g(areasLock_);
  for (MControl* a : areas_) {
    if (a->GetControlID() == id) return a;
    if (MControl* d = a->GetControl(id)) return d;
  }
  return nullptr;
}

// Only controls_ is searched. An area passed here returns 0 and is not disposed.
int PaintManager::RemoveControl(MControl* control) {
  bool found = false;
  {
    std::lock_guard g(controlsLock_);
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it != controls_.end()) {
      controls_.erase(it);
      found = true;
    }
  }
  if (!found) return 0;
  DisposeControl(control);
  return 1;
}

void PaintManager::ClearAreaControls() { DestroyTopLevel(areas_, areasLock_); }
void PaintManager::ClearControls() { DestroyTopLevel(controls_, controlsLock_); }
void PaintManager::ClearAllControls() {
  ClearAreaControls();
  ClearControls();
}

// Removes every reference the manager holds to c: tick list, queued updates naming it as control
// or receiver, window timers, hover, focus, caret, tooltip ownership and both lists.
void PaintManager::ForgetControl(MControl* c) {
  if (!c) return;
  {
    // No later tick reaches the control; one in flight may still run on it,
    // which is why disposal waits for it before the delete.
    std::lock_guard g(mTimerLock_);
    mTimerControls_.erase(std::remove(mTimerControls_.begin(), mTimerControls_.end(), c), mTimerControls_.end());
  }
  {
    std::lock_guard g(pendingMu_);
    // The flag is written under pendingMu_, the lock that guards pending_. AdoptControl clears it
    // under the same lock.
    c->forgotten_ = true;
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [c](const PendingUpdate& p) { return p.control == c || p.receiver == c; }),
                   pending_.end());
  }
  KillTimer(c);
  if (hover_ == c) hover_ = nullptr;
  // The focus ring repaint is requested while focus_ still names c. Listeners are then told with
  // reason Removed.
  if (focus_ == c) {
    InvalidateFocusRing();
    focus_ = nullptr;
    NotifyFocus(c, nullptr, FocusReason::Removed);
  }
  if (caretObject_ == c) caretObject_ = nullptr;
  // Tooltip ownership is matched by control id, and an owner value of 0 counts as no owner.
  if (tooltipOwner_ != 0 && tooltipOwner_ == static_cast<int>(c->GetControlID())) ClearTooltip();
  {
    std::lock_guard g(controlsLock_);
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  }
  std::lock_guard g(areasLock_);
  areas_.erase(std::remove(areas_.begin(), areas_.end(), c), areas_.end());
}

// Only clears the forgotten flag. The control is not put back into any list or the tick set.
void PaintManager::AdoptControl(MControl* c) {
  if (!c) return;
  std::lock_guard g(pendingMu_);
  c->forgotten_ = false;
}

size_t PaintManager::TickControlCount() const {
  std::lock_guard g(mTimerLock_);
  return mTimerControls_.size();
}

bool PaintManager::OnOwnerThread() const {
  return ownerThread_ == 0 || pf::GetCurrentThreadId() == ownerThread_;
}

// UnregisterTree runs on every path. Deletion is deferred while an input walk is active
// (inputDepth_ above 0) or when called off the owner thread. Deferred controls are freed by the
// outermost InputWalk destructor, or by DestroyData and the destructor.
void PaintManager::DisposeControl(MControl* c) {
  if (!c) return;
  c->UnregisterTree();
  if (inputDepth_ > 0 || !OnOwnerThread()) {
    // Frames of the walk may still hold it; freed when the walk ends.
    std::lock_guard g(pendingMu_);
    deferred_.push_back(c);
    return;
  }
  // Blocks until any OnMTimer pass has finished. That pass may hold c in its copied list.
  WaitForTick();
  delete c;
}

void PaintManager::FreeDeferred() {
  // Controls deferred while a batch is being deleted are caught by the next pass. The loop returns
  // only once a swap yields an empty list.
  for (;;) {
    std::vector<MControl*> doomed;
    {
      std::lock_guard g(pendingMu_);
      doomed.swap(deferred_);
    }
    if (doomed.empty()) return;
    WaitForTick();
    for (MControl* c : doomed) delete c;
  }
}

PaintManager::InputWalk::~InputWalk() {
  // Only the outermost walk frees. For example, OnWindowMessage enters at depth 1 and calls
  // OnMouseMove at depth 2; leaving OnMouseMove brings the depth back to 1 and frees nothing. The
  // queue is emptied when OnWindowMessage returns, and only on the owner thread.
  if (--pm_->inputDepth_ == 0 && pm_->OnOwnerThread()) pm_->FreeDeferred();
}

void PaintManager::WaitForTick() {
  std::unique_lock lk(tickMu_);
  // A control deleted from inside a tick on the tick thread would otherwise wait for its own pass
  // to end. tickThread_ is meaningful only while tickBusy_ is set.
  if (tickBusy_ && tickThread_ == std::this_thread::get_id()) return;
  tickCv_.wait(lk, [this] { return !tickBusy_; });
}

// ---------------------------------------------------------------------------
// Window access

bool PaintManager::IsWindowAlive() const { return hwnd_ && pf::IsWindow(hwnd_); }

// A dead window or a failed call yields an empty rectangle, so GetClientSize reports 0 by 0.
void PaintManager::GetClientRect(CRect& r) const {
  pf::RECT rc;
  if (IsWindowAlive() && pf::GetClientRect(hwnd_, &rc))
    r = CRect(rc.left, rc.top, rc.right, rc.bottom);
  else
    r.SetRectEmpty();
}

void PaintManager::GetWindowRect(CRect& r) const {
  pf::RECT rc;
  if (IsWindowAlive() && pf::GetWindowRect(hwnd_, &rc))
    r = CRect(rc.left, rc.top, rc.right, rc.bottom);
  else
    r.SetRectEmpty();
}

void PaintManager::GetClientSize(int& w, int& h) const {
  CRect r;
  GetClientRect(r);
  w = r.Width();
  h = r.Height();
}

// captured_ records that the manager asked for capture. ReleaseCapture calls the platform only
// when this flag is set.
int PaintManager::SetCapture() {
  if (!IsWindowAlive()) return 0;
  pf::SetCapture(hwnd_);
  captured_ = 1;
  return 1;
}

int PaintManager::ReleaseCapture() {
  if (!IsWindowAlive()) return 0;
  if (captured_) pf::ReleaseCapture();
  captured_ = 0;
  return 1;
}

// layered_ is stored even when the window is dead, so InvalidateRect follows it. The WS_EX_LAYERED
// bit is set or cleared in the extended style, and the whole window is then repainted.
void PaintManager::SetLayeredWindow(int layered) {
  layered_ = layered;
  if (!IsWindowAlive()) return;
  const auto ex = pf::GetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE);
  pf::SetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE, layered ? (ex | pf::WS_EX_LAYERED) : (ex & ~static_cast<pf::LONG_PTR>(pf::WS_EX_LAYERED)));
  Invalidate(true);
}

LRESULT PaintManager::SendMessageW(unsigned msg, WPARAM w, LPARAM l) {
  return IsWindowAlive() ? pf::SendMessage(hwnd_, msg, w, l) : 0;
}

LRESULT PaintManager::PostMessageW(unsigned msg, WPARAM w, LPARAM l) {
  // Queued, never awaited: the tick thread must not wait for a window
  // thread that may be waiting for the tick.
  return IsWindowAlive() ? pf::PostMessage(hwnd_, msg, w, l) : 0;
}

void PaintManager::Invalidate(bool erase) {
  if (IsWindowAlive()) pf::InvalidateRect(hwnd_, nullptr, erase ? 1 : 0);
}

void PaintManager::InvalidateRect(CRect rect, int erase) {
  if (!IsWindowAlive()) return;
  // For a layered window the given rectangle and erase flag are ignored. The whole client area is
  // invalidated with erase.
  if (layered_) {
    pf::InvalidateRect(hwnd_, nullptr, 1);
    return;
  }
  const pf::RECT rc{rect.left, rect.top, rect.right, rect.bottom};
  pf::InvalidateRect(hwnd_, &rc, erase);
}

// Help and any kind not listed map to the arrow cursor.
void PaintManager::SetCursor(CursorKind kind) {
  std::uintptr_t idc = pf::IDC_ARROW;
  switch (kind) {
    case CursorKind::Wait: idc = pf::IDC_WAIT; break;
    case CursorKind::Cross: idc = pf::IDC_CROSS; break;
    case CursorKind::SizeWE: idc = pf::IDC_SIZEWE; break;
    case CursorKind::SizeNS: idc = pf::IDC_SIZENS; break;
    case CursorKind::Hand: idc = pf::IDC_HAND; break;
    case CursorKind::Help: idc = pf::IDC_ARROW; break;
    case CursorKind::IBeam: idc = pf::IDC_IBEAM; break;
    default: break;
  }
  pf::SetCursor(pf::LoadCursor(nullptr, idc));
}

// ---------------------------------------------------------------------------
// Focus

// Lives in focus.cpp.

// ---------------------------------------------------------------------------
// Message dispatch

unsigned PaintManager::ModifierWord() {
  // The high bit of GetKeyState is set while the key is down. Callers compare the result exactly,
  // so Shift+Ctrl+Tab matches neither Tab nor Shift+Tab.
  unsigned m = 0;
  if (pf::GetKeyState(pf::VK_SHIFT) & 0x8000) m |= MOD_SHIFT_WORD;
  if (pf::GetKeyState(pf::VK_CONTROL) & 0x8000) m |= MOD_CTRL_WORD;
  if (pf::GetKeyState(pf::VK_MENU) & 0x8000) m |= MOD_ALT_WORD;
  return m;
}

// The flush request is handled before controls see anything. Every other message goes first to the
// top-level controls, and the first one that returns nonzero ends dispatch with 0. A copied list
// is iterated so handlers may register or remove controls; removed ones are deferred while the
// walk is active.
LRESULT PaintManager::OnWindowMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  InputWalk walk(this);
  if (msg == kMsgFlushUpdates) {
    FlushPendingUpdates();
    return 1;
  }
  for (MControl* c : CopyList(controls_, controlsLock_))
    if (c->OnWindowMessage(msg, wParam, lParam)) return 0;
  // These coordinates are client coordinates for button and move messages. For WM_MOUSEWHEEL they
  // are screen coordinates, which OnMouseWheel converts.
  const CPoint pt(pf::GET_X_LPARAM(lParam), pf::GET_Y_LPARAM(lParam));
  const unsigned flags = static_cast<unsigned>(wParam);
  switch (msg) {
    case pf::WM_PAINT: return OnPaint();
    // Only positive limits are written; 0 leaves the system value. A maximum sets both the
    // tracking limit and the maximized size.
    case pf::WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<pf::MINMAXINFO*>(lParam);
      if (mmi) {
        if (minSize_.cx > 0) mmi->ptMinTrackSize.x = minSize_.cx;
        if (minSize_.cy > 0) mmi->ptMinTrackSize.y = minSize_.cy;
        if (maxSize_.cx > 0) mmi->ptMaxTrackSize.x = mmi->ptMaxSize.x = maxSize_.cx;
        if (maxSize_.cy > 0) mmi->ptMaxTrackSize.y = mmi->ptMaxSize.y = maxSize_.cy;
      }
      return 1;
    }
    // These messages are answered with 1 and get no further handling here.
    case pf::WM_CREATE:
    case pf::WM_DESTROY:
    case pf::WM_SIZE:
    case pf::WM_CHAR:
    case pf::WM_MOUSEHOVER: return 1;
    // The active walk keeps controls disposed here queued until this dispatch returns.
    case pf::WM_NCDESTROY: DestroyData(); return 1;
    case pf::WM_NCACTIVATE: OnNcActivate(static_cast<int>(wParam)); return 1;
    case pf::WM_WINDOWPOSCHANGED: return OnWindowPosChanged(reinterpret_cast<pf::WINDOWPOS*>(lParam));
    case pf::WM_KEYDOWN:
    case pf::WM_SYSKEYDOWN: OnKeyDown(static_cast<unsigned>(wParam), lParam); return 1;
    case pf::WM_KEYUP:
    case pf::WM_SYSKEYUP: return 0;
    // The message is sent back to the child window named in lParam, with its number raised by
    // 0x2000. This happens only when lParam is a live window other than this one; otherwise the
    // result is 0.
    case pf::WM_COMMAND:
    case pf::WM_CTLCOLOREDIT:
    case pf::WM_CTLCOLORSTATIC: {
      HWND child = reinterpret_cast<HWND>(lParam);
      if (child && child != hwnd_ && pf::IsWindow(child)) return pf::SendMessage(child, msg + 0x2000, wParam, lParam);
      return 0;
    }
    case pf::WM_TIMER: OnTimer(static_cast<unsigned>(wParam)); return 0;
    case pf::WM_MOUSEMOVE: OnMouseMove(flags, pt); return 1;
    case pf::WM_LBUTTONDOWN: OnLButtonDown(flags, pt); return 1;
    case pf::WM_LBUTTONUP: OnLButtonUp(flags, pt); return 1;
    case pf::WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, pt); return 1;
    case pf::WM_RBUTTONDOWN: OnRButtonDown(flags, pt); return 1;
    case pf::WM_RBUTTONUP: OnRButtonUp(flags, pt); return 1;
    case pf::WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, pt); return 1;
    case pf::WM_MOUSEWHEEL:
      return OnMouseWheel(pf::LOWORD(wParam), pf::GET_WHEEL_DELTA_WPARAM(wParam), pt);
    case pf::WM_MOUSELEAVE: OnMouseLeave(); return 1;
    default: return 0;
  }
}

// Tab returns 1 only when MoveFocus actually moved the focus. An unmoved Tab goes on to dispatch,
// where OnKeyDown handles it. Mouse messages are copied to the tooltip window and never consumed.
int PaintManager::PreTranslateMessage(const MSG* msg) {
  InputWalk walk(this);
  if (!msg) return 0;
  switch (msg->message) {
    case pf::WM_KEYDOWN:
    case pf::WM_SYSKEYDOWN:
      if (msg->wParam == pf::VK_TAB && keyNavigation_) {
        const unsigned mods = ModifierWord();
        if (mods == 0) return MoveFocus(true) ? 1 : 0;
        if (mods == MOD_SHIFT_WORD) return MoveFocus(false) ? 1 : 0;
      }
      return 0;
    case pf::WM_MOUSEMOVE:
    case pf::WM_LBUTTONDOWN:
    case pf::WM_LBUTTONUP:
    case pf::WM_RBUTTONDOWN:
    case pf::WM_RBUTTONUP:
    case pf::WM_MBUTTONDOWN:
    case pf::WM_MBUTTONUP:
    case pf::WM_MOUSEWHEEL:
      if (tooltipWnd_) tooltipWnd_->Relay(*msg);
      return 0;
    default: return 0;
  }
}

void PaintManager::OnDestroyMessage(HWND hwnd) {
  if (hwnd == hwnd_) DestroyData();
}

// ---------------------------------------------------------------------------
// Mouse

int PaintManager::OnMouseMove(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  // Leave and hover notices, with a 400 ms hover time, are requested once. They are requested
  // again only after OnMouseLeave or deactivation clears tracking_.
  if (!tracking_ && IsWindowAlive()) {
    pf::TRACKMOUSEEVENT tme;
    tme.dwFlags = pf::TME_LEAVE | pf::TME_HOVER;
    tme.hwndTrack = hwnd_;
    tme.dwHoverTime = 400;
    tracking_ = pf::TrackMouseEvent(&tme) ? 1 : 0;
  }
  dragStart_ = pt;
  if (hover_) {
    // While the pointer stays inside a hover that still accepts it, only that control sees the
    // move and the list is not scanned.
    if (hover_->PtInRect(pt) && hover_->OnCheckMouseResponse(flags, pt) && tracking_) {
      hover_->OnMouseMove(flags, pt);
      return 1;
    }
    HideTooltip();
  }
  if (leftPressed_) {
    // The pressed control keeps the mouse.
    if (hover_) hover_->OnMouseMove(flags, pt);
    return 1;
  }
  // When tracking could not be set up, the hover is dropped and no control receives this move.
  if (!tracking_) {
    hover_ = nullptr;
    return 1;
  }
  MControl* found = nullptr;
  // Every top-level control sees the move. The last responsive one containing the point becomes
  // the hover: with A then B both containing pt, hover_ ends as B.
  for (MControl* c : CopyList(controls_, controlsLock_)) {
    c->OnMouseMove(flags, pt);
    if (c->PtInRect(pt) && c->GetRresponse()) found = c;
  }
  hover_ = found;
  return 1;
}

int PaintManager::OnMouseLeave() {
  InputWalk walk(this);
  HideTooltip();
  tracking_ = 0;
  // A leave during a left press keeps the hover, so the release still reaches it. Otherwise the
  // hover gets a move at (-1, -1), a point outside its rectangle.
  if (leftPressed_) return 1;
  if (hover_) hover_->OnMouseMove(0, CPoint(-1, -1));
  hover_ = nullptr;
  leftPressed_ = 0;
  return 1;
}

// A press takes focus from any control but the hovered one; the hovered
// control receives it when it is visible, responsive and under the point.
MControl* PaintManager::PressTarget(unsigned flags, CPoint pt) {
  // Any pending focus ring is repainted away before a mouse press changes the focus.
  if (focusRing_) {
    InvalidateFocusRing();
    focusRing_ = false;
  }
  if (focus_ && focus_ != hover_) {
    MControl* was = focus_;
    was->SetControlFocus(0);
    focus_ = nullptr;
    NotifyFocus(was, nullptr, FocusReason::Mouse);
  }
  MControl* h = hover_;
  if (h && h->IsVisible() && h->GetRresponse() && h->PtInRect(pt) && h->OnCheckMouseResponse(flags, pt))
    return h;
  return nullptr;
}

// A press on an eligible control gives it focus, then its handler runs. Capture is taken, and 1
// returned, when capture is not held and the hover accepts the point. When no control took the
// press, window dragging sends a caption press at the screen point so the system moves the window.
int PaintManager::OnLButtonDown(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  leftDouble_ = 0;
  if (MControl* h = PressTarget(flags, pt)) {
    if (h->IsDragDrop() && h->IsEnabled()) dragArmed_ = 1;
    leftPressed_ = 1;
    SetFocusControlPointer(h, FocusReason::Mouse);
    const int handled = h->OnLButtonDown(flags, pt);
    if (!captured_ && (!hover_ || hover_->OnCheckMouseResponse(flags, pt))) {
      SetCapture();
      return 1;
    }
    if (handled) return 1;
  }
  if (!windowDrag_) return 1;
  ReleaseCapture();
  if (IsWindowAlive()) {
    pf::POINT sp{pt.x, pt.y};
    pf::ClientToScreen(hwnd_, &sp);
    pf::SendMessage(hwnd_, pf::WM_NCLBUTTONDOWN, pf::HTCAPTION, pf::MAKELPARAM(sp.x, sp.y));
  }
  return 1;
}

// Releases and double clicks go to the hovered control; the hover is dropped
// once the pointer has left it (and, for releases, when it stopped responding).
void PaintManager::ForwardToHover(int (MControl::*handler)(unsigned, CPoint), unsigned flags, CPoint pt,
                                  bool dropUnresponsive) {
  // An invisible or unresponsive hover gets nothing. Releases also drop it, while double clicks
  // keep it.
  if (!hover_) return;
  if (!hover_->IsVisible() || !hover_->GetRresponse()) {
    if (dropUnresponsive) hover_ = nullptr;
    return;
  }
  // The rectangle is read before the handler runs, so a control that moves itself is judged by
  // where it was when the button acted.
  const CRect r = hover_->GetRect();
  (hover_->*handler)(flags, pt);
  if (!r.PtInRect(pt)) hover_ = nullptr;
}

int PaintManager::OnLButtonUp(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  // Capture is released before the control hears the release.
  if (captured_) ReleaseCapture();
  leftPressed_ = 0;
  dragArmed_ = 0;
  ForwardToHover(&MControl::OnLButtonUp, flags, pt, true);
  leftDouble_ = 0;
  return 1;
}

int PaintManager::OnLButtonDblClk(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  leftDouble_ = 1;
  ForwardToHover(&MControl::OnLButtonDblClk, flags, pt, false);
  return 1;
}

int PaintManager::OnRButtonDown(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  rightDouble_ = 0;
  if (MControl* h = PressTarget(flags, pt)) {
    rightPressed_ = 1;
    SetFocusControlPointer(h, FocusReason::Mouse);
    h->OnRButtonDown(flags, pt);
    if (!captured_ && (!hover_ || hover_->OnCheckMouseResponse(flags, pt))) SetCapture();
  }
  return 1;
}

int PaintManager::OnRButtonUp(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  if (captured_) ReleaseCapture();
  rightPressed_ = 0;
  ForwardToHover(&MControl::OnRButtonUp, flags, pt, true);
  rightDouble_ = 0;
  return 1;
}

int PaintManager::OnRButtonDblClk(unsigned flags, CPoint pt) {
  InputWalk walk(this);
  rightDouble_ = 1;
  ForwardToHover(&MControl::OnRButtonDblClk, flags, pt, false);
  return 1;
}

// Each 120 units of delta is one notch, and division truncates. A delta of 240 gives 2 notches
// with direction 0, -120 gives 1 notch with direction 1, and 60 gives none, so the result is 0.
// For each notch the hover tries first; otherwise the first control in list order that scrolls
// takes it.
int PaintManager::OnMouseWheel(unsigned keys, short delta, CPoint screenPt) {
  InputWalk walk(this);
  pf::POINT p{screenPt.x, screenPt.y};
  if (IsWindowAlive()) pf::ScreenToClient(hwnd_, &p);
  const CPoint pt(p.x, p.y);
  const int notches = delta / 120;
  const unsigned direction = notches <= 0 ? 1 : 0;
  int handled = 0;
  for (int i = 0; i < std::abs(notches); ++i) {
    if (hover_ && hover_->OnScroll(1, direction, pt)) {
      handled = 1;
      continue;
    }
    for (MControl* c : CopyList(controls_, controlsLock_))
      if (c->OnScroll(1, direction, pt)) {
        handled = 1;
        break;
      }
  }
  return handled;
}

// Returns 1 even when no control used the key. Order: Tab navigation, the focused control, the
// focus model's key handling, the hover, then every top-level control, and finally Escape.
int PaintManager::OnKeyDown(unsigned vk, LPARAM) {
  InputWalk walk(this);
  const unsigned mods = ModifierWord();
  // Tab walks the focus here when no modal loop took it before dispatch.
  if (keyNavigation_ && vk == pf::VK_TAB && (mods == 0 || mods == MOD_SHIFT_WORD)) {
    MoveFocus(mods == 0);
    return 1;
  }
  // The focused control hears its keys first; what it leaves, the focus
  // model turns into clicks, menus and closing.
  if (keyNavigation_ && focus_ && CanTakeFocus(focus_)) {
    if (focus_->OnControlKeyDown(vk, 1, mods)) {
      // ReportKey runs only after the focused control has consumed the key.
      focus_->ReportKey(vk, mods);
      return 1;
    }
    if (FocusKey(vk, mods)) return 1;
  }
  if (hover_ && hover_->OnKeyDown(vk, 1, mods)) return 1;
  for (MControl* c : CopyList(controls_, controlsLock_))
    if (c->OnKeyDown(vk, 1, mods)) return 1;
  // Escape cancels only when dialog_ really is an MDialog that opts in to closing on Escape.
  if (keyNavigation_ && vk == pf::VK_ESCAPE && mods == 0)
    if (auto* d = dynamic_cast<MDialog*>(dialog_); d && d->ClosesOnEscape()) d->DoCancel();
  return 1;
}

// Stands in for the default handling: the frame is applied again and the
// window hears its new place and size.
int PaintManager::OnWindowPosChanged(pf::WINDOWPOS* pos) {
  if (!pos || !IsWindowAlive()) return 0;
  // Positions and sizes are ignored, so only the frame is recomputed. The WM_MOVE and WM_SIZE that
  // follow carry pos's x,y and cx,cy packed into the low and high words.
  pf::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                   pf::SWP_NOMOVE | pf::SWP_NOSIZE | pf::SWP_NOZORDER | pf::SWP_FRAMECHANGED);
  pf::SendMessage(hwnd_, pf::WM_MOVE, 0, pf::MAKELPARAM(pos->x, pos->y));
  pf::SendMessage(hwnd_, pf::WM_SIZE, 0, pf::MAKELPARAM(pos->cx, pos->cy));
  return 1;
}

// Deactivation resets mouse state. A pressed hover gets a button-up at (-1, -1) so it ends its
// press; an unpressed one gets a move there. captured_ is cleared without calling the platform
// release. Both directions repaint without erase.
int PaintManager::OnNcActivate(int active) {
  InputWalk walk(this);
  active_ = active;
  if (!active) {
    tracking_ = 0;
    captured_ = 0;
    leftDouble_ = 0;
    if (hover_) {
      if (leftPressed_) {
        leftPressed_ = 0;
        hover_->OnLButtonUp(0, CPoint(-1, -1));
      } else {
        hover_->OnMouseMove(0, CPoint(-1, -1));
      }
    }
    leftPressed_ = 0;
    hover_ = nullptr;
    // The balloon is a non-activating popup: it never has the focus to
    // lose, so it goes with its window's activation (mode 5 stays).
    if (airBladder_ && airBladder_->GetMode() != 5) airBladder_->ShowWindow(pf::SW_HIDE);
  }
  Invalidate(false);
  return 1;
}

// ---------------------------------------------------------------------------
// Control timers

unsigned PaintManager::NextTimerIdentifier() const {
  // Identifiers stay below 240; the manager's own 66, 88 and 99 and any
  // identifier held by a record are skipped.
  unsigned id = timerCounter_;
  // At most 240 candidates are tried, starting just after timerCounter_ and wrapping: a counter of
  // 239 tries 0 first. timers_ is read without a lock here; SetTimer calls this while holding
  // timersLock_. When every candidate is taken the result is 0xFFFFFFFF.
  for (int tries = 0; tries < 240; ++tries) {
    id = (id + 1) % 240;
    if (id == kBannerHoldTimerId || id == kBannerFadeTimerId || id == kProgressTimerId) continue;
    bool used = false;
    for (auto& r : timers_)
      if (r.id == id) used = true;
    if (!used) return id;
  }
  return 0xFFFFFFFFu;
}

// There is one record per control, window and key. A live record makes the call return 0. A killed
// record is restarted with its old identifier. A new record advances timerCounter_, so the next
// search starts after this identifier.
int PaintManager::SetTimer(MControl* control, unsigned key, unsigned elapseMs) {
  if (!control || !IsWindowAlive()) return 0;
  std::lock_guard g(timersLock_);
  for (auto& r : timers_) {
    if (r.control == control && r.hwnd == hwnd_ && r.key == key) {
      if (!r.killed) return 0;
      if (!pf::SetTimer(hwnd_, r.id, elapseMs, nullptr) && r.id != 0) return 0;
      r.killed = false;
      return 1;
    }
  }
  const unsigned id = NextTimerIdentifier();
  if (id == 0xFFFFFFFFu) return 0;
  timerCounter_ = id;
  if (!pf::SetTimer(hwnd_, id, elapseMs, nullptr) && id != 0) return 0;
  timers_.push_back({hwnd_, key, id, false, control});
  return 1;
}

// The record is kept and only marked killed, so a later SetTimer with the same key reuses its
// identifier. This returns 1 even when the timer was already killed.
int PaintManager::KillTimer(MControl* control, unsigned key) {
  std::lock_guard g(timersLock_);
  for (auto& r : timers_) {
    if (r.control == control && r.hwnd == hwnd_ && r.key == key) {
      if (IsWindowAlive() && !r.killed) pf::KillTimer(hwnd_, r.id);
      r.killed = true;
      return 1;
    }
  }
  return 0;
}

// Unlike the keyed overload, this erases every record of the control, for any key or window.
void PaintManager::KillTimer(MControl* control) {
  std::lock_guard g(timersLock_);
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->control == control) {
      if (!it->killed && pf::IsWindow(it->hwnd)) pf::KillTimer(it->hwnd, it->id);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

void PaintManager::ClearTimers() {
  std::lock_guard g(timersLock_);
  for (auto& r : timers_)
    if (!r.killed && pf::IsWindow(r.hwnd)) pf::KillTimer(r.hwnd, r.id);
  timers_.clear();
}

// The window and the killed state are ignored; 0 is returned when no record matches.
unsigned PaintManager::GetTimerIdentifier(MControl* control, unsigned key) const {
  std::lock_guard g(timersLock_);
  for (auto& r : timers_)
    if (r.control == control && r.key == key) return r.id;
  return 0;
}

void PaintManager::OnTimer(unsigned id) {
  InputWalk walk(this);
  if (id == kCaretTimerId) {
    // Each tick flips the caret phase. The caret rectangle is repainted only while the caret is
    // shown.
    if (caretShown_) InvalidateRect(caretRect_, 0);
    caretOn_ = !caretOn_;
    return;
  }
  if (id == kBannerHoldTimerId || id == kBannerFadeTimerId || id == kProgressTimerId) {
    BannerTick(id);
    return;
  }
  // Controls are collected under the lock and called without it, so their handlers can call
  // SetTimer or KillTimer, which take the same lock.
  std::vector<MControl*> due;
  {
    std::lock_guard g(timersLock_);
    for (auto& r : timers_)
      if (r.id == id && !r.killed && pf::IsWindow(r.hwnd)) due.push_back(r.control);
  }
  for (MControl* c : due) {
    // A handler may have removed a later control meanwhile.
    bool live = false;
    {
      std::lock_guard g(timersLock_);
      for (auto& r : timers_)
        if (r.control == c && r.id == id && !r.killed) live = true;
    }
    if (live) c->OnTimer();
  }
}

// ---------------------------------------------------------------------------
// Periodic tick

unsigned PaintManager::SetMTimer(unsigned periodMs) {
  // The identifier is recorded so OnMTimer ignores ticks with any other identifier.
  const unsigned id = MTickTimer::SetTimer(periodMs, L"", 0);
  mTimerId_ = id;
  return id;
}

void PaintManager::KillMTimer(unsigned id) {
  MTickTimer::KillTimer(id);
  if (id == mTimerId_) mTimerId_ = 0;
}

// Clearing mTimerId_ makes any tick that still arrives return early.
void PaintManager::KillMTimer() {
  MTickTimer::KillTimer();
  mTimerId_ = 0;
}

// There is no duplicate check. A control added twice gets two OnTimer calls per tick, and
// DeleteFSTimer removes one entry per call.
int PaintManager::AddMTimer(MControl* control) {
  std::lock_guard g(mTimerLock_);
  mTimerControls_.push_back(control);
  return 1;
}

int PaintManager::DeleteFSTimer(MControl* control) {
  std::lock_guard g(mTimerLock_);
  auto it = std::find(mTimerControls_.begin(), mTimerControls_.end(), control);
  if (it == mTimerControls_.end()) return 0;
  mTimerControls_.erase(it);
  return 1;
}

// tickBusy_ spans the whole pass, from before the copy to after the last call. notify_all then
// wakes WaitForTick callers so they can delete. Each control is checked again under the lock, so
// one removed by ForgetControl mid-pass is skipped. It must also be running, visible and have a
// visible parent.
void PaintManager::OnMTimer(unsigned id) {
  if (id == 0 || id != mTimerId_) return;
  // Controls are called from a copy with no lock held: they take their own
  // list locks, which the window thread may hold while it registers.
  {
    std::lock_guard lk(tickMu_);
    tickBusy_ = true;
    tickThread_ = std::this_thread::get_id();
  }
  std::vector<MControl*> due;
  {
    std::lock_guard g(mTimerLock_);
    due = mTimerControls_;
  }
  for (MControl* c : due) {
    bool registered;
    {
      std::lock_guard g(mTimerLock_);
      registered = std::find(mTimerControls_.begin(), mTimerControls_.end(), c) != mTimerControls_.end();
    }
    if (registered && c->IsRunTimer() && c->IsVisible() && c->IsParentVisible()) c->OnTimer();
  }
  {
    std::lock_guard lk(tickMu_);
    tickBusy_ = false;
  }
  tickCv_.notify_all();
}

// ---------------------------------------------------------------------------
// Resources

const ImgResInfo* PaintManager::AddImgResInfo(const wchar_t* file, int count) {
  // The cache is keyed by the file name as given, so the first call's frame count holds for later
  // ones. Frame width is width divided by count: 300 pixels with count 3 gives 100. A count of 0
  // or less becomes 1. The returned pointer is owned by the cache until ClearImgResInfo.
  if (!file || !*file) return nullptr;
  std::lock_guard g(imagesLock_);
  auto it = imagesByFile_.find(file);
  if (it != imagesByFile_.end()) return it->second.get();
  ImagePtr img = Image::FromFile(Manager::SkinPath(file));
  if (!img) return nullptr;
  auto info = std::make_unique<ImgResInfo>();
  info->frameCount = std::max(1, count);
  info->image = img;
  info->frameWidth = img->Width() / info->frameCount;
  info->frameHeight = img->Height();
  info->file = file;
  const ImgResInfo* out = info.get();
  imagesByFile_[file] = std::move(info);
  return out;
}

// Application and kit resources are cached separately. The key upper-cases the type, so "png" and
// "PNG" share an entry, while the stored type keeps the caller's spelling.
const ImgResInfo* PaintManager::AddImgResInfo(unsigned resourceId, const std::wstring& type, int count,
                                              int application) {
  std::lock_guard g(imagesLock_);
  auto& cache = application ? imagesByAppId_ : imagesByKitId_;
  const auto key = std::make_pair(resourceId, ToUpperAscii(type));
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  ImagePtr img = MRender::LoadImageFromIDResource(resourceId, type, application != 0);
  if (!img) return nullptr;
  auto info = std::make_unique<ImgResInfo>();
  info->frameCount = std::max(1, count);
  info->image = img;
  info->frameWidth = img->Width() / info->frameCount;
  info->frameHeight = img->Height();
  info->resourceId = resourceId;
  info->type = type;
  const ImgResInfo* out = info.get();
  cache[key] = std::move(info);
  return out;
}

void PaintManager::ClearImgResInfo() {
  std::lock_guard g(imagesLock_);
  imagesByFile_.clear();
  imagesByAppId_.clear();
  imagesByKitId_.clear();
}

// Fails when the file yields no family name or cannot be registered privately. An entry already
// stored under the same face is replaced.
const FontFamily* PaintManager::AddTempFont(const wchar_t* face, const wchar_t* file) {
  if (!face || !file) return nullptr;
  const std::string path = WideToUtf8(file);
  const std::string family = FontFileFamily(path);
  if (family.empty() || !AddPrivateFontFile(path)) return nullptr;
  std::lock_guard g(fontsLock_);
  auto f = std::make_unique<FontFamily>();
  f->name = Utf8ToWide(family);
  f->file = path;
  const FontFamily* out = f.get();
  fonts_[face] = std::move(f);
  return out;
}

const FontFamily* PaintManager::AddTempFont(const wchar_t* face, unsigned resourceId) {
  const std::string file = Manager::ResourceFile(resourceId, L"ttf", false);
  if (file.empty()) return nullptr;
  return AddTempFont(face, Utf8ToWide(file).c_str());
}

const FontFamily* PaintManager::FindTempFont(const wchar_t*) {
  // All control text uses the global face, whatever the argument.
  const std::wstring face = Manager::GetFontName();
  std::lock_guard g(fontsLock_);
  auto it = fonts_.find(face);
  if (it != fonts_.end()) return it->second.get();
  // A face the system knows is cached as a name-only entry with no file. Null is returned when the
  // system lacks it.
  if (!HasFontFamily(face)) return nullptr;
  auto f = std::make_unique<FontFamily>();
  f->name = face;
  const FontFamily* out = f.get();
  fonts_[face] = std::move(f);
  return out;
}

// The registered file path is kept in gdiFonts_ until ClearTempFont empties the list.
int PaintManager::AddGDITempFont(unsigned resourceId) {
  const std::string file = Manager::ResourceFile(resourceId, L"ttf", false);
  if (file.empty() || !AddPrivateFontFile(file)) return 0;
  std::lock_guard g(fontsLock_);
  gdiFonts_.push_back(file);
  return 1;
}

void PaintManager::ClearTempFont() {
  std::lock_guard g(fontsLock_);
  fonts_.clear();
  gdiFonts_.clear();
}

// ---------------------------------------------------------------------------
// Shadow

int PaintManager::CreateShadow(int show, bool force) {
  // The shadow is created on first use. Until then every shadow setter below returns 0.
  if (!IsWindowAlive()) return 0;
  if (!shadow_) shadow_ = std::make_unique<MShadow>();
  return shadow_->Create(hwnd_, show, force);
}
int PaintManager::SetSize(int size) { return shadow_ ? shadow_->SetSize(size) : 0; }
int PaintManager::SetSharpness(unsigned s) { return shadow_ ? shadow_->SetSharpness(s) : 0; }
int PaintManager::SetDarkness(unsigned d) { return shadow_ ? shadow_->SetDarkness(d) : 0; }
int PaintManager::SetPosition(int x, int y) { return shadow_ ? shadow_->SetPosition(x, y) : 0; }
int PaintManager::SetShadowColor(COLORREF c) { return shadow_ ? shadow_->SetColor(c) : 0; }
int PaintManager::SetShadowImage(const wchar_t* file, CRect corners) {
  return shadow_ ? shadow_->SetImage(file, corners) : 0;
}
int PaintManager::SetShadowImage(unsigned id, CRect corners) { return shadow_ ? shadow_->SetImage(id, corners) : 0; }
int PaintManager::SetShadowShow(int show) { return shadow_ ? shadow_->Show(show) : 0; }
// The argument is inverted: disable 1 hides the shadow and 0 shows it.
int PaintManager::DisableShadow(int disable) { return shadow_ ? shadow_->Show(disable ? 0 : 1) : 0; }

}  // namespace kelvo

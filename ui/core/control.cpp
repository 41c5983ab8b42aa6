/*
 * Keeps a tree of UI controls in which each control owns two child lists: areas, drawn beneath it,
 * and controls, drawn above it and given input. Each list has its own lock. Mouse, key, scroll and
 * timer events travel down the tree. Repaint requests climb up through the parent's
 * OnControlUpdate. Focus, tooltips, cursor and invalidation go through the PaintManager set by
 * SetManager, and so does disposal when a manager exists. DrawCached keeps one canvas strip of
 * pre-rendered visual states per control, and MControlFont adds title, font, alignment and
 * image-frame state that repaints through UpdateControl.
 */
#include "kelvo/control.h"

#include <cstring>
#include <cwchar>

#include "kelvo/paint_manager.h"
#include "ui/core/control_lists.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

// Gives 1 only when both names are non-null and equal, so a null name on either side counts as a
// mismatch.
int MObject::IsClass(const wchar_t* name) {
  const wchar_t* mine = GetClassNameW();
  return (mine && name && std::wcscmp(mine, name) == 0) ? 1 : 0;
}

// Maps a position item into the span a..b. Type 0 offsets from a, or back from b when fromEnd is
// set. Type 1 offsets from the midpoint. Type 2 takes a percentage of the span, capped at b. Any
// other type gives 0. Example with a=100, b=300 and value 25: type 0 gives 125 (275 from the end),
// type 1 gives 225 (175), and type 2 gives 100+200*25/100=150.
int PositionItem2Value(const FS_POSITION_ITEM& item, int a, int b) {
  // Types 0 and 1 use this truncated value, while type 2 reads item.value directly.
  const int v = static_cast<int>(item.value);
  switch (item.type) {
    case 0: return item.fromEnd ? b - v : a + v;
    case 1: return a + (b - a) / 2 + (item.fromEnd ? -v : v);
    case 2: return std::min(b, a + static_cast<int>((b - a) * item.value / 100));
    default: return 0;
  }
}

namespace {
// Takes every child out of a list under its lock and disposes of them after
// the lock is released: a tick walking the list never sees a freed child,
// and waiting for a tick in flight never happens while this lock is held.
void DestroyList(std::vector<MControl*>& list, ControlLock& lock) {
  std::vector<MControl*> doomed;
  {
    std::lock_guard g(lock);
    // The swap empties the member list, so anything that looks at it during disposal sees no
    // children.
    doomed.swap(list);
  }
  for (MControl* c : doomed) MControl::Dispose(c);
}

}  // namespace

// Null is ignored. With a manager, the manager does the teardown and nothing is deleted here.
// Without one, the whole subtree is unregistered before delete runs.
void MControl::Dispose(MControl* c) {
  if (!c) return;
  if (PaintManager* pm = c->GetManager()) {
    pm->DisposeControl(c);
    return;
  }
  c->UnregisterTree();
  delete c;
}

void MControl::UnregisterTree() {
  if (manager_) manager_->ForgetControl(this);
  // Both lists are walked over copies and left intact; the destructor empties them later.
  for (MControl* a : CopyList(areas_, areasLock_)) a->UnregisterTree();
  for (MControl* c : CopyList(controls_, controlsLock_)) c->UnregisterTree();
}

// Both canvases start without a size; UpdateMemDC, DrawCached and UpdateAnimateDC size them when
// first used.
MControl::MControl(MObject* parent, unsigned id, CRect rect, int visible, int enabled, int mouseResponse)
    : parent_(parent),
      id_(id),
      rect_(rect),
      visible_(visible),
      enabled_(enabled),
      mouseResponse_(mouseResponse),
      cache_(std::make_unique<Canvas>()),
      animCache_(std::make_unique<Canvas>()) {}

MControl::~MControl() {
  // Whoever disposed of this control unregistered it before the subclass
  // destructors ran; this covers a plain delete.
  if (manager_) manager_->ForgetControl(this);
  // Areas are destroyed before controls, and each child without a manager recurses through its own
  // destructor.
  DestroyList(areas_, areasLock_);
  DestroyList(controls_, controlsLock_);
}

void MControl::SetManager(PaintManager* manager) {
  // manager_ is set before AdoptControl and InitControl so both see the control already attached;
  // a null manager still reaches InitControl.
  manager_ = manager;
  if (manager) manager->AdoptControl(this);
  InitControl(manager);
}

// Hidden controls never hit-test, which keeps hidden children out of the mouse dispatch below.
int MControl::PtInRect(CPoint pt) { return (visible_ && rect_.PtInRect(pt)) ? 1 : 0; }

int MControl::DrawSubControls(Canvas& dc, CRect clip) {
  // Children paint in list order, so later ones cover earlier ones, and the lock keeps the list
  // fixed for the whole pass.
  std::lock_guard g(controlsLock_);
  for (MControl* c : controls_)
    if (c->IsVisible()) c->Draw(dc, clip);
  return 1;
}

// Pushes the same flag to every child whose rect overlaps this one; colour is only passed along.
void MControl::SetUpdate(int valid, unsigned long colour) {
  cacheValid_ = valid;
  for (MControl* c : controls_)
    if (c->GetRect().Intersects(rect_)) c->SetUpdate(valid, colour);
}

// The base version only spreads focus loss to every child; gaining focus does nothing here.
int MControl::SetControlFocus(int focus) {
  if (focus == 0)
    for (MControl* c : CopyList(controls_, controlsLock_)) c->SetControlFocus(0);
  return 0;
}

int MControl::OnControlSetCursor(unsigned flags, CPoint pt) {
  // Claims the cursor only when a kind is set and the point is inside; the result is 1 even
  // without a manager.
  if (cursor_ != CursorKind::None && rect_.PtInRect(pt)) {
    if (manager_) manager_->SetCursor(cursor_);
    return 1;
  }
  return 0;
}

int MControl::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // Key and modifiers must match exactly, so holding an extra modifier misses the hotkey.
  return (hotkeyVk_ != 0 && vk == hotkeyVk_ && modifiers == hotkeyModifiers_) ? 1 : 0;
}

void MControl::InvalidateRect(const CRect* rect, int erase) {
  if (!manager_) return;
  // A layered window is invalidated whole; otherwise the given rect is used, or this control's
  // rect when rect is null.
  if (manager_->IsLayered())
    manager_->Invalidate(true);
  else
    manager_->InvalidateRect(rect ? *rect : rect_, erase);
}

void MControl::SetRect(CRect rect) {
  // The union covers both the old and new places, e.g. moving (0,0,10,10) to (20,0,30,10) repaints
  // (0,0,30,10).
  const CRect dirty = Union(rect_, rect);
  SetControlRect(rect);
  if (visible_ && parent_) parent_->OnControlUpdate(dirty, 1, this);
}

void MControl::SetRect(int x, int y, int w, int h) { SetRect(CRect(x, y, x + w, y + h)); }

void MControl::SetVisible(int visible) { SetVisible(visible, 1); }

void MControl::SetVisible(int visible, int repaint) {
  // Compares truth values, so going from 2 to 1 is no change and triggers no repaint. Hiding still
  // notifies the parent so the vacated area repaints.
  if ((visible != 0) == (visible_ != 0)) return;
  SetControlVisible(visible);
  if (repaint && parent_) parent_->OnControlUpdate(rect_, 1, this);
}

void MControl::SetEnabled(int enabled) {
  if ((enabled != 0) == (enabled_ != 0)) return;
  SetControlEnabled(enabled);
  if (visible_ && parent_) parent_->OnControlUpdate(rect_, 1, this);
}

// Every control ancestor must be visible. Reaching a dialog or a parent that is not a control
// gives 1, and having no parent at all gives 0.
int MControl::IsParentVisible() {
  if (!parent_) return 0;
  const wchar_t* cls = parent_->GetClassNameW();
  if (cls && std::wcscmp(cls, L"MDialog") == 0) return 1;
  auto* pc = dynamic_cast<MControl*>(parent_);
  // A window that is not a dialog (a popup, a menu) ends the walk: its
  // controls live while it is shown.
  if (!pc) return 1;
  return (pc->IsVisible() && pc->IsParentVisible()) ? 1 : 0;
}

int MControl::IsFocusControl() { return (manager_ && manager_->GetFocusControl() == this) ? 1 : 0; }

void MControl::UpdateControl(int redraw, int force) {
  if ((visible_ || force) && parent_) parent_->OnControlUpdate(rect_, redraw, this);
}

// This overload takes force before redraw, the reverse of the one above.
void MControl::UpdateControl(CRect rect, int force, int redraw) {
  if ((visible_ || force) && parent_) parent_->OnControlUpdate(rect, redraw, this);
}

void MControl::UpdateAControl(int keep, int force) {
  if (visible_ || force) {
    // Nonzero keep clears animating_ and zero sets it; the parent is then asked to update with
    // redraw 0.
    animating_ = keep ? 0 : 1;
    if (parent_) parent_->OnControlUpdate(rect_, 0, this);
  }
}

// Depth-first search that tries controls before areas; the first match in that order wins.
MControl* MControl::GetControl(unsigned id) {
  for (MControl* c : controls_) {
    if (c->GetControlID() == id) return c;
    if (MControl* d = c->GetControl(id)) return d;
  }
  for (MControl* a : areas_) {
    if (a->GetControlID() == id) return a;
    if (MControl* d = a->GetControl(id)) return d;
  }
  return nullptr;
}

int MControl::RemoveControl(MControl* child) {
  if (!child) return 0;
  // Focus is cleared before the child leaves the list, so the manager's focus pointer never names
  // a disposed child.
  if (manager_ && manager_->GetFocusControl() == child) {
    child->SetControlFocus(0);
    manager_->SetFocusControlPointer(nullptr, FocusReason::Removed);
  }
  bool found = false;
  {
    std::lock_guard g(controlsLock_);
    auto it = std::find(controls_.begin(), controls_.end(), child);
    if (it != controls_.end()) {
      controls_.erase(it);
      found = true;
    }
    if (hotChild_ == child) hotChild_ = nullptr;
  }
  // Only a child actually found in the list is disposed. The result is 0 either way.
  if (found) Dispose(child);
  return 0;
}

void MControl::RemoveAllControl() {
  hotChild_ = nullptr;
  // Every area goes, with no exceptions.
  DestroyList(areas_, areasLock_);
  // A panel's scroll bars are part of the panel, not of its content: they
  // stay, or the panel would keep pointers to freed bars.
  MControl* keep[2] = {nullptr, nullptr};
  if (auto* panel = dynamic_cast<MPanel*>(this)) {
    keep[0] = panel->GetScrollVertical();
    keep[1] = panel->GetScrollHorizontal();
  }
  std::vector<MControl*> doomed;
  {
    std::lock_guard g(controlsLock_);
    std::vector<MControl*> kept;
    // One pass splits the list, keeping the two bars in their original order.
    for (MControl* c : controls_) (c == keep[0] || c == keep[1] ? kept : doomed).push_back(c);
    controls_.swap(kept);
  }
  // Disposal runs after the lock is released, as in DestroyList.
  for (MControl* c : doomed) Dispose(c);
}

// Ownership passes to this control: removal and destruction dispose of the children in its list.
void MControl::AddControl(MControl* child) {
  if (!child) return;
  std::lock_guard g(controlsLock_);
  controls_.push_back(child);
}

// Areas are drawn and searched by GetControl but take no part in mouse or key dispatch.
void MControl::AddArea(MControl* child) {
  if (!child) return;
  std::lock_guard g(areasLock_);
  areas_.push_back(child);
}

long MControl::SendMessageW(unsigned code, unsigned wParam, long lParam) {
  // Notifications reach the parent's OnBaseMessage tagged with this control's id; without a parent
  // the result is 0.
  return parent_ ? parent_->OnBaseMessage(id_, code, wParam, lParam) : 0;
}

void MControl::SetTooltip(const std::wstring& text, CRect rect) {
  if (!manager_) return;
  manager_->SetTooltip(text.c_str(), rect);
  // Recording the id stops OnMouseMove from setting the same tooltip again on every move.
  manager_->SetTooltipCtrlID(static_cast<int>(id_));
}

void MControl::ClearTooltip() {
  if (manager_) manager_->ClearTooltip();
}

// Matching is case-sensitive, an unknown name leaves cursor_ unchanged, and the result is always
// 0.
int MControl::SetCursorEx(const wchar_t* name) {
  if (!name) return 0;
  static const struct {
    const wchar_t* name;
    CursorKind kind;
  } kNames[] = {{L"arrow", CursorKind::Arrow}, {L"wait", CursorKind::Wait},     {L"cross", CursorKind::Cross},
                {L"sizewe", CursorKind::SizeWE}, {L"sizens", CursorKind::SizeNS}, {L"hand", CursorKind::Hand},
                {L"help", CursorKind::Help}};
  for (auto& n : kNames)
    if (std::wcscmp(n.name, name) == 0) cursor_ = n.kind;
  return 0;
}

void MControl::AddMTimer() {
  if (manager_) manager_->AddMTimer(this);
}

CPoint MControl::ChildPoint(const MControl* child, CPoint shifted, CPoint unshifted) {
  const unsigned id = child->GetControlID();
  // Children with id 1 or 2 get raw, the point as received. All others get pt as it stands after
  // OnMousePointChange(pt).
  return (id == 1 || id == 2) ? unshifted : shifted;
}

// First the hot child may keep the event, then this control handles tooltip, cursor and its own
// move, and only then are children probed.
int MControl::OnMouseMove(unsigned flags, CPoint pt) {
  if (!visible_ || !mouseResponse_) return 0;
  const CPoint raw = pt;
  OnMousePointChange(pt);
  if (hotChild_) {
    const CPoint cp = ChildPoint(hotChild_, pt, raw);
    if (hotChild_->PtInRect(cp) && hotChild_->OnCheckMouseResponse(flags, cp))
      return hotChild_->OnMouseMove(flags, cp) != 0;
    // While the button that went down inside is held, moves keep going to the hot child even
    // outside its rect.
    if (pressedInside_) return hotChild_->OnMouseMove(flags, cp) != 0;
  }
  MControl* before = hotChild_;
  hotChild_ = nullptr;
  // The manager's tooltip id check makes the tooltip set only once per stay over this control.
  if (!tooltip_.empty() && PtInRect(pt) && OnCheckMouseResponse(flags, pt) && manager_ &&
      manager_->GetTooltipCtrlID() != static_cast<int>(id_)) {
    manager_->SetTooltip(tooltip_.c_str(), rect_);
    manager_->SetTooltipCtrlID(static_cast<int>(id_));
  }
  OnControlSetCursor(flags, pt);
  int result = OnControlMouseMove(flags, pt);
  if (trackInside_) mouseOutside_ = rect_.PtInRect(pt) ? 0 : 1;
  // While pressed, children are not probed, so hotChild_ stays cleared until release.
  if (pressedInside_) return result;
  for (MControl* c : CopyList(controls_, controlsLock_)) {
    const CPoint cp = ChildPoint(c, pt, raw);
    if (c->OnMouseMove(flags, cp)) {
      result = 1;
      // The last matching child in the list wins; that is the one painted on top.
      if (c->PtInRect(cp)) hotChild_ = c;
    }
  }
  // Reports 1 whenever a hot child exists now or existed before, so leaving a child still counts
  // as handled.
  return (hotChild_ || before) ? 1 : result;
}

int MControl::ButtonDown(bool left, unsigned flags, CPoint pt) {
  if (!visible_ || !mouseResponse_) return 0;
  const CPoint raw = pt;
  OnMousePointChange(pt);
  // Set before dispatch; OnMouseMove and ButtonUp rely on it for drag capture.
  pressedInside_ = rect_.PtInRect(pt) ? 1 : 0;
  MControl* hot = nullptr;
  {
    std::lock_guard g(controlsLock_);
    for (MControl* c : controls_) {
      const CPoint cp = ChildPoint(c, pt, raw);
      // Every match overwrites hot, so the topmost visible, enabled and responsive child gets the
      // press.
      if (c->PtInRect(cp) && c->IsVisible() && c->IsEnabled() && c->GetRresponse()) hot = c;
    }
  }
  if (hot) {
    hotChild_ = hot;
    const CPoint cp = ChildPoint(hot, pt, raw);
    return (left ? hot->OnLButtonDown(flags, cp) : hot->OnRButtonDown(flags, cp)) != 0;
  }
  hotChild_ = nullptr;
  if (manager_) {
    MControl* focus = manager_->GetFocusControl();
    // Focus moves only when it changes, so repeated clicks do not call SetControlFocus(1) again.
    if (focus != this) {
      if (focus) focus->SetControlFocus(0);
      SetControlFocus(1);
      manager_->SetFocusControlPointer(this);
    }
  }
  return left ? OnControlLButtonDown(flags, pt) : OnControlRButtonDown(flags, pt);
}

int MControl::OnLButtonDown(unsigned flags, CPoint pt) { return ButtonDown(true, flags, pt); }
int MControl::OnRButtonDown(unsigned flags, CPoint pt) { return ButtonDown(false, flags, pt); }

int MControl::ButtonUp(bool left, unsigned flags, CPoint pt) {
  if (!visible_ || !mouseResponse_) return 0;
  const CPoint raw = pt;
  OnMousePointChange(pt);
  pressedInside_ = 0;
  // The release goes to whichever child got the press, even if the pointer has moved off it.
  if (hotChild_) {
    const CPoint cp = ChildPoint(hotChild_, pt, raw);
    return left ? hotChild_->OnLButtonUp(flags, cp) : hotChild_->OnRButtonUp(flags, cp);
  }
  return left ? OnControlLButtonUp(flags, pt) : OnControlRButtonUp(flags, pt);
}

int MControl::OnLButtonUp(unsigned flags, CPoint pt) { return ButtonUp(true, flags, pt); }
int MControl::OnRButtonUp(unsigned flags, CPoint pt) { return ButtonUp(false, flags, pt); }

int MControl::DoubleClick(bool left, unsigned flags, CPoint pt) {
  if (!visible_ || !mouseResponse_) return 0;
  const CPoint raw = pt;
  OnMousePointChange(pt);
  pressedInside_ = 0;
  if (!hotChild_) {
    // With double clicks off, the second click acts as another button-down.
    if (!dblClk_) return left ? OnControlLButtonDown(flags, pt) : OnControlRButtonDown(flags, pt);
    if (left) {
      if (notifyDblClk_ && rect_.PtInRect(pt)) SendMessageW(NOTIFY_DBLCLK, flags, reinterpret_cast<long>(&pt));
      return OnControlLButtonDblClk(flags, pt);
    }
    return OnControlRButtonDblClk(flags, pt);
  }
  MControl* hot = hotChild_;
  const CPoint cp = ChildPoint(hot, pt, raw);
  const int r = left ? hot->OnLButtonDblClk(flags, cp) : hot->OnRButtonDblClk(flags, cp);
  // A child that ignored the double click and does not accept them gets a plain button-down
  // instead.
  if (r == 0 && hot->GetDblClk() == 0) return left ? hot->OnLButtonDown(flags, cp) : hot->OnRButtonDown(flags, cp);
  return r;
}

int MControl::OnLButtonDblClk(unsigned flags, CPoint pt) { return DoubleClick(true, flags, pt); }
int MControl::OnRButtonDblClk(unsigned flags, CPoint pt) { return DoubleClick(false, flags, pt); }

int MControl::OnScroll(int kind, unsigned direction, CPoint pt) {
  // Unlike the move and button handlers, disabled controls also drop scrolls.
  if (!visible_ || !mouseResponse_ || !enabled_) return 0;
  if (hotChild_ && hotChild_->PtInRect(pt) && hotChild_->OnCheckMouseResponse(0, pt))
    return hotChild_->OnScroll(kind, direction, pt);
  if (!rect_.PtInRect(pt)) return 0;
  // This control's own handler runs before its children's, so a handling parent keeps the scroll
  // from them.
  if (OnControlScroll(kind, direction, pt)) return 1;
  for (MControl* c : CopyList(controls_, controlsLock_))
    if (c->PtInRect(pt) && c->OnScroll(kind, direction, pt)) return 1;
  return 0;
}

void MControl::ReportKey(unsigned vk, unsigned modifiers) {
  if (notifyKeyDown_) SendMessageW(NOTIFY_KEYDOWN, vk, static_cast<long>(modifiers));
}

int MControl::OnKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  MControl* cur = this;
  // Descends along focused_ children to the deepest focused control, and returns 0 if any control
  // on the way is hidden or unresponsive.
  for (;;) {
    if (!cur->visible_ || !cur->mouseResponse_) return 0;
    MControl* next = nullptr;
    {
      std::lock_guard g(cur->controlsLock_);
      for (MControl* c : cur->controls_)
        if (c->focused_) {
          next = c;
          break;
        }
    }
    if (!next) break;
    cur = next;
  }
  if (cur->hotChild_ && cur->hotChild_->OnKeyDown(vk, repeat, modifiers)) return 1;
  if (cur->OnControlKeyDown(vk, repeat, modifiers)) {
    cur->ReportKey(vk, modifiers);
    return 1;
  }
  for (MControl* c : CopyList(cur->controls_, cur->controlsLock_))
    if (c->OnKeyDown(vk, repeat, modifiers)) {
      cur->ReportKey(vk, modifiers);
      return 1;
    }
  // The parent is told of the key even when nothing handled it.
  cur->ReportKey(vk, modifiers);
  return 0;
}

int MControl::OnTimer() {
  int result = OnControlTimer() ? 1 : 0;
  // The lock is held while children tick; DestroyList's comment relies on this.
  std::lock_guard g(controlsLock_);
  for (MControl* c : controls_)
    if (c->IsRunTimer() && c->IsVisible() && c->OnTimer()) result = 1;
  return result;
}

void MControl::Draw(Canvas& dc, CRect clip) {
  if (!visible_ || !rect_.Intersects(clip)) return;
  // A pending cover on the manager's target canvas restricts this pass.
  if (manager_ && manager_->coverPending_ && &dc == manager_->coverTarget_) {
    // What a covering control hides is not drawn: only the way to it.
    if (this != manager_->paintCover_) {
      // Walks up from the cover's parent; an ancestor draws only its children, so recursion can
      // reach the cover.
      for (MObject* p = manager_->paintCover_->GetParantObject(); p;) {
        if (p == this) {
          DrawSubControls(dc, clip);
          return;
        }
        auto* c = dynamic_cast<MControl*>(p);
        p = c ? c->GetParantObject() : nullptr;
      }
      return;
    }
    // Clearing the flag here lets controls drawn later in the pass, which lie above the cover,
    // draw normally.
    manager_->coverPending_ = false;
  }
  {
    std::lock_guard g(areasLock_);
    // Overlapping areas paint first, beneath the control's own drawing.
    for (MControl* a : areas_)
      if (a->GetRect().Intersects(rect_)) a->Draw(dc, clip);
  }
  DrawControl(dc, clip);
  DrawSubControls(dc, clip);
}

void MControl::UpdateMemDC(Canvas& dc, int width, int height) {
  cacheValid_ = 1;
  // The canvas is reallocated only when its size changes or it is invalid.
  if (width != cacheWidth_ || height != cacheHeight_ || !cache_->IsValid()) {
    cache_->Reset(width, height);
    cacheWidth_ = width;
    cacheHeight_ = height;
  }
}

void MControl::UpdateAnimateDC(Canvas& dc, int width, int height) {
  animating_ = 1;
  animCache_->Reset(width, height);
  animWidth_ = width;
  animHeight_ = height;
}

// The cache is one strip with state i at x = i*w. For a 40x20 control with 3 states it is 120x20,
// and state 2 occupies x 80 to 120. renderedStates_ marks which slots are painted.
void MControl::DrawCached(Canvas& dc, const CRect& clip, int states, int state,
                          const std::function<void(Canvas&, const CRect&, int)>& paint) {
  const int w = rect_.Width(), h = rect_.Height();
  if (w <= 0 || h <= 0) return;
  states = std::max(1, states);
  // For example, state 5 with 3 states draws state 2.
  state = std::clamp(state, 0, states - 1);
  if (!cacheValid_ || !cache_->IsValid() || cacheStates_ != states || cacheWidth_ != w * states ||
      cacheHeight_ != h || cache_->Scale() != dc.Scale()) {
    UpdateMemDC(dc, w * states, h);
    // The cache has the window's density, so what it holds is as sharp.
    if (cache_->Scale() != dc.Scale()) cache_->Reset(w * states, h, dc.Scale());
    renderedStates_ = 0;
    cacheStates_ = states;
    // When the canvas cannot be allocated, nothing is drawn.
    if (!cache_->IsValid()) return;
  }
  // States past the 64th are rendered every time they are shown.
  const std::uint64_t bit = state < 64 ? std::uint64_t{1} << state : 0;
  if (!bit || !(renderedStates_ & bit)) {
    const CRect slot(state * w, 0, (state + 1) * w, h);
    // The slot is first seeded with what dc holds under the control, so the state is composed over
    // that background and reused until the cache is rebuilt.
    cache_->Copy(slot, dc, rect_.left, rect_.top);
    cache_->Save();
    // The clip keeps the painter inside its slot, away from neighbouring states.
    cache_->Clip(slot);
    paint(*cache_, slot, state);
    cache_->Restore();
    renderedStates_ |= bit;
  }
  CRect target;
  if (!target.IntersectRect(rect_, clip)) return;
  // Source x adds the slot start to the clip offset: state 1, w=40, clip 10 px into the control
  // gives x=50.
  dc.Copy(target, *cache_, state * w + (target.left - rect_.left), target.top - rect_.top);
}

// ---------------------------------------------------------------------------

MControlFont::MControlFont(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled,
                           int mouseResponse)
    : MControl(parent, id, rect, visible, enabled, mouseResponse),
      title_(title ? title : L""),
      face_(Manager::GetFontName()),
      fontSize_(Manager::GetFontWidth()) {}

// Marking the font spec stale makes the next GetGDIFont rebuild it.
void MControlFont::SetTextFont(const std::wstring& face) {
  face_ = face;
  gdiFontValid_ = false;
}

void MControlFont::SetTextColor(ARGB colour) { textColour_ = colour; }

int MControlFont::SetImage(unsigned resourceId, const std::wstring& type, int count) {
  if (!manager_) return 0;
  // The manager supplies the image and frame layout; a cleared imagePath_ marks it as coming from
  // a resource.
  const ImgResInfo* info = manager_->AddImgResInfo(resourceId, type, count, 1);
  if (!info || !info->image) return 0;
  image_ = info->image;
  frameWidth_ = info->frameWidth;
  frameHeight_ = info->frameHeight;
  frameCount_ = info->frameCount;
  imagePath_.clear();
  UpdateControl(1, 0);
  return 1;
}

int MControlFont::SetImage(const wchar_t* file, int count) {
  if (!manager_ || !file) return 0;
  const ImgResInfo* info = manager_->AddImgResInfo(file, count);
  if (!info || !info->image) return 0;
  image_ = info->image;
  frameWidth_ = info->frameWidth;
  frameHeight_ = info->frameHeight;
  frameCount_ = info->frameCount;
  imagePath_ = file;
  UpdateControl(1, 0);
  return 1;
}

void MControlFont::SetTitle(const wchar_t* title) {
  gdiFontValid_ = false;
  SetControlTitle(title);
  if (visible_) UpdateControl(1, 0);
}

void MControlFont::SetAlignment(unsigned h) {
  // Each alignment setter returns early on an unchanged value, so no repaint is requested.
  if (h == hAlign_) return;
  hAlign_ = h;
  if (visible_) UpdateControl(1, 0);
}

void MControlFont::SetVAlignment(unsigned v) {
  if (v == vAlign_) return;
  vAlign_ = v;
  if (visible_) UpdateControl(1, 0);
}

void MControlFont::SetAlignment(unsigned h, unsigned v) {
  if (h == hAlign_ && v == vAlign_) return;
  hAlign_ = h;
  vAlign_ = v;
  if (visible_) UpdateControl(1, 0);
}

// A null face keeps the current face. Size and style are always replaced, and unlike SetTitle no
// repaint is requested.
void MControlFont::SetFont(const wchar_t* face, int size, int style) {
  if (face) face_ = face;
  fontSize_ = size;
  fontStyle_ = style;
  gdiFontValid_ = false;
}

const FontFamily* MControlFont::GetFontFamily(const wchar_t* face) {
  if (!manager_) return nullptr;
  // The lookup result, which may be null, is also kept in fontFamily_.
  fontFamily_ = manager_->FindTempFont(face);
  return fontFamily_;
}

FontSpec MControlFont::GetGDIFont() {
  if (!gdiFontValid_) {
    // All control text uses the global face.
    gdiFont_.face = Manager::GetFontName();
    gdiFont_.sizePx = fontSize_;
    // Only these four style bits reach the font spec.
    gdiFont_.style = fontStyle_ & (kFontBold | kFontItalic | kFontUnderline | kFontStrikeout);
    gdiFontValid_ = true;
  }
  return gdiFont_;
}

void MControlFont::SetImageCount(int count) {
  // A count below 1 becomes 1. Width divides as integers: a 100 px strip of 3 frames gives 33 px
  // frames.
  frameCount_ = std::max(1, count);
  if (image_) {
    frameWidth_ = image_->Width() / frameCount_;
    frameHeight_ = image_->Height();
  }
}

TextFormat MControlFont::GetTextFormat() const {
  TextFormat f;
  // hAlign 1 centres and 2 aligns far; vAlign 4 centres and 8 aligns far. Anything else aligns
  // near.
  f.align = hAlign_ == 1 ? TextAlign::Center : hAlign_ == 2 ? TextAlign::Far : TextAlign::Near;
  f.lineAlign = vAlign_ == 4 ? TextAlign::Center : vAlign_ == 8 ? TextAlign::Far : TextAlign::Near;
  return f;
}

}  // namespace kelvo

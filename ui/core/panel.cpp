// MPanel: the scrolling container; its children are made by class name.
#include <algorithm>

#include "kelvo/control.h"
#include "ui/core/control_lists.h"
#include "kelvo/paint_manager.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// The skinned bars when their classes are registered, else the plain base.
MScroll* MakeScrollBar(MObject* parent, unsigned id, bool vertical) {
  // If the factory gives no MScroll, or gives null, the result is deleted and a plain MScroll of
  // the same orientation is made.
  MControl* c =
      ControlFactory::Create(vertical ? L"CScrollVertical" : L"CScrollHorizontal", parent, id, CRect(), L"", 0, 1);
  if (auto* bar = dynamic_cast<MScroll*>(c)) return bar;
  delete c;
  return new MScroll(parent, id, CRect(), 0, 1, vertical);
}

}  // namespace

MPanel::MPanel(MObject* parent, unsigned id, CRect rect, int visible)
    : MControlFont(parent, id, rect, L"", visible, 1, 1) {
  // The bars get ids 1 and 2 and come first in controls_, ahead of every child added later.
  vScroll_ = MakeScrollBar(this, 1, true);
  hScroll_ = MakeScrollBar(this, 2, false);
  controls_.push_back(vScroll_);
  controls_.push_back(hScroll_);
  LayoutScrollBars();
}

MPanel::~MPanel() = default;

void MPanel::InitControl(PaintManager* manager) {
  vScroll_->SetManager(manager);
  hScroll_->SetManager(manager);
  // The manager's arrow length applies only when it is positive and SetScrollArrowLength was never
  // called.
  if (manager && !arrowsChosen_ && manager->GetScrollArrowLength() > 0) {
    vScroll_->SetArrowLength(manager->GetScrollArrowLength());
    hScroll_->SetArrowLength(manager->GetScrollArrowLength());
  }
  // inited_ turns on the later-sibling walk in OnControlUpdate.
  inited_ = 1;
}

MControl* MPanel::CreateArea(const wchar_t* className, unsigned id, CRect rect, const wchar_t* title, int visible,
                             int enabled) {
  return CreateControl(0, this, className, id, rect, title, visible, enabled);
}

MControl* MPanel::CreateControl(const wchar_t* className, unsigned id, CRect rect, const wchar_t* title,
                                int visible, int enabled) {
  return CreateControl(1, this, className, id, rect, title, visible, enabled);
}

MControl* MPanel::CreateControl(unsigned kind, MObject* parent, const wchar_t* className, unsigned id, CRect rect,
                                const wchar_t* title, int visible, int enabled) {
  // Class names the factory won't place in a panel give null. Kind 0 adds an area, kind 1 a
  // control, and any other kind adds the control to neither list.
  if (!ControlFactory::PanelAccepts(className)) return nullptr;
  MControl* c = ControlFactory::Create(className, parent, id, rect, title, visible, enabled);
  if (!c) return nullptr;
  c->SetManager(manager_);
  if (kind == 0)
    AddArea(c);
  else if (kind == 1)
    AddControl(c);
  return c;
}

void MPanel::SetScrollArrowLength(int length) {
  arrowsChosen_ = true;
  vScroll_->SetArrowLength(length);
  hScroll_->SetArrowLength(length);
}

int MPanel::GetScrollArrowLength() const { return vScroll_->GetArrowLength(); }

bool MPanel::ContentOverflows() const {
  return scrollEnabled_ && (virtualHeight_ > rect_.Height() || virtualWidth_ > rect_.Width());
}

int MPanel::GetVerticalOffset() const {
  const int range = vScroll_->GetRange();
  if (range <= 0 || virtualHeight_ <= rect_.Height()) return 0;
  // Offset = hidden extent * position / range. For example, virtual 1000, height 200, position 50
  // and range 100 give 800 * 50 / 100 = 400. long long keeps the product from overflowing.
  return static_cast<int>(static_cast<long long>(virtualHeight_ - rect_.Height()) * vScroll_->GetPosition() / range);
}

int MPanel::GetHorizontalOffset() const {
  const int range = hScroll_->GetRange();
  if (range <= 0 || virtualWidth_ <= rect_.Width()) return 0;
  return static_cast<int>(static_cast<long long>(virtualWidth_ - rect_.Width()) * hScroll_->GetPosition() / range);
}

int MPanel::OnMousePointChange(CPoint& pt) {
  // Moves the point into content coordinates only while the content overflows.
  if (!ContentOverflows()) return 0;
  pt.x += GetHorizontalOffset();
  pt.y += GetVerticalOffset();
  return 1;
}

void MPanel::LayoutScrollBars() {
  const int t = scrollThickness_;
  // Each bar is shown only when the virtual size exceeds the panel's, is t thick along the right
  // or bottom edge, and takes the virtual size as its range.
  const bool vOn = rect_.Height() < virtualHeight_, hOn = rect_.Width() < virtualWidth_;
  // Both shown: each ends before the corner, so neither end's arrow lies
  // under the other bar.
  const int corner = vOn && hOn ? t : 0;
  struct Bar {
    MScroll* bar;
    CRect rect;
    bool visible;
    int range;
  } bars[] = {
      {vScroll_, CRect(rect_.right - t, rect_.top, rect_.right, rect_.bottom - corner), vOn, virtualHeight_},
      {hScroll_, CRect(rect_.left, rect_.bottom - t, rect_.right - corner, rect_.bottom), hOn, virtualWidth_},
  };
  for (auto& b : bars) {
    const CRect old = b.bar->GetRect();
    b.bar->SetControlRect(b.rect);
    // A visible bar repaints the union of its old and new place; a change of visibility repaints
    // again.
    if (b.bar->IsVisible()) OnControlUpdate(Union(old, b.rect), 1, b.bar);
    if ((b.bar->IsVisible() != 0) != b.visible) {
      b.bar->SetControlVisible(b.visible ? 1 : 0);
      OnControlUpdate(b.rect, 1, b.bar);
    }
    if (b.bar->GetResetOnLayout()) b.bar->SetPosition(0);
    b.bar->SetRange(b.range);
  }
}

void MPanel::SetControlRect(CRect rect) {
  rect_ = rect;
  LayoutScrollBars();
}

void MPanel::SetVirtualHeight(int h) {
  virtualHeight_ = std::max(0, h);
  LayoutScrollBars();
}

void MPanel::SetVirtualWidth(int w) {
  virtualWidth_ = std::max(0, w);
  LayoutScrollBars();
}

int MPanel::OnControlScroll(int kind, unsigned direction, CPoint pt) {
  // Only vertical scrolling is handled. Direction 1 moves down a step and any other value moves
  // up, clamped to [0, range]. Returns 1 even when the position stays put.
  if (!scrollEnabled_ || virtualHeight_ < rect_.Height()) return 0;
  const int before = vScroll_->GetPosition();
  const int step = vScroll_->GetStep();
  vScroll_->SetPosition(std::clamp(before + (direction == 1 ? step : -step), 0, std::max(0, vScroll_->GetRange())));
  if (vScroll_->GetPosition() != before) {
    UpdateControl(1, 0);
    vScroll_->UpdateControl(1, 0);
  }
  return 1;
}

int MPanel::DrawSubControls(Canvas& dc, CRect clip) {
  // Without overflow every child is drawn as usual.
  if (!ContentOverflows()) return MControl::DrawSubControls(dc, clip);
  // Overflowing content is drawn by the list-like panels themselves; the
  // bars stay ours.
  if (vScroll_->IsVisible()) vScroll_->Draw(dc, clip);
  if (hScroll_->IsVisible()) hScroll_->Draw(dc, clip);
  return 1;
}

long MPanel::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  if (!control) return 0;
  if (manager_ && !manager_->OnOwnerThread()) {
    manager_->QueueUpdate(this, rect, redraw, control);
    return 0;
  }
  CRect dirty = rect;
  if (redraw) control->SetUpdate(0, 0);
  // Unlike the manager, overlap is tested against the growing dirty rect, so a chain of
  // overlapping later siblings is all marked.
  if (inited_) {
    std::lock_guard g(controlsLock_);
    bool passed = false;
    for (MControl* c : controls_) {
      if (c == control) {
        passed = true;
        continue;
      }
      if (passed && c->IsVisible() && c->GetRect().Intersects(dirty)) {
        c->SetUpdate(0, 0);
        dirty.UnionRect(dirty, c->GetRect());
      }
    }
  }
  // Children are shifted by the scroll offset; the bars sit at fixed places and are not.
  if (control != vScroll_ && control != hScroll_) dirty.OffsetRect(-GetHorizontalOffset(), -GetVerticalOffset());
  CRect shown;
  if (!shown.IntersectRect(dirty, rect_)) return 0;
  // The panel's own cache holds what the child painted over.
  cacheValid_ = 0;
  // Passed up with this panel as the control, so the parent marks the panel's own later siblings.
  if (parent_) parent_->OnControlUpdate(shown, 0, this);
  return 0;
}

long MPanel::OnBaseMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  return OnMessage(id, code, wParam, lParam);
}

// Messages climb to the parent; a panel without one returns 0.
long MPanel::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  return parent_ ? parent_->OnBaseMessage(id, code, wParam, lParam) : 0;
}

long MPanel::OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // A copy of the list is walked, and the first child returning non-zero ends the walk with that
  // result.
  for (MControl* c : CopyList(controls_, controlsLock_))
    if (long r = c->OnWindowMessage(msg, wParam, lParam)) return r;
  return 0;
}

void MPanel::SetControlEnabled(int enabled) {
  enabled_ = enabled;
  for (MControl* c : CopyList(controls_, controlsLock_)) {
    // Only children whose state differs are changed and marked for redraw.
    if ((c->IsEnabled() != 0) != (enabled != 0)) {
      c->SetControlEnabled(enabled);
      if (c->IsVisible()) c->SetUpdate(0, 0);
    }
  }
  if (visible_) UpdateControl(1, 0);
}

void MPanel::SetControlVisible(int visible) {
  visible_ = visible;
  // Visibility is recorded and then passed to SetControlWndVisible.
  SetControlWndVisible(visible);
}

}  // namespace kelvo

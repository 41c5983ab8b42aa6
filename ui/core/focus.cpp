// PaintManager: the keyboard focus — order, moves, listeners, the ring, and
// the keys a focused control leaves to the window.
#include <algorithm>

#include "kelvo/focus.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/core/control_lists.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = platform;

namespace {

// Ring drawn this far outside the control, this thick.
constexpr int kRingGap = 2;
constexpr int kRingWidth = 2;

bool ChainVisible(const MControl* c) {
  for (const MObject* o = c; o;) {
    auto* mc = dynamic_cast<const MControl*>(o);
    if (!mc) break;
    if (!mc->IsVisible()) return false;
    o = mc->GetParantObject();
  }
  return true;
}

}  // namespace

bool PaintManager::CanTakeFocus(const MControl* c) {
  return c && c->IsTabStop() && c->IsEnabled() && ChainVisible(c);
}

// Every tab stop in visiting order, whether it can take the focus now or not.
void PaintManager::WalkFocus(const std::vector<MControl*>& list, ControlLock& lock, std::vector<MControl*>& out) {
  std::vector<MControl*> kids = CopyList(list, lock);
  std::stable_sort(kids.begin(), kids.end(),
                   [](const MControl* a, const MControl* b) { return a->GetTabOrder() < b->GetTabOrder(); });
  for (MControl* c : kids) {
    if (c->IsTabStop()) out.push_back(c);
    // The pages of a tab bar follow it.
    WalkFocus(c->controls_, c->controlsLock_, out);
  }
}

std::vector<MControl*> PaintManager::FocusOrder() {
  std::vector<MControl*> out;
  WalkFocus(controls_, controlsLock_, out);
  out.erase(std::remove_if(out.begin(), out.end(), [](MControl* c) { return !CanTakeFocus(c); }), out.end());
  return out;
}

bool PaintManager::SetFocus(MControl* c, FocusReason why) {
  if (c && !CanTakeFocus(c)) return false;
  if (c == focus_) {
    if (why == FocusReason::Keyboard && !focusRing_) {
      focusRing_ = true;
      InvalidateFocusRing();
    }
    return true;
  }
  MControl* was = focus_;
  InvalidateFocusRing();
  if (was) was->SetControlFocus(0);
  focus_ = c;
  if (why == FocusReason::Keyboard) focusRing_ = true;
  if (why == FocusReason::Mouse) focusRing_ = false;
  if (c) c->SetControlFocus(1);
  InvalidateFocusRing();
  NotifyFocus(was, c, why);
  return true;
}

void PaintManager::SetFocusControlPointer(MControl* c, FocusReason why) {
  if (c == focus_) return;
  MControl* was = focus_;
  InvalidateFocusRing();
  focus_ = c;
  if (why == FocusReason::Mouse) focusRing_ = false;
  InvalidateFocusRing();
  NotifyFocus(was, c, why);
}

namespace {
// From the focused control's place in the whole walk, even when it was
// hidden or disabled since, to the next one that can take the focus.
MControl* Step(const std::vector<MControl*>& all, MControl* focus, int step) {
  const int n = static_cast<int>(all.size());
  if (n == 0) return nullptr;
  const auto at = std::find(all.begin(), all.end(), focus);
  const int from = at == all.end() ? (step > 0 ? -1 : n) : static_cast<int>(at - all.begin());
  for (int i = 1; i <= n; ++i) {
    const int p = (((from + step * i) % n) + n) % n;
    if (PaintManager::CanTakeFocus(all[p])) return all[p];
  }
  return nullptr;
}
}  // namespace

MControl* PaintManager::GetNextFocusableControl() {
  std::vector<MControl*> all;
  WalkFocus(controls_, controlsLock_, all);
  return Step(all, focus_, 1);
}

MControl* PaintManager::GetPrevFocusableControl() {
  std::vector<MControl*> all;
  WalkFocus(controls_, controlsLock_, all);
  return Step(all, focus_, -1);
}

bool PaintManager::MoveFocus(bool forward) {
  MControl* next = forward ? GetNextFocusableControl() : GetPrevFocusableControl();
  if (!next) return false;
  const bool ringBefore = focusRing_;
  MControl* before = focus_;
  SetFocus(next, FocusReason::Keyboard);
  return focus_ != before || focusRing_ != ringBefore || next == before;
}

int PaintManager::AddFocusListener(FocusListener listener) {
  const int id = nextFocusListener_++;
  focusListeners_.emplace_back(id, std::move(listener));
  return id;
}

void PaintManager::RemoveFocusListener(int id) {
  focusListeners_.erase(std::remove_if(focusListeners_.begin(), focusListeners_.end(),
                                       [id](const auto& l) { return l.first == id; }),
                        focusListeners_.end());
}

void PaintManager::NotifyFocus(MControl* from, MControl* to, FocusReason why) {
  if (from == to) return;
  // A copy: a listener may add or remove listeners.
  const auto listeners = focusListeners_;
  for (const auto& l : listeners) l.second(from, to, why);
  if (auto* d = dynamic_cast<MDialog*>(dialog_)) d->OnFocusChanged(from, to, why);
}

CRect PaintManager::FocusRingRect() const {
  if (!focus_) return {};
  CRect r = focus_->FocusRect();
  r.InflateRect(kRingGap + kRingWidth);
  return r;
}

void PaintManager::InvalidateFocusRing() {
  if (!focus_ || !focusRing_ || !IsWindowAlive()) return;
  InvalidateRect(FocusRingRect(), 0);
}

void PaintManager::DrawFocusRing(Canvas& dc, const CRect& clip) {
  if (!IsFocusRingShown() || !CanTakeFocus(focus_)) return;
  const CRect ring = FocusRingRect();
  if (!ring.Intersects(clip)) return;
  const double inset = kRingWidth / 2.0;
  dc.Save();
  dc.Clip(clip);
  dc.RoundRectPath(ring.left + inset, ring.top + inset, ring.Width() - kRingWidth, ring.Height() - kRingWidth, 4, 4);
  dc.StrokePath(kFocusRingColour, kRingWidth);
  dc.Restore();
}

// Space and Enter press the focused control where a click would, Menu and
// Shift+F10 press it with the right button (its context menu), Escape
// closes an owned dialog.
bool PaintManager::FocusKey(unsigned vk, unsigned mods) {
  MControl* c = focus_;
  if (!c) return false;
  const CRect r = c->FocusRect();
  const CPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // Text fields take Space and Enter as text.
  if ((vk == pf::VK_SPACE || vk == pf::VK_RETURN) && mods == 0 && caretObject_ != c) {
    c->OnLButtonDown(pf::MK_LBUTTON, centre);
    if (focus_ == c) c->OnLButtonUp(0, centre);
    return true;
  }
  if ((vk == pf::VK_APPS && mods == 0) || (vk == pf::VK_F1 + 9 && mods == MOD_SHIFT_WORD)) {
    c->OnRButtonDown(pf::MK_RBUTTON, centre);
    if (focus_ == c) c->OnRButtonUp(0, centre);
    return true;
  }
  return false;
}

}  // namespace kelvo

/*
 * Implements vertical and horizontal scroll bars on one CScrollBar: a bar with optional arrow
 * squares at both ends and a thumb whose length and place RecalcThumb derives from range_, page_
 * and position_. Input handlers (thumb drag, arrow press with a repeat timer, track press, wheel)
 * change position_, repaint and call Report, which updates the parent control and sends
 * NOTIFY_POS_CHANGED. Setters that change the rect, arrows or page call RecalcThumb, which also
 * decides shown_; a hidden bar ignores input and draws nothing.
 */
#include "kelvo/controls/scroll_bar.h"

#include <algorithm>

#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
MControl* MakeV(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int enabled) {
  return new CScrollVertical(parent, id, rect, visible, enabled);
}
MControl* MakeH(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int enabled) {
  return new CScrollHorizontal(parent, id, rect, visible, enabled);
}
const ControlRegistration kRegV(L"CScrollVertical", &MakeV);
const ControlRegistration kRegH(L"CScrollHorizontal", &MakeH);

// A held arrow steps every 50 ms after 300 ms.
constexpr unsigned kRepeatTimer = 1;
constexpr unsigned kRepeatPeriodMs = 50;
// OnControlTimer steps only from the sixth tick, so with a 50 ms period the first repeat comes
// about 300 ms after the press, which itself steps once.
constexpr int kRepeatDelayTicks = 6;
}  // namespace

CScrollBar::CScrollBar(MObject* parent, unsigned id, CRect rect, int visible, int enabled, bool vertical)
    : MScroll(parent, id, rect, visible, enabled, vertical) {
  // Defaults until the owner calls SetScrollInfo.
  range_ = 1000;
  step_ = 10;
  RecalcThumb();
}

void CScrollBar::InitControl(PaintManager* manager) {
  if (!manager) return;
  const unsigned id = vertical_ ? manager->GetScrollVID() : manager->GetScrollHID();
  // Uses the manager's image id when it has one and it loads; otherwise falls back to the image
  // file for this orientation.
  if (!(id && SetImage(id, L"PNG", 4))) SetImage(vertical_ ? L"img_scroll_v.png" : L"img_scroll_h.png", 1);
}

void CScrollBar::SetControlRect(CRect rect) {
  rect_ = rect;
  RecalcThumb();
}

void CScrollBar::SetArrowLength(int length) {
  arrow_ = std::max(0, length);
  RecalcThumb();
  Repaint();
}

CRect CScrollBar::GetArrowRect(int which) const {
  if (arrow_ <= 0) return CRect();
  // Each arrow is at most half the bar, so the two never overlap.
  const int len = std::min(arrow_, BarLength() / 2);
  if (vertical_)
    return which == 0 ? CRect(rect_.left, rect_.top, rect_.right, rect_.top + len)
                      : CRect(rect_.left, rect_.bottom - len, rect_.right, rect_.bottom);
  return which == 0 ? CRect(rect_.left, rect_.top, rect_.left + len, rect_.bottom)
                    : CRect(rect_.right - len, rect_.top, rect_.right, rect_.bottom);
}

// 0 for the start arrow, 1 for the end arrow, -1 for neither.
int CScrollBar::ArrowAt(CPoint pt) const {
  for (int i = 0; i < 2; ++i)
    if (GetArrowRect(i).PtInRect(pt)) return i;
  return -1;
}

void CScrollBar::StopRepeat() {
  // The timer is killed only when a repeat is running.
  if (repeatDir_ != 0 && manager_) manager_->KillTimer(this, kRepeatTimer);
  repeatDir_ = 0;
}

int CScrollBar::OnControlTimer() {
  // A repeat stops acting once the bar hides or is disabled.
  if (repeatDir_ == 0 || !shown_ || !enabled_) return 0;
  if (++repeatTicks_ < kRepeatDelayTicks) return 0;
  // Stops repeating when the step no longer moves the position, at either end.
  if (ScrollRow(repeatDir_)) Report();
  else StopRepeat();  // at the end: nothing more to do
  return 1;
}

void CScrollBar::SetScrollCurrentPos(int pos) {
  SetPosition(pos);
  Repaint();
}

void CScrollBar::SetScrollCurrentPosEx(int pos) {
  // Like SetScrollCurrentPos, but reports to the owner when the position actually changed.
  const int before = position_;
  SetScrollCurrentPos(pos);
  if (position_ != before) Report();
}

void CScrollBar::SetScrollSize(int page, int step) {
  page_ = std::max(0, page);
  // A page given here is kept; with page 0, RecalcThumb computes one and keeps recomputing it.
  autoPage_ = 0;
  if (step > 0) step_ = step;
  RecalcThumb();
  Repaint();
}

void CScrollBar::SetScrollInfo(int range, int position, int page, int step) {
  // A page or step of 0 or less leaves the current one.
  if (page > 0) {
    page_ = page;
    autoPage_ = 0;
  }
  if (step > 0) step_ = step;
  range_ = range;
  position_ = position;
  SetRange(range);
  SetPosition(position);
  Repaint();
}

void CScrollBar::SetScrollFinalPos() {
  SetPosition(range_);
  Repaint();
}

int CScrollBar::ScrollRow(int rows) {
  const int before = position_;
  // Clamped to [0, range_]; returns 0 when already at that end.
  SetPosition(std::clamp(position_ + rows * step_, 0, std::max(0, range_)));
  if (position_ == before) return 0;
  Repaint();
  return 1;
}

void CScrollBar::PlaceThumb(int start, int length) {
  thumb_ = vertical_ ? CRect(rect_.left, start, rect_.right, start + length)
                     : CRect(start, rect_.top, start + length, rect_.bottom);
}

void CScrollBar::RecalcThumb() {
  const int bar = BarLength(), track = TrackLength();
  // With no range or no room the bar hides and resets to position 0.
  if (range_ <= 0 || bar <= 0) {
    // Nothing to scroll: hidden, at the start, no thumb.
    shown_ = 0;
    position_ = 0;
    thumb_.SetRectEmpty();
    return;
  }
  position_ = std::clamp(position_, 0, range_);
  if (page_ == 0 || autoPage_) {
    // Automatic page: a tenth of the range when the range exceeds ten bar lengths, else the bar
    // length. Bar 200 and range 5000 give 500; range 1000 gives 200.
    page_ = static_cast<long long>(bar) * 10 < range_ ? range_ / 10 : bar;
    autoPage_ = 1;
  }
  // The thumb shows only when a page is shorter than the whole range.
  shown_ = page_ < range_ ? 1 : 0;
  if (!shown_ || track <= 0) {
    thumb_.SetRectEmpty();
    return;
  }
  // Proportional length, at least half an arrow: page 200, track 180, range 1000 gives 36.
  int len = static_cast<int>(std::max<long long>(arrow_ / 2, static_cast<long long>(page_) * track / range_));
  // Below 100 the length becomes 100, or track - 50 when that is at most 100: track 180 gives 100,
  // track 120 gives 70.
  if (len < 100) len = track - 50 <= 100 ? track - 50 : 100;
  // A short track still gets a thumb that fits in it.
  if (len < 1) len = std::max(1, track / 2);
  len = std::min(len, track);
  const int lo = Start() + arrow_;
  // The thumb's start moves over track - len in proportion to position_ / range_.
  int start = lo + static_cast<int>(static_cast<long long>(position_) * (track - len) / range_);
  start = std::clamp(start, lo, std::max(lo, End() - arrow_ - arrow_ / 2));
  // When the thumb would overrun the end arrow it is pulled back, and position_ is recomputed from
  // where it now sits.
  if (start + len > End() - arrow_) {
    start = End() - arrow_ - len;
    if (track > len) position_ = static_cast<int>(static_cast<long long>(start - lo) * range_ / (track - len));
  }
  PlaceThumb(start, len);
}

void CScrollBar::Report() {
  // The owner's content follows the position: it repaints with the bar.
  if (auto* owner = dynamic_cast<MControl*>(parent_)) owner->UpdateControl(1, 0);
  // changing_ is 1 only while the notification is being sent.
  changing_ = 1;
  SendMessageW(NOTIFY_POS_CHANGED, static_cast<unsigned>(position_), 0);
  changing_ = 0;
}

int CScrollBar::OnControlMouseMove(unsigned, CPoint pt) {
  if (!shown_ || !enabled_) return 0;
  if (state_ == kDragging) {
    const int len = ThumbLength(), track = TrackLength();
    const int lo = Start() + arrow_, hi = End() - arrow_ - len;
    // The thumb follows the pointer's movement since lastDrag_, held between the two arrows.
    const int target = std::clamp(ThumbStart() + Along(pt) - lastDrag_, lo, std::max(lo, hi));
    const int moved = target - ThumbStart();
    if (moved != 0) {
      PlaceThumb(target, len);
      if (track > len) position_ = static_cast<int>(static_cast<long long>(target - lo) * range_ / (track - len));
      Repaint();
      Report();
      // lastDrag_ advances only by what the thumb moved, so after the thumb stops at an end, the
      // pointer must come back to where it stopped before the thumb moves again.
      lastDrag_ += moved;
    }
    return 1;
  }
  const int state = thumb_.PtInRect(pt) ? kHover : kNormal;
  bool changed = state != state_;
  state_ = state;
  const int over = ArrowAt(pt);
  for (int i = 0; i < 2; ++i) {
    // A held arrow (2) keeps its pressed look until release; others follow hover.
    const int s = arrowState_[i] == 2 ? 2 : over == i ? 1 : 0;
    changed = changed || s != arrowState_[i];
    arrowState_[i] = s;
  }
  if (changed) Repaint();
  // Reports handled only while the pointer is over the bar; a drag always does.
  return rect_.PtInRect(pt) ? 1 : 0;
}

int CScrollBar::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!shown_ || !enabled_ || !rect_.PtInRect(pt)) return 0;
  if (thumb_.PtInRect(pt)) {
    state_ = kDragging;
    lastDrag_ = Along(pt);
    Repaint();
    return 1;
  }
  if (const int arrow = ArrowAt(pt); arrow >= 0) {
    arrowState_[arrow] = 2;
    // The start arrow steps back, the end arrow forward.
    repeatDir_ = arrow == 0 ? -1 : 1;
    repeatTicks_ = 0;
    if (ScrollRow(repeatDir_)) Report();
    Repaint();
    if (manager_) manager_->SetTimer(this, kRepeatTimer, kRepeatPeriodMs);
    return 1;
  }
  // A press on the track turns one page towards the point.
  const int before = position_;
  // Page steps by the page size, backwards when the press is before the thumb.
  SetPosition(position_ + (Along(pt) < ThumbStart() ? -page_ : page_));
  if (position_ != before) {
    Repaint();
    Report();
  }
  return 1;
}

int CScrollBar::OnControlLButtonUp(unsigned, CPoint pt) {
  StopRepeat();
  const int over = ArrowAt(pt);
  // On release the arrow under the pointer becomes hovered and the other normal.
  for (int i = 0; i < 2; ++i) arrowState_[i] = over == i ? 1 : 0;
  // A hidden bar stops here, after its repeat and arrow states are cleared.
  if (!shown_) return 0;
  state_ = thumb_.PtInRect(pt) ? kHover : kNormal;
  lastDrag_ = -1;
  Repaint();
  return 1;
}

int CScrollBar::OnControlScroll(int, unsigned direction, CPoint) {
  if (!shown_ || !enabled_) return 0;
  // Direction 1 steps one row forward, any other value one row back.
  if (ScrollRow(direction == 1 ? 1 : -1)) Report();
  return 1;
}

void CScrollBar::DrawControl(Canvas& dc, CRect clip) {
  if (!shown_ || rect_.IsRectEmpty()) return;
  dc.Save();
  dc.Clip(Intersection(rect_, clip));
  const int fw = frameWidth_, fh = frameHeight_;
  // A strip too short for its two caps cannot be sliced along the bar.
  const bool skinned = image_ && fw > 0 && fh > 0 && (vertical_ ? fh : fw) >= 13;
  auto slice = [&](int frame, const CRect& dst) {
    const int cap = std::min(6, (vertical_ ? fh : fw) / 2);
    if (vertical_)
      dc.DrawNineGrid(*image_, dst, frame * fw, 0, fw, fh, 0, cap, 0, cap);
    else
      dc.DrawNineGrid(*image_, dst, frame * fw, 0, fw, fh, cap, 0, cap, 0);
  };
  // Half the bar's thickness, so the undrawn track and thumb have round ends.
  const float r = (vertical_ ? rect_.Width() : rect_.Height()) / 2.0f;
  if (skinned)
    slice(0, rect_);
  else
    MRender::DrawRoundRectange(dc, rect_.left, rect_.top, rect_.Width(), rect_.Height(), r, 0x30FFFFFF);
  if (!thumb_.IsRectEmpty()) {
    // Frame 0 is the track; with three frames or more the thumb uses frame 2 at rest and frame 1
    // when hovered or dragged.
    if (skinned && frameCount_ >= 3)
      slice(state_ == kNormal ? 2 : 1, thumb_);
    else
      MRender::DrawRoundRectange(dc, thumb_.left, thumb_.top, thumb_.Width(), thumb_.Height(), r,
                                 state_ == kNormal ? 0xA0FFFFFF : 0xE0FFFFFF);
  }
  if (arrow_ > 0) {
    DrawArrow(dc, 0);
    DrawArrow(dc, 1);
  }
  dc.Restore();
}

// A chevron in the arrow's square, on a faint plate when hovered or held.
void CScrollBar::DrawArrow(Canvas& dc, int which) {
  const CRect a = GetArrowRect(which);
  if (a.IsRectEmpty()) return;
  const int s = arrowState_[which];
  if (s != 0)
    MRender::DrawRoundRectange(dc, a.left, a.top, a.Width(), a.Height(), std::min(a.Width(), a.Height()) / 2.0f,
                               s == 2 ? 0x60FFFFFF : 0x30FFFFFF);
  const double cx = a.left + a.Width() / 2.0, cy = a.top + a.Height() / 2.0;
  // The chevron's half-width is 28% of the square's shorter side, at least 1.5 pixels.
  const double half = std::max(1.5, std::min(a.Width(), a.Height()) * 0.28);
  // Flips the chevron so the start arrow points up or left and the end arrow down or right.
  const double sign = which == 0 ? -1 : 1;
  const ARGB pen = !enabled_ ? 0x50FFFFFF : s == 0 ? 0xA0FFFFFF : 0xF0FFFFFF;
  if (vertical_)
    dc.StrokePolyline(
        {{cx - half, cy - sign * half / 2}, {cx, cy + sign * half / 2}, {cx + half, cy - sign * half / 2}}, pen, 1.5);
  else
    dc.StrokePolyline(
        {{cx - sign * half / 2, cy - half}, {cx + sign * half / 2, cy}, {cx - sign * half / 2, cy + half}}, pen, 1.5);
}

}  // namespace kelvo

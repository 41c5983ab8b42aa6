// The scroll bar base a panel keeps as its children 1 and 2: range,
// position and thumb placement, drawn as a plain track until the skinned
// scroll bar classes are registered with the factory.
#include <algorithm>

#include "kelvo/control.h"
#include "kelvo/render.h"

namespace kelvo {

MScroll::MScroll(MObject* parent, unsigned id, CRect rect, int visible, int enabled, bool vertical)
    : MControlFont(parent, id, rect, L"", visible, enabled, 1), vertical_(vertical) {}

void MScroll::SetRange(int range) {
  range_ = range;
  if (range_ <= 0) position_ = 0;
  position_ = std::clamp(position_, 0, std::max(0, range_));
  RecalcThumb();
}

void MScroll::SetPosition(int pos) {
  position_ = range_ > 0 ? std::clamp(pos, 0, range_) : 0;
  RecalcThumb();
}

void MScroll::RecalcThumb() {
  const int track = vertical_ ? rect_.Height() : rect_.Width();
  if (range_ <= 0 || track <= 0) {
    thumb_.SetRectEmpty();
    return;
  }
  const int len = std::clamp(static_cast<int>(static_cast<long long>(track) * track / std::max(range_, track)),
                             std::min(track, 16), track);
  const int off = static_cast<int>(static_cast<long long>(track - len) * position_ / range_);
  thumb_ = vertical_ ? CRect(rect_.left, rect_.top + off, rect_.right, rect_.top + off + len)
                     : CRect(rect_.left + off, rect_.top, rect_.left + off + len, rect_.bottom);
}

void MScroll::DrawControl(Canvas& dc, CRect clip) {
  if (rect_.IsRectEmpty()) return;
  const float r = (vertical_ ? rect_.Width() : rect_.Height()) / 2.0f;
  MRender::DrawRoundRectange(dc, rect_.left, rect_.top, rect_.Width(), rect_.Height(), r, 0x30FFFFFF);
  if (!thumb_.IsRectEmpty())
    MRender::DrawRoundRectange(dc, thumb_.left, thumb_.top, thumb_.Width(), thumb_.Height(), r, 0xA0FFFFFF);
}

}  // namespace kelvo

#pragma once
// Painting straight into the target, clipped to a control's rectangle:
// for controls whose painting costs no more than copying a cached copy of
// it (a fill, an image at its own size), where a render cache would only
// hold a second copy of the pixels.
#include "kelvo/geometry.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

template <class Paint>
void PaintClipped(Canvas& dc, const CRect& rect, const CRect& clip, Paint&& paint) {
  CRect target;
  if (rect.IsRectEmpty() || !target.IntersectRect(rect, clip)) return;
  dc.Save();
  dc.Clip(target);
  paint(dc, rect);
  dc.Restore();
}

}  // namespace kelvo

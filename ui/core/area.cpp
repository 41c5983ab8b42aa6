// CArea: a filled rectangle, a framed one, or a translucent wash.
#include <algorithm>

#include "kelvo/control.h"
#include "kelvo/render.h"
#include "ui/core/paint_clipped.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

MControl* MakeArea(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new CArea(parent, id, rect, visible, 1);
}
const ControlRegistration kAreaReg(L"CArea", &MakeArea);

}  // namespace

CArea::CArea(MObject* parent, unsigned id, CRect rect, int visible, int enabled)
    : MControl(parent, id, rect, visible, enabled, 1) {}

void CArea::SetTransparent(int topPercent, int bottomPercent, unsigned long colour) {
  topPercent_ = topPercent;
  bottomPercent_ = bottomPercent;
  colour_ = static_cast<COLORREF>(colour & 0xFFFFFF);
  if (visible_) UpdateControl(1, 0);
}

void CArea::SetFrame(int on, ARGB frameColour, int) {
  frame_ = on;
  frameColour_ = frameColour;
  if (visible_) UpdateControl(1, 0);
}

bool CArea::PaintsOpaque() const {
  // A wash lets what lies beneath show; a fill (its colour has no alpha)
  // and a frame of an opaque colour do not.
  return visible_ && !rect_.IsRectEmpty() && topPercent_ == 0 && bottomPercent_ == 0 &&
         (!frame_ || AlphaOf(frameColour_) == 255);
}

void CArea::DrawControl(Canvas& dc, CRect clip) {
  // A fill is as cheap as a copy of it: no cache of the window's size.
  PaintClipped(dc, rect_, clip, [this](Canvas& c, const CRect& slot) {
    const ARGB colour = ColorRefToArgb(colour_);
    if (topPercent_ != 0 || bottomPercent_ != 0) {
      // The wash shows the colour with the percent of what lies under it
      // showing through, fading from one edge to the other.
      auto withAlpha = [&](int percent) {
        const unsigned a = static_cast<unsigned>(std::clamp(255 - 255 * percent / 100, 0, 255));
        return (colour & 0x00FFFFFFu) | (a << 24);
      };
      c.LinearGradient(slot, withAlpha(topPercent_), withAlpha(bottomPercent_), direction_ == 1);
    } else if (frame_) {
      // The inside is opaque: the frame colour only goes where it shows, so
      // a window-sized card is filled once, not twice.
      CRect inner = slot;
      inner.DeflateRect(1);
      if (inner.IsRectEmpty()) {
        c.FillRect(slot, frameColour_);
        return;
      }
      for (const CRect& edge : Around(slot, inner)) c.FillRect(edge, frameColour_);
      c.FillRect(inner, colour);
    } else {
      c.FillRect(slot, colour);
    }
  });
}

}  // namespace kelvo

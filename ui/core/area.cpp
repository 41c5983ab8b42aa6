// CArea: a filled rectangle, a framed one, or a translucent wash.
#include "kelvo/control.h"
#include "kelvo/render.h"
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

void CArea::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& cache, const CRect& slot, int) {
    if (topPercent_ != 0 || bottomPercent_ != 0) {
      Canvas wash(slot.Width(), slot.Height());
      if (!wash.IsValid()) return;
      const CRect all(0, 0, slot.Width(), slot.Height());
      wash.FillRect(all, ColorRefToArgb(colour_));
      if (direction_ == 1)
        MRender::DrawVerticalTransition(cache, wash, slot, all, topPercent_, bottomPercent_);
      else
        MRender::DrawHorizontalTransition(cache, wash, slot, all, topPercent_, bottomPercent_);
    } else if (frame_) {
      cache.FillRect(slot, frameColour_);
      CRect inner = slot;
      inner.DeflateRect(1);
      cache.FillRect(inner, ColorRefToArgb(colour_));
    } else {
      cache.FillRect(slot, ColorRefToArgb(colour_));
    }
  });
}

}  // namespace kelvo

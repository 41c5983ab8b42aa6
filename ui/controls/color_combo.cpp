/*
 * A button that shows a colour swatch at its left, its title beside it, and a chevron at its right
 * that points down, or up while open_ is set. The swatch size and the title box both come from the
 * control rectangle, so LayOutTitle runs after construction and after every resize. PaintFrame
 * redraws all three parts for each cached frame and dims them in the disabled frame.
 */
#include "kelvo/controls/color_combo.h"

#include <algorithm>

#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

MControl* MakeColorCombo(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new CColorCombo(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kColorComboReg(L"CColorCombo", &MakeColorCombo);

constexpr int kInset = 6;
constexpr int kChevronRoom = 24;
constexpr ARGB kSwatchEdge = 0x40FFFFFF;

}  // namespace

CColorCombo::CColorCombo(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MButton(parent, id, rect, title, visible, enabled) {
  LayOutTitle();
}

void CColorCombo::SetControlRect(CRect rect) {
  MButton::SetControlRect(rect);
  LayOutTitle();
}

void CColorCombo::LayOutTitle() {
  const CRect sw = GetSwatchRect();
  // The title starts kInset past the swatch, or kInset from the left edge when the swatch has no
  // width. It ends kChevronRoom from the right, but never before its own start. Example: a 120×30
  // control gives side 18, a swatch from 6 to 24 and text from 30 to 96.
  const int textLeft = (sw.Width() > 0 ? sw.right - rect_.left : 0) + kInset;
  textRect_ = CRect(textLeft, 0, std::max(textLeft, rect_.Width() - kChevronRoom), rect_.Height());
}

void CColorCombo::SetAreaColor(COLORREF colour) {
  // Only the RGB bits count, so an alpha-only change does not repaint.
  colour &= 0xFFFFFF;
  if (colour == areaColour_) return;
  areaColour_ = colour;
  UpdateControl(1, 0);
}

void CColorCombo::SetIsOpen(int open) {
  open = open ? 1 : 0;
  if (open == open_) return;
  open_ = open;
  UpdateControl(1, 0);
}

// A square at the left, as tall as the button allows.
CRect CColorCombo::GetSwatchRect() const {
  // The side is limited both by the height less two insets and by the width left after the chevron
  // room and two insets. It is 0 when the control is too small.
  const int side = std::max(0, std::min(rect_.Height() - 2 * kInset, rect_.Width() - kChevronRoom - 2 * kInset));
  const int top = rect_.top + (rect_.Height() - side) / 2;
  return CRect(rect_.left + kInset, top, rect_.left + kInset + side, top + side);
}

void CColorCombo::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  if (controls::NineGridFits(*this, frameSize_))
    MRender::DrawImageFrame(c, image_.get(), slot, std::min(frame, frameCount_ - 1) * frameWidth_, 0, frameWidth_,
                            frameHeight_, frameSize_);
  const bool disabled = frame == controls::kDisabled;
  CRect sw = GetSwatchRect();
  // The swatch is computed in control coordinates, then moved into the cache slot.
  sw.OffsetRect(slot.left - rect_.left, slot.top - rect_.top);
  if (sw.Width() > 0) {
    // The disabled frame keeps the hue but lowers its alpha to 0x60.
    const ARGB fill = ColorRefToArgb(areaColour_, disabled ? 0x60 : 0xFF);
    MRender::DrawRoundRectange(c, static_cast<float>(sw.left), static_cast<float>(sw.top),
                               static_cast<float>(sw.Width()), static_cast<float>(sw.Height()), 3.0f, fill);
    // A thin, translucent outline drawn half a pixel in so the 1-pixel stroke stays sharp.
    MRender::DrawRoundRectange(c, sw.left + 0.5f, sw.top + 0.5f, sw.Width() - 1.0f, sw.Height() - 1.0f, 6.0f,
                               kSwatchEdge, 1.0f, false, 0);
  }
  PaintTitle(c, slot, frame, disabled ? 0xFF808080 : textColour_);
  // Chevron: down when closed, up while open.
  const double cx = slot.right - kChevronRoom / 2.0, cy = slot.top + slot.Height() / 2.0;
  // dir flips the vertical offsets. When closed, the tip at cx sits 2 pixels below centre with the
  // arm ends 2 above; when open it is mirrored. Each arm spans 4 pixels sideways.
  const double half = 4.0, dir = open_ ? -1.0 : 1.0;
  c.StrokePolyline({{cx - half, cy - dir * half / 2}, {cx, cy + dir * half / 2}, {cx + half, cy - dir * half / 2}},
                   disabled ? 0x60FFFFFF : (textColour_ & 0x00FFFFFF) | 0xD0000000, 1.6);
}

}  // namespace kelvo

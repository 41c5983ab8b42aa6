/*
 * Shows a check image, a filled colour dot and a number, and behaves like a radio choice: checking
 * one control unchecks every DPIControl with the same group_ among its siblings. The image strip
 * holds eight frames, picked by CheckFrame from the disabled, pressed and hover states plus four
 * when checked. A press and release inside the control checks it and sends NOTIFY_CLICK, and all
 * drawing goes through one cached frame.
 */
#include "kelvo/controls/dpi_control.h"

#include <string>

#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/window.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
// The title and the trailing int are ignored.
MControl* MakeDpi(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new DPIControl(parent, id, rect, visible);
}
const ControlRegistration kReg(L"DPIControl", &MakeDpi);
}  // namespace

DPIControl::DPIControl(MObject* parent, unsigned id, CRect rect, int visible) : MPanel(parent, id, rect, visible) {}

void DPIControl::InitControl(PaintManager* manager) {
  MPanel::InitControl(manager);
  // Eight frames, the range CheckFrame can return; nothing is loaded without a manager.
  if (manager) MControlFont::SetImage(L"btn_checkbox.png", 8);
}

void DPIControl::SetDPIValue(int value) {
  // Both setters repaint only when the value changes.
  if (value == value_) return;
  value_ = value;
  UpdateControl(1, 0);
}

void DPIControl::SetColor(COLORREF colour) {
  if (colour == colour_) return;
  colour_ = colour;
  UpdateControl(1, 0);
}

void DPIControl::SetCheck(int check) {
  // Ignored while disabled; any nonzero check becomes 1, and only checking touches the group.
  if (!enabled_) return;
  check_ = check ? 1 : 0;
  if (check_) ResetGroupCheck();
  UpdateControl(1, 0);
}

void DPIControl::ResetGroupCheck() {
  std::vector<MControl*>* siblings = nullptr;
  // Siblings come from the parent control, or from the manager's list when the parent is not a
  // control.
  if (auto* pc = dynamic_cast<MControl*>(parent_))
    siblings = pc->GetControls();
  else if (manager_)
    siblings = manager_->GetControls();
  if (!siblings) return;
  for (MControl* c : *siblings) {
    auto* other = dynamic_cast<DPIControl*>(c);
    if (!other || other == this || other->group_ != group_ || !other->check_) continue;
    other->check_ = 0;
    other->UpdateControl(1, 0);
  }
}

int DPIControl::CheckFrame() const {
  // Pressed wins over hover. Example: enabled, hovered and checked gives 1 + 4 = 5; disabled and
  // checked gives 7.
  const int base = enabled_ ? (pressed_ ? 2 : hover_ ? 1 : 0) : 3;
  return base + (check_ ? 4 : 0);
}

int DPIControl::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const int h = rect_.PtInRect(pt) ? 1 : 0;
  if (h == hover_) return 0;
  hover_ = h;
  UpdateControl(1, 0);
  return 1;
}

int DPIControl::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  pressed_ = 1;
  UpdateControl(1, 0);
  return 1;
}

int DPIControl::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // A click needs the press to have started inside and the release to end inside; releasing
  // elsewhere only clears the pressed look.
  const bool click = pressed_ && rect_.PtInRect(pt);
  pressed_ = 0;
  if (click) {
    SetCheck(1);
    SendMessageW(NOTIFY_CLICK, 0, static_cast<long>(check_));
  } else {
    UpdateControl(1, 0);
  }
  return 1;
}

void DPIControl::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    int x = slot.left;
    const int frame = CheckFrame();
    if (image_ && frameWidth_ > 0 && frame < frameCount_) {
      // The image is centred vertically; the dot starts 8 px after it, or at the slot's left edge
      // when there is no image.
      const int y = slot.top + (slot.Height() - frameHeight_) / 2;
      c.DrawImage(*image_, CRect(x, y, x + frameWidth_, y + frameHeight_), frame * frameWidth_, 0, frameWidth_,
                  frameHeight_);
      x += frameWidth_ + 8;
    }
    const int cy = slot.top + slot.Height() / 2;
    c.RoundRectPath(x, cy - 7, 14, 14, 7, 7);
    c.FillPath(ColorRefToArgb(colour_));
    // The text starts 8 px past the 14 px dot.
    x += 22;
    c.DrawText(std::to_wstring(value_), CRect(x, slot.top, slot.right, slot.bottom), GetGDIFont(),
               enabled_ ? textColour_ : 0xFF808080, TextFormat{TextAlign::Near, TextAlign::Center, false, true});
  });
}

}  // namespace kelvo

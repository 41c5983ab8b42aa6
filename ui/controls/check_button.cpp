/*
 * Check boxes and radio buttons over an eight-frame strip: frames 0 to 3 and 4 to 7 are normal,
 * hover, pressed and disabled for the two halves Base() chooses between. A mouse release toggles
 * through ToggleByMouse and reports NOTIFY_CLICK, while Space with focus or the set hotkey toggles
 * through ToggleByKey and reports NOTIFY_CHECK_KEY. CRadioButton overrides both toggles so neither
 * unchecks it, and checking it clears the checked radios of its group among its siblings.
 */
#include "kelvo/controls/check_button.h"

#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kCheckReg(L"CCheckButton", &Make<CCheckButton>);
const ControlRegistration kRadioReg(L"CRadioButton", &Make<CRadioButton>);

constexpr unsigned kVkSpace = 0x20;
constexpr ARGB kDisabledText = 0xFE808080;
constexpr ARGB kFocusRing = 0xFF3D8BFF;
constexpr int kTextGap = 8;

}  // namespace

CCheckButton::CCheckButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  frameCount_ = 8;
  vAlign_ = 4;
  tabStop_ = 1;
  state_ = enabled ? 0 : 3;
}

int CCheckButton::SetImage(const wchar_t* file, int count) {
  return controls::CheckLoaded(MControlFont::SetImage(file, count), file);
}

int CCheckButton::SetCheck(int check) {
  // A disabled button keeps its check and returns it. Any call drops a hover or pressed look to
  // the half's normal frame, but repaints only when the check changed.
  if (!enabled_) return check_;
  const int v = check ? 1 : 0;
  const bool changed = v != check_;
  check_ = v;
  state_ = Base();
  if (changed) UpdateControl(0, 0);
  return check_;
}

// Without an image the text box takes the full height and starts at the gap: a 16 × 16 frame in a
// 100 × 24 control gives (24, 4, 100, 20).
CRect CCheckButton::TextBox() const {
  const int w = rect_.Width(), h = rect_.Height();
  const int iw = image_ ? frameWidth_ : 0, ih = image_ ? frameHeight_ : h;
  return CRect(iw + kTextGap, (h - ih) / 2, w, (h - ih) / 2 + ih);
}

void CCheckButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  const int h = slot.Height();
  if (controls::HasFrames(*this)) {
    const int f = std::min(frame, frameCount_ - 1);
    const int y = slot.top + (h - frameHeight_) / 2;
    c.DrawImage(*image_, CRect(slot.left, y, slot.left + frameWidth_, y + frameHeight_), f * frameWidth_, 0,
                frameWidth_, frameHeight_);
  }
  CRect box = TextBox();
  box.OffsetRect(slot.left, slot.top);
  const std::wstring text = controls::ShownText(title_);
  if (!text.empty()) {
    TextFormat fmt{TextAlign::Near, TextAlign::Center};
    fmt.ellipsis = true;
    // Frames 3 and 7 are the disabled frames of the two halves.
    c.DrawText(text, box, GetGDIFont(), (frame == 3 || frame == 7) ? kDisabledText : textColour_, fmt);
  }
  if (focused_ && enabled_ && !text.empty()) {
    // Keyboard focus: a thin line under the title.
    const TextExtent ext = c.MeasureText(text, GetGDIFont());
    const double w = std::min<double>(ext.width, box.Width());
    // The line sits one pixel below the centred text, but no lower than the box's last row.
    const double y = std::min<double>(box.bottom - 1, box.top + (box.Height() + ext.height) / 2 + 1) - 0.5;
    c.DrawLine(box.left, y, box.left + w, y, kFocusRing, 1.0);
  }
}

void CCheckButton::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 8, state_, [this](Canvas& c, const CRect& slot, int frame) { PaintFrame(c, slot, frame); });
}

int CCheckButton::OnControlMouseMove(unsigned, CPoint pt) {
  // Moves are ignored while the button is held, as in the shared push machine.
  if (!enabled_ || pressed_) return 0;
  const bool inside = rect_.PtInRect(pt);
  const int next = Base() + (inside ? 1 : 0);
  if (inside) controls::SetCursor(manager_, CursorKind::Hand);
  if (next == state_) return 0;
  if (!inside) controls::SetCursor(manager_, CursorKind::Arrow);
  state_ = next;
  UpdateControl(0, 0);
  return 1;
}

int CCheckButton::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  // The window records a pressed top-level control as its focus before the
  // press arrives; the control itself must know it too, or Space is lost.
  if (!focused_ && IsFocusControl()) SetControlFocus(1);
  controls::SetCursor(manager_, CursorKind::Hand);
  pressed_ = 1;
  state_ = Base() + 2;
  UpdateControl(0, 0);
  return 1;
}

void CCheckButton::ToggleByMouse() {
  // Flips the check directly instead of through SetCheck; the release handler then recomputes
  // state_ and repaints once.
  check_ = check_ ? 0 : 1;
  SendMessageW(NOTIFY_CLICK, 0, 0);
}

void CCheckButton::ToggleByKey() {
  SetCheck(check_ ? 0 : 1);
  // SetCheck repaints, and for radios clears the group, before the owner gets the new value in the
  // third argument.
  SendMessageW(NOTIFY_CHECK_KEY, 0, check_);
}

int CCheckButton::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) {
    pressed_ = 0;
    return 0;
  }
  const bool inside = rect_.PtInRect(pt);
  const bool wasPressed = pressed_ != 0;
  pressed_ = 0;
  if (inside) {
    state_ = Base() + 1;  // the toggle below settles the checked half
    if (wasPressed) {
      ToggleByMouse();
      state_ = Base() + 1;
    }
  } else {
    // Releasing outside cancels the press without a toggle.
    state_ = Base();
  }
  UpdateControl(0, 0);
  return 1;
}

bool CCheckButton::IsToggleKey(unsigned vk, unsigned modifiers) const {
  // A hotkey needs its exact modifiers; Space needs focus and no modifiers.
  if (hotkeyVk_ != 0 && vk == hotkeyVk_ && modifiers == hotkeyModifiers_) return true;
  return vk == kVkSpace && modifiers == 0 && focused_;
}

int CCheckButton::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // A disabled control takes no key: it would report a change it did not make.
  if (!enabled_ || !IsToggleKey(vk, modifiers)) return 0;
  ToggleByKey();
  return 1;
}

int CCheckButton::SetControlFocus(int focus) {
  MControlFont::SetControlFocus(focus);
  const int f = focus ? 1 : 0;
  // Returns 0 in every case; a repeated focus value does not repaint.
  if (f == focused_) return 0;
  focused_ = f;
  if (visible_ && enabled_) UpdateControl(1, 0);
  return 0;
}

void CCheckButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  state_ = Base() + (enabled ? 0 : 3);
}

// ---------------------------------------------------------------------------

CRadioButton::CRadioButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : CCheckButton(parent, id, rect, title, visible, enabled) {}

int CRadioButton::SetCheck(int check) {
  if (!enabled_) return check_;
  const int v = check ? 1 : 0;
  const bool changed = v != check_;
  check_ = v;
  state_ = Base();
  if (changed) {
    // Only checking clears the group; unchecking leaves the other radios as they are.
    if (check_) ResetGroupCheck();
    UpdateControl(0, 0);
  }
  return check_;
}

// Sets the check with no group reset and no notification, even while disabled, and then uses the
// disabled frame.
void CRadioButton::SetControlCheck(int check) {
  const int v = check ? 1 : 0;
  if (v == check_) return;
  check_ = v;
  state_ = Base() + (enabled_ ? 0 : 3);
  UpdateControl(0, 0);
}

int CRadioButton::ResetGroupCheck() {
  std::vector<MControl*>* siblings = controls::GroupSiblings(this);
  if (!siblings) return 0;
  for (MControl* c : *siblings) {
    // Only checked radios with the same group_ change: each is set to frame 0, or 3 when disabled,
    // and repainted.
    if (c == this || !c->IsClass(L"RadioButton")) continue;
    auto* r = static_cast<CRadioButton*>(c);
    if (r->group_ != group_ || !r->check_) continue;
    r->check_ = 0;
    r->state_ = r->enabled_ ? 0 : 3;
    r->UpdateControl(0, 0);
  }
  return 1;
}

void CRadioButton::ToggleByMouse() {
  // A click on a checked radio keeps it checked and still reports the click.
  const bool was = check_ != 0;
  check_ = 1;
  if (!was) ResetGroupCheck();
  SendMessageW(NOTIFY_CLICK, 0, 0);
}

void CRadioButton::ToggleByKey() {
  if (!check_) {
    check_ = 1;
    state_ = Base();
    ResetGroupCheck();
    UpdateControl(0, 0);
  }
  SendMessageW(NOTIFY_CHECK_KEY, 0, check_);
}

CRect CRadioButton::TextBox() const {
  const int w = rect_.Width(), h = rect_.Height();
  const int iw = image_ ? frameWidth_ : 0;
  const std::wstring text = controls::ShownText(title_);
  const CSize size = MRender::GetTextBounds(const_cast<CRadioButton*>(this)->GetGDIFont(), text);
  // hAlign_ 1 centres and 2 right-aligns the measured text, and vAlign_ 4 centres and 8
  // bottom-aligns it. With w = 120, text 60 wide and hAlign_ 1, x is 30, and after a 16-pixel
  // frame and the gap the box starts at 54. A negative x counts as 0.
  const int x = hAlign_ == 1 ? (w - size.cx) / 2 : hAlign_ == 2 ? w - size.cx : 0;
  const int y = vAlign_ == 4 ? (h - size.cy) / 2 : vAlign_ == 8 ? h - size.cy : 0;
  return CRect(std::max(0, x) + iw + kTextGap, y + 2, std::max(0, x) + iw + kTextGap + (w - iw - std::max(0, x) - 3),
               y + 2 + size.cy);
}

}  // namespace kelvo

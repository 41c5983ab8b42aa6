/*
 * Two push-style controls share the controls helpers: a colour swatch button, and an icon button
 * with a title and an optional tooltip. Each draws through a four-frame cache whose shown frame
 * comes from ShownFrame, and hands mouse events to the OnPush helpers. A button can join a named
 * group; checking it unchecks matching siblings through ResetGroup. state_ holds the push state,
 * with 3 set for disabled by the constructors and SetControlEnabled, and check_ holds the group
 * selection.
 */
#include "kelvo/controls/color_button.h"

#include "kelvo/balloon.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// One factory template serves both registered classes.
template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kColorReg(L"CColorButton", &Make<CColorButton>);
const ControlRegistration kIconReg(L"CIconButton", &Make<CIconButton>);

// Unchecks the other members of a group; `live` says whether a sibling
// takes part (colour swatches spare hidden and disabled ones).
template <class T, class Live>
int ResetGroup(T* self, const wchar_t* cls, const std::wstring& group, Live live) {
  std::vector<MControl*>* siblings = controls::GroupSiblings(self);
  // With no sibling list nothing is reset and 0 is returned.
  if (!siblings) return 0;
  for (MControl* c : *siblings) {
    // Siblings are filtered by class name, then by matching group name, then by the live
    // predicate. The caller is skipped so it keeps its new check.
    if (c == self || !c->IsClass(cls)) continue;
    auto* s = static_cast<T*>(c);
    if (s->GetGroupName() != group || !live(s)) continue;
    // SetControlCheck is used rather than SetCheck, so an unchecked sibling does not start a group
    // reset of its own.
    s->SetControlCheck(0);
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// CColorButton

CColorButton::CColorButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  state_ = enabled ? 0 : 3;
}

int CColorButton::SetImage(const wchar_t* file, int count) {
  return controls::CheckLoaded(MControlFont::SetImage(file, count), file);
}

void CColorButton::SetColor(COLORREF colour) {
  // Only the RGB bits are kept, so a colour that differs only in its top byte counts as unchanged
  // and causes no repaint.
  colour &= 0xFFFFFF;
  if (colour == colour_) return;
  colour_ = colour;
  UpdateControl(1, 0);
}

int CColorButton::SetCheck(int check) {
  // A disabled button ignores the request and reports its current check.
  if (!enabled_) return check_;
  const int v = check ? 1 : 0;
  if (v == check_) return check_;
  check_ = v;
  // Checking puts the button in state 2, the pressed frame, and unchecks the rest of the group;
  // unchecking returns it to state 0.
  state_ = v ? 2 : 0;
  if (check_) ResetGroupCheck();
  UpdateControl(0, 0);
  return check_;
}

void CColorButton::SetControlCheck(int check) {
  // Same as SetCheck but without touching the group, for ResetGroup's use; it is also ignored
  // while disabled.
  if (!enabled_) return;
  const int v = check ? 1 : 0;
  if (v == check_) return;
  check_ = v;
  state_ = v ? 2 : 0;
  UpdateControl(0, 0);
}

int CColorButton::ResetGroupCheck() {
  return ResetGroup(this, L"ColorButton", group_,
                    [](CColorButton* s) { return s->IsVisible() && s->IsEnabled(); });
}

void CColorButton::SetVisibleBorder(bool on) {
  if (on == border_) return;
  border_ = on;
  UpdateControl(1, 0);
}

void CColorButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  CRect r = slot;
  // With the border on, the swatch is three nested fills: a light 1-pixel outer ring, a dark
  // 2-pixel band, then the colour. No frame outline is drawn in that case.
  if (border_) {
    MRender::FillSolidRect(c, &r, 0xEBEBEB);
    r.DeflateRect(1);
    MRender::FillSolidRect(c, &r, 0x050505);
    r.DeflateRect(2);
    MRender::FillSolidRect(c, &r, colour_);
    return;
  }
  // Without a border, the button image is drawn; with no frames loaded, the colour is filled 2
  // pixels in instead.
  if (controls::HasFrames(*this)) {
    c.DrawImage(*image_, slot, 0, 0, image_->Width(), image_->Height());
  } else {
    r.DeflateRect(2);
    MRender::FillSolidRect(c, &r, colour_);
  }
  if (frame == 0) return;
  // Frames 1 to 3 get a 2-pixel outline, grey for the disabled frame 3 and light for the others;
  // frame 0 has none.
  const ARGB pen = frame == 3 ? 0xFF808080 : 0xFFF5F5F5;
  c.RoundRectPath(slot.left + 1, slot.top + 1, slot.Width() - 2, slot.Height() - 2, 0, 0);
  c.StrokePath(pen, 2.0);
}

void CColorButton::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 4, ShownFrame(), [this](Canvas& c, const CRect& slot, int f) { PaintFrame(c, slot, f); });
}

int CColorButton::OnControlMouseMove(unsigned, CPoint pt) { return controls::OnPushMove(*this, state_, pt); }

int CColorButton::OnControlLButtonDown(unsigned, CPoint pt) {
  return controls::OnPushDown(*this, state_, pt, [this] {
    // A press checks the swatch directly and unchecks its group, bypassing SetCheck, so state_ is
    // left for the push helper to set.
    check_ = 1;
    ResetGroupCheck();
  });
}

int CColorButton::OnControlLButtonUp(unsigned, CPoint pt) { return controls::OnPushUp(*this, state_, pt); }

void CColorButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  // After the base call, the push state is forced to normal or disabled, dropping any hover or
  // pressed state.
  state_ = enabled ? 0 : 3;
}

// ---------------------------------------------------------------------------
// CIconButton

CIconButton::CIconButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  state_ = enabled ? 0 : 3;
}

CIconButton::~CIconButton() {
  // The tooltip window is destroyed here, and the unique_ptr then frees its object.
  if (tips_) tips_->DestroyWindow();
}

int CIconButton::SetImage(const wchar_t* file, int count) {
  return controls::CheckLoaded(MControlFont::SetImage(file, count), file);
}

int CIconButton::SetIconImage(const wchar_t* file, int count) {
  // If the strip fails to load, 0 is returned without a repaint.
  if (!controls::LoadIconStrip(file, count, icon_, iconWidth_, iconHeight_)) return 0;
  UpdateControl(1, 0);
  return 1;
}

// Unlike CColorButton::SetCheck, state_ is not changed here.
int CIconButton::SetCheck(int check) {
  if (!enabled_) return check_;
  const int v = check ? 1 : 0;
  if (v == check_) return check_;
  check_ = v;
  if (check_) ResetGroupCheck();
  UpdateControl(0, 0);
  return check_;
}

void CIconButton::SetDownState(int down) {
  const int v = down ? 1 : 0;
  if (v == down_) return;
  down_ = v;
  UpdateControl(0, 0);
}

void CIconButton::SetControlCheck(int check) {
  // Unlike the colour button's version, this also works while the button is disabled.
  const int v = check ? 1 : 0;
  if (v == check_) return;
  check_ = v;
  UpdateControl(0, 0);
}

int CIconButton::ResetGroupCheck() {
  // Every icon button of the same group takes part, whether visible or not.
  return ResetGroup(this, L"IconButton", group_, [](CIconButton*) { return true; });
}

void CIconButton::SetFrameSize(int size) {
  // Negative sizes are ignored; the size is the border width passed to DrawImageFrame.
  if (size < 0 || size == frameSize_) return;
  frameSize_ = size;
  UpdateControl(1, 0);
}

void CIconButton::SetTextRect(CRect rect) {
  // An empty rectangle keeps the automatic text box under the icon in PaintFrame. A non-empty one
  // is slot-relative and replaces it.
  textRect_ = rect;
  UpdateControl(1, 0);
}

void CIconButton::SetTips(const std::wstring& title, const std::wstring& line1, const std::wstring& line2) {
  tipTitle_ = title;
  tipLine1_ = line1;
  tipLine2_ = line2;
  tipsOn_ = true;
}

std::wstring CIconButton::GetTipsText() const {
  // Joins the title and the non-empty lines with newlines, with no separator before the first
  // part: an empty title with lines "a" and "b" gives "a\nb".
  std::wstring t = tipTitle_;
  for (const std::wstring* l : {&tipLine1_, &tipLine2_})
    if (!l->empty()) t += (t.empty() ? L"" : L"\n") + *l;
  return t;
}

void CIconButton::SetShowTips(bool show) {
  // Hides any tip shown when asked to hide, when SetTips was never called, or when all three texts
  // are empty.
  if (!show || !tipsOn_ || GetTipsText().empty()) {
    if (tips_) tips_->ShowWindow(platform::SW_HIDE);
    return;
  }
  // Without a live dialog nothing happens, and a tip already shown stays as it is.
  if (!manager_ || !manager_->GetMDialog() || !manager_->IsWindowAlive()) return;
  if (!tips_) {
    tips_ = std::make_unique<CKeyboardTips>();
    tips_->CreateTip(manager_->GetPaintWnd(), L"KeyboardTip Window");
    tips_->LoadBKImage(L"img_tip_bk.png");
  }
  // Above the button's middle, like the key tips.
  CPoint anchor((rect_.left + rect_.right) / 2, rect_.top);
  // The tip is its own window, so the anchor is converted from dialog client coordinates to screen
  // coordinates.
  manager_->GetMDialog()->ClientToScreen(anchor);
  tips_->SetAirBladderMsg(tipTitle_.c_str(), tipLine1_.c_str(), tipLine2_.c_str(), POINT{anchor.x, anchor.y});
  tips_->ShowWindow(platform::SW_SHOWNOACTIVATE);
}

void CIconButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  // The button image is drawn only when NineGridFits allows it; the frame index is capped at the
  // last frame in the strip.
  if (controls::NineGridFits(*this, frameSize_))
    MRender::DrawImageFrame(c, image_.get(), slot, std::min(frame, frameCount_ - 1) * frameWidth_, 0, frameWidth_,
                            frameHeight_, frameSize_);
  const std::wstring text = controls::ShownText(title_);
  // Icon above the title when there is one, else centred.
  const int gap = text.empty() ? 0 : 4;
  const int textH = text.empty() ? 0 : fontSize_ + 4;
  const int blockH = (icon_ ? iconHeight_ : 0) + gap + textH;
  // Example: an icon 32 high with a 12-point title gives gap 4, text height 16 and block 52. In a
  // 60-high slot the block starts 4 below the top, or 5 in the pressed frame 2.
  int y = slot.top + (slot.Height() - blockH) / 2;
  if (frame == 2) y += 1;
  if (icon_ && iconWidth_ > 0 && iconHeight_ > 0) {
    const int x = slot.left + (slot.Width() - iconWidth_) / 2;
    c.DrawImage(*icon_, CRect(x, y, x + iconWidth_, y + iconHeight_), 0, 0, iconWidth_, iconHeight_,
                frame == 3 ? 110 : 255);
    y += iconHeight_ + gap;
  }
  if (text.empty()) return;
  // The default box spans the slot's width below the icon. A set textRect_ replaces it and ignores
  // the computed y.
  CRect box = textRect_.IsRectEmpty() ? CRect(0, y - slot.top, slot.Width(), y - slot.top + textH) : textRect_;
  box.OffsetRect(slot.left, slot.top);
  TextFormat fmt{TextAlign::Center, TextAlign::Center};
  fmt.ellipsis = true;
  c.DrawText(text, box, GetGDIFont(), frame == 3 ? 0xFF808080 : textColour_, fmt);
}

void CIconButton::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 4, ShownFrame(), [this](Canvas& c, const CRect& slot, int f) { PaintFrame(c, slot, f); });
}

int CIconButton::OnControlMouseMove(unsigned, CPoint pt) {
  // The callback shows the tip only for state 1 and hides it for any other state.
  return controls::OnPushMove(*this, state_, pt, [this] { SetShowTips(state_ == 1); });
}

int CIconButton::OnControlLButtonDown(unsigned, CPoint pt) { return controls::OnPushDown(*this, state_, pt); }

int CIconButton::OnControlLButtonUp(unsigned, CPoint pt) {
  // A completed click on an unchecked, grouped button checks it and unchecks the group. A checked
  // button stays checked, and a button with no group is never checked here.
  return controls::OnPushUp(*this, state_, pt, [this](bool click) {
    if (click && !check_ && !group_.empty()) {
      check_ = 1;
      ResetGroupCheck();
    }
  });
}

void CIconButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  state_ = enabled ? 0 : 3;
}

}  // namespace kelvo

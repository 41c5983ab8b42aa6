/*
 * A text field that draws its own text, placeholder and optional icon, and opens a separate editor
 * window (CEditWnd) only while it is being edited. title_ holds the text and tip_ the grey
 * placeholder drawn when the text is empty; settings live in fields and ConfigureEditor pushes
 * them into the editor whenever it opens, while each setter forwards its own change to an existing
 * editor. The editor reports back through OnEditTextChanged and OnEditEnter, and HideEdit copies
 * its final text into title_ before closing. Painting uses four cached frames chosen by
 * CurrentFrame and leaves the text out while the editor covers it.
 */
#include "kelvo/controls/edit.h"

#include <algorithm>

#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/system.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {

MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new MEdit(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kReg(L"MEdit", &Make);

// No field shows more than this many characters at once; longer text is
// cut for drawing so a huge title cannot stall a paint.
constexpr size_t kMaxShown = 4096;

wchar_t MaskChar(wchar_t c) {
  if (c == 0xA1F1) return 0x25CF;
  // Zero or a value above the Unicode maximum draws as '*'; one other code unit is swapped for
  // another, and any remaining character is used as it is.
  if (c == 0 || static_cast<uint32_t>(c) > 0x10FFFF) return L'*';
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// CEditWnd

CEditWnd::CEditWnd(MEdit* owner) : CEditWindow(owner, 0), edit_(owner) {}

// Forwards each text change from the editor window to the owning field.
void CEditWnd::OnTextChanged() { edit_->OnEditTextChanged(GetText()); }

void CEditWnd::OnEnter() { edit_->OnEditEnter(); }

// ---------------------------------------------------------------------------
// MEdit

MEdit::MEdit(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, L"", visible, enabled, 1), tip_(title ? title : L"") {
  // title_ starts empty; the title argument becomes the placeholder in tip_.
  tabStop_ = 1;
  fontSize_ = 14;
  // A field created disabled starts in the disabled frame.
  if (!enabled) state_ = kDisabled;
}

void MEdit::SetEditText(const wchar_t* text) {
  // Only title_ changes; an open editor keeps its own text, and HideEdit later overwrites title_
  // with it.
  title_ = text ? text : L"";
  Repaint();
}

std::wstring MEdit::GetEditText() const {
  if (editor_ && editor_->IsShown()) return editor_->GetText();
  return title_;
}

void MEdit::SetTipInfo(const wchar_t* tip) {
  tip_ = tip ? tip : L"";
  Repaint();
}

int MEdit::SetIconImage(const wchar_t* file, int count) {
  if (!manager_ || !file) return 0;
  // The frame count is at least 1; 0 is returned when there is no manager, no file or no loaded
  // image.
  const ImgResInfo* info = manager_->AddImgResInfo(file, std::max(1, count));
  if (!info || !info->image) return 0;
  icon_ = info->image;
  iconCount_ = std::max(1, info->frameCount);
  iconWidth_ = info->frameWidth;
  iconHeight_ = info->frameHeight;
  Repaint();
  return 1;
}

CRect MEdit::GetIconRect() const {
  if (!icon_) return CRect();
  // The icon is centred vertically, 9 px in from the right edge; without an icon the rect is
  // empty.
  const int top = rect_.top + (rect_.Height() - iconHeight_) / 2;
  return CRect(rect_.right - iconWidth_ - 9, top, rect_.right - 9, top + iconHeight_);
}

void MEdit::SetTextRect(CRect rect) {
  textRect_ = rect;
  customTextRect_ = true;
  if (editor_ && editor_->IsShown()) editor_->SetRect(GetTextRect());
  Repaint();
}

CRect MEdit::GetTextRect() const {
  // A rect set through SetTextRect is used unchanged, even for multi-line fields.
  if (customTextRect_) return textRect_;
  CRect r = rect_;
  if (multiLine_) {
    r.DeflateRect(6, 5, 6, 5);
    return r;
  }
  // The starting band is 14 px for size 10, 18 for size 12, and the font size otherwise.
  int band = fontSize_ == 10 ? 14 : fontSize_ == 12 ? 18 : fontSize_;
  // The editor needs a whole line: descenders must not be cut off.
  band = std::min(std::max(band, fontSize_ + fontSize_ / 4 + 2), std::max(1, rect_.Height()));
  const int top = rect_.top + (rect_.Height() - band) / 2;
  int right = rect_.right - 8;
  if (icon_) right = right - iconWidth_ - 6;
  // The text starts 8 px in; its right edge stops 8 px from the control's edge, and a further icon
  // width plus 6 when there is an icon, but never left of the start.
  return CRect(rect_.left + 8, top, std::max(rect_.left + 8, right), top + band);
}

void MEdit::SetEditBKColor(COLORREF colour) {
  editBack_ = colour;
  if (editor_) ConfigureEditor();
}

void MEdit::SetEditFont() {
  editFace_.clear();
  editSize_ = 0;
  editStyle_ = 0;
  // Clearing the face makes GetDefaultFont fall back to the control's own font and style.
  if (editor_) ConfigureEditor();
}

void MEdit::SetEditFont(const wchar_t* face, int size, int bold, int underline, int italic) {
  editFace_ = face ? face : L"";
  editSize_ = size;
  editStyle_ = (bold ? kFontBold : 0) | (underline ? kFontUnderline : 0) | (italic ? kFontItalic : 0);
  if (editor_) ConfigureEditor();
}

FontSpec MEdit::GetDefaultFont() const {
  FontSpec f;
  f.face = editFace_.empty() ? face_ : editFace_;
  f.sizePx = editSize_ > 0 ? editSize_ : fontSize_;
  // The style follows the face: a size set without a face keeps the control's style.
  f.style = editFace_.empty() ? fontStyle_ : editStyle_;
  return f;
}

void MEdit::SetLimitText(int limit) {
  limit_ = limit;
  if (editor_) editor_->SetLimit(limit);
}

void MEdit::EnablePassWord(int on) {
  password_ = on ? 1 : 0;
  if (editor_) editor_->EnablePassword(password_);
  Repaint();
}

void MEdit::SetPassWordChar(wchar_t c) {
  passwordChar_ = c;
  if (editor_) editor_->SetPasswordChar(c);
  Repaint();
}

void MEdit::EnableMultLine(int on) {
  multiLine_ = on ? 1 : 0;
  if (editor_) editor_->SetMultiLine(multiLine_);
  Repaint();
}

void MEdit::SetReadOnly(int on) {
  readOnly_ = on ? 1 : 0;
  // An open editor closes first, and its text is kept.
  if (readOnly_) HideEdit();
  if (editor_) editor_->SetReadOnly(readOnly_);
}

void MEdit::SetNumberOnly(int on) {
  numberOnly_ = on ? 1 : 0;
  if (editor_) editor_->SetDigitsOnly(numberOnly_);
}

// ---------------------------------------------------------------------------
// Editing

void MEdit::ConfigureEditor() {
  // editor_ must exist. Every setting is pushed each time, so an editor created late or reopened
  // matches the current fields.
  const FontSpec f = GetDefaultFont();
  editor_->SetEditFont(f.face, f.sizePx, f.style);
  editor_->SetLimit(limit_);
  editor_->SetPasswordChar(passwordChar_);
  editor_->EnablePassword(password_);
  editor_->SetMultiLine(multiLine_);
  editor_->SetReadOnly(readOnly_);
  editor_->SetDigitsOnly(numberOnly_);
  editor_->SetTextAlign(hAlign_);
  editor_->SetColors(editBack_, GetEditTextColor());
}

void MEdit::ShowEdit() {
  // Read-only or disabled fields never open, and an editor that is already open is not reopened.
  if (readOnly_ || !enabled_) return;
  if (editor_ && editor_->IsShown()) return;
  if (!editor_) {
    // The editor is created on first use and kept for later opens.
    editor_ = new CEditWnd(this);
    editor_->SetEditorField(&editor_);
  }
  ConfigureEditor();
  // The editor opens on title_ within the current text rect.
  editor_->Open(GetTextRect(), title_, false);
  focused_ = 1;
  state_ = kEditing;
  Repaint();
  SendMessageW(NOTIFY_EDIT_BEGIN, 0, 0);
}

void MEdit::HideEdit() {
  if (editor_ && editor_->IsShown()) {
    // The edited text is copied back before closing, so GetEditText and drawing see it afterwards.
    const std::wstring text = editor_->GetText();
    if (text != title_) title_ = text;
    editor_->Close();
    Repaint();
    SendMessageW(NOTIFY_EDIT_END, 0, 0);
  }
  // focused_ is cleared even when no editor was open.
  focused_ = 0;
}

int MEdit::IsEditFocused() const { return editor_ && editor_->IsShown() && editor_->IsFocused() ? 1 : 0; }

void MEdit::OnEditTextChanged(const std::wstring& text) {
  // Unchanged text sends nothing; otherwise title_ follows every edit and the owner hears
  // NOTIFY_TEXT_CHANGED.
  if (text == title_) return;
  title_ = text;
  SendMessageW(NOTIFY_TEXT_CHANGED, 0, 0);
  Repaint();
}

void MEdit::OnEditEnter() {
  // If this field holds the manager's focus, that focus is dropped; otherwise the editor is closed
  // through SetControlFocus(0).
  if (manager_ && manager_->GetFocusControl() == this)
    manager_->SetFocusControl(nullptr);
  else
    SetControlFocus(0);
  state_ = kNormal;
}

int MEdit::CurrentFrame() const {
  // Disabled wins, then an open editor; any other state_ is clamped into the four cached frames.
  if (!enabled_) return kDisabled;
  if (editor_ && editor_->IsShown()) return kEditing;
  return std::clamp(state_, 0, 3);
}

// ---------------------------------------------------------------------------
// Input

int MEdit::OnControlMouseMove(unsigned, CPoint pt) {
  // While disabled or editing, only whether the point is inside is reported; the hover and icon
  // looks stay as they are.
  if (!enabled_ || (editor_ && editor_->IsShown())) return rect_.PtInRect(pt) ? 1 : 0;
  const int state = rect_.PtInRect(pt) ? kHover : kNormal;
  const int icon = icon_ && GetIconRect().PtInRect(pt) ? 1 : 0;
  if (state != state_ || icon != iconState_) {
    state_ = state;
    iconState_ = icon;
    Repaint();
  }
  return state == kHover ? 1 : 0;
}

int MEdit::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  // A press on the icon closes the editor and sends NOTIFY_ITEM_BUTTON instead of opening it.
  if (icon_ && GetIconRect().PtInRect(pt)) {
    iconState_ = 2;
    HideEdit();
    Repaint();
    SendMessageW(NOTIFY_ITEM_BUTTON, 0, 0);
    return 1;
  }
  state_ = kEditing;
  ShowEdit();
  Repaint();
  SendMessageW(NOTIFY_LBUTTONDOWN, 0, 0);
  return 1;
}

int MEdit::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  if (!rect_.PtInRect(pt)) {
    // Releasing outside keeps the editing look only while the editor is open.
    if (!(editor_ && editor_->IsShown())) state_ = kNormal;
    iconState_ = 0;
    Repaint();
    return 1;
  }
  if (icon_ && GetIconRect().PtInRect(pt)) {
    iconState_ = 1;
    HideEdit();
    SendMessageW(NOTIFY_EDIT_BUTTON, 0, 0);
  }
  const int was = state_;
  state_ = kHover;
  Repaint();
  // NOTIFY_CLICK goes out only when state_ was kEditing, as a press on the text area leaves it.
  if (was == kEditing) SendMessageW(NOTIFY_CLICK, 0, 0);
  return 1;
}

int MEdit::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // Space with no modifiers acts as a press and a click while focused_ is set.
  if (focused_ && vk == pf::VK_SPACE && modifiers == 0) {
    SendMessageW(NOTIFY_LBUTTONDOWN, 0, 0);
    SendMessageW(NOTIFY_CLICK, 0, 0);
    return 1;
  }
  return MControl::OnControlKeyDown(vk, repeat, modifiers);
}

int MEdit::SetControlFocus(int focus) {
  if (focus) {
    ShowEdit();
  } else {
    HideEdit();
    if (enabled_) state_ = kNormal;
    Repaint();
  }
  // Always returns 0.
  return 0;
}

void MEdit::SetControlEnabled(int enabled) {
  enabled_ = enabled;
  if (!enabled) {
    HideEdit();
    state_ = kDisabled;
  } else {
    state_ = kNormal;
  }
  // Only cacheValid_ is cleared here; no repaint is requested.
  cacheValid_ = 0;
}

void MEdit::SetControlRect(CRect rect) {
  rect_ = rect;
  // An open editor follows the new rect.
  if (editor_ && editor_->IsShown()) editor_->SetControlRect(GetTextRect());
}

long MEdit::OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  if (!editor_) return 0;
  // Character messages reach the editor only when charMessage_ is set, and nothing is forwarded
  // before an editor exists.
  if (!charMessage_ && msg == pf::WM_CHAR) return 0;
  return editor_->OnWindowMessage(msg, wParam, lParam);
}

long MEdit::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  // The editor paints over this field without a cache of its own.
  if (redraw && control) control->SetUpdate(0, 0);
  // The parent is told with redraw 0 and this field as the source, even while the field is hidden
  // if a child asked.
  if (parent_ && (visible_ || control)) parent_->OnControlUpdate(rect, 0, this);
  return 0;
}

// ---------------------------------------------------------------------------
// Drawing

void MEdit::DrawControl(Canvas& dc, CRect clip) {
  const bool editing = editor_ && editor_->IsShown();
  // Four frames, picked by CurrentFrame.
  DrawCached(dc, clip, 4, CurrentFrame(), [&](Canvas& cache, const CRect& slot, int frame) {
    const int dx = slot.left - rect_.left, dy = slot.top - rect_.top;
    if (image_ && frameWidth_ > 0 && frameHeight_ > 0) {
      // The frame index is capped at the last frame in the image.
      const int f = std::min(frame, std::max(1, frameCount_) - 1);
      cache.DrawNineGrid(*image_, slot, f * frameWidth_, 0, frameWidth_, frameHeight_, margin_, margin_, margin_,
                         margin_);
    }
    // While the editor is open its window shows the text, so the editing frame leaves the text
    // out.
    if (!(editing && frame == kEditing)) {
      CRect box = GetTextRect();
      box.OffsetRect(dx, dy);
      // Both the text and the placeholder are cut to kMaxShown characters.
      std::wstring text = title_.size() > kMaxShown ? title_.substr(0, kMaxShown) : title_;
      ARGB colour = frame == kDisabled ? 0xFF808080 : textColour_;
      if (text.empty()) {
        text = tip_.size() > kMaxShown ? tip_.substr(0, kMaxShown) : tip_;
        colour = 0xFF808080;
      } else if (password_) {
        // Each code unit becomes one mask character, so the length still shows.
        text.assign(text.size(), MaskChar(passwordChar_));
      }
      TextFormat fmt;
      // hAlign_ 1 centres, 2 aligns far, and anything else aligns near.
      fmt.align = hAlign_ == 1 ? TextAlign::Center : hAlign_ == 2 ? TextAlign::Far : TextAlign::Near;
      fmt.lineAlign = TextAlign::Center;
      fmt.wrap = multiLine_ != 0;
      fmt.ellipsis = true;
      if (!multiLine_) {
        // One line: breaks and tabs show as spaces.
        for (auto& c : text)
          if (c == L'\n' || c == L'\r' || c == L'\t') c = L' ';
      }
      cache.DrawText(text, box, GetDefaultFont(), colour, fmt);
    }
    if (icon_ && iconWidth_ > 0) {
      CRect ir = GetIconRect();
      ir.OffsetRect(dx, dy);
      // iconState_ is capped at the last frame: a pressed state of 2 with two frames draws frame
      // 1.
      const int f = std::min(iconState_, iconCount_ - 1);
      cache.DrawImage(*icon_, ir, f * iconWidth_, 0, iconWidth_, iconHeight_);
    }
  });
}

}  // namespace kelvo

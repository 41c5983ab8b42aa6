/*
 * Hosts an EditCore inside a control owned by another control, turning window messages into core
 * edits and drawing the result through a TextLayout. State changes go through Changed, which
 * rebuilds the layout, scrolls to keep the caret visible, moves the system caret, repaints and,
 * for text edits, reports to the owner. In password mode the layout shows one mask character per
 * cluster, and ToDisplay and FromDisplay translate between core byte offsets and offsets in that
 * masked text using clusters_, which Relayout rebuilds. Open records the text that Escape
 * restores, and Close hides the editor and drops any input-method composition.
 */
#include "kelvo/controls/edit_window.h"

#include <algorithm>

#include "kelvo/menu.h"
#include "kelvo/paint_manager.h"
#include "kelvo/system.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/platform/gfx/text_layout.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {

constexpr unsigned VK_PACKET = 0xE7;

// The stored default names a glyph of a legacy code page; the bullet is
// what it meant.
wchar_t MaskChar(wchar_t c) {
  if (c == 0xA1F1) return 0x25CF;
  // Zero or a value past U+10FFFF falls back to an asterisk.
  if (c == 0 || static_cast<uint32_t>(c) > 0x10FFFF) return L'*';
  return c;
}

}  // namespace

// Takes face, size, style and horizontal alignment from the owner when it is an MControlFont,
// registers with the owner and its manager, and lays out the empty text so geometry queries work
// at once.
CEditWindow::CEditWindow(MControl* owner, unsigned id)
    : MControlFont(owner, id, CRect(), L"", 0, 1, 1), owner_(owner), layout_(std::make_unique<TextLayout>()) {
  // Opaque white until SetColors replaces it.
  textColour_ = 0xFFFFFFFF;
  if (auto* f = dynamic_cast<MControlFont*>(owner)) {
    face_ = f->GetTextFont();
    fontSize_ = f->GetFontWidth();
    fontStyle_ = f->GetFontStyle();
    unsigned h = 0, v = 0;
    f->GetAlignment(h, v);
    hAlign_ = h;
  }
  if (owner) {
    owner->AddControl(this);
    if (owner->GetManager()) SetManager(owner->GetManager());
  }
  Relayout();
}

// Releases the mouse capture and the shared caret if this editor holds them, and clears the field
// pointer when it still refers to this editor.
CEditWindow::~CEditWindow() {
  if (selecting_ && manager_) manager_->ReleaseCapture();
  if (manager_ && manager_->GetCurrentCaretObject() == this) {
    manager_->ShowCaret(0);
    manager_->SetCaretPos(nullptr, 0, 0);
  }
  if (field_ && *field_ == this) *field_ = nullptr;
}

void CEditWindow::EnablePassword(int on) {
  password_ = on ? 1 : 0;
  Changed(false);
}

void CEditWindow::SetPasswordChar(wchar_t c) {
  passwordChar_ = c;
  Changed(false);
}

void CEditWindow::SetMultiLine(int on) {
  core_.SetMultiLine(on != 0);
  Changed(false);
}

void CEditWindow::SetColors(COLORREF back, COLORREF text) {
  backColour_ = back;
  // The top byte of the COLORREF is masked off before conversion.
  textColour_ = ColorRefToArgb(text & 0xFFFFFF);
  Repaint();
}

void CEditWindow::SetEditFont(const std::wstring& face, int sizePx, int style) {
  face_ = face;
  // Sizes below 1 are raised to 1.
  fontSize_ = std::max(1, sizePx);
  fontStyle_ = style;
  Changed(false);
}

// The wrap width and visible width follow the rect, so layout and scroll are redone.
void CEditWindow::SetControlRect(CRect rect) {
  rect_ = rect;
  Relayout();
  KeepCaretVisible();
}

// ---------------------------------------------------------------------------
// Opening and closing

void CEditWindow::Open(CRect rect, const std::wstring& text, bool selectAll) {
  rect_ = rect;
  core_.SetText(ToUtf8(text));
  if (selectAll) core_.SelectAll();
  // The filtered opening text is what Escape restores; matching lastReported_ keeps it from being
  // reported as an edit.
  original_ = GetText();
  lastReported_ = original_;
  cancelled_ = false;
  scrollX_ = scrollY_ = 0;
  visible_ = 1;
  focused_ = 1;
  Changed(false);
}

// Capture is released even when the editor is already hidden, so a drag in progress always ends.
void CEditWindow::Close() {
  if (selecting_ && manager_) manager_->ReleaseCapture();
  selecting_ = false;
  if (!visible_) return;
  focused_ = 0;
  preedit_.clear();
  preeditCaret_ = 0;
  if (manager_ && manager_->GetCurrentCaretObject() == this) manager_->ShowCaret(0);
  visible_ = 0;
  RequestRepaint(true);
}

// Matching lastReported_ keeps text set from code from being reported as an edit.
void CEditWindow::SetText(const std::wstring& text) {
  core_.SetText(ToUtf8(text));
  lastReported_ = GetText();
  Changed(false);
}

// Focus is taken only while visible; losing it ends a drag and hides the caret if this editor owns
// it.
int CEditWindow::SetControlFocus(int focus) {
  focused_ = (focus && visible_) ? 1 : 0;
  if (!focused_) {
    if (selecting_ && manager_) manager_->ReleaseCapture();
    selecting_ = false;
    if (manager_ && manager_->GetCurrentCaretObject() == this) manager_->ShowCaret(0);
  } else {
    PlaceCaret();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Commands

bool CEditWindow::Copy() {
  // Nothing is copied from a password field.
  if (password_ || !core_.HasSelection()) return false;
  return SetSelectionText(FromUtf8(core_.SelectedText()), Selection::Clipboard);
}

bool CEditWindow::Cut() {
  // The text is deleted only after the copy to the clipboard succeeded.
  if (password_ || core_.IsReadOnly() || !Copy()) return false;
  const bool changed = core_.DeleteSelection();
  Changed(changed);
  return changed;
}

bool CEditWindow::Paste() {
  std::wstring text;
  if (core_.IsReadOnly() || !GetSelectionText(&text, Selection::Clipboard)) return false;
  const bool changed = core_.Insert(ToUtf8(text));
  Changed(changed);
  return changed;
}

// Read-only is checked inside DeleteSelection, which then returns false.
bool CEditWindow::Clear() {
  const bool changed = core_.DeleteSelection();
  Changed(changed);
  return changed;
}

void CEditWindow::SetSelection(int anchor, int caret) {
  core_.SetSelection(anchor, caret);
  Changed(false);
}

// A full selection is also offered as the primary selection.
void CEditWindow::SelectAll() {
  core_.SelectAll();
  Changed(false);
  OfferPrimary();
}

bool CEditWindow::Undo() {
  const bool changed = core_.Undo();
  Changed(changed);
  return changed;
}

bool CEditWindow::Redo() {
  const bool changed = core_.Redo();
  Changed(changed);
  return changed;
}

// Password text never reaches the primary selection either.
void CEditWindow::OfferPrimary() {
  if (password_ || !core_.HasSelection()) return;
  SetSelectionText(FromUtf8(core_.SelectedText()), Selection::Primary);
}

// ---------------------------------------------------------------------------
// Input

long CEditWindow::OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // Composition updates count only while visible and focused; 1 marks the message as handled.
  if (msg == pf::WM_KELVO_PREEDIT) {
    if (!visible_ || !focused_) return 0;
    TakePreedit();
    return 1;
  }
  // Only a reply to a menu this editor opened is acted on; menuOpen_ is cleared first so a second
  // reply is ignored, and a reply after Close is consumed without acting.
  if (msg == kMenuMessage) {
    if (!menuOpen_) return 0;
    menuOpen_ = false;
    if (!visible_) return 1;
    switch (static_cast<unsigned>(lParam)) {
      case kMenuUndo: Undo(); break;
      case kMenuRedo: Redo(); break;
      case kMenuCut: Cut(); break;
      case kMenuCopy: Copy(); break;
      case kMenuPaste: Paste(); break;
      case kMenuClear: Clear(); break;
      case kMenuSelectAll: SelectAll(); break;
      default: break;
    }
    return 1;
  }
  // Pointer coordinates are mapped through scrolling parents before they are tested against rect_.
  if (!visible_ || !enabled_) return 0;
  const CPoint pt = ToEditorPoint(CPoint(pf::GET_X_LPARAM(lParam), pf::GET_Y_LPARAM(lParam)));
  const bool inside = rect_.PtInRect(pt);
  switch (msg) {
    case pf::WM_KEYDOWN:
      return focused_ && HandleKey(static_cast<unsigned>(wParam)) ? 1 : 0;
    case pf::WM_CHAR:
      return focused_ && HandleChar(static_cast<wchar_t>(wParam)) ? 1 : 0;
    case pf::WM_LBUTTONDOWN:
    // A press inside makes the owner the focus control; a single press places the caret (Shift
    // extends) and starts a drag with mouse capture, while a double-click selects a word and
    // starts no drag.
    case pf::WM_LBUTTONDBLCLK: {
      if (!inside) return 0;
      if (manager_ && owner_ && manager_->GetFocusControl() != owner_) manager_->SetFocusControl(owner_);
      focused_ = 1;
      const bool extend = msg == pf::WM_LBUTTONDOWN && (wParam & pf::MK_SHIFT);
      PressAt(pt, extend, msg == pf::WM_LBUTTONDBLCLK);
      if (msg == pf::WM_LBUTTONDOWN) {
        selecting_ = true;
        if (manager_) manager_->SetCapture();
      }
      return 1;
    }
    // Each move during a drag extends the selection from the fixed anchor.
    case pf::WM_MOUSEMOVE:
      if (!selecting_) return 0;
      core_.MoveTo(IndexAtPoint(pt), true);
      Changed(false);
      return 1;
    case pf::WM_LBUTTONUP:
      if (!selecting_) return 0;
      selecting_ = false;
      if (manager_) manager_->ReleaseCapture();
      // The finished drag selection becomes the primary selection.
      OfferPrimary();
      return 1;
    // Presses inside are consumed so that the matching release comes here.
    case pf::WM_RBUTTONDOWN:
    case pf::WM_MBUTTONDOWN:
      return inside ? 1 : 0;
    case pf::WM_RBUTTONUP:
      if (!inside) return 0;
      ShowContextMenu(pt);
      return 1;
    // Middle click moves the caret to the clicked point and pastes the primary selection there.
    case pf::WM_MBUTTONUP: {
      if (!inside) return 0;
      std::wstring text;
      if (!core_.IsReadOnly() && GetSelectionText(&text, Selection::Primary)) {
        core_.MoveTo(IndexAtPoint(pt), false);
        Changed(core_.Insert(ToUtf8(text)));
      }
      return 1;
    }
    default:
      return 0;
  }
}

void CEditWindow::PressAt(CPoint pt, bool extend, bool word) {
  if (word) {
    // The character under the point, not the nearest gap.
    const CPoint o = TextOrigin();
    const int display = layout_->IndexAt(pt.x - o.x, pt.y - o.y);
    int index = FromDisplay(display);
    const CRect here = CharRect(index);
    // IndexAt returns the nearest gap; if the point lies left of the character at that gap, the
    // gap was after the character under the point, so it steps back one cluster.
    if (pt.x < here.left && index > 0) index = core_.PrevCursor(index);
    core_.SelectWordAt(index);
    Changed(false);
    OfferPrimary();
    return;
  }
  core_.MoveTo(IndexAtPoint(pt), extend);
  Changed(false);
}

bool CEditWindow::HandleKey(unsigned vk) {
  const bool ctrl = IsKeyHeld(pf::VK_CONTROL);
  const bool shift = IsKeyHeld(pf::VK_SHIFT);
  // Alt combinations are left to the window.
  if (IsKeyHeld(pf::VK_MENU)) return false;
  const bool multi = core_.IsMultiLine();
  // Aims at the caret's vertical middle plus whole lines: with line height 20 and a caret from y
  // 40 to 60, one line up aims at y 30. Above the layout the caret goes to 0, below it to the end.
  auto lineMove = [&](int lines) {
    const CRect c = layout_->CursorRect(ToDisplay(core_.Caret()));
    const int y = c.top + c.Height() / 2 + lines * layout_->LineHeight();
    if (y < 0) {
      core_.MoveTo(0, shift);
    } else if (y >= layout_->Size().cy) {
      core_.MoveTo(core_.Length(), shift);
    } else {
      core_.MoveTo(FromDisplay(layout_->IndexAt(c.left, y)), shift);
    }
    Changed(false);
  };
  switch (vk) {
    case pf::VK_LEFT: core_.Left(ctrl, shift); Changed(false); return true;
    case pf::VK_RIGHT: core_.Right(ctrl, shift); Changed(false); return true;
    case pf::VK_UP:
      if (multi) lineMove(-1);
      else { core_.Left(false, shift); Changed(false); }
      return true;
    case pf::VK_DOWN:
      if (multi) lineMove(1);
      else { core_.Right(false, shift); Changed(false); }
      return true;
    case pf::VK_PRIOR:
    case pf::VK_NEXT:
      // A page is the number of whole lines that fit the rect, at least one; single-line fields
      // still consume the key.
      if (multi) lineMove((vk == pf::VK_PRIOR ? -1 : 1) * std::max(1, rect_.Height() / layout_->LineHeight()));
      return true;
    case pf::VK_HOME:
    case pf::VK_END: {
      int start = 0, end = core_.Length();
      // Home and End use the caret's line bounds only in multi-line fields without Ctrl; otherwise
      // they span the whole text.
      if (!ctrl && multi) {
        int ds = 0, de = 0;
        layout_->LineBounds(ToDisplay(core_.Caret()), &ds, &de);
        start = FromDisplay(ds);
        end = FromDisplay(de);
      }
      core_.MoveTo(vk == pf::VK_HOME ? start : end, shift);
      Changed(false);
      return true;
    }
    case pf::VK_BACK: Changed(core_.Backspace(ctrl)); return true;
    case pf::VK_DELETE:
      // Shift+Delete cuts, Ctrl+Insert copies and Shift+Insert pastes, next to the Ctrl-letter
      // shortcuts below.
      if (shift && !ctrl) Cut();
      else Changed(core_.Delete(ctrl));
      return true;
    case pf::VK_INSERT:
      if (ctrl) Copy();
      else if (shift) Paste();
      return true;
    case pf::VK_RETURN:
      // Enter types a line break in multi-line fields, joining the typed undo run, and otherwise
      // commits.
      if (multi) Changed(core_.Insert("\n", true));
      else OnEnter();
      return true;
    case pf::VK_ESCAPE: OnEscape(); return true;
    // Tab is passed on.
    case pf::VK_TAB: return false;
    default: break;
  }
  // Function keys are passed on.
  if (vk >= pf::VK_F1 && vk <= pf::VK_F24) return false;
  if (ctrl) {
    switch (vk) {
      case 'A': SelectAll(); return true;
      case 'C': Copy(); return true;
      case 'X': Cut(); return true;
      case 'V': Paste(); return true;
      case 'Z': shift ? Redo() : Undo(); return true;
      case 'Y': Redo(); return true;
      default: return false;  // the window's own shortcuts
    }
  }
  // Keys that type arrive again as characters; none of them is anybody
  // else's while the editor has the keyboard.
  (void)VK_PACKET;
  return true;
}

bool CEditWindow::HandleChar(wchar_t c) {
  // Control characters, which the keys above also produce, type nothing.
  if (static_cast<uint32_t>(c) < 0x20 || c == 0x7F) return true;
  // A commit ends composing.
  if (!preedit_.empty()) {
    preedit_.clear();
    preeditCaret_ = 0;
  }
  // Ctrl alone means a shortcut and types nothing; Ctrl together with Alt still types.
  if (IsKeyHeld(pf::VK_CONTROL) && !IsKeyHeld(pf::VK_MENU)) return true;
  Changed(core_.Insert(ToUtf8(std::wstring(1, c)), true));
  return true;
}

void CEditWindow::ShowContextMenu(CPoint pt) {
  if (!manager_ || !manager_->GetPaintWnd()) return;
  auto* menu = new MenuWnd(nullptr);  // deletes itself when its window goes
  CPoint screen = pt;
  pf::POINT p{screen.x, screen.y};
  pf::ClientToScreen(manager_->GetPaintWnd(), &p);
  // If the menu window cannot be created, menuOpen_ stays unset so no reply is expected.
  if (!menu->Create(manager_->GetPaintWnd(), CPoint(p.x, p.y), kMenuMessage)) return;
  // The items as the rich-text host names them, without the mnemonic the
  // menus here do not underline.
  const struct {
    const wchar_t* text;
    unsigned id;
    bool enabled;
  } items[] = {
      {L"Undo", kMenuUndo, core_.CanUndo() && !core_.IsReadOnly()},
      {L"Redo", kMenuRedo, core_.CanRedo() && !core_.IsReadOnly()},
      {L"Cut", kMenuCut, core_.HasSelection() && !password_ && !core_.IsReadOnly()},
      {L"Copy", kMenuCopy, core_.HasSelection() && !password_},
      {L"Paste", kMenuPaste, !core_.IsReadOnly()},
      {L"Clear", kMenuClear, core_.HasSelection() && !core_.IsReadOnly()},
      {L"SelectAll", kMenuSelectAll, core_.Length() > 0},
  };
  // Items are added first and then enabled one by one, since GetControl can find an item only
  // after AddMenu created it.
  for (const auto& it : items) menu->AddMenu(it.text, it.id, L"");
  for (const auto& it : items)
    if (auto* item = dynamic_cast<MControl*>(menu->GetControl(it.id))) item->SetEnabled(it.enabled ? 1 : 0);
  // Marks a reply as expected; OnWindowMessage clears it on the first menu message.
  menuOpen_ = true;
}

// ---------------------------------------------------------------------------
// Layout and geometry

std::string CEditWindow::DisplayText() const {
  // clusters_ holds every cursor position including 0 and the end, so n + 1 entries give n mask
  // characters.
  if (!password_) return core_.Text();
  const std::string mask = ToUtf8(std::wstring(1, MaskChar(passwordChar_)));
  std::string out;
  for (size_t i = 1; i < clusters_.size(); ++i) out += mask;
  return out;
}

// The count of cursor positions below index times the mask's byte length; with text "ab",
// clusters_ {0, 1, 2} and a 3-byte mask, offset 1 maps to 3.
int CEditWindow::ToDisplay(int index) const {
  if (!password_) return index;
  const int k = static_cast<int>(ToUtf8(std::wstring(1, MaskChar(passwordChar_))).size());
  const auto it = std::lower_bound(clusters_.begin(), clusters_.end(), index);
  return static_cast<int>(it - clusters_.begin()) * k;
}

// The display offset divided by the mask length picks a cursor position, clamped to the last;
// display 4 with a 3-byte mask gives clusters_[1] = 1.
int CEditWindow::FromDisplay(int index) const {
  if (!password_) return index;
  const int k = static_cast<int>(ToUtf8(std::wstring(1, MaskChar(passwordChar_))).size());
  if (clusters_.empty()) return 0;
  const size_t n = std::min(clusters_.size() - 1, static_cast<size_t>(std::max(0, index) / k));
  return clusters_[n];
}

// clusters_ must be filled before DisplayText runs, because it counts them. Multi-line text wraps
// at the rect width and keeps its alignment; single-line text does not wrap (-1) and TextOrigin
// aligns it.
void CEditWindow::Relayout() {
  clusters_.clear();
  if (password_) {
    for (int i = 0; i <= core_.Length(); ++i)
      if (core_.IsCursorPosition(i)) clusters_.push_back(i);
  }
  const TextAlign align = hAlign_ == 1 ? TextAlign::Center : hAlign_ == 2 ? TextAlign::Far : TextAlign::Near;
  FontSpec font;
  font.face = face_;
  font.sizePx = fontSize_;
  font.style = fontStyle_;
  layout_->Set(DisplayText(), font, core_.IsMultiLine() ? std::max(1, rect_.Width()) : -1,
               core_.IsMultiLine() ? align : TextAlign::Near);
}

// Single-line text narrower than the field is placed by alignment and ignores scrollX_; wider text
// is shifted by it. One line height is centred vertically.
CPoint CEditWindow::TextOrigin() const {
  if (core_.IsMultiLine()) return CPoint(rect_.left, rect_.top - scrollY_);
  const CSize size = layout_->Size();
  int x = rect_.left - scrollX_;
  if (size.cx < rect_.Width()) {
    if (hAlign_ == 1) x = rect_.left + (rect_.Width() - size.cx) / 2;
    if (hAlign_ == 2) x = rect_.right - 1 - size.cx;
  }
  return CPoint(x, rect_.top + (rect_.Height() - layout_->LineHeight()) / 2);
}

// A caret past the right edge is pulled back onto the last column so it stays drawn.
CRect CEditWindow::CaretRect() const {
  CRect c = layout_->CursorRect(ToDisplay(core_.Caret()));
  const CPoint o = TextOrigin();
  c.OffsetRect(o.x, o.y);
  if (c.left >= rect_.right) c.OffsetRect(rect_.right - 1 - c.left, 0);
  return c;
}

// Spans from the cursor at index to the next cursor position; when the next one falls on another
// line, only a 1-pixel rect at the leftmost of the two remains.
CRect CEditWindow::CharRect(int index) const {
  const int next = core_.NextCursor(index);
  const CRect a = layout_->CursorRect(ToDisplay(index));
  const CRect b = layout_->CursorRect(ToDisplay(next));
  const CPoint o = TextOrigin();
  CRect r(std::min(a.left, b.left), a.top, std::max(a.left, b.left), a.bottom);
  if (b.top != a.top) r.right = r.left + 1;
  r.OffsetRect(o.x, o.y);
  return r;
}

// Hit-tests in layout coordinates, maps back to a core offset and snaps down to a cursor position.
int CEditWindow::IndexAtPoint(CPoint pt) const {
  const CPoint o = TextOrigin();
  const int display = layout_->IndexAt(pt.x - o.x, pt.y - o.y);
  const int index = FromDisplay(display);
  return core_.IsCursorPosition(index) ? index : core_.PrevCursor(index);
}

// Multi-line fields scroll only vertically, single-line only horizontally. With width 100 and a
// caret at x 250 from scroll 0, scrollX_ becomes 151, putting the caret on the last column; the
// clamp leaves one column past the text for the caret at the end.
void CEditWindow::KeepCaretVisible() {
  const CRect c = layout_->CursorRect(ToDisplay(core_.Caret()));
  const CSize size = layout_->Size();
  if (core_.IsMultiLine()) {
    scrollX_ = 0;
    const int h = rect_.Height();
    if (c.top - scrollY_ < 0) scrollY_ = c.top;
    if (c.bottom - scrollY_ > h) scrollY_ = c.bottom - h;
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, size.cy - h));
    return;
  }
  scrollY_ = 0;
  const int w = rect_.Width();
  if (size.cx < w) {
    scrollX_ = 0;
    return;
  }
  if (c.left - scrollX_ < 0) scrollX_ = c.left;
  if (c.left - scrollX_ > w - 1) scrollX_ = c.left - w + 1;
  scrollX_ = std::clamp(scrollX_, 0, std::max(0, size.cx - w + 1));
}

// A 1-pixel-wide caret as tall as the caret rect; nothing happens unless visible and focused.
void CEditWindow::PlaceCaret() {
  if (!manager_ || !visible_ || !focused_) return;
  const CRect c = CaretRect();
  manager_->CreateCaret(nullptr, 1, c.Height());
  manager_->SetCaretPos(this, c.left, c.top);
  manager_->ShowCaret(1);
  // An input method that draws what it composes puts it here.
  if (manager_->GetPaintWnd()) pf::SetPreeditSpot(manager_->GetPaintWnd(), c.left, c.top, c.Height());
}

void CEditWindow::TakePreedit() {
  std::wstring text;
  int caret = 0;
  if (!manager_ || !pf::GetPreedit(manager_->GetPaintWnd(), &text, &caret)) return;
  // Shown, never stored: bounded like any other text.
  constexpr size_t kLongest = 256;
  if (text.size() > kLongest) text.resize(kLongest);
  // A read-only field shows no composition.
  if (core_.IsReadOnly()) text.clear();
  // An unchanged composition skips the repaint.
  if (text == preedit_ && caret == preeditCaret_) return;
  preedit_ = text;
  preeditCaret_ = std::clamp(caret, 0, static_cast<int>(text.size()));
  Repaint();
}

// The composing text over the text at the caret, on the editor's
// background, underlined, with the composing caret in it.
void CEditWindow::DrawPreedit(Canvas& dc) {
  if (preedit_.empty() || !focused_) return;
  FontSpec font;
  font.face = face_;
  font.sizePx = fontSize_;
  font.style = fontStyle_;
  std::wstring shown;
  // Control characters in the composition are shown as spaces.
  for (wchar_t ch : preedit_) shown.push_back(static_cast<uint32_t>(ch) < 0x20 ? L' ' : ch);
  const CRect caret = CaretRect();
  const int width = static_cast<int>(dc.MeasureText(shown, font).width + 0.5);
  // The box is two pixels wider than the text and is cut at the field's right edge; if nothing
  // remains, nothing is drawn.
  CRect box(caret.left, caret.top, caret.left + width + 2, caret.bottom);
  box.right = std::min(box.right, rect_.right);
  if (box.IsRectEmpty()) return;
  // 0xFFFFFFFF means no background colour, in which case a fixed dark fill is used.
  const ARGB back = backColour_ != 0xFFFFFFFF ? ColorRefToArgb(backColour_) : 0xFF181D26;
  dc.FillRect(box, back);
  dc.DrawText(shown, CRect(box.left, box.top, box.left + width + 2, box.bottom), font, textColour_,
              TextFormat{TextAlign::Near, TextAlign::Center});
  // A translucent underline in the text colour marks the composing text.
  dc.FillRect(CRect(box.left, box.bottom - 1, box.right, box.bottom), (textColour_ & 0x00FFFFFF) | 0xC0000000);
  const int at = static_cast<int>(dc.MeasureText(shown.substr(0, preeditCaret_), font).width + 0.5);
  // The composing caret is drawn only if it falls inside the cut box.
  if (box.left + at < box.right)
    dc.FillRect(CRect(box.left + at, box.top + 1, box.left + at + 1, box.bottom - 2), textColour_);
}

void CEditWindow::Repaint() {
  if (visible_) RequestRepaint(false);
}

// The order matters: scrolling reads the new layout, the caret position reads the new scroll, and
// the report comes last.
void CEditWindow::Changed(bool textChanged) {
  Relayout();
  KeepCaretVisible();
  PlaceCaret();
  Repaint();
  if (textChanged) OnTextChanged();
}

CPoint CEditWindow::ToEditorPoint(CPoint pt) const {
  // Panels between the window and the editor may scroll their content.
  for (MObject* o = parent_; o;) {
    auto* c = dynamic_cast<MControl*>(o);
    if (!c) break;
    // Each ancestor control adjusts the point for its own content offset; the walk stops at the
    // first parent that is not an MControl.
    c->OnMousePointChange(pt);
    o = c->GetParantObject();
  }
  return pt;
}

// The I-beam cursor is shown only over the text area.
int CEditWindow::OnControlSetCursor(unsigned, CPoint pt) {
  if (!visible_ || !rect_.PtInRect(pt) || !manager_) return 0;
  manager_->SetCursor(CursorKind::IBeam);
  return 1;
}

int CEditWindow::OnControlMouseMove(unsigned, CPoint pt) { return visible_ && rect_.PtInRect(pt) ? 1 : 0; }

// ---------------------------------------------------------------------------
// Reports

void CEditWindow::OnTextChanged() {
  // Only text that differs from the last report is sent; the owner's title is updated and the
  // owner's parent gets NOTIFY_TEXT_CHANGED with the owner's id.
  const std::wstring text = GetText();
  if (text == lastReported_) return;
  lastReported_ = text;
  if (auto* f = dynamic_cast<MControlFont*>(owner_)) f->SetTitle(text.c_str());
  if (owner_ && owner_->GetParantObject())
    owner_->GetParantObject()->OnBaseMessage(owner_->GetControlID(), NOTIFY_TEXT_CHANGED, 0, 0);
}

// Committing is done by taking focus away from the owner.
void CEditWindow::OnEnter() {
  if (owner_) owner_->SetControlFocus(0);
}

// Restores the text from Open, reporting it only if it differed, marks the edit cancelled and then
// leaves as Enter does.
void CEditWindow::OnEscape() {
  if (GetText() != original_) {
    core_.SetText(ToUtf8(original_));
    Changed(true);
  }
  cancelled_ = true;
  OnEnter();
}

// ---------------------------------------------------------------------------
// Drawing

void CEditWindow::DrawControl(Canvas& dc, CRect clip) {
  // A background of 0xFFFFFFFF is left unfilled.
  CRect area;
  if (!area.IntersectRect(rect_, clip)) return;
  if (backColour_ != 0xFFFFFFFF) dc.FillRect(area, ColorRefToArgb(backColour_));
  dc.Save();
  dc.Clip(area);
  const CPoint o = TextOrigin();
  // The selection is drawn only while focused; 0 and 0 draw none.
  const bool showSel = core_.HasSelection() && focused_;
  layout_->Draw(dc, o.x, o.y, textColour_, showSel ? ToDisplay(core_.SelStart()) : 0,
                showSel ? ToDisplay(core_.SelEnd()) : 0, selFill_, selText_);
  // The composition is drawn last, over the text and inside the same clip.
  DrawPreedit(dc);
  dc.Restore();
}

}  // namespace kelvo

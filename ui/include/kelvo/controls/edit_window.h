#pragma once
// The toolkit's own text-editing window. It stands where a system edit
// control would: a windowless child of the control that owns it, drawn over
// the owner, holding the keyboard while it is shown. It edits single- or
// multi-line UTF-8 text with caret and selection by mouse and keys, the
// CLIPBOARD and PRIMARY selections, undo and redo, a character limit, a
// password character, digits-only and read-only input, and a context menu.
//
// CEditWindow is the in-place editor lists open over a row; CEditWnd (in
// edit.h) is the editing window of MEdit.
#include <memory>
#include <string>
#include <vector>

#include "kelvo/control.h"
#include "kelvo/controls/edit_core.h"

namespace kelvo {

class TextLayout;

class CEditWindow : public MControlFont {
 public:
  // The owner parents the editor and receives its reports; the editor
  // adds itself to the owner's children and is destroyed with it.
  explicit CEditWindow(MControl* owner, unsigned id = 0);
  ~CEditWindow() override;
  const wchar_t* GetClassNameW() const override { return L"CEditWindow"; }

  // The owner's pointer to its editor, cleared when the editor goes.
  void SetEditorField(CEditWindow** field) { field_ = field; }

  // ---- settings (as the owner configures the window) ----
  void EnablePassword(int on);
  int IsPassword() const { return password_; }
  void SetPasswordChar(wchar_t c);
  wchar_t GetPasswordChar() const { return passwordChar_; }
  void SetReadOnly(int on) { core_.SetReadOnly(on != 0); }
  int IsReadOnly() const { return core_.IsReadOnly() ? 1 : 0; }
  void SetDigitsOnly(int on) { core_.SetDigitsOnly(on != 0); }
  int IsDigitsOnly() const { return core_.IsDigitsOnly() ? 1 : 0; }
  void SetLimit(int chars) { core_.SetLimit(chars); }
  int GetLimit() const { return core_.GetLimit(); }
  void SetMultiLine(int on);
  int IsMultiLine() const { return core_.IsMultiLine() ? 1 : 0; }
  // Background and text as COLORREF; a background of 0xFFFFFFFF leaves
  // the owner's drawing visible behind the text.
  void SetColors(COLORREF back, COLORREF text);
  COLORREF GetBackColor() const { return backColour_; }
  COLORREF GetTextColorRef() const { return ArgbToColorRef(textColour_); }
  void SetSelectionColors(ARGB fill, ARGB text) { selFill_ = fill; selText_ = text; }
  void SetEditFont(const std::wstring& face, int sizePx, int style);
  // 0 left, 1 centre, 2 right.
  void SetTextAlign(unsigned h) { hAlign_ = h; Relayout(); }

  // ---- opening and closing ----
  // Places the editor over rect (owner coordinates), sets the text, shows
  // it and gives it the keyboard; the caret goes to the end or everything
  // is selected.
  void Open(CRect rect, const std::wstring& text, bool selectAll);
  // Hides the editor; it keeps its settings for the next opening.
  void Close();
  int IsShown() const { return visible_; }
  // Escape was pressed: the text was put back as it was at opening.
  bool WasCancelled() const { return cancelled_; }

  std::wstring GetText() const { return FromUtf8(core_.Text()); }
  // Replaces the text (no change report) and forgets the undo history.
  void SetText(const std::wstring& text);
  // Selects bytes anchor to caret (snapped to cursor positions).
  void SetSelection(int anchor, int caret);
  EditCore& Core() { return core_; }
  const EditCore& Core() const { return core_; }

  // ---- commands (keys and the context menu) ----
  bool Cut();
  bool Copy();
  bool Paste();
  bool Clear();
  void SelectAll();
  bool Undo();
  bool Redo();

  // ---- geometry (editor coordinates are window client pixels) ----
  // Where the text's layout starts after scrolling.
  CPoint TextOrigin() const;
  CRect CaretRect() const;
  // What the input method is composing, shown at the caret until it commits
  // (the text itself holds none of it), and the composing caret.
  const std::wstring& GetPreedit() const { return preedit_; }
  int GetPreeditCaret() const { return preeditCaret_; }
  // Byte offset of the cursor position nearest to a point.
  int IndexAtPoint(CPoint pt) const;
  // The rectangle the selection's first character covers (for tests).
  CRect CharRect(int index) const;

  // Raw window messages while the editor is shown: keys, characters and
  // the mouse inside it. Non-zero when the message was the editor's.
  long OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  void DrawControl(Canvas& dc, CRect clip) override;
  int SetControlFocus(int focus) override;
  void SetControlRect(CRect rect) override;
  int OnControlSetCursor(unsigned flags, CPoint pt) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;

  // Context menu item identifiers.
  enum MenuItem : unsigned { kMenuUndo = 1, kMenuRedo, kMenuCut, kMenuCopy, kMenuPaste, kMenuClear, kMenuSelectAll };
  // Message the context menu posts to the window with the chosen item.
  static constexpr unsigned kMenuMessage = 0x0400 + 0x2E1;

 protected:
  // Text changed by the user: copies it into the owner's title and reports
  // NOTIFY_TEXT_CHANGED through the owner's parent.
  virtual void OnTextChanged();
  // Enter in a single-line editor: the owner loses focus and closes it.
  virtual void OnEnter();
  // Escape: the opening text comes back, then as Enter.
  virtual void OnEscape();
  // Asks for the editor's rectangle to be painted again; force: also while
  // hidden (the place it left).
  virtual void RequestRepaint(bool force) { UpdateControl(1, force ? 1 : 0); }

  MControl* owner_;

 private:
  bool HandleKey(unsigned vk);
  bool HandleChar(wchar_t c);
  void PressAt(CPoint pt, bool extend, bool word);
  void ShowContextMenu(CPoint pt);
  // After any change: layout, scroll, caret, repaint; report when the text
  // changed.
  void Changed(bool textChanged);
  void Relayout();
  void KeepCaretVisible();
  void PlaceCaret();
  void Repaint();
  CPoint ToEditorPoint(CPoint windowPt) const;
  std::string DisplayText() const;
  int ToDisplay(int index) const;
  int FromDisplay(int index) const;
  void OfferPrimary();
  void TakePreedit();
  void DrawPreedit(Canvas& dc);

  EditCore core_;
  std::unique_ptr<TextLayout> layout_;
  CEditWindow** field_ = nullptr;
  int password_ = 0;
  wchar_t passwordChar_ = 0xA1F1;
  COLORREF backColour_ = 0x0000FF;
  ARGB selFill_ = 0xFF3A7BD5;
  ARGB selText_ = 0xFFFFFFFF;
  std::vector<int> clusters_;  // cursor positions, for the password mask
  int scrollX_ = 0;
  int scrollY_ = 0;
  bool selecting_ = false;
  bool cancelled_ = false;
  bool menuOpen_ = false;
  std::wstring original_;
  std::wstring lastReported_;
  std::wstring preedit_;
  int preeditCaret_ = 0;
};

}  // namespace kelvo

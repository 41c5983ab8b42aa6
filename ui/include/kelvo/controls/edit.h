#pragma once
// MEdit: a skinned single-line (or multi-line) text field. While the user
// types, an editing window (CEditWnd) lies over its text rectangle; the
// field shows the text, or its grey tip while the text is empty.
#include <string>

#include "kelvo/control.h"
#include "kelvo/controls/edit_window.h"

namespace kelvo {

class MEdit;

class CEditWnd : public CEditWindow {
 public:
  explicit CEditWnd(MEdit* owner);
  const wchar_t* GetClassNameW() const override { return L"CEditWnd"; }

 protected:
  void OnTextChanged() override;
  void OnEnter() override;

 private:
  MEdit* edit_;
};

class MEdit : public MControlFont {
 public:
  MEdit(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"MEdit"; }
  void DescribeAccessible(AccInfo& info) override;

  enum State { kNormal = 0, kHover = 1, kEditing = 2, kDisabled = 3 };

  // ---- text ----
  void SetEditText(const wchar_t* text);
  // The editing window's text while it is open, else the stored text.
  std::wstring GetEditText() const;
  void SetTipInfo(const wchar_t* tip);
  std::wstring GetTipInfo() const { return tip_; }
  std::wstring GetTitleEx() const { return GetEditText(); }

  // ---- look ----
  int SetIconImage(const wchar_t* file, int count);
  void SetTextRect(CRect rect);
  CRect GetTextRect() const;
  void SetEditBKColor(COLORREF colour);
  COLORREF GetEditBKColor() const { return editBack_; }
  COLORREF GetEditTextColor() const { return ArgbToColorRef(textColour_); }
  void SetEditFont();
  void SetEditFont(const wchar_t* face, int size, int bold, int underline, int italic);
  FontSpec GetDefaultFont() const;

  // ---- input rules ----
  void SetLimitText(int limit);
  int GetLimitText() const { return limit_; }
  void EnablePassWord(int on);
  int IsPassWordMode() const { return password_; }
  void SetPassWordChar(wchar_t c);
  wchar_t GetPassWordChar() const { return passwordChar_; }
  void EnableMultLine(int on);
  int IsMultLineMode() const { return multiLine_; }
  void SetReadOnly(int on);
  int IsReadOnly() const { return readOnly_; }
  void SetNumberOnly(int on);
  int IsNumberOnly() const { return numberOnly_; }
  void EnableCharMessage(int on) { charMessage_ = on; }
  int GetCharMessage() const { return charMessage_; }

  // ---- editing ----
  void ShowEdit();
  void HideEdit();
  int IsEditFocused() const;
  CEditWnd* GetEditWnd() const { return static_cast<CEditWnd*>(editor_); }
  int GetState() const { return state_; }
  int GetIconState() const { return iconState_; }
  CRect GetIconRect() const;
  // The frame drawn: editing while the editor is open, else the state.
  int CurrentFrame() const;
  // Called by the editing window.
  void OnEditTextChanged(const std::wstring& text);
  void OnEditEnter();

  // ---- MControl ----
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;
  void SetControlEnabled(int enabled) override;
  void SetControlRect(CRect rect) override;
  long OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  long OnControlUpdate(CRect rect, int redraw, MControl* control) override;

 private:
  void ConfigureEditor();
  void Repaint() { if (visible_) UpdateControl(1, 0); }

  std::wstring tip_;
  int state_ = kNormal;
  ImagePtr icon_;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  int iconCount_ = 4;
  int iconState_ = 0;
  CRect textRect_;
  bool customTextRect_ = false;
  int margin_ = 4;
  COLORREF editBack_ = 0x351806;
  int limit_ = 120;
  int password_ = 0;
  wchar_t passwordChar_ = 0xA1F1;
  int multiLine_ = 0;
  int readOnly_ = 0;
  int numberOnly_ = 0;
  int charMessage_ = 1;
  std::wstring editFace_;
  int editSize_ = 0;
  int editStyle_ = 0;
  CEditWindow* editor_ = nullptr;  // a CEditWnd; cleared when it goes
};

}  // namespace kelvo

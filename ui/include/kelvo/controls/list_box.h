#pragma once
// Scrolling lists of rows with an icon, a text and a value. DListBox can
// edit the current row's text in place; MListBox is its plain sibling that
// reports double clicks.
#include <memory>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;
class MImageList;
class RowEditor;
struct RowStrip;

class DListBox : public MPanel {
 public:
  struct Item {
    std::wstring text;
    int image = 0;
    long value = 0;
    CRect rect;  // row rectangle in list coordinates, set when drawn
  };

  DListBox(MObject* parent, unsigned id, CRect rect, int visible, int enabled);
  ~DListBox() override;
  const wchar_t* GetClassNameW() const override { return L"DListBox"; }
  void DescribeAccessible(AccInfo& info) override;

  // --- rows ---
  int AddString(const wchar_t* text, int image);
  int AddString(const wchar_t* text, long value, int image);
  // -1 (or an empty list) appends, else inserts before index; returns the
  // new count - 1, or -1 for an index outside -1 .. count - 1.
  int InsertString(int index, const wchar_t* text, int image, long value);
  int SetItemData(int index, long value);
  long GetItemData(int index) const;
  int ModifyItemString(int index, const wchar_t* text);
  int FindString(const wchar_t* text) const;
  int FindItemData(long value) const;
  int GetItemCount() const;
  int SetCurData(long value);
  long GetCurData() const;
  int SetCurSel(int index);
  int GetCurSel() const { return current_; }
  int GetHoverItem() const { return hover_; }
  void SetItemHeight(int height);
  int GetItemHeight() const { return rowHeight_; }
  int DeleteItem(int index);
  void DeleteAllItems();
  CRect GetItemRect(int index) const;
  std::wstring GetItemText(int index) const;
  void SwapItem(int a, int b);

  // --- looks ---
  void SetImageList(MImageList* list);
  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  int SetEditImage(const wchar_t* file, int count = 4);
  void SetTextInset(int inset);
  int GetTextInset() const { return textInset_; }
  void SetHoverColor(ARGB c);
  void SetSelectColor(ARGB c);
  void SetEditBkColor(COLORREF c) { editBackground_ = c; }

  // --- in-place editing ---
  void EnableShowEdit(int enable) { editEnabled_ = enable; }
  int IsShowEditEnabled() const { return editEnabled_; }
  void ShowEdit();
  // Closes the editor; unless forced, only when the edited row is no longer
  // the current one. A changed text is stored and reported.
  void HideEdit(int force);
  // Closes the editor and keeps the row's text (Escape).
  void CancelEdit();
  int GetEditingRow() const { return editingRow_; }
  bool IsEditing() const;
  // Where the editor sits for the editing row, in window coordinates.
  CRect EditorRect(int row) const;
  RowEditor* GetEditor() const { return editor_.get(); }

  // --- geometry (window coordinates unless said otherwise) ---
  int GetFirstVisible() const { return firstVisible_; }
  int GetLastVisible() const { return lastVisible_; }
  int GetScrollOffset() const { return scrollOffset_; }
  // Content offset of the first pixel shown, from the scroll bar.
  int ContentOffset() const;
  // Width the rows get: the list less the scroll bar while it shows.
  int RowWidth() const;
  // Visible row under a point, -1 for none.
  int RowAt(CPoint pt) const;
  // Scrolls so that row is wholly shown.
  void EnsureVisible(int row);

  // --- control hooks ---
  void DrawControl(Canvas& dc, CRect clip) override;
  int DrawSubControls(Canvas& dc, CRect clip) override;
  // Children (the bars and the editor) live in window coordinates: points
  // and repaint requests pass unshifted.
  int OnMousePointChange(CPoint& pt) override { return 0; }
  long OnControlUpdate(CRect rect, int redraw, MControl* control) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlLButtonDblClk(unsigned flags, CPoint pt) override { return 0; }
  int OnControlRButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;
  // The current row as it shows while dragged out: its text, two pixels
  // larger, in a box at most 300 wide.
  const Canvas* GetControlDropBitmap() override;
  void SetControlRect(CRect rect) override;
  void SetControlEnabled(int enabled) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;

 protected:
  // A colour as a disabled list shows it: half as opaque.
  ARGB Dimmed(ARGB c) const;
  // Draws one row into the strip at rect (list coordinates, from x 0).
  virtual void PaintRow(Canvas& c, int row, const Item& item, const CRect& rect);
  void UpdateScroll(bool toEnd);
  void ComputeVisible();
  void Repaint();
  void RepaintRow(int row);
  const Item* ItemAt(int index) const;

  std::vector<Item> items_;
  mutable ControlLock itemsLock_;
  int hover_ = -1;
  int current_ = -1;
  int firstVisible_ = -1;
  int lastVisible_ = -1;
  int rowHeight_ = 32;
  int textInset_ = 50;
  int scrollOffset_ = 0;
  std::shared_ptr<Image> rowIcon_;
  int iconFrameWidth_ = 0;
  int iconFrameHeight_ = 0;
  int iconFrameCount_ = 1;
  std::shared_ptr<Image> editFrame_;
  int editFrameWidth_ = 0;
  int editFrameHeight_ = 0;
  int editEnabled_ = 0;
  int editingRow_ = -1;
  std::unique_ptr<RowEditor> editor_;
  COLORREF editBackground_ = 0x351806;
  ARGB hoverFill_;
  ARGB selectFill_;
  MImageList* imageList_ = nullptr;
  std::unique_ptr<RowStrip> strip_;
  std::unique_ptr<Canvas> dropImage_;
};

// The plain list: same rows and selection, no in-place editing, reports a
// double click on a row with code 3.
class MListBox : public DListBox {
 public:
  MListBox(MObject* parent, unsigned id, CRect rect, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"MListBox"; }
  int OnControlLButtonDblClk(unsigned flags, CPoint pt) override;

 protected:
  void PaintRow(Canvas& c, int row, const Item& item, const CRect& rect) override;

 private:
  // This list never edits in place.
  using DListBox::EnableShowEdit;
  using DListBox::SetEditImage;
};

}  // namespace kelvo

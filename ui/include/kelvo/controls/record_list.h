#pragma once
// The steps of a macro as rows of key name, direction and delay: selected
// by click, edited in place (the delay), reordered and deleted through the
// list, read back with GetRecordItems.
#include <memory>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class MImageList;
class RowEditor;
struct RowStrip;

struct RecordItem {
  std::wstring text;  // the key's display name
  int type = 0;       // 2 key down, 3 key up; anything else shows no direction
  int value = 0;      // the application's code for the step
  int delay = 0;      // milliseconds, 0 .. kMaxRecordDelay
  CRect rect;         // row rectangle in content coordinates, set when drawn
};

constexpr int kMaxRecordDelay = 31000;

class CRecordList : public MPanel {
 public:
  CRecordList(MObject* parent, unsigned id, CRect rect, int visible);
  ~CRecordList() override;
  const wchar_t* GetClassNameW() const override { return L"CRecordList"; }

  // Appends a step (delay clamped to 0 .. 31000) and scrolls it into view;
  // returns its index.
  int AddString(const std::wstring& text, int type, int value, int delay);
  // The last row's delay; false on an empty list.
  bool UpdateDelayTime(int delay);
  int DeleteItem(int index);
  int DeleteAllItems();
  void SwapItem(int a, int b);
  int SetCurSel(int index);
  int GetCurSel() const { return curSel_; }
  int GetHoverItem() const { return hover_; }
  int GetItemCount() const;
  int SetItemHeight(int height);
  int GetItemHeight() const { return itemHeight_; }
  int SetImageList(MImageList* list);
  // The rows in order; they stay owned by the list.
  std::vector<RecordItem*> GetRecordItems() const;
  // The rows as values, taken under the list's lock.
  std::vector<RecordItem> GetRecordItemsCopy() const;
  void SetEditable(int editable) { editable_ = editable; }
  int IsEditable() const { return editable_; }

  // Delay editor on the selected row.
  void ShowEdit();
  void HideEdit(int force);
  void CancelEdit();
  int GetEditRow() const { return editRow_; }
  bool IsEditing() const;
  RowEditor* GetEditor() const { return editor_.get(); }
  // A typed delay as it is stored: empty counts as 10, the integer prefix
  // of other text, clamped to 0 .. 31000.
  static int ParseDelay(const std::wstring& text);

  // --- geometry (window coordinates) ---
  int GetFirstVisible() const { return firstVisible_; }
  int GetLastVisible() const { return lastVisible_; }
  int GetScrollOffset() const { return scrollOffset_; }
  int RowWidth() const { return std::max(0, rect_.Width() - scrollThickness_); }
  int RowAt(CPoint pt) const;
  CRect RowRect(int row) const;
  CRect DelayCell(int row) const;
  CRect EditorRect(int row) const;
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
  int OnControlRButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;
  void SetControlRect(CRect rect) override;
  void SetControlEnabled(int enabled) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;

  ARGB selectPenColour;
  ARGB hoverPenColour;

 private:
  void UpdateScroll(bool toEnd);
  void ComputeVisible();
  void Repaint();
  void RepaintRow(int row);
  void PaintRow(Canvas& c, const RecordItem& item, int row, const CRect& rect);

  std::vector<std::unique_ptr<RecordItem>> items_;
  mutable ControlLock itemsLock_;
  int hover_ = -1;
  int curSel_ = -1;
  int editRow_ = -1;
  int itemHeight_ = 41;
  MImageList* imageList_ = nullptr;
  int firstVisible_ = -1;
  int lastVisible_ = -1;
  int editable_ = 1;
  int scrollOffset_ = 0;
  std::unique_ptr<RowEditor> editor_;
  std::unique_ptr<RowStrip> strip_;
};

}  // namespace kelvo

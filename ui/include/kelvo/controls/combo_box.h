#pragma once
// MComboBox: a drop-down choice. The list lives in a popup window
// (CComboBoxWnd) placed under the field, or above it when the work area
// ends first; CComboBoxList draws its rows, follows the mouse and keys, and
// scrolls past five rows.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/control.h"
#include "kelvo/window.h"

namespace kelvo {

class MComboBox;

struct ComboItem {
  std::wstring text;
  std::wstring icon;
  ARGB colour = 0;
  long data = 0;
  CRect rect;
};

// The rows inside the popup.
class CComboBoxList : public MPanel {
 public:
  CComboBoxList(MObject* parent, unsigned id, CRect rect, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"CComboBoxList"; }

  static constexpr int kRowHeight = 30;

  void AddItem(const ComboItem& item);
  void DeleteAllItems();
  int GetCount() const;
  int GetCurRow() const { return current_; }
  int GetHoverRow() const { return hover_; }
  void SetCurRow(int row);
  // Row under a point in content coordinates, −1 when none.
  int RowAt(CPoint pt) const;
  // Rectangle of a row in window coordinates after scrolling.
  CRect RowRect(int row) const;
  int FirstVisibleRow() const;
  int LastVisibleRow() const;
  // Scrolls the least amount that shows the whole row.
  void EnsureVisible(int row);
  void SetTextColors(ARGB text, ARGB selected) { textColour_ = text; selectedText_ = selected; }

  void DrawControl(Canvas& dc, CRect clip) override;
  void SetControlRect(CRect rect) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  long OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

 private:
  void Repaint() { if (visible_) UpdateControl(1, 0); }
  void Pick();

  mutable std::recursive_mutex itemsMu_;
  std::vector<ComboItem> items_;
  int hover_ = -1;
  int current_ = -1;
  ARGB selectedText_ = 0xFFFFFFFF;
};

// The popup window of a combo box.
class CComboBoxWnd : public MPopupWnd {
 public:
  explicit CComboBoxWnd(MComboBox* combo);
  const wchar_t* GetWindowClassName() const override { return L"ComboWnd"; }
  void InitUI(CRect client) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  int PostNcDestroy() override;
  CComboBoxList* GetList() const { return list_; }
  // The combo box is going away: no more reports to it.
  void Detach() { owner_ = nullptr; combo_ = nullptr; }

 private:
  MComboBox* combo_;
  CComboBoxList* list_ = nullptr;
};

class MComboBox : public MControlFont {
 public:
  MComboBox(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~MComboBox() override;
  const wchar_t* GetClassNameW() const override { return L"MComboBox"; }
  void DescribeAccessible(AccInfo& info) override;

  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
  // Reported by the popup when its window is gone.
  static constexpr unsigned kPopupDestroyed = 22;
  static constexpr int kMaxRows = 5;

  int AddItem(const wchar_t* text, long data = 0, const wchar_t* icon = L"", ARGB colour = 0);
  int InsertItem(int index, const wchar_t* text, long data = 0, const wchar_t* icon = L"", ARGB colour = 0);
  int SetItemData(int index, long data);
  long GetItemData(int index) const;
  bool SetItemText(int index, const std::wstring& text);
  std::wstring GetItemText(int index) const;
  int SetCurSel(int index);
  int GetCurSel() const { return curSel_; }
  long GetCurData() const;
  int FindData(long data) const;
  int SelectData(long data);
  int DeleteItem(int index);
  void DelAllItems();
  int GetCount() const;
  void SetBackImage(const wchar_t* file);
  void SetBackImage(unsigned resourceId, const std::wstring& type);
  void SetScrollResID(unsigned v, unsigned h) { scrollV_ = v; scrollH_ = h; }
  void SetTextRect(CRect inset);
  void SetShowModeMID(int left, int top, int right, int bottom);

  // ---- the list ----
  // Opens the popup (closing one still open); false without items or a window.
  bool OpenList();
  void CloseList();
  int IsOpen() const { return open_; }
  CComboBoxWnd* GetPopup() const { return popup_.get(); }
  // Where the popup goes, in screen coordinates, for a given work area.
  CRect PopupRect(CRect screenRect, CRect work) const;
  CRect TextRect() const;
  int GetState() const { return state_; }
  int CurrentFrame() const;

  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;
  void SetControlEnabled(int enabled) override;

 private:
  friend class CComboBoxWnd;
  void Repaint() { if (visible_) UpdateControl(1, 0); }
  void Choose(int row);
  void DropPopup();

  mutable std::recursive_mutex itemsMu_;
  std::vector<ComboItem> items_;
  int curSel_ = -1;
  int state_ = kNormal;
  int open_ = 0;
  bool reopenBlocked_ = false;
  std::unique_ptr<CComboBoxWnd> popup_;
  CRect textInset_ = CRect(6, 6, 30, 6);
  std::wstring backFile_;
  unsigned backId_ = 0;
  std::wstring backType_ = L"PNG";
  unsigned scrollV_ = 0;
  unsigned scrollH_ = 0;
  int modeMid_[4] = {8, 8, 36, 8};
};

}  // namespace kelvo

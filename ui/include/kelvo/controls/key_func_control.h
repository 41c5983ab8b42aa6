#pragma once
// The on-screen keyboard of functions a key can be given: a row of media
// functions shown as icons, then a full-size keyboard of skinned caps.
// Each cap carries the code the application stores for its function.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

struct KeyFuncItem {
  std::wstring text;  // cap label; for media caps the description shown as a tooltip
  int itemData = 0;   // HID usage ID, or 233–249 for media functions
  int key = 0;
  int key2 = 0;
  std::shared_ptr<Image> icon;
  CRect rect;  // relative to the control's top-left corner
  int labelSize = 0;  // pixel size the label fits its cap at
  int labelFor = 0;   // the control's font size labelSize was measured for; 0 = not yet
  bool labelWraps = false;
};

class KeyFuncControl : public MPanel {
 public:
  KeyFuncControl(MObject* parent, unsigned id, CRect rect, int visible);
  ~KeyFuncControl() override;
  const wchar_t* GetClassNameW() const override { return L"KeyFuncControl"; }

  void InitControl(PaintManager* manager) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override { return 1; }
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;

  // Clears the items and builds the fixed table of 114 caps.
  void InitItemInfo();
  void ClearItems();
  void SetItemDesc(int itemData, const std::wstring& text);
  void SetItemCheckByItemData(int itemData, int key, int key2);
  // False until a cap was clicked (and again after SetItemCheckByItemData).
  bool GetCurItemData(int& unused, int& itemData, int& key, int& key2, std::wstring& text) const;

  int GetItemCount() const;
  KeyFuncItem GetItem(int index) const;
  int GetHoverItem() const { return hover_; }
  int GetCurrentItem() const { return current_; }
  int GetCheckedItem() const { return checked_; }
  // A cap's window rectangle, and the first cap holding pt (-1 for none).
  CRect ItemWindowRect(int index) const;
  int ItemAt(CPoint pt) const;
  // Frame of the cap strip an item is drawn with: 2 checked or current, 1 hovered, 0.
  int ItemState(int index) const;
  // The space the table needs.
  static CSize ContentSize();
  // The skin file of a media cap's icon; null for a cap without one.
  static const wchar_t* ItemIcon(int itemData);

 private:
  void AddItem(const wchar_t* text, int itemData, int left, int top, int right, int bottom, const wchar_t* icon);
  void Render(Canvas& cache, const CRect& slot);

  std::vector<KeyFuncItem*> items_;
  mutable std::recursive_mutex itemsLock_;
  int tooltipItem_ = -1;
  int hover_ = -1;
  int current_ = -1;
  int checked_ = -1;
};

}  // namespace kelvo

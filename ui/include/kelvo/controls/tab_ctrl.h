#pragma once
// A bar of tab items, each tied to a page control that is shown while its
// item is selected; MTabLayout is the page.
#include <memory>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

enum TAB_TYPE { TAB_TYPE_HORIZONTAL = 0, TAB_TYPE_VERTICAL = 1 };

struct TabItemInfo {
  int visible = 1;
  std::shared_ptr<Image> image;  // icon strip from the skin directory
  int frameWidth = 0;
  int frameHeight = 0;
  int frameCount = 3;
  CRect rect;  // window coordinates; empty while hidden
  std::wstring title;
  unsigned id = 0;
  CRect buttonRect;  // control coordinates
  int buttonState = 0;  // 0 normal, 1 hover, 2 pressed
  int tooltip = 0;
  MControl* page = nullptr;
  int width = 0;  // this item's own width in a horizontal bar, 0 = the common one
};

class MTabCtrl : public MControlFont {
 public:
  MTabCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~MTabCtrl() override;
  const wchar_t* GetClassNameW() const override { return L"MTabCtrl"; }

  // frameCount -1 means 3. An icon that cannot be loaded leaves the item
  // without one. Returns 1.
  int InsertItem(unsigned id, const wchar_t* title, const wchar_t* iconFile, MControl* page, int frameCount,
                 int width);
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  // Null outside 0 .. count - 1.
  TabItemInfo* GetItemInfo(int position);
  // The previously selected position; a no-op returning the selection for
  // the selected or an invalid position.
  int SetSelectItem(int position);
  int GetSelectItem() const { return selected_; }
  int GetPrevSelectItem() const { return prevSelected_; }
  int GetHoverItem() const { return hover_; }
  unsigned GetItemID(int position) const;
  void SetItemVisible(int position, int visible);
  int GetItemVisible(int position) const;
  bool SetItemText(int position, const std::wstring& text);
  void DeleteItem(int position);
  void SetTabType(TAB_TYPE type);
  TAB_TYPE GetTabType() const { return type_; }
  void SetTabCtrlWidth(int w);
  void SetTabCtrlHeight(int h);
  int GetTabCtrlWidth() const { return tabWidth_; }
  int GetTabCtrlHeight() const { return tabHeight_; }
  void SetItemWidth(int requested, int minimum, int refresh);
  void SetItemHeight(int requested, int minimum, int refresh);
  int GetItemWidth() const { return itemWidth_; }
  int GetItemHeight() const { return itemHeight_; }
  void SetLeftRightPading(int left, int right);
  void SetTopBottomPading(int top, int bottom);
  void RefreshItems();
  // Pages that are this control's children slide in when the selection
  // changes (a control timer every 30 ms, ten steps).
  void EnableAnimateChangeTab(int enable) { animate_ = enable; }
  bool IsAnimating() const { return animFrom_ != nullptr; }
  int GetAnimateOffset() const { return animOffset_; }
  void SetUpdataRect(CRect rect) { updateRect_ = rect; }
  void SetTabTooltip(int position, const std::wstring& text);
  void ClearTabTooltip();
  int PtInTabButton(CPoint pt, TabItemInfo& out);
  // Item button strip (3 frames: normal, hover, pressed) and separators.
  int SetItemButtonImage(const wchar_t* file);
  int SetSeparatorImage(const wchar_t* file);
  const std::vector<CRect>& GetSeparatorRects() const { return separators_; }
  // A page panel created as this control's child.
  MControl* CreatePanel(const wchar_t* className, unsigned id, CRect rect);
  int GetCtrlWidth() const { return rect_.Width(); }
  int GetCtrlHeight() const { return rect_.Height(); }
  // The strip the items sit in (window coordinates).
  CRect StripRect() const;
  // Item under a point, -1 for none.
  int ItemAt(CPoint pt) const;

  // --- control hooks ---
  void DrawControl(Canvas& dc, CRect clip) override;
  void SetControlRect(CRect rect) override;
  int OnCheckMouseResponse(unsigned flags, CPoint pt) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  // Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+1…9 switch pages wherever the focus is.
  long OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  CRect FocusRect() const override { return StripRect(); }
  // The next visible page from the selected one, step +1 or −1, wrapping.
  int NextVisibleItem(int step) const;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  long OnBaseMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  long OnControlUpdate(CRect rect, int redraw, MControl* control) override;
  int OnControlTimer() override;
  int DrawSubControls(Canvas& dc, CRect clip) override;

  static constexpr unsigned kAnimateTimer = 100;

 private:
  bool IsMyChild(MControl* c) const;
  void StopAnimation();
  // The extent a page slides over: its width in a horizontal bar, else its
  // height.
  int SlideExtent() const;
  void ShowPages();
  void PlaceButtons();
  void PaintLayer(Canvas& c, const CRect& layer, int k);
  bool ValidVisible(int position) const;
  int ComputeItemSize(int requested, int minimum, int extent, int padA, int padB) const;

  std::vector<TabItemInfo> items_;
  TAB_TYPE type_ = TAB_TYPE_HORIZONTAL;
  int selected_ = -1;
  int prevSelected_ = -1;
  int hover_ = -1;
  int tabWidth_ = 0;
  int tabHeight_ = 0;
  int itemWidth_ = 0;
  int itemHeight_ = 0;
  int itemWidthRequested_ = 0;
  int itemWidthMinimum_ = 0;
  int itemHeightRequested_ = 0;
  int itemHeightMinimum_ = 0;
  int padLeft_ = 0;
  int padRight_ = 0;
  int padTop_ = 0;
  int padBottom_ = 0;
  std::shared_ptr<Image> separator_;
  std::vector<CRect> separators_;
  std::shared_ptr<Image> itemButton_;
  FS_POSITION_ITEM buttonX_{0, 1, 0};
  FS_POSITION_ITEM buttonY_{0, 0, 4};
  int pressed_ = 0;
  int animate_ = 0;
  int animSteps_ = 10;
  int animOffset_ = 0;
  MControl* animFrom_ = nullptr;
  MControl* animTo_ = nullptr;
  CRect updateRect_;
  ARGB colours_[3] = {0xE1C8C8C8, 0xFF191919, 0xFFCCCCCC};
};

// A page of a tab control: draws its children, and takes the mouse only
// where one of them is, so the empty page lets clicks through.
class MTabLayout : public MPanel {
 public:
  MTabLayout(MObject* parent, unsigned id, CRect rect, int visible);
  const wchar_t* GetClassNameW() const override { return L"MTabLayout"; }
  int DrawSubControls(Canvas& dc, CRect clip) override;
  int OnCheckMouseResponse(unsigned flags, CPoint pt) override;
};

}  // namespace kelvo

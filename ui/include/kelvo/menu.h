/*
 * A skinned pop-up menu: MenuWnd is a pop-up window opened by Create at a point over an owner
 * window with a notify message, and AddMenu and AddSeparator fill it with MenuItem controls. Each
 * MenuItem keeps its own hover, press and check state, can be a separator or checkable, and may
 * point at a sub-menu window. The SetItem calls change items by id, and MenuWnd keeps a record per
 * id of which of title, visibility, enabled state and check were set.
 */
#pragma once
// The skinned pop-up menu and its items.
#include <string>
#include <vector>

#include "kelvo/window.h"

namespace kelvo {

// Declared ahead so MenuItem can hold its sub-menu and name its parent menu before MenuWnd is
// defined.
class MenuWnd;

class MenuItem : public MControlFont {
 public:
  MenuItem(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"MenuItem"; }
  void DescribeAccessible(AccInfo& info) override;

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

  int SetCheck(int check);
  int GetCheck() const { return check_; }
  // Only stores the flag, with none of the work SetCheck may do.
  void SetControlCheck(int check) { check_ = check; }
  void SetCheckable(int c) { checkable_ = c; }
  int IsCheckable() const { return checkable_; }
  void SetSeparator(int s) { separator_ = s; }
  int IsSeparator() const { return separator_; }
  int IsPopup() const { return popup_; }
  // State 1 is the hover state, so this is a plain comparison on state_.
  int IsHover() const { return state_ == 1; }
  int GetState() const { return state_; }
  void SetState(int s) { state_ = s; }
  void SetPopupMenu(MenuWnd* m) { popupMenu_ = m; }
  MenuWnd* GetPopupMenu() const { return popupMenu_; }
  MenuWnd* GetParentMenu() const;
  void SetFrameWidth(int w) { frameWidthPx_ = w; }
  void SetGroupName(const std::wstring& g) { group_ = g; }
  std::wstring GetGroupName() const { return group_; }
  std::wstring GetValue() const { return value_; }
  std::wstring GetGroupValue() const { return L""; }
  int ResetGroupCheck() { return 1; }
  void ShowPopupMenu() {}
  void SetHoverColor(ARGB c) { hoverColour_ = c; }
  // Keeps the pointer as given and never frees it, so the ImgResInfo must outlive the item while
  // it draws.
  void SetHoverImage(const ImgResInfo* info) { hoverImage_ = info; }
  void SetCheckImage(const ImgResInfo* info) { checkImage_ = info; }
  void SetTextInset(int inset) { textInset_ = inset; }

 private:
  // A separator has 1 state even when marked checkable, a checkable item 8, any other item 4.
  int StateCount() const { return separator_ ? 1 : (checkable_ ? 8 : 4); }
  void PaintState(Canvas& dc, const CRect& slot, int state);
  void Repaint() { UpdateControl(1, 0); }

  int state_ = 0;
  int check_ = 0;
  int pressed_ = 0;
  int checkable_ = 0;
  int popup_ = 0;
  MenuWnd* popupMenu_ = nullptr;
  int separator_ = 0;
  int iconColumn_ = 30;
  int frameWidthPx_ = 0;
  // Every item starts in the same group under this name until SetGroupName changes it.
  std::wstring group_ = L"Menu Group";
  std::wstring value_;
  ARGB hoverColour_ = 0xFFC95100;
  const ImgResInfo* hoverImage_ = nullptr;
  const ImgResInfo* checkImage_ = nullptr;
  int textInset_ = 5;
};

class MenuWnd : public MPopupWnd {
 public:
  explicit MenuWnd(MObject* parent = nullptr);
  const wchar_t* GetClassNameW() const override { return L"MenuWnd"; }
  void DescribeAccessible(AccInfo& info) override;
  const wchar_t* GetWindowClassName() const override { return L"KelvoMenu"; }

  // The background comes from a skin file here, from a resource id in the next overload, and the
  // shortest overload takes only owner, point and notify message.
  int Create(HWND owner, CPoint pt, unsigned notifyMessage, const std::wstring& backImage, int margin, int width,
             enumBackMode mode);
  int Create(HWND owner, CPoint pt, unsigned notifyMessage, unsigned backImageResource, int margin, int width,
             enumBackMode mode);
  int Create(HWND owner, CPoint pt, unsigned notifyMessage);

  int AddMenu(const std::wstring& text, unsigned id, const std::wstring& iconFile, int = 0, int = 0);
  int AddMenu(const std::wstring& text, unsigned id, int iconResource, int = 0, int = 0);
  int AddSeparator(unsigned id, const std::wstring& image = L"");
  void SetItemTitle(const std::wstring& id, const std::wstring& title);
  void SetItemVisible(const std::wstring& id, int visible);
  void SetItemEnable(const std::wstring& id, int enabled);
  void SetItemCheck(const std::wstring& id, int check);
  void SetMenuPoint();
  void SetHoverImage(const std::wstring& file);
  void SetCheckImage(const std::wstring& file);
  void SetHoverColor(ARGB c) { hoverColour_ = c; }
  void SetTextColor(ARGB c) { textColour_ = c; }
  int GetMenuWidth() const { return width_; }

  void InitUI(CRect client) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  int PostNcDestroy() override;

 private:
  // One record per item id: the values set through SetItemTitle, SetItemVisible, SetItemEnable and
  // SetItemCheck.
  struct Pending {
    unsigned id;
    std::wstring title;
    int visible = 1;
    int enabled = 1;
    int check = 0;
    // Each flag marks whether its matching value was set, so defaults are told apart from values
    // given on purpose.
    bool hasTitle = false, hasVisible = false, hasEnabled = false, hasCheck = false;
  };
  Pending& PendingFor(unsigned id);
  MenuItem* Item(unsigned id);
  HWND CreateMenuWindow(CPoint pt);

  // The message given to Create.
  unsigned notifyMessage_ = 0;
  std::wstring face_;
  int fontSize_;
  int fontStyle_ = 0;
  int leftInset_ = 5;
  int itemHeight_ = 35;
  int width_ = 300;
  ARGB textColour_ = 0xFF000000;
  int topMargin_ = 6;
  int bottomMargin_ = 6;
  int thirdMargin_ = 6;
  HWND owner_ = nullptr;
  const ImgResInfo* checkImage_ = nullptr;
  const ImgResInfo* hoverImage_ = nullptr;
  // The menu's own hover colour, with a different default from each MenuItem's hoverColour_.
  ARGB hoverColour_ = 0xFF10A8FD;
  std::vector<Pending> pending_;
};

}  // namespace kelvo

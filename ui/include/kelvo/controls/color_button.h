#pragma once
// Colour swatches that behave as a radio group (by group name under one
// parent), and icon buttons that are checkable and grouped the same way.
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;
class CKeyboardTips;

class CColorButton : public MControlFont {
 public:
  CColorButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"ColorButton"; }

  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  // Repaints with a rebuilt cache when the colour changes (COLORREF).
  void SetColor(COLORREF colour);
  COLORREF GetColor() const { return colour_; }
  // Enabled only: checks, joins the group and repaints when changed.
  int SetCheck(int check);
  int GetCheck() const { return check_; }
  void SetControlCheck(int check);
  // Unchecks the visible, enabled swatches of this group among the
  // siblings; 0 without a parent.
  int ResetGroupCheck();
  void SetGroupName(const wchar_t* name) { group_ = name ? name : L""; }
  const std::wstring& GetGroupName() const { return group_; }
  void SetVisibleBorder(bool on);
  int GetState() const { return state_; }
  // The frame shown: a checked swatch always looks pressed.
  int ShownFrame() const { return check_ ? 2 : state_; }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

 private:
  void PaintFrame(Canvas& c, const CRect& slot, int frame);
  int state_ = 0;
  int check_ = 0;
  COLORREF colour_ = 0xFFFFFF;
  bool border_ = false;
  std::wstring group_;
};

// A skinned button with an icon, checkable within its group, with an
// optional three-line tip shown while hovered.
class CIconButton : public MControlFont {
 public:
  CIconButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~CIconButton() override;
  const wchar_t* GetClassNameW() const override { return L"IconButton"; }

  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  int SetIconImage(const wchar_t* file, int count);
  int SetCheck(int check);
  int GetCheck() const { return check_; }
  // Shows the pressed frame (1) or the normal one (0) without a check.
  void SetDownState(int down);
  void SetControlCheck(int check);
  int ResetGroupCheck();
  void SetGroupName(const wchar_t* name) { group_ = name ? name : L""; }
  const std::wstring& GetGroupName() const { return group_; }
  void SetFrameSize(int size);
  void SetTextRect(CRect rect);
  void SetTips(const std::wstring& title, const std::wstring& line1, const std::wstring& line2);
  void SetTips(bool on) { tipsOn_ = on; }
  void SetShowTips(bool show);
  std::wstring GetTipsText() const;
  // The tip window while it exists (for tests).
  CKeyboardTips* GetTipsWindow() const { return tips_.get(); }
  int GetState() const { return state_; }
  int ShownFrame() const { return (check_ || down_) ? 2 : state_; }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

 private:
  void PaintFrame(Canvas& c, const CRect& slot, int frame);
  int state_ = 0;
  int check_ = 0;
  int down_ = 0;
  int frameSize_ = 10;
  CRect textRect_;
  std::wstring group_;
  std::shared_ptr<Image> icon_;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  std::wstring tipTitle_, tipLine1_, tipLine2_;
  bool tipsOn_ = false;
  std::unique_ptr<CKeyboardTips> tips_;
};

}  // namespace kelvo

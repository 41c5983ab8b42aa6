#pragma once
// Check boxes and radio buttons: an eight-frame strip (normal, hover,
// pressed, disabled; unchecked then checked) at natural size with the
// title right of it. Radio buttons of one group name under one parent
// keep one checked.
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;

class CCheckButton : public MControlFont {
 public:
  CCheckButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;

  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  // Ignored while disabled; returns the check after the call. No report.
  virtual int SetCheck(int check);
  int GetCheck() const { return check_; }
  int GetState() const { return state_; }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;
  void SetControlEnabled(int enabled) override;

  // Box the title is laid out in, in control coordinates.
  virtual CRect TextBox() const;

 protected:
  int Base() const { return check_ ? 4 : 0; }
  // Click by mouse and by key; the radio button never clears its check.
  virtual void ToggleByMouse();
  virtual void ToggleByKey();
  bool IsToggleKey(unsigned vk, unsigned modifiers) const;
  void PaintFrame(Canvas& c, const CRect& slot, int frame);

  int state_ = 0;
  int check_ = 0;
  int pressed_ = 0;
};

class CRadioButton : public CCheckButton {
 public:
  CRadioButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"RadioButton"; }

  int SetCheck(int check) override;
  // Stores the check without touching the group.
  void SetControlCheck(int check);
  // Unchecks every other radio button of this group among the siblings;
  // 0 without a parent.
  int ResetGroupCheck();
  void SetGroupName(const wchar_t* name) { group_ = name ? name : L""; }
  const std::wstring& GetGroupName() const { return group_; }

  CRect TextBox() const override;

 protected:
  void ToggleByMouse() override;
  void ToggleByKey() override;

 private:
  std::wstring group_;
};

}  // namespace kelvo

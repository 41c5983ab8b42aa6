#pragma once
// One DPI step of a mouse-like device: its value, its colour and a check
// that is exclusive among the steps of the same group.
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;

class DPIControl : public MPanel {
 public:
  DPIControl(MObject* parent, unsigned id, CRect rect, int visible);
  const wchar_t* GetClassNameW() const override { return L"DPIControl"; }

  void InitControl(PaintManager* manager) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;

  void SetDPIValue(int value);
  int GetDPIValue() const { return value_; }
  void SetColor(COLORREF colour);
  COLORREF GetColor() const { return colour_; }
  // Checking one unchecks the other steps of the group.
  void SetCheck(int check);
  int GetCheck() const { return check_; }
  void ResetGroupCheck();
  void SetGroupName(const std::wstring& name) { group_ = name; }
  std::wstring GetGroupName() const { return group_; }
  // Frame of the 8-frame check box strip: 0–3 unchecked, 4–7 checked.
  int CheckFrame() const;

 private:
  int value_ = 0;
  COLORREF colour_ = 0xFFFFFF;
  int check_ = 0;
  int hover_ = 0;
  int pressed_ = 0;
  std::wstring group_;
};

}  // namespace kelvo

#pragma once
// The colour wheel: a wheel image stretched over the control and a thumb
// the user drags; the colour under the pointer is reported while dragging
// and once more on release.
#include "kelvo/control.h"

namespace kelvo {

class Canvas;

class CirclePalette : public MControlFont {
 public:
  CirclePalette(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~CirclePalette() override;
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  // Selected colour (COLORREF).
  COLORREF GetSelectColor() const { return colour_; }
  // 10 × 10, window coordinates.
  CRect GetThumbRect() const { return thumb_; }
  bool IsDragging() const { return dragging_; }
  bool IsOverThumb() const { return overThumb_; }
  // Moves the thumb to a point (window coordinates) when it lies within 65
  // pixels of the centre; reports the colour there. False when too far.
  bool MoveThumb(CPoint pt);
  // Colour of the wheel as drawn at a window point; 0 outside the picture.
  COLORREF ColorAt(CPoint pt);

  void SetControlRect(CRect rect) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;

 private:
  void EnsureWheel();
  CRect thumb_;
  CPoint last_;
  COLORREF colour_ = 0xFDA810;
  bool dragging_ = false;
  bool overThumb_ = false;
  // The wheel as drawn at the control's size, for reading colours back.
  Canvas* wheel_ = nullptr;
};

}  // namespace kelvo

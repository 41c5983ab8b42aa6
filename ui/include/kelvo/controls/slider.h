#pragma once
// MSlider: a horizontal slider with a skinned track (upper half filled,
// lower half empty) and a thumb strip, the title and value written below.
#include "kelvo/control.h"

namespace kelvo {

class MSlider : public MControlFont {
 public:
  MSlider(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"MSlider"; }
  void DescribeAccessible(AccInfo& info) override;
  bool SetAccessibleValue(double value) override;

  enum State { kNormal = 0, kHover = 1, kDragging = 2 };

  // The track image: one frame, its upper half filled, its lower half empty.
  int SetImage(const wchar_t* file, int count) override;
  using MControlFont::SetImage;
  // The thumb strip (4 frames; 0 normal, 1 hover and dragging).
  int SetThumbImage(const wchar_t* file);
  // Lowered to the maximum, never below the minimum; no report.
  int SetProgress(int value);
  int GetProgress() const { return progress_; }
  // The range setters store; an empty or inverted range puts the value at
  // the minimum.
  void SetMinProgress(int v);
  int GetMinProgress() const { return minimum_; }
  void SetMaxProgress(int v);
  int GetMaxProgress() const { return maximum_; }
  void SetShowText(int show);
  void SetScale(int scale) { scale_ = scale; }
  int GetScale() const { return scale_; }
  // Moves the thumb to the value under pt.x; reports NOTIFY_POS_CHANGED
  // when the value changed. Returns the value.
  int MoveThumbPos(CPoint pt);

  // ---- geometry ----
  // Pixels the thumb can travel: width − thumb width (never negative).
  int TrackLength() const;
  int ThumbOffset() const;
  CRect ThumbRect() const { return thumb_; }
  int GetState() const { return state_; }
  CSize ThumbSize() const { return CSize(thumbWidth_, thumbHeight_); }

  void DrawControl(Canvas& dc, CRect clip) override;
  void SetControlRect(CRect rect) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;

 private:
  void RecalcThumb();
  // Sets the value, clamped; true when it changed.
  bool Step(int value);
  void Repaint() { if (visible_) UpdateControl(1, 0); }

  int progress_ = 0;
  int minimum_ = 0;
  int maximum_ = 10;
  int state_ = kNormal;
  ImagePtr thumbImage_;
  int thumbFrames_ = 4;
  int thumbWidth_ = 36;
  int thumbHeight_ = 36;
  CRect thumb_;
  int showText_ = 1;
  int scale_ = 1;
};

}  // namespace kelvo

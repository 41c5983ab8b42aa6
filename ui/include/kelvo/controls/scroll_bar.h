#pragma once
// The skinned scroll bars every panel owns as its children 1 and 2: range,
// position, page and step, a thumb that can be dragged, page jumps on the
// track, arrow buttons at both ends when given an arrow length, and the
// hidden state when everything fits.
#include "kelvo/control.h"

namespace kelvo {

class CScrollBar : public MScroll {
 public:
  CScrollBar(MObject* parent, unsigned id, CRect rect, int visible, int enabled, bool vertical);

  enum State { kNormal = 0, kHover = 1, kDragging = 2 };

  void SetScrollMaxRange(int range) { SetRange(range); Repaint(); }
  int GetScrollMaxRange() const { return range_; }
  void SetScrollCurrentPos(int pos);
  // As SetScrollCurrentPos, and the owner hears of it.
  void SetScrollCurrentPosEx(int pos);
  int GetScrollCurrentPos() const { return position_; }
  // page 0 chooses the page automatically; step 0 leaves the step.
  void SetScrollSize(int page, int step);
  void SetScrollInfo(int range, int position, int page, int step);
  // The position that puts the thumb at the end.
  void SetScrollFinalPos();
  // position += rows × step, clamped; 1 when it moved.
  int ScrollRow(int rows);
  int IsChangeing() const { return changing_; }
  // Room for an arrow button at each end (0, the default, has none). An
  // arrow moves one step per press, repeating while held.
  void SetArrowLength(int length) override;
  // 0 the arrow towards the start, 1 towards the end.
  CRect GetArrowRect(int which) const;
  // 0 normal, 1 hover, 2 pressed.
  int GetArrowState(int which) const { return arrowState_[which & 1]; }

  int GetPage() const { return page_; }
  int IsShown() const { return shown_; }
  int GetState() const { return state_; }
  int IsAutoPage() const { return autoPage_; }
  // Length of the bar along its direction, and of the track between the
  // arrow spaces.
  int BarLength() const { return vertical_ ? rect_.Height() : rect_.Width(); }
  int TrackLength() const { return std::max(0, BarLength() - 2 * arrow_); }

  void RecalcThumb() override;
  void DrawControl(Canvas& dc, CRect clip) override;
  void SetControlRect(CRect rect) override;
  void InitControl(PaintManager* manager) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  int OnControlTimer() override;

 private:
  int Along(CPoint p) const { return vertical_ ? p.y : p.x; }
  int Start() const { return vertical_ ? rect_.top : rect_.left; }
  int End() const { return vertical_ ? rect_.bottom : rect_.right; }
  int ThumbStart() const { return vertical_ ? thumb_.top : thumb_.left; }
  int ThumbLength() const { return vertical_ ? thumb_.Height() : thumb_.Width(); }
  void PlaceThumb(int start, int length);
  void Report();
  void Repaint() { if (visible_) UpdateControl(1, 0); }
  int ArrowAt(CPoint pt) const;
  void StopRepeat();
  void DrawArrow(Canvas& dc, int which);

  int page_ = 0;
  int shown_ = 0;
  int state_ = kNormal;
  int autoPage_ = 0;
  int changing_ = 0;
  int lastDrag_ = -1;
  int arrowState_[2] = {0, 0};
  // Held arrow: -1 or 1 while repeating, and the timer ticks so far.
  int repeatDir_ = 0;
  int repeatTicks_ = 0;
};

class CScrollVertical : public CScrollBar {
 public:
  CScrollVertical(MObject* parent, unsigned id, CRect rect, int visible, int enabled)
      : CScrollBar(parent, id, rect, visible, enabled, true) {}
  const wchar_t* GetClassNameW() const override { return L"CScrollVertical"; }
};

class CScrollHorizontal : public CScrollBar {
 public:
  CScrollHorizontal(MObject* parent, unsigned id, CRect rect, int visible, int enabled)
      : CScrollBar(parent, id, rect, visible, enabled, false) {}
  const wchar_t* GetClassNameW() const override { return L"CScrollHorizontal"; }
};

}  // namespace kelvo

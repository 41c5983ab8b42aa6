#pragma once
// Push buttons drawn from a four-frame skin strip (normal, hover, pressed,
// disabled): the nine-grid MButton, the natural-size CImageButton, the
// help button, the text-only CTextButton and the count-down CTimerButton.
#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

class MButton : public MControlFont {
 public:
  MButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;

  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  // Icon from the skin directory, the button's own copy; 1 when loaded.
  int SetIconImage(const wchar_t* file, int count);
  void SetFrameSize(int size);
  int GetFrameSize() const { return frameSize_; }
  // Rectangle, in control coordinates, the title is centred in (empty: the
  // whole control).
  void SetTextRect(CRect rect);
  int GetState() const { return state_; }
  CSize GetIconSize() const { return CSize(iconWidth_, iconHeight_); }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

 protected:
  // One frame of the strip: skin, then the title (and whatever a subclass adds).
  virtual void PaintFrame(Canvas& c, const CRect& slot, int frame);
  virtual std::wstring ShownTitle() const { return title_; }
  void PaintTitle(Canvas& c, const CRect& slot, int frame, ARGB colour);
  virtual void OnStateChanged() {}

  int state_ = 0;
  std::shared_ptr<Image> icon_;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  int iconCount_ = 4;
  int frameSize_ = 10;
  CRect textRect_;
};

// Skin frame at natural size at the top-left, an optional centred icon, no
// text; the title is shown as a balloon on hover when a balloon mode is set.
class CImageButton : public MButton {
 public:
  CImageButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  // 0 none, 1 balloon at the right edge, 2 at the left edge.
  void SetAlrBladderMode(int mode) { balloonMode_ = mode; }
  int GetAlrBladderMode() const { return balloonMode_; }

 protected:
  void PaintFrame(Canvas& c, const CRect& slot, int frame) override;
  void OnStateChanged() override;

 private:
  int balloonMode_ = 0;
};

// A button that asks for help: the help cursor, and a round "?" mark when
// it has no title of its own.
class CHelpButton : public MButton {
 public:
  CHelpButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  int OnControlMouseMove(unsigned flags, CPoint pt) override;

 protected:
  void PaintFrame(Canvas& c, const CRect& slot, int frame) override;
};

// Text only, in one of four colours by state.
class CTextButton : public MControlFont {
 public:
  CTextButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;
  void SetTextButtonColor(ARGB normal, ARGB hover, ARGB pressed, ARGB disabled);
  ARGB GetStateColor(int state) const { return colours_[state & 3]; }
  int GetState() const { return state_; }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

 private:
  int state_ = 0;
  ARGB colours_[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080};
};

// A push button that can count down ten seconds, showing "title(Ns)", and
// reports a click when the count ends.
class CTimerButton : public MButton {
 public:
  CTimerButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~CTimerButton() override;
  // Starts (1) or stops (0) the count-down; returns the value given, or the
  // running flag when disabled.
  int SetRun(int run);
  int IsRunning() const { return running_; }
  // Seconds still shown while running.
  int SecondsLeft() const;
  // Clock in milliseconds; tests give their own.
  using Clock = uint64_t (*)();
  void SetClock(Clock clock) { clock_ = clock; }

  int OnControlTimer() override;

 protected:
  std::wstring ShownTitle() const override;

 private:
  uint64_t Now() const;
  Clock clock_ = nullptr;
  int running_ = 0;
  uint64_t start_ = 0;
  uint64_t lastRepaint_ = 0;
};

}  // namespace kelvo

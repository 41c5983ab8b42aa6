#pragma once
// Pictures: MPicture draws its own copy of an image in one of six show
// modes; CPhotoFrame adds a frame image and reports clicks; CSliderPicture
// slides its picture in on the periodic tick.
#include <atomic>
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

// 0 natural size by the alignments, 1 tiled, 2 stretched, 3 nine-grid with
// one margin, 4 nine-grid with four margins, 5 a custom source rectangle
// stretched.
enum enumShowMode { SHOW_MODE_NORMAL = 0, SHOW_MODE_TILE = 1, SHOW_MODE_STRETCH = 2, SHOW_MODE_FRAME = 3,
                    SHOW_MODE_FRAME_MID = 4, SHOW_MODE_CUSTOM = 5 };

class MPicture : public MControlFont {
 public:
  MPicture(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  // Replaces the picture (the control's own copy); 0 and no picture when the
  // file cannot be loaded.
  int SetImage(const wchar_t* file, int count) override;
  int SetImage(unsigned resourceId, const std::wstring& type, int count) override;
  // 1 when the mode or margin changed.
  int SetShowMode(int mode, int margin = 4);
  void SetShowModeMID(int left, int top, int right, int bottom);
  void SetCustomRect(CRect rect);
  int GetShowMode() const { return mode_; }

  void DrawControl(Canvas& dc, CRect clip) override;

 protected:
  // Draws the picture by the show mode into box.
  void PaintPicture(Canvas& c, const CRect& box) const;
  int Adopt(std::shared_ptr<Image> img, const std::wstring& name, int count);

  int mode_ = 0;
  int margin_ = 4;
  int marginLeft_ = 0, marginTop_ = 0, marginRight_ = 0, marginBottom_ = 0;
  CRect custom_;
};

// A picture inside a frame image; pressing and clicking it are reported.
class CPhotoFrame : public MPicture {
 public:
  CPhotoFrame(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  // The frame: a strip of `count` frames (normal, hover, pressed, disabled
  // when 4) drawn as a nine-grid over the picture; 1 when loaded.
  int SetPhotoFrame(const wchar_t* file, int count);
  int SetPhotoFrame(unsigned resourceId, const std::wstring& type, int count);
  void SetFrameMargin(int margin);
  int GetState() const { return state_; }
  // Where the picture goes: the control less the frame margin.
  CRect PhotoRect() const;

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

 private:
  int AdoptFrame(std::shared_ptr<Image> img, const std::wstring& name, int count);
  std::shared_ptr<Image> frame_;
  int frameCountOfFrame_ = 1;
  int frameMargin_ = 8;
  int state_ = 0;
};

// Directions a slider picture comes in from.
enum SLIDER_MODE { SLIDER_FROM_LEFT = 0, SLIDER_FROM_RIGHT = 1, SLIDER_FROM_TOP = 2, SLIDER_FROM_BOTTOM = 3 };

// A picture that slides into place over a number of ticks.
class CSliderPicture : public MPicture {
 public:
  CSliderPicture(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~CSliderPicture() override;
  // Starts the slide from its beginning (run 1) or shows the picture in
  // place (run 0).
  void SetRun(int run, int mode = SLIDER_FROM_LEFT);
  int IsRunning() const { return running_; }
  // Slide progress in steps of kSteps.
  int GetStep() const { return step_; }
  static constexpr int kSteps = 20;
  // Offset of the picture at the current step.
  CPoint Offset() const;

  void InitControl(PaintManager* manager) override;
  int OnControlTimer() override;
  void DrawControl(Canvas& dc, CRect clip) override;

 private:
  std::atomic<int> running_{0};
  std::atomic<int> step_{kSteps};
  std::atomic<int> direction_{0};
};

}  // namespace kelvo

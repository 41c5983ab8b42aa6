#pragma once
// An animated picture: the frames of a GIF stretched over the control, one
// step every fifth periodic tick.
#include <atomic>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;

class CGifPicture : public MControlFont {
 public:
  CGifPicture(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~CGifPicture() override;
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  using MControlFont::SetImage;
  // The count is ignored (the shared image is split in 4 like every
  // strip); 1 when the image was loaded.
  int SetImage(const wchar_t* file, int count) override;
  // 1, or 0 when the image has fewer than two frames.
  int SetRunState(int run, int frame);
  void SetMouseMoveActive(bool on) { mouseActive_ = on; }
  int GetFrameCount() const { return frames_; }
  int GetCurrentFrame() const { return current_; }
  int IsRunning() const { return running_; }

  void InitControl(PaintManager* manager) override;
  int OnControlTimer() override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  void DrawControl(Canvas& dc, CRect clip) override;

 private:
  std::atomic<int> frames_{0};
  std::atomic<int> current_{0};
  std::atomic<int> running_{0};
  std::atomic<int> ticks_{0};
  bool mouseActive_ = false;
  bool hovered_ = false;
};

}  // namespace kelvo

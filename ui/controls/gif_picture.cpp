/*
 * Shows an animated image that advances one frame every kTicksPerFrame timer calls while running,
 * and plays while the pointer is over it when mouseActive_ is set. InitControl calls
 * controls::JoinTick and the destructor controls::LeaveTick. SetImage records the frame count;
 * each frame change calls UpdateControl so that DrawCached draws the current frame.
 */
#include "kelvo/controls/gif_picture.h"

#include "kelvo/paint_manager.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new CGifPicture(parent, id, rect, title, visible, enabled);
}
// Registers the factory under the class name so the control can be created by that name.
const ControlRegistration kGifReg(L"CGifPicture", &Make);
constexpr int kTicksPerFrame = 5;
}  // namespace

CGifPicture::CGifPicture(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  runTimer_ = 1;
}

CGifPicture::~CGifPicture() { controls::LeaveTick(this); }

void CGifPicture::InitControl(PaintManager* manager) { controls::JoinTick(this, manager); }

int CGifPicture::SetImage(const wchar_t* file, int) {
  const int ok = controls::CheckLoaded(MControlFont::SetImage(file, 4), file);
  if (ok) {
    frames_ = image_->FrameCount();
    current_ = 0;
  }
  return ok;
}

int CGifPicture::SetRunState(int run, int frame) {
  // Images with fewer than two frames cannot run; the frame is clamped to the valid range and the
  // tick count restarts.
  if (frames_ < 2) return 0;
  current_ = std::clamp(frame, 0, frames_ - 1);
  running_ = run ? 1 : 0;
  ticks_ = 0;
  UpdateControl(1, 0);
  return 1;
}

int CGifPicture::OnControlTimer() {
  if (!running_ || !visible_ || frames_ < 2) return 0;
  // With 5 ticks per frame the frame advances on ticks 5, 10, 15 and so on, wrapping to 0 after
  // the last frame.
  if (++ticks_ % kTicksPerFrame) return 0;
  current_ = (current_ + 1) % frames_;
  UpdateControl(1, 0);
  return 1;
}

int CGifPicture::OnControlMouseMove(unsigned, CPoint pt) {
  if (!mouseActive_) return 0;
  const bool inside = rect_.PtInRect(pt);
  if (inside == hovered_) return 0;
  hovered_ = inside;
  // Entering plays from frame 0; leaving stops on frame 0.
  SetRunState(inside ? 1 : 0, 0);
  return 1;
}

void CGifPicture::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    if (!image_ || image_->Width() < 1 || image_->Height() < 1) return;
    // Single-frame images always draw frame 0.
    const int f = frames_ >= 2 ? current_.load() : 0;
    c.DrawImage(*image_, slot, 0, 0, image_->Width(), image_->Height(), 255, f);
  });
}

}  // namespace kelvo

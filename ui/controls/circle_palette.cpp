/*
 * A colour wheel control: the loaded image is scaled once into an offscreen canvas the size of the
 * control, and the pixel under a small round thumb gives the chosen colour. A press or a drag
 * moves the thumb only within a fixed radius of the control's centre. Each accepted move samples
 * the cached canvas, repaints the old and new thumb squares and sends a colour-changed
 * notification, and the release sends a click carrying the current colour. The cache is dropped
 * when the image changes or the control is resized, and is rebuilt on the next sample.
 */
#include "kelvo/controls/circle_palette.h"

#include <cmath>

#include "kelvo/paint_manager.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int) {
  // Always built enabled.
  return new CirclePalette(parent, id, rect, title, visible, 1);
}
const ControlRegistration kCircleReg(L"CirclePalette", &Make);
constexpr int kThumb = 10;
// Farthest distance in pixels from the control's centre that the thumb may reach; MoveThumb
// truncates the distance first, so 65.9 still passes.
constexpr int kReach = 65;
// A drag step of at most 5 pixels across and 6 down from the last accepted point is ignored, so
// small jitter does not resample the wheel.
constexpr int kSlackX = 5, kSlackY = 6;
}  // namespace

CirclePalette::CirclePalette(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                             int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  frameCount_ = 1;
  // The thumb starts kThumb square, 100 pixels right of and 30 below the control's corner; last_
  // is its centre, so drag slack is measured from there.
  thumb_ = CRect(rect.left + 100, rect.top + 30, rect.left + 100 + kThumb, rect.top + 30 + kThumb);
  last_ = thumb_.CenterPoint();
}

CirclePalette::~CirclePalette() { delete wheel_; }

int CirclePalette::SetImage(const wchar_t* file, int count) {
  const int ok = controls::CheckLoaded(MControlFont::SetImage(file, count), file);
  delete wheel_;
  wheel_ = nullptr;
  return ok;
}

void CirclePalette::SetControlRect(CRect rect) {
  const int dx = rect.left - rect_.left, dy = rect.top - rect_.top;
  const bool resized = rect.Width() != rect_.Width() || rect.Height() != rect_.Height();
  MControlFont::SetControlRect(rect);
  // Moving the control shifts the thumb and last point by the same amount, so they stay over the
  // same spot on the wheel. Only a size change discards the cache, because its pixels were scaled
  // to the old size.
  thumb_.OffsetRect(dx, dy);
  last_ = CPoint(last_.x + dx, last_.y + dy);
  if (resized) {
    delete wheel_;
    wheel_ = nullptr;
  }
}

void CirclePalette::EnsureWheel() {
  // The cache is built only when it is missing, an image is set and the rectangle is non-empty.
  // The image is stretched over the whole control, so samples use control-relative coordinates.
  if (wheel_ || !image_ || rect_.IsRectEmpty()) return;
  wheel_ = new Canvas(rect_.Width(), rect_.Height());
  if (image_->Width() > 0 && image_->Height() > 0)
    wheel_->DrawImage(*image_, CRect(0, 0, rect_.Width(), rect_.Height()), 0, 0, image_->Width(), image_->Height());
}

COLORREF CirclePalette::ColorAt(CPoint pt) {
  EnsureWheel();
  // With no cache the colour is 0.
  if (!wheel_) return 0;
  return ArgbToColorRef(wheel_->PixelAt(pt.x - rect_.left, pt.y - rect_.top));
}

bool CirclePalette::MoveThumb(CPoint pt) {
  const CPoint c = rect_.CenterPoint();
  const double dx = pt.x - c.x, dy = pt.y - c.y;
  // Example: centre (150,80) and point (200,120) give distance 64.03, truncated to 64, which is
  // accepted. Point (200,125) gives 67.3 and is refused, leaving the thumb and the colour
  // unchanged.
  if (static_cast<int>(std::sqrt(dx * dx + dy * dy)) > kReach) return false;
  const CRect old = thumb_;
  thumb_ = CRect(pt.x - kThumb / 2, pt.y - kThumb / 2, pt.x + kThumb / 2, pt.y + kThumb / 2);
  last_ = pt;
  colour_ = ColorAt(pt);
  // Only the union of the old and new thumb squares is redrawn.
  UpdateControl(Union(old, thumb_), 0, 1);
  SendMessageW(NOTIFY_COLOR_CHANGED, 0, static_cast<long>(colour_));
  return true;
}

void CirclePalette::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    if (controls::HasFrames(*this))
      c.DrawImage(*image_, slot, 0, 0, image_->Width(), image_->Height());
    const double x = slot.left + thumb_.left - rect_.left, y = slot.top + thumb_.top - rect_.top;
    c.RoundRectPath(x, y, 8, 8, 4, 4);
    c.FillPath(0xFEFFFFFF);
    c.RoundRectPath(x + 1, y + 1, 8, 8, 4, 4);
    c.FillPath(0xFE808080);
  });
}

int CirclePalette::OnControlMouseMove(unsigned, CPoint pt) {
  if (!dragging_) {
    overThumb_ = thumb_.PtInRect(pt);
    return 0;
  }
  if (std::abs(pt.x - last_.x) <= kSlackX && std::abs(pt.y - last_.y) <= kSlackY) return 1;
  MoveThumb(pt);
  return 1;
}

int CirclePalette::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // Dragging starts only when the press lands on the thumb. The press still moves the thumb when
  // it is within reach, so a click elsewhere on the wheel makes the thumb jump there.
  dragging_ = thumb_.PtInRect(pt);
  MoveThumb(pt);
  return 1;
}

int CirclePalette::OnControlLButtonUp(unsigned, CPoint) {
  if (!enabled_) return 0;
  dragging_ = false;
  SendMessageW(NOTIFY_CLICK, 0, static_cast<long>(colour_));
  return 1;
}

}  // namespace kelvo

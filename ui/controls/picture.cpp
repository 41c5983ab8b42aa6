/*
 * Three image controls, each registered under a type name with a shared factory. MPicture draws
 * the first frame of a horizontal strip image in one of several show modes. CPhotoFrame draws that
 * picture inset under a nine-grid border whose frame is picked by push state. CSliderPicture
 * slides its picture into place over kSteps timer ticks. Every setter stores its value and calls
 * UpdateControl(1, 0) to request a redraw, and all drawing goes through PaintPicture, which uses
 * the frame size that Adopt computed.
 */
#include "kelvo/controls/picture.h"

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/core/paint_clipped.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// Builds a T from the common control arguments; each registration below pairs a type name with one
// instantiation.
template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kPictureReg(L"MPicture", &Make<MPicture>);
const ControlRegistration kPhotoReg(L"CPhotoFrame", &Make<CPhotoFrame>);
const ControlRegistration kSliderPictureReg(L"CSliderPicture", &Make<CSliderPicture>);

// Name used in log messages for a resource image, e.g. id 12 and type L"PNG" give L"resource 12
// PNG".
std::wstring ResourceName(unsigned id, const std::wstring& type) {
  return L"resource " + std::to_wstring(id) + L" " + type;
}

}  // namespace

// ---------------------------------------------------------------------------
// MPicture

MPicture::MPicture(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  // frameCount_ is at least 1 wherever it is set, here and in Adopt, so dividing by it is safe.
  frameCount_ = 1;
}

// Shared end of both SetImage overloads. A null image clears the path and sets the frame size to
// 0x0, so PaintPicture draws nothing. A count below 1 becomes 1, and frames are equal columns
// across the image: a 300x40 image with count 3 gives 100x40 frames, with integer division
// dropping any remainder. Returns 1 when an image is held, 0 after logging the failure under name.
int MPicture::Adopt(std::shared_ptr<Image> img, const std::wstring& name, int count) {
  image_ = std::move(img);
  imagePath_ = image_ ? name : L"";
  frameCount_ = std::max(1, count);
  frameWidth_ = image_ ? image_->Width() / frameCount_ : 0;
  frameHeight_ = image_ ? image_->Height() : 0;
  UpdateControl(1, 0);
  if (!image_) controls::LogSkinOnce(name, "cannot be loaded");
  return image_ ? 1 : 0;
}

int MPicture::SetImage(const wchar_t* file, int count) {
  // A null or empty file name goes straight to Adopt with no image instead of attempting a load.
  if (!file || !*file) return Adopt(nullptr, L"", count);
  // The file is opened through Manager::SkinPath, but the name as given is what failures are
  // logged under.
  return Adopt(Image::FromFile(Manager::SkinPath(file)), file, count);
}

int MPicture::SetImage(unsigned resourceId, const std::wstring& type, int count) {
  return Adopt(MRender::LoadImageFromIDResource(resourceId, type, true), ResourceName(resourceId, type), count);
}

int MPicture::SetShowMode(int mode, int margin) {
  // Unchanged values return 0 with no redraw; the comparison uses the raw margin, before it is
  // clamped to zero or more.
  if (mode == mode_ && margin == margin_) return 0;
  mode_ = mode;
  margin_ = std::max(0, margin);
  UpdateControl(1, 0);
  return 1;
}

// Selects FRAME_MID mode with four separate nine-grid margins, each clamped to zero or more.
void MPicture::SetShowModeMID(int left, int top, int right, int bottom) {
  mode_ = SHOW_MODE_FRAME_MID;
  marginLeft_ = std::max(0, left);
  marginTop_ = std::max(0, top);
  marginRight_ = std::max(0, right);
  marginBottom_ = std::max(0, bottom);
  UpdateControl(1, 0);
}

// custom_ is in image pixels; CUSTOM mode clips it to the image bounds when drawing.
void MPicture::SetCustomRect(CRect rect) {
  custom_ = rect;
  UpdateControl(1, 0);
}

// Draws into box according to mode_; every mode except CUSTOM uses the first frame, from source
// (0, 0) at frame size.
void MPicture::PaintPicture(Canvas& c, const CRect& box) const {
  if (!image_ || box.IsRectEmpty()) return;
  const int fw = frameWidth_, fh = frameHeight_;
  // A strip with more frames than pixels of width gives frames 0 pixels wide, which are logged
  // rather than drawn.
  if (fw < 1 || fh < 1) {
    controls::LogSkinOnce(imagePath_, "narrower than its frame count");
    return;
  }
  switch (mode_) {
    case SHOW_MODE_NORMAL: {
      // hAlign_ 1 centres, 2 aligns right and anything else aligns left; vAlign_ 4 centres, 8
      // aligns bottom. A frame wider than the box gets a negative offset: a 120-wide frame centred
      // in a 100-wide box gives x = -10.
      const int x = hAlign_ == 1 ? (box.Width() - fw) / 2 : hAlign_ == 2 ? box.Width() - fw : 0;
      const int y = vAlign_ == 4 ? (box.Height() - fh) / 2 : vAlign_ == 8 ? box.Height() - fh : 0;
      c.DrawImage(*image_, CRect(box.left + x, box.top + y, box.left + x + fw, box.top + y + fh), 0, 0, fw, fh);
      break;
    }
    case SHOW_MODE_TILE: {
      // One repeating pattern: a 1-pixel tile over a large control costs
      // the same as a big one.
      Canvas tile(fw, fh);
      tile.DrawImage(*image_, CRect(0, 0, fw, fh), 0, 0, fw, fh);
      c.FillTiled(box, tile);
      break;
    }
    // The frame is scaled to fill the box exactly, without keeping its aspect.
    case SHOW_MODE_STRETCH: c.DrawImage(*image_, box, 0, 0, fw, fh); break;
    case SHOW_MODE_FRAME:
      // The nine-grid needs at least one centre pixel between the margins, e.g. margin 4 needs
      // frames of 9 pixels or more each way.
      if (fw >= 2 * margin_ + 1 && fh >= 2 * margin_ + 1)
        MRender::DrawImageFrame(c, image_.get(), box, 0, 0, fw, fh, margin_);
      else
        controls::LogSkinOnce(imagePath_, "frames too small for their nine-grid margin");
      break;
    case SHOW_MODE_FRAME_MID:
      // Opposite margins together must be strictly smaller than the frame in that direction.
      if (fw > marginLeft_ + marginRight_ && fh > marginTop_ + marginBottom_)
        MRender::DrawImageFrameMID(c, image_.get(), box, 0, 0, fw, fh, marginLeft_, marginTop_, marginRight_,
                                   marginBottom_);
      else
        controls::LogSkinOnce(imagePath_, "frames too small for their nine-grid margins");
      break;
    case SHOW_MODE_CUSTOM: {
      CRect src;
      // custom_ is clipped to the whole image, not to one frame; if they do not overlap, nothing
      // is drawn.
      if (src.IntersectRect(custom_, CRect(0, 0, image_->Width(), image_->Height())))
        c.DrawImage(*image_, box, src.left, src.top, src.Width(), src.Height());
      break;
    }
    default: break;
  }
}

void MPicture::DrawControl(Canvas& dc, CRect clip) {
  // At its own size the image is its own cache (a window's background
  // would otherwise be held twice); stretched up, a cache would hold more
  // than the picture it is drawn from.
  const bool growing = mode_ == SHOW_MODE_STRETCH && image_ &&
                       static_cast<long>(frameWidth_) * frameHeight_ < static_cast<long>(rect_.Width()) * rect_.Height();
  // The lambda's int argument is the state DrawCached passes; this control uses the single state
  // 0.
  if (mode_ == SHOW_MODE_NORMAL || growing)
    PaintClipped(dc, rect_, clip, [this](Canvas& c, const CRect& slot) { PaintPicture(c, slot); });
  else
    DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) { PaintPicture(c, slot); });
}

// ---------------------------------------------------------------------------
// CPhotoFrame

CPhotoFrame::CPhotoFrame(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MPicture(parent, id, rect, title, visible, enabled) {
  // Starts stretched, and in state 3 when disabled, the same mapping SetControlEnabled uses.
  mode_ = SHOW_MODE_STRETCH;
  state_ = enabled ? 0 : 3;
}

// Same handling as Adopt, applied to the border strip; the per-state frame width is worked out at
// draw time instead of stored.
int CPhotoFrame::AdoptFrame(std::shared_ptr<Image> img, const std::wstring& name, int count) {
  frame_ = std::move(img);
  frameCountOfFrame_ = std::max(1, count);
  UpdateControl(1, 0);
  if (!frame_) controls::LogSkinOnce(name, "cannot be loaded");
  return frame_ ? 1 : 0;
}

int CPhotoFrame::SetPhotoFrame(const wchar_t* file, int count) {
  if (!file || !*file) return AdoptFrame(nullptr, L"", count);
  return AdoptFrame(Image::FromFile(Manager::SkinPath(file)), file, count);
}

int CPhotoFrame::SetPhotoFrame(unsigned resourceId, const std::wstring& type, int count) {
  return AdoptFrame(MRender::LoadImageFromIDResource(resourceId, type, true), ResourceName(resourceId, type), count);
}

void CPhotoFrame::SetFrameMargin(int margin) {
  frameMargin_ = std::max(0, margin);
  UpdateControl(1, 0);
}

// Photo area in control-local coordinates, inset by half the frame margin on each side only when a
// border image exists: margin 10 in a 200x100 control gives (5,5)-(195,95), so the photo runs
// under the border's inner half.
CRect CPhotoFrame::PhotoRect() const {
  CRect r(0, 0, rect_.Width(), rect_.Height());
  if (frame_) r.DeflateRect(frameMargin_ / 2);
  return r;
}

void CPhotoFrame::DrawControl(Canvas& dc, CRect clip) {
  // Four cached states, selected by state_; the photo is painted first and the border over it.
  DrawCached(dc, clip, 4, state_, [this](Canvas& c, const CRect& slot, int state) {
    CRect photo = PhotoRect();
    photo.OffsetRect(slot.left, slot.top);
    PaintPicture(c, photo);
    if (!frame_) return;
    const int fw = frame_->Width() / frameCountOfFrame_, fh = frame_->Height();
    if (fw < 2 * frameMargin_ + 1 || fh < 2 * frameMargin_ + 1) {
      controls::LogSkinOnce(L"photo frame", "frames too small for their nine-grid margin");
      return;
    }
    // States past the end of the strip reuse its last frame: with two frames, states 1, 2 and 3
    // all show frame 1.
    const int f = std::min(state, frameCountOfFrame_ - 1);
    MRender::DrawImageFrame(c, frame_.get(), slot, f * fw, 0, fw, fh, frameMargin_);
  });
}

// Mouse move, press and release all hand state_ to the shared push helpers from button_util.
int CPhotoFrame::OnControlMouseMove(unsigned, CPoint pt) {
  return controls::OnPushMove(*this, state_, pt);
}

int CPhotoFrame::OnControlLButtonDown(unsigned, CPoint pt) { return controls::OnPushDown(*this, state_, pt); }

int CPhotoFrame::OnControlLButtonUp(unsigned, CPoint pt) { return controls::OnPushUp(*this, state_, pt); }

// Enabling resets the state to 0 and disabling forces 3, whatever the pointer is doing.
void CPhotoFrame::SetControlEnabled(int enabled) {
  MPicture::SetControlEnabled(enabled);
  state_ = enabled ? 0 : 3;
}

// ---------------------------------------------------------------------------
// CSliderPicture

CSliderPicture::CSliderPicture(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                               int enabled)
    : MPicture(parent, id, rect, title, visible, enabled) {
  // The control joins the shared tick in InitControl and leaves it in the destructor;
  // OnControlTimer advances the slide.
  mode_ = SHOW_MODE_STRETCH;
  runTimer_ = 1;
}

CSliderPicture::~CSliderPicture() { controls::LeaveTick(this); }

void CSliderPicture::InitControl(PaintManager* manager) { controls::JoinTick(this, manager); }

// mode is clamped to the four directions. Starting sets step_ to 0, a full control size away from
// rest; stopping jumps straight to kSteps, the resting position.
void CSliderPicture::SetRun(int run, int mode) {
  direction_ = std::clamp(mode, 0, 3);
  step_ = run ? 0 : kSteps;
  running_ = run ? 1 : 0;
  UpdateControl(1, 0);
}

// Offset scales the control size by (remaining/kSteps)^2, so with half the steps left the picture
// is a quarter of the width or height away. At step_ == kSteps the offset is 0, and integer
// division rounds toward zero.
CPoint CSliderPicture::Offset() const {
  const int left = kSteps - step_;
  const int w = rect_.Width(), h = rect_.Height();
  // Eased: fast at first, settling into place.
  const int dx = w * left * left / (kSteps * kSteps), dy = h * left * left / (kSteps * kSteps);
  switch (direction_.load()) {
    case SLIDER_FROM_LEFT: return CPoint(-dx, 0);
    case SLIDER_FROM_RIGHT: return CPoint(dx, 0);
    case SLIDER_FROM_TOP: return CPoint(0, -dy);
    // Direction 3, the only value the clamp in SetRun leaves for the default case, slides in from
    // below.
    default: return CPoint(0, dy);
  }
}

// Advances one step per tick, and only while running and visible. The last step pins step_ at
// kSteps and clears running_, so later ticks return 0.
int CSliderPicture::OnControlTimer() {
  if (!running_ || !visible_) return 0;
  if (++step_ >= kSteps) {
    step_ = kSteps;
    running_ = 0;
  }
  UpdateControl(1, 0);
  return 1;
}

void CSliderPicture::DrawControl(Canvas& dc, CRect clip) {
  // The slot is shifted by the current Offset before PaintPicture, so the picture itself moves
  // inside the control.
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    CRect box = slot;
    const CPoint off = Offset();
    box.OffsetRect(off.x, off.y);
    PaintPicture(c, box);
  });
}

}  // namespace kelvo

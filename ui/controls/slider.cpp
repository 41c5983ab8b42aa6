/*
 * A horizontal slider: progress_ lies within [minimum_, maximum_] and sets the thumb's x offset
 * along a track equal to the control width less the thumb width. Presses and drags map x back to a
 * value in MoveThumbPos, which sends NOTIFY_POS_CHANGED; wheel and keys go through Step; releases,
 * wheel steps and key steps send NOTIFY_CLICK. Each value or geometry change calls RecalcThumb, so
 * thumb_, used for hit tests, matches where DrawControl paints it. Painting goes through
 * DrawCached: a track image, a thumb strip and an optional value label.
 */
#include "kelvo/controls/slider.h"

#include <algorithm>
#include <cstdio>

#include "kelvo/paint_manager.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new MSlider(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kReg(L"MSlider", &Make);
}  // namespace

MSlider::MSlider(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  // Lets the slider take keyboard focus, which OnControlKeyDown relies on.
  tabStop_ = 1;
  textColour_ = 0xFF050505;
  hAlign_ = 1;
  vAlign_ = 4;
  RecalcThumb();
}

int MSlider::SetImage(const wchar_t* file, int) {
  if (!manager_ || !file) return 0;
  const ImgResInfo* info = manager_->AddImgResInfo(file, 1);
  if (!info || !info->image) return 0;
  image_ = info->image;
  imagePath_ = file;
  frameCount_ = 1;
  frameWidth_ = info->image->Width();
  // The track image holds two rows: DrawControl uses the lower one for the whole track and the
  // upper one for the part left of the thumb.
  frameHeight_ = info->image->Height() / 2;
  Repaint();
  return 1;
}

int MSlider::SetThumbImage(const wchar_t* file) {
  if (!manager_ || !file) return 0;
  const ImgResInfo* info = manager_->AddImgResInfo(file, 4);
  // The thumb image must have a frame at least 1 by 1.
  if (!info || !info->image || info->frameWidth < 1 || info->frameHeight < 1) return 0;
  thumbImage_ = info->image;
  // Frames lie side by side in the thumb image; at least one is assumed.
  thumbFrames_ = std::max(1, info->frameCount);
  thumbWidth_ = info->frameWidth;
  thumbHeight_ = info->frameHeight;
  RecalcThumb();
  Repaint();
  return 1;
}

void MSlider::SetShowText(int show) {
  showText_ = show;
  Repaint();
}

// The thumb's left edge runs from 0 to this, so the thumb never passes the right edge.
int MSlider::TrackLength() const { return std::max(0, rect_.Width() - thumbWidth_); }

int MSlider::ThumbOffset() const {
  const int track = TrackLength();
  // An empty range has no place but the start.
  if (maximum_ <= minimum_ || track == 0) return 0;
  // Example: track 200, range 0..100 and progress 25 give offset 50.
  const long long off = static_cast<long long>(track) * (progress_ - minimum_) / (maximum_ - minimum_);
  return static_cast<int>(std::clamp<long long>(off, 0, track));
}

void MSlider::RecalcThumb() {
  const int off = ThumbOffset();
  thumb_ = CRect(rect_.left + off, rect_.top, rect_.left + off + thumbWidth_, rect_.top + thumbHeight_);
}

void MSlider::SetControlRect(CRect rect) {
  rect_ = rect;
  RecalcThumb();
}

void MSlider::SetMinProgress(int v) {
  minimum_ = v;
  // Collapsing the range pins progress to the minimum.
  if (maximum_ <= minimum_) progress_ = minimum_;
  RecalcThumb();
  Repaint();
}

void MSlider::SetMaxProgress(int v) {
  maximum_ = v;
  if (maximum_ <= minimum_) progress_ = minimum_;
  RecalcThumb();
  Repaint();
}

int MSlider::SetProgress(int value) {
  value = std::min(value, maximum_);
  // Caps at maximum_ first; a value below zero or equal to the current one is ignored, and the
  // current progress is returned either way.
  if (value < 0 || value == progress_) return progress_;
  value = maximum_ <= minimum_ ? minimum_ : std::max(value, minimum_);
  if (value == progress_) return progress_;
  progress_ = value;
  RecalcThumb();
  Repaint();
  return progress_;
}

int MSlider::MoveThumbPos(CPoint pt) {
  const int track = TrackLength();
  int value = minimum_;
  if (maximum_ > minimum_ && track > 0) {
    // Scales by the range plus one, so the last value is reached before the track's end: track
    // 200, range 0..100, x 100 gives 50 and x 199 gives 100. The clamp covers pointers outside the
    // rect.
    const long long v = minimum_ + static_cast<long long>(pt.x - rect_.left) * (maximum_ - minimum_ + 1) / track;
    value = static_cast<int>(std::clamp<long long>(v, minimum_, maximum_));
  }
  // An unchanged value neither repaints nor notifies.
  if (value == progress_) return value;
  progress_ = value;
  RecalcThumb();
  Repaint();
  SendMessageW(NOTIFY_POS_CHANGED, static_cast<unsigned>(progress_), 0);
  return value;
}

bool MSlider::Step(int value) {
  // Clamped into range; false when nothing changed, so callers notify only on a change.
  value = maximum_ <= minimum_ ? minimum_ : std::clamp(value, minimum_, maximum_);
  if (value == progress_) return false;
  progress_ = value;
  RecalcThumb();
  Repaint();
  return true;
}

int MSlider::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // During a drag every move sets the value, wherever the pointer is.
  if (state_ == kDragging) {
    MoveThumbPos(pt);
    return 1;
  }
  const int state = thumb_.PtInRect(pt) ? kHover : kNormal;
  if (state != state_) {
    state_ = state;
    Repaint();
  }
  return rect_.PtInRect(pt) ? 1 : 0;
}

int MSlider::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  const bool onThumb = thumb_.PtInRect(pt);
  MoveThumbPos(pt);
  // A drag starts when the press was on the thumb or the thumb jumped under the pointer.
  if (onThumb || thumb_.PtInRect(pt)) state_ = kDragging;
  Repaint();
  return 1;
}

int MSlider::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  state_ = thumb_.PtInRect(pt) ? kHover : kNormal;
  Repaint();
  // Every release while enabled sends NOTIFY_CLICK, ending a press or drag.
  SendMessageW(NOTIFY_CLICK, 0, 0);
  return 1;
}

int MSlider::OnControlScroll(int, unsigned direction, CPoint) {
  if (!enabled_) return 0;
  // Direction 1 lowers the value by one, any other raises it.
  if (Step(direction == 1 ? progress_ - 1 : progress_ + 1)) SendMessageW(NOTIFY_CLICK, 0, 0);
  return 1;
}

int MSlider::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // Keys with modifiers, and all keys when disabled, go to the base handler.
  if (!enabled_ || modifiers != 0) return MControl::OnControlKeyDown(vk, repeat, modifiers);
  int value;
  switch (vk) {
    case pf::VK_LEFT:
    case pf::VK_DOWN: value = progress_ - 1; break;
    case pf::VK_RIGHT:
    case pf::VK_UP: value = progress_ + 1; break;
    // Page Up raises by a tenth of the range, at least 1; Page Down lowers the same.
    case pf::VK_PRIOR: value = progress_ + std::max(1, (maximum_ - minimum_) / 10); break;
    case pf::VK_NEXT: value = progress_ - std::max(1, (maximum_ - minimum_) / 10); break;
    case pf::VK_HOME: value = minimum_; break;
    case pf::VK_END: value = maximum_; break;
    default: return MControl::OnControlKeyDown(vk, repeat, modifiers);
  }
  // Keys move the thumb as a drag would and end as its release does.
  if (Step(value)) {
    SendMessageW(NOTIFY_POS_CHANGED, static_cast<unsigned>(progress_), 0);
    SendMessageW(NOTIFY_CLICK, 0, 0);
  }
  return 1;
}

int MSlider::SetControlFocus(int focus) {
  focused_ = focus ? 1 : 0;
  return MControl::SetControlFocus(focus);
}

void MSlider::DrawControl(Canvas& dc, CRect clip) {
  // The painter draws in the cache slot's coordinates, so every position is an offset from its
  // corner.
  DrawCached(dc, clip, 1, 0, [this](Canvas& cache, const CRect& slot, int) {
    const int x0 = slot.left, y0 = slot.top, w = slot.Width(), h = slot.Height();
    const int off = ThumbOffset();
    if (image_ && frameWidth_ > 0 && frameHeight_ > 0) {
      cache.DrawImage(*image_, CRect(x0 + 12, y0 + 15, x0 + std::max(12, w - 8), y0 + 15 + frameHeight_), 0,
                      frameHeight_, frameWidth_, frameHeight_);
      if (thumbImage_ && minimum_ < maximum_) {
        // The filled part's source width is capped at the image's width.
        const int sw = std::min(frameWidth_, off + 10);
        cache.DrawImage(*image_, CRect(x0 + 10, y0 + 15, x0 + 10 + off + 10, y0 + 15 + frameHeight_), 0, 0, sw,
                        frameHeight_);
      }
    }
    if (thumbImage_ && minimum_ < maximum_) {
      // Frame 0 at rest and frame 1 when hovered or dragged, capped to the frames present.
      const int f = std::min(state_ == kNormal ? 0 : 1, thumbFrames_ - 1);
      cache.DrawImage(*thumbImage_, CRect(x0 + off, y0, x0 + off + thumbWidth_, y0 + thumbHeight_),
                      f * thumbWidth_, 0, thumbWidth_, thumbHeight_);
    }
    if (showText_) {
      wchar_t num[16];
      // The value is appended to the title and centred in the bottom 20 pixels, grey when
      // disabled.
      std::swprintf(num, 16, L"%d", progress_);
      TextFormat fmt;
      fmt.align = TextAlign::Center;
      fmt.lineAlign = TextAlign::Center;
      fmt.ellipsis = true;
      FontSpec font;
      font.face = face_;
      font.sizePx = fontSize_;
      font.style = fontStyle_;
      cache.DrawText(title_ + num, CRect(x0, y0 + h - 20, x0 + w, y0 + h), font, enabled_ ? textColour_ : 0xFF808080,
                     fmt);
    }
  });
}

}  // namespace kelvo

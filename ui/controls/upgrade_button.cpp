/*
 * Push buttons with mouse-driven state, plus two skinned variants. DevicePushButton keeps state_
 * at 0 (pointer outside), 1 (over) or 2 (pressed). It sends NOTIFY_LBUTTONDOWN on a press and
 * NOTIFY_CLICK only when a press is released over the button, and it draws a chosen frame of a
 * horizontal image strip. UpgradeButton and DownloadButton render through DrawCached with 4 frames
 * chosen by Frame(); both draw the strip frame and a centred title capped at 256 characters, using
 * a separate text colour in frame 3. UpgradeButton adds a round badge when its status is nonzero;
 * DownloadButton adds a progress fill, an optional icon and a percent suffix.
 */
#include "kelvo/controls/upgrade_button.h"

#include <algorithm>
#include <string>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
// Factory for the upgrade variant.
MControl* MakeUpgrade(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new UpgradeButton(parent, id, rect, title, visible, enabled);
}
// Factory for the download variant.
MControl* MakeDownload(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new DownloadButton(parent, id, rect, title, visible, enabled);
}
// Both button variants are registered by name so skins can build them.
const ControlRegistration kUpgradeReg(L"UpgradeButton", &MakeUpgrade);
const ControlRegistration kDownloadReg(L"DownloadButton", &MakeDownload);

constexpr ARGB kBadge = 0xFF10A8FD;
constexpr ARGB kDisabledText = 0xFF808080;
constexpr ARGB kProgressFill = 0x48FFFFFF;
const TextFormat kCentred{TextAlign::Center, TextAlign::Center, false, true};

// What a label shows of any text: enough for any cap or row, so a text of
// any length is laid out in bounded time.
std::wstring Shown(const std::wstring& text) { return text.size() > 256 ? text.substr(0, 256) : text; }

}  // namespace

// ---------------------------------------------------------------------------
// Push-button states

DevicePushButton::DevicePushButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                                   int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  // Makes the button a tab stop.
  tabStop_ = 1;
}

// While pressed (state 2), moves are ignored, so the pressed look stays until release. The cursor
// is set on every move even when the state is unchanged; the method returns 1 only when the state
// changed and a repaint was requested.
int DevicePushButton::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_ || state_ == 2) return 0;
  const int next = rect_.PtInRect(pt) ? 1 : 0;
  if (manager_) manager_->SetCursor(next ? CursorKind::Hand : CursorKind::Arrow);
  if (next == state_) return 0;
  state_ = next;
  UpdateControl(0, 0);
  return 1;
}

// A press outside the rect or on a disabled button is not handled and returns 0.
int DevicePushButton::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  if (manager_) manager_->SetCursor(CursorKind::Hand);
  state_ = 2;
  UpdateControl(0, 0);
  SendMessageW(NOTIFY_LBUTTONDOWN, 0, 0);
  return 1;
}

// A click is sent only when the button was pressed and then released inside. E.g. press, drag out,
// release: pressed is true but state_ becomes 0, so no NOTIFY_CLICK.
int DevicePushButton::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const bool pressed = state_ == 2;
  state_ = rect_.PtInRect(pt) ? 1 : 0;
  UpdateControl(0, 0);
  if (state_ == 1 && pressed) SendMessageW(NOTIFY_CLICK, 0, 0);
  return 1;
}

// Frame n is read from x = n * frameWidth_ in the strip. It is drawn 1:1 when the target matches
// the frame size; otherwise DrawImageFrame stretches it with margin kept. Returns early with no
// image, an empty frame size, or a frame at or past frameCount_.
void DevicePushButton::DrawSkinFrame(Canvas& c, const CRect& r, int frame, int margin) const {
  if (!image_ || frameWidth_ <= 0 || frameHeight_ <= 0 || frame >= frameCount_) return;
  const int sx = frame * frameWidth_;
  if (frameWidth_ == r.Width() && frameHeight_ == r.Height())
    c.DrawImage(*image_, r, sx, 0, frameWidth_, frameHeight_);
  else
    MRender::DrawImageFrame(c, image_.get(), r, sx, 0, frameWidth_, frameHeight_, margin);
}

// ---------------------------------------------------------------------------
// Upgrade button

UpgradeButton::UpgradeButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                             int enabled)
    : DevicePushButton(parent, id, rect, title, visible, enabled) {}

// An unchanged status returns early and requests no repaint.
void UpgradeButton::SetUpgradeStatus(int status) {
  if (status == status_) return;
  status_ = status;
  UpdateControl(1, 0);
}

void UpgradeButton::DrawControl(Canvas& dc, CRect clip) {
  // Frame() picks which of the 4 cached frames is drawn; the callback receives it as frame.
  DrawCached(dc, clip, 4, Frame(), [this](Canvas& c, const CRect& slot, int frame) {
    DrawSkinFrame(c, slot, frame, margin_);
    if (!title_.empty()) c.DrawText(Shown(title_), slot, GetGDIFont(), frame == 3 ? kDisabledText : textColour_, kCentred);
    if (status_ != 0) {
      // The badge is a 16x16 rounded rect placed at BadgeRect's top-left, offset into the slot; it
      // always shows the text "1" in bold at size 11 in face_.
      const CRect b = BadgeRect();
      c.RoundRectPath(slot.left + b.left, slot.top + b.top, 16, 16, 8, 8);
      c.FillPath(kBadge);
      c.DrawText(L"1", CRect(slot.left + b.left + 1, slot.top + 1, slot.left + b.left + 17, slot.top + 17),
                 FontSpec{face_, 11, kFontBold}, textColour_, kCentred);
    }
  });
}

// ---------------------------------------------------------------------------
// Download button

DownloadButton::DownloadButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                               int enabled)
    : DevicePushButton(parent, id, rect, title, visible, enabled) {}

// A null file clears the icon. A count below 1 becomes 1, so the width division in DrawControl
// never divides by zero. Returns 1 only when an image loaded.
int DownloadButton::SetIconImage(const wchar_t* file, int count) {
  icon_ = file ? Image::FromFile(Manager::SkinPath(file)) : nullptr;
  iconFrames_ = std::max(1, count);
  UpdateControl(1, 0);
  return icon_ ? 1 : 0;
}

// Clamped to 0..100, e.g. 150 is stored as 100; an unchanged value returns early and requests no
// repaint.
void DownloadButton::SetDownloadProcess(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == progress_) return;
  progress_ = percent;
  UpdateControl(1, 0);
}

// The width is proportional to the progress: 200 px wide at 37% gives 74 px (integer division).
// Only its width is used for drawing.
CRect DownloadButton::ProgressRect() const {
  const int w = rect_.Width() * progress_ / 100;
  return CRect(0, 0, w, rect_.Height());
}

void DownloadButton::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 4, Frame(), [this](Canvas& c, const CRect& slot, int frame) {
    DrawSkinFrame(c, slot, frame, margin_);
    const CRect p = ProgressRect();
    if (!p.IsRectEmpty()) {
      // The fill follows the face's rounded shape.
      c.RoundRectPath(slot.left + 1, slot.top + 1, std::max(0, p.Width() - 2), slot.Height() - 2, 4, 4);
      c.FillPath(kProgressFill);
    }
    int textLeft = slot.left;
    if (icon_) {
      // The icon width is one frame of its strip. The first frame is drawn 10 px from the left and
      // centred vertically, and the text area then begins at the icon's right edge.
      const int iw = icon_->Width() / iconFrames_, ih = icon_->Height();
      const int x = slot.left + 10, y = slot.top + (slot.Height() - ih) / 2;
      c.DrawImage(*icon_, CRect(x, y, x + iw, y + ih), 0, 0, iw, ih);
      textLeft = x + iw;
    }
    std::wstring text = Shown(title_);
    // The percent is appended only mid-download, so 0 and 100 show the bare title; at 45 the title
    // gains " 45%".
    if (progress_ > 0 && progress_ < 100) text += L" " + std::to_wstring(progress_.load()) + L"%";
    // A set textRect_ is relative to the control and is shifted into the slot; otherwise the text
    // spans from the icon (or the slot's left edge) to the slot's right edge.
    CRect box = textRect_.IsRectEmpty() ? CRect(textLeft, slot.top, slot.right, slot.bottom) : textRect_;
    if (!textRect_.IsRectEmpty()) box.OffsetRect(slot.left, slot.top);
    c.DrawText(text, box, GetGDIFont(), frame == 3 ? kDisabledText : textColour_, kCentred);
  });
}

}  // namespace kelvo

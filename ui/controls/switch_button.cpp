/*
 * Implements a two-state toggle drawn from one skin image for the on state and one for the off
 * state. Each image is a horizontal strip whose frame is chosen by the interaction state_ (0 to 3,
 * with 3 meaning disabled). The controls::Push* helpers update state_ from mouse events.
 * DrawControl caches eight frames, four for each check state. A release that PushRelease counts as
 * a click flips check_ and sends NOTIFY_CLICK with the new value.
 */
#include "kelvo/controls/switch_button.h"

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new CSwitchButton(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kSwitchReg(L"CSwitchButton", &Make);
// Space in pixels between the image and the title text.
constexpr int kTextGap = 8;
}  // namespace

CSwitchButton::CSwitchButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                             int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  state_ = enabled ? 0 : 3;
}

// An empty or null name gives an empty Picture rather than an error. The frame count is forced to
// at least 1, so a 120 px image with 4 frames gives 30 px frames; an image narrower than its frame
// count is dropped.
CSwitchButton::Picture CSwitchButton::Load(const wchar_t* file, int count) {
  Picture p;
  if (!file || !*file) return p;
  p.image = Image::FromFile(Manager::SkinPath(file));
  if (!p.image) {
    controls::LogSkinOnce(file, "cannot be loaded");
    return p;
  }
  p.count = std::max(1, count);
  p.frameWidth = p.image->Width() / p.count;
  if (p.frameWidth < 1) {
    controls::LogSkinOnce(file, "narrower than its frame count");
    p.image.reset();
  }
  return p;
}

int CSwitchButton::SetImage(const wchar_t* onImage, const wchar_t* offImage, int count) {
  on_ = Load(onImage, count);
  off_ = Load(offImage, count);
  UpdateControl(1, 0);
  // Both pictures are replaced even when one fails to load, but 1 is returned only when both
  // loaded.
  return (on_.image && off_.image) ? 1 : 0;
}

// Sets the check from code without sending a notification.
void CSwitchButton::SetCheck(int check) {
  const int v = check ? 1 : 0;
  if (v == check_) return;
  check_ = v;
  UpdateControl(0, 0);
}

// Frames 0 to 3 draw the off picture and 4 to 7 the on picture, and the low two bits give the
// state. A picture with fewer frames reuses its last one. When disabled with fewer than four
// frames, it is drawn at alpha 110 to look dimmed; for example count 2 and state 3 draws frame 1
// dimmed.
void CSwitchButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  const Picture& p = (frame >= 4) ? on_ : off_;
  const int state = frame & 3;
  int right = slot.left;
  if (p.image) {
    const int f = std::min(state, p.count - 1);
    const int h = p.image->Height();
    const int y = slot.top + (slot.Height() - h) / 2;
    c.DrawImage(*p.image, CRect(slot.left, y, slot.left + p.frameWidth, y + h), f * p.frameWidth, 0, p.frameWidth,
                h, (state == 3 && p.count < 4) ? 110 : 255);
    // The title starts after the image plus the gap, or at the slot's left edge when there is no
    // image.
    right = slot.left + p.frameWidth + kTextGap;
  }
  const std::wstring text = controls::ShownText(title_);
  if (text.empty()) return;
  TextFormat fmt{TextAlign::Near, TextAlign::Center};
  fmt.ellipsis = true;
  c.DrawText(text, CRect(right, slot.top, slot.right, slot.bottom), GetGDIFont(),
             state == 3 ? 0xFF808080 : textColour_, fmt);
}

void CSwitchButton::DrawControl(Canvas& dc, CRect clip) {
  // The frame index is check times 4 plus state, so a checked control under the pointer uses frame
  // 5.
  DrawCached(dc, clip, 8, (check_ ? 4 : 0) + state_,
             [this](Canvas& c, const CRect& slot, int f) { PaintFrame(c, slot, f); });
}

int CSwitchButton::OnControlMouseMove(unsigned, CPoint pt) {
  if (!controls::PushMove(state_, enabled_, rect_.PtInRect(pt), manager_)) return 0;
  UpdateControl(0, 0);
  return 1;
}

int CSwitchButton::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!controls::PushPress(state_, enabled_, rect_.PtInRect(pt), manager_)) return 0;
  UpdateControl(0, 0);
  return 1;
}

int CSwitchButton::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const bool click = controls::PushRelease(state_, enabled_, rect_.PtInRect(pt));
  // Flips only when PushRelease reports a click; the notification goes out after the redraw and
  // carries the new check_ as its last argument.
  if (click) check_ = check_ ? 0 : 1;
  UpdateControl(0, 0);
  if (click) SendMessageW(NOTIFY_CLICK, 0, check_);
  return 1;
}

void CSwitchButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  state_ = enabled ? 0 : 3;
}

}  // namespace kelvo

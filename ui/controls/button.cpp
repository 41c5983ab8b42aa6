/*
 * Implements push buttons that share one model: a state of normal, hover, pressed or disabled,
 * moved by the shared push handlers, picks which frame of a four-frame cache DrawCached puts on
 * screen. MButton draws a nine-grid skin frame and a centred title, while CImageButton and
 * CHelpButton change only painting and hover reactions through PaintFrame and OnStateChanged.
 * CTextButton paints coloured text alone, and CTimerButton counts down on a window timer and
 * reports a click when the count runs out. Each class registers a factory under its name.
 */
#include "kelvo/controls/button.h"

#include <chrono>
#include <cwchar>

#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// One factory template serves every button class; each registration maps a class name to its
// instantiation.
template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kButtonReg(L"MButton", &Make<MButton>);
const ControlRegistration kImageButtonReg(L"CImageButton", &Make<CImageButton>);
const ControlRegistration kHelpButtonReg(L"CHelpButton", &Make<CHelpButton>);
const ControlRegistration kTextButtonReg(L"CTextButton", &Make<CTextButton>);
const ControlRegistration kTimerButtonReg(L"CTimerButton", &Make<CTimerButton>);

constexpr ARGB kDisabledText = 0xFF808080;

// Milliseconds from the monotonic clock, so wall-clock changes do not shift a running count.
uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// ---------------------------------------------------------------------------
// MButton

MButton::MButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  state_ = enabled ? controls::kNormal : controls::kDisabled;
}

int MButton::SetImage(const wchar_t* file, int count) {
  return controls::CheckLoaded(MControlFont::SetImage(file, count), file);
}

int MButton::SetIconImage(const wchar_t* file, int count) {
  // When loading fails the icon count keeps its old value; a count below 1 is stored as 1.
  if (!controls::LoadIconStrip(file, count, icon_, iconWidth_, iconHeight_)) return 0;
  iconCount_ = std::max(1, count);
  UpdateControl(1, 0);
  return 1;
}

void MButton::SetFrameSize(int size) {
  // Negative sizes and the current size are ignored, which avoids a needless repaint.
  if (size < 0 || size == frameSize_) return;
  frameSize_ = size;
  UpdateControl(1, 0);
}

void MButton::SetTextRect(CRect rect) {
  textRect_ = rect;
  UpdateControl(1, 0);
}

void MButton::PaintTitle(Canvas& c, const CRect& slot, int frame, ARGB colour) {
  const std::wstring text = controls::ShownText(ShownTitle());
  if (text.empty()) return;
  // A little air at the ends, so a cut title's ellipsis stays off the edge.
  CRect box = textRect_.IsRectEmpty() ? CRect(6, 0, slot.Width() - 6, slot.Height()) : textRect_;
  box.OffsetRect(slot.left, slot.top);
  // The pressed frame shifts the title one pixel right and down so it looks pushed in.
  if (frame == controls::kPressed) box.OffsetRect(1, 1);
  TextFormat fmt{TextAlign::Center, TextAlign::Center};
  fmt.ellipsis = true;
  c.DrawText(text, box, GetGDIFont(), colour, fmt);
}

void MButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  // The frame index is capped at the strip's last frame: with three frames the disabled state 3
  // draws frame 2, read from x = 2 * frameWidth_. Without a fitting image only the title is drawn.
  if (controls::NineGridFits(*this, frameSize_))
    MRender::DrawImageFrame(c, image_.get(), slot, std::min(frame, frameCount_ - 1) * frameWidth_, 0, frameWidth_,
                            frameHeight_, frameSize_);
  PaintTitle(c, slot, frame, frame == controls::kDisabled ? kDisabledText : textColour_);
}

void MButton::DrawControl(Canvas& dc, CRect clip) {
  // Four frames, one per state, are cached; state_ chooses the one that reaches the screen.
  DrawCached(dc, clip, 4, state_, [this](Canvas& c, const CRect& slot, int frame) { PaintFrame(c, slot, frame); });
}

int MButton::OnControlMouseMove(unsigned, CPoint pt) {
  // The hook runs after a state change; CImageButton uses it for its balloon.
  return controls::OnPushMove(*this, state_, pt, [this] { OnStateChanged(); });
}

int MButton::OnControlLButtonDown(unsigned, CPoint pt) {
  return controls::OnPushDown(*this, state_, pt, [this] { OnStateChanged(); });
}

int MButton::OnControlLButtonUp(unsigned, CPoint pt) {
  return controls::OnPushUp(*this, state_, pt, [this](bool) { OnStateChanged(); });
}

// Enabling always returns to normal, even under the mouse; the next move inside restores hover.
void MButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  state_ = enabled ? controls::kNormal : controls::kDisabled;
  UpdateControl(0, 0);
}

// ---------------------------------------------------------------------------
// CImageButton

CImageButton::CImageButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                           int enabled)
    : MButton(parent, id, rect, title, visible, enabled) {}

// The frame is drawn at its natural size from the slot's top-left corner, not stretched; the icon,
// if loaded, is centred with a small fixed offset.
void CImageButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  if (controls::HasFrames(*this)) {
    const int f = std::min(frame, frameCount_ - 1);
    c.DrawImage(*image_, CRect(slot.left, slot.top, slot.left + frameWidth_, slot.top + frameHeight_),
                f * frameWidth_, 0, frameWidth_, frameHeight_);
  }
  if (icon_ && iconWidth_ > 0 && iconHeight_ > 0) {
    const int x = slot.left + (slot.Width() - iconWidth_) / 2 + 2;
    const int y = slot.top + (slot.Height() - iconHeight_) / 2 - 4;
    c.DrawImage(*icon_, CRect(x, y, x + iconWidth_, y + iconHeight_), 0, 0, iconWidth_, iconHeight_);
  }
}

void CImageButton::OnStateChanged() {
  // A balloon appears only in a nonzero balloon mode with a title to show, and any state other
  // than hover hides it. Mode 1 anchors it at the right edge and any other mode at the left, both
  // at mid-height, converted to screen coordinates through the dialog.
  if (!manager_ || balloonMode_ == 0 || title_.empty()) return;
  if (state_ != controls::kHover) {
    manager_->ShowAirBladder(0, 0);
    return;
  }
  if (!manager_->GetMDialog()) return;
  CPoint at(balloonMode_ == 1 ? rect_.right : rect_.left, (rect_.top + rect_.bottom) / 2);
  manager_->GetMDialog()->ClientToScreen(at);
  manager_->SetAirBladderMsg(title_.c_str(), POINT{at.x, at.y}, 5, balloonMode_);
}

// ---------------------------------------------------------------------------
// CHelpButton

CHelpButton::CHelpButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MButton(parent, id, rect, title, visible, enabled) {}

int CHelpButton::OnControlMouseMove(unsigned, CPoint pt) {
  // Same move handling as MButton, but with the help cursor and no hook.
  return controls::OnPushMove(*this, state_, pt, {}, CursorKind::Help);
}

void CHelpButton::PaintFrame(Canvas& c, const CRect& slot, int frame) {
  MButton::PaintFrame(c, slot, frame);
  // A title takes the place of the drawn mark.
  if (!title_.empty()) return;
  // The mark: a ring with a question mark, brighter while hovered.
  const int d = std::max(8, std::min(slot.Width(), slot.Height()) - 8);
  const double x = slot.left + (slot.Width() - d) / 2.0, y = slot.top + (slot.Height() - d) / 2.0;
  // The ring colour also colours the question mark: one for disabled, one for normal, and the
  // brightest for hover and pressed.
  const ARGB ring = frame == controls::kDisabled ? 0xFF5A6070 : frame == controls::kNormal ? 0xFF8A94A6 : 0xFFE6E9EF;
  c.RoundRectPath(x + 0.5, y + 0.5, d - 1, d - 1, (d - 1) / 2.0, (d - 1) / 2.0);
  c.StrokePath(ring, 1.5);
  FontSpec f = GetGDIFont();
  f.sizePx = std::max(8, d * 2 / 3);
  f.style |= kFontBold;
  CRect box(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + d, static_cast<int>(y) + d);
  if (frame == controls::kPressed) box.OffsetRect(1, 1);
  c.DrawText(L"?", box, f, ring, TextFormat{TextAlign::Center, TextAlign::Center});
}

// ---------------------------------------------------------------------------
// CTextButton

CTextButton::CTextButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  state_ = enabled ? controls::kNormal : controls::kDisabled;
}

void CTextButton::SetTextButtonColor(ARGB normal, ARGB hover, ARGB pressed, ARGB disabled) {
  colours_[0] = normal;
  colours_[1] = hover;
  colours_[2] = pressed;
  colours_[3] = disabled;
  UpdateControl(1, 0);
}

void CTextButton::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 4, state_, [this](Canvas& c, const CRect& slot, int frame) {
    const std::wstring text = controls::ShownText(title_);
    if (text.empty()) return;
    TextFormat fmt = GetTextFormat();
    fmt.ellipsis = true;
    // frame & 3 keeps the index within the four stored colours.
    c.DrawText(text, slot, GetGDIFont(), colours_[frame & 3], fmt);
  });
}

int CTextButton::OnControlMouseMove(unsigned, CPoint pt) { return controls::OnPushMove(*this, state_, pt); }

int CTextButton::OnControlLButtonDown(unsigned, CPoint pt) { return controls::OnPushDown(*this, state_, pt); }

int CTextButton::OnControlLButtonUp(unsigned, CPoint pt) { return controls::OnPushUp(*this, state_, pt); }

void CTextButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  state_ = enabled ? controls::kNormal : controls::kDisabled;
}

// ---------------------------------------------------------------------------
// CTimerButton

namespace {
// The count lasts 10 seconds; each 100 ms tick checks it, but the title is repainted at most every
// 800 ms.
constexpr uint64_t kCountMs = 10000;
constexpr uint64_t kRepaintMs = 800;
// The count runs on a window timer, so the click that ends it reaches the
// owner on the window's thread like every other report.
constexpr unsigned kCountTimer = 1;
constexpr unsigned kCountPeriodMs = 100;
}  // namespace

CTimerButton::CTimerButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                           int enabled)
    : MButton(parent, id, rect, title, visible, enabled) {
  frameSize_ = 4;
  hAlign_ = 1;
}

CTimerButton::~CTimerButton() {
  if (manager_) manager_->KillTimer(this, kCountTimer);
}

// An injected clock_ replaces the monotonic clock.
uint64_t CTimerButton::Now() const { return clock_ ? clock_() : SteadyMs(); }

int CTimerButton::SetRun(int run) {
  // A disabled button neither starts nor stops and returns its current state; starting again
  // restarts the count from now.
  if (!enabled_) return running_;
  if (run) {
    start_ = Now();
    lastRepaint_ = start_;
  }
  running_ = run ? 1 : 0;
  if (manager_) {
    if (running_)
      manager_->SetTimer(this, kCountTimer, kCountPeriodMs);
    else
      manager_->KillTimer(this, kCountTimer);
  }
  UpdateControl(1, 0);
  return run;
}

int CTimerButton::SecondsLeft() const {
  if (!running_) return 0;
  const uint64_t now = Now(), start = start_;
  const uint64_t elapsed = now > start ? now - start : 0;
  // Whole seconds left, rounded up: 3500 ms elapsed gives 10 - 3 = 7. The title clamps a negative
  // result to 0.
  return 10 - static_cast<int>(elapsed / 1000);
}

std::wstring CTimerButton::ShownTitle() const {
  if (!running_) return title_;
  wchar_t count[32];
  // A running title ends with the count, so a title Send shows as Send(7s).
  std::swprintf(count, 32, L"(%ds)", std::max(0, SecondsLeft()));
  return controls::ShownText(title_) + count;
}

int CTimerButton::OnControlTimer() {
  if (!running_ || !visible_) return 0;
  const uint64_t now = Now();
  // Once more than 10 s have passed the count stops: running_ is cleared and the timer killed
  // before the click is sent, so the owner's handler already finds the button stopped and showing
  // its plain title.
  if (now - start_ > kCountMs) {
    running_ = 0;
    if (manager_) manager_->KillTimer(this, kCountTimer);
    UpdateControl(1, 0);
    SendMessageW(NOTIFY_CLICK, 0, 0);
    return 1;
  }
  if (now - lastRepaint_ > kRepaintMs) {
    lastRepaint_ = now;
    UpdateControl(1, 0);
    return 1;
  }
  // Ticks between repaints return 0 and draw nothing.
  return 0;
}

}  // namespace kelvo

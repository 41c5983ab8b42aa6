/*
 * Implements a numeric spin control and a variant that also accepts typed input. MSpinButton keeps
 * value_ inside [min_, max_] and splits its rect into a text field and a kButtonWidth-pixel column
 * holding an up arrow over a down arrow. Arrow clicks, the hold-to-repeat timer, the wheel and the
 * arrow and page keys all go through StepBy, which saturates, clamps, redraws and calls Report.
 * Each arrow image is a strip of four frames, and upState_ or downState_ picks the frame: 0
 * normal, 1 under the pointer, 2 pressed, 3 disabled. CSpinButton gathers digit keys into edit_
 * while editing_ is set; Commit parses that text on Enter, on any other key or on focus loss, and
 * Escape throws it away.
 */
#include "kelvo/controls/spin_button.h"

#include <cwchar>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// Factory shared by both registrations below; it forwards the creation arguments unchanged to the
// constructor of T.
template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
// Pairs each class name string with its factory, so both controls can be built from a name.
const ControlRegistration kSpinReg(L"MSpinButton", &Make<MSpinButton>);
const ControlRegistration kSpinEditReg(L"CSpinButton", &Make<CSpinButton>);

// Width of the arrow column on the right; the text field gets the rest of the rect.
constexpr int kButtonWidth = 20;
constexpr unsigned kRepeatTimer = 1;
// Once the start delay has passed, each tick of the repeat timer steps once, so a held arrow moves
// one step every 60 ms.
constexpr unsigned kRepeatPeriodMs = 60;
constexpr int kRepeatDelayTicks = 6;  // 360 ms before a held button repeats
constexpr unsigned kVkBack = 0x08, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkPrior = 0x21, kVkNext = 0x22,
                   kVkUp = 0x26, kVkDown = 0x28, kVkSubtract = 0x6D, kVkMinus = 0xBD;
constexpr ARGB kField = 0xFF0D1117, kFieldDisabled = 0xFF161A21, kBorder = 0xFF2C3444, kFocus = 0xFF3D8BFF;

// Returns null when the skin file fails to load and logs the file once; DrawControl skips a null
// arrow.
std::shared_ptr<Image> Arrow(const wchar_t* file) {
  auto img = Image::FromFile(Manager::SkinPath(file));
  if (!img) controls::LogSkinOnce(file, "cannot be loaded");
  return img;
}

// Squeezes a 64-bit sum back into int range so value_ plus a step cannot wrap; for example
// INT32_MAX + 1 becomes INT32_MAX before the range clamp.
int Saturate(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

MSpinButton::MSpinButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  hAlign_ = 1;
  // A control created disabled starts both arrows on frame 3.
  upState_ = downState_ = enabled ? 0 : 3;
}

MSpinButton::~MSpinButton() {
  // Stops any repeat timer still running for this control before it goes away.
  if (manager_) manager_->KillTimer(this, kRepeatTimer);
}

void MSpinButton::InitControl(PaintManager*) {
  up_ = Arrow(L"img_spin_up.png");
  down_ = Arrow(L"img_spin_down.png");
}

// Sets the value from code: it clamps to the range and redraws only on a change, and unlike StepBy
// it never calls Report.
void MSpinButton::SetValue(int value) {
  const int v = std::clamp(value, min_, max_);
  if (v == value_) return;
  value_ = v;
  UpdateControl(1, 0);
}

// Takes the bounds in either order, so SetRange(10, 0) gives 0..10, and pulls the current value
// inside them without a Report.
void MSpinButton::SetRange(int min, int max) {
  min_ = std::min(min, max);
  max_ = std::max(min, max);
  value_ = std::clamp(value_, min_, max_);
  UpdateControl(1, 0);
}

void MSpinButton::SetLimitLength(int digits) {
  // limit_ caps how many digits CSpinButton accepts while typing; it is held between 1 and 10.
  limit_ = std::clamp(digits, 1, 10);
  UpdateControl(1, 0);
}

CRect MSpinButton::FieldRect() const { return CRect(rect_.left, rect_.top, rect_.right - kButtonWidth, rect_.bottom); }
CRect MSpinButton::UpRect() const {
  // The arrows start 2 px right of the field's edge. The up arrow takes the top half and the down
  // arrow the rest, so a 21 px tall control gives 10 rows and 11 rows.
  return CRect(rect_.right - kButtonWidth + 2, rect_.top, rect_.right, rect_.top + rect_.Height() / 2);
}
CRect MSpinButton::DownRect() const {
  return CRect(rect_.right - kButtonWidth + 2, rect_.top + rect_.Height() / 2, rect_.right, rect_.bottom);
}

std::wstring MSpinButton::FieldText() const { return std::to_wstring(value_); }

// Every user-driven change goes through here. At a bound nothing happens: with value 9, max 10 and
// step 5 the value becomes 10, and the next step returns early with no redraw and no Report.
void MSpinButton::StepBy(int delta) {
  const int v = std::clamp(Saturate(static_cast<long long>(value_) + delta), min_, max_);
  if (v == value_) return;
  value_ = v;
  UpdateControl(1, 0);
  Report();
}

void MSpinButton::DrawControl(Canvas& dc, CRect clip) {
  // The cached slot may sit away from rect_, so rects are built in control coordinates and then
  // shifted by dx and dy into the slot.
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    const int dx = slot.left - rect_.left, dy = slot.top - rect_.top;
    CRect field = FieldRect();
    field.OffsetRect(dx, dy);
    MRender::DrawRoundRectange(c, field.left, field.top, field.Width(), field.Height(), 4, enabled_ ? kField : kFieldDisabled);
    // The half-pixel inset puts the 1 px border on pixel centres so it draws crisp.
    c.RoundRectPath(field.left + 0.5, field.top + 0.5, field.Width() - 1, field.Height() - 1, 4, 4);
    c.StrokePath(focused_ && enabled_ ? kFocus : kBorder, 1);
    CRect text = field;
    text.DeflateRect(6, 0, 6, 0);
    TextFormat fmt = GetTextFormat();
    fmt.ellipsis = true;
    c.DrawText(controls::ShownText(FieldText()), text, GetGDIFont(), enabled_ ? textColour_ : 0xFF808080, fmt);
    for (int i = 0; i < 2; ++i) {
      const std::shared_ptr<Image>& img = i == 0 ? up_ : down_;
      CRect r = i == 0 ? UpRect() : DownRect();
      r.OffsetRect(dx, dy);
      // Each frame is a quarter of the image width, so images narrower than 4 px are skipped; a
      // disabled control always uses frame 3.
      if (!img || img->Width() < 4) continue;
      const int fw = img->Width() / 4, fh = img->Height();
      const int state = enabled_ ? (i == 0 ? upState_ : downState_) : 3;
      const int x = r.left + (r.Width() - fw) / 2, y = r.top + (r.Height() - fh) / 2;
      c.DrawImage(*img, CRect(x, y, x + fw, y + fh), state * fw, 0, fw, fh);
    }
  });
}

int MSpinButton::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // A pressed arrow keeps state 2 until release, and the others follow the pointer. Nothing is
  // redrawn and the cursor is left alone unless a state changes.
  const int up = upState_ == 2 ? 2 : UpRect().PtInRect(pt) ? 1 : 0;
  const int down = downState_ == 2 ? 2 : DownRect().PtInRect(pt) ? 1 : 0;
  if (up == upState_ && down == downState_) return 0;
  controls::SetCursor(manager_, (up == 1 || down == 1) ? CursorKind::Hand : CursorKind::Arrow);
  upState_ = up;
  downState_ = down;
  UpdateControl(1, 0);
  return 1;
}

int MSpinButton::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // A click gives the control keyboard focus when IsFocusControl allows it.
  if (!focused_ && IsFocusControl()) SetControlFocus(1);
  int dir = 0;
  if (UpRect().PtInRect(pt)) {
    upState_ = 2;
    dir = 1;
  } else if (DownRect().PtInRect(pt)) {
    downState_ = 2;
    dir = -1;
  }
  // A click on the field is claimed but does not change the value.
  if (dir == 0) return rect_.PtInRect(pt) ? 1 : 0;
  StepBy(dir * step_);
  UpdateControl(1, 0);
  // Each press resets the tick count, so the repeat delay starts over every time.
  repeatDir_ = dir;
  repeatTicks_ = 0;
  if (manager_) manager_->SetTimer(this, kRepeatTimer, kRepeatPeriodMs);
  return 1;
}

int MSpinButton::OnControlLButtonUp(unsigned, CPoint pt) {
  // Repeating stops before the enabled check, so a release always ends it. The arrow states then
  // fall back from pressed to hover or normal, depending on where the pointer is.
  repeatDir_ = 0;
  if (manager_) manager_->KillTimer(this, kRepeatTimer);
  if (!enabled_) return 0;
  upState_ = UpRect().PtInRect(pt) ? 1 : 0;
  downState_ = DownRect().PtInRect(pt) ? 1 : 0;
  UpdateControl(1, 0);
  return 1;
}

int MSpinButton::OnControlTimer() {
  // A held button repeats after a short delay.
  if (repeatDir_ == 0 || !enabled_) return 0;
  // The first five ticks only count down the delay; from the sixth on, each tick steps.
  if (++repeatTicks_ < kRepeatDelayTicks) return 0;
  StepBy(repeatDir_ * step_);
  return 1;
}

int MSpinButton::OnControlScroll(int, unsigned direction, CPoint) {
  if (!enabled_) return 0;
  // Wheel direction 1 steps down; any other direction steps up.
  StepBy(direction == 1 ? -step_ : step_);
  return 1;
}

int MSpinButton::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // Keys pressed with modifiers go to the base. Page Up and Page Down move ten steps at a time.
  if (!enabled_ || modifiers != 0) return MControlFont::OnControlKeyDown(vk, repeat, modifiers);
  switch (vk) {
    case kVkUp: StepBy(step_); return 1;
    case kVkDown: StepBy(-step_); return 1;
    case kVkPrior: StepBy(step_ * 10); return 1;
    case kVkNext: StepBy(-step_ * 10); return 1;
    default: return MControlFont::OnControlKeyDown(vk, repeat, modifiers);
  }
}

// Tracks focus so the border can repaint in the focus colour; it always returns 0.
int MSpinButton::SetControlFocus(int focus) {
  MControlFont::SetControlFocus(focus);
  const int f = focus ? 1 : 0;
  if (f != focused_) {
    focused_ = f;
    UpdateControl(1, 0);
  }
  return 0;
}

void MSpinButton::SetControlEnabled(int enabled) {
  MControlFont::SetControlEnabled(enabled);
  // Enabling puts both arrows back to normal, and disabling forces frame 3 and cancels any repeat.
  upState_ = downState_ = enabled ? 0 : 3;
  repeatDir_ = 0;
  if (!enabled && manager_) manager_->KillTimer(this, kRepeatTimer);
}

// ---------------------------------------------------------------------------

CSpinButton::CSpinButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MSpinButton(parent, id, rect, title, visible, enabled) {}

// While typing, the field shows the typed text with '|' appended as a caret.
std::wstring CSpinButton::FieldText() const { return editing_ ? edit_ + L"|" : MSpinButton::FieldText(); }

// Leaves edit mode first, whatever the text. A '-' before any digit makes the result negative, and
// other characters are ignored. The magnitude is capped at 2^40 while it builds, so it cannot
// overflow. For example, "-12" with min_ -5 ends as -5. Text with no digits keeps the old value,
// and Report runs only on a real change.
void CSpinButton::Commit() {
  if (!editing_) return;
  editing_ = false;
  const std::wstring text = edit_;
  edit_.clear();
  long long v = 0;
  bool digits = false, negative = false;
  for (wchar_t ch : text) {
    if (ch == L'-' && !digits) negative = true;
    if (ch >= L'0' && ch <= L'9') {
      v = std::min<long long>(v * 10 + (ch - L'0'), 1LL << 40);
      digits = true;
    }
  }
  UpdateControl(1, 0);
  if (!digits) return;
  const int value = std::clamp(Saturate(negative ? -v : v), min_, max_);
  if (value == value_) return;
  value_ = value;
  Report();
}

int CSpinButton::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // Without focus, or with modifiers, keys fall through to the arrow and page handling.
  if (!enabled_ || !focused_ || modifiers != 0) return MSpinButton::OnControlKeyDown(vk, repeat, modifiers);
  wchar_t ch = 0;
  // Top-row and keypad digit key codes both map to the characters '0' to '9'.
  if (vk >= 0x30 && vk <= 0x39) ch = static_cast<wchar_t>(vk);
  if (vk >= 0x60 && vk <= 0x69) ch = static_cast<wchar_t>(L'0' + (vk - 0x60));
  // The minus keys count only when the range allows negative values.
  if ((vk == kVkMinus || vk == kVkSubtract) && min_ < 0) ch = L'-';
  if (ch) {
    if (!editing_) {
      editing_ = true;
      edit_.clear();
    }
    const size_t digits = std::count_if(edit_.begin(), edit_.end(), [](wchar_t c) { return c != L'-'; });
    // A '-' fits only as the first character, and digits stop at limit_. Extra keystrokes are
    // swallowed but still redraw.
    const bool fits = ch == L'-' ? edit_.empty() : digits < static_cast<size_t>(limit_);
    if (fits) edit_.push_back(ch);
    UpdateControl(1, 0);
    return 1;
  }
  if (editing_) {
    switch (vk) {
      case kVkBack:
        if (!edit_.empty()) edit_.pop_back();
        UpdateControl(1, 0);
        return 1;
      case kVkReturn: Commit(); return 1;
      case kVkEscape:
        editing_ = false;
        edit_.clear();
        UpdateControl(1, 0);
        return 1;
      // Any other key commits first and then goes to the base, so pressing Up after typing 5 sets
      // 5 and then steps.
      default: Commit(); break;
    }
  }
  return MSpinButton::OnControlKeyDown(vk, repeat, modifiers);
}

int CSpinButton::SetControlFocus(int focus) {
  // Losing focus commits the typed text before the base handles the focus change.
  if (!focus) Commit();
  return MSpinButton::SetControlFocus(focus);
}

}  // namespace kelvo

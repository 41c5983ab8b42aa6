/*
 * Two value controls built from skin images, or from flat rounded rectangles in the fixed colours
 * below when no image is set. MProgress fills in proportion to progress_/max_, with an optional
 * moving sheen and a percent label. Its timer only advances a counter between joining the shared
 * tick in InitControl and leaving it on destruction. MLevelCtrl draws a row of equal segments lit
 * up to level_ and sets the level when a segment is clicked. SegmentRect supplies the layout used
 * for both hit testing and drawing.
 */
#include "kelvo/controls/progress.h"

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kProgressReg(L"MProgress", &Make<MProgress>);
const ControlRegistration kLevelReg(L"MLevelCtrl", &Make<MLevelCtrl>);

// Pixels between level segments; each gap also counts toward the hit area of the segment before
// it.
constexpr int kSegmentGap = 5;
constexpr ARGB kLit = 0xFF3D8BFF;
constexpr ARGB kLitHot = 0xFF62A2FF;
constexpr ARGB kUnlit = 0xFF262B34;
constexpr ARGB kUnlitHot = 0xFF323947;

// An empty or null name gives no image and logs nothing; a failed load is logged under the file
// name.
std::shared_ptr<Image> LoadSkin(const wchar_t* file) {
  if (!file || !*file) return nullptr;
  auto img = Image::FromFile(Manager::SkinPath(file));
  if (!img) controls::LogSkinOnce(file, "cannot be loaded");
  return img;
}

std::shared_ptr<Image> LoadResource(unsigned id, const std::wstring& type) {
  auto img = MRender::LoadImageFromIDResource(id, type, true);
  // Resource failures are logged under the id alone, without the type.
  if (!img) controls::LogSkinOnce(L"resource " + std::to_wstring(id), "cannot be loaded");
  return img;
}

// A nine-grid of the whole image, or nothing when it is too small for it.
void Frame(Canvas& c, const Image* img, const CRect& box, int margin) {
  if (!img || box.IsRectEmpty()) return;
  if (img->Width() < 2 * margin + 1 || img->Height() < 2 * margin + 1) return;
  MRender::DrawImageFrame(c, img, box, 0, 0, img->Width(), img->Height(), margin);
}

}  // namespace

// ---------------------------------------------------------------------------
// MProgress

MProgress::MProgress(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  runTimer_ = 1;
  hAlign_ = 1;
}

MProgress::~MProgress() { controls::LeaveTick(this); }

void MProgress::InitControl(PaintManager* manager) { controls::JoinTick(this, manager); }

int MProgress::SetBackGroundImage(const wchar_t* file) {
  back_ = LoadSkin(file);
  UpdateControl(1, 0);
  return back_ ? 1 : 0;
}

int MProgress::SetBackGroundImage(unsigned id, const std::wstring& type) {
  back_ = LoadResource(id, type);
  UpdateControl(1, 0);
  return back_ ? 1 : 0;
}

int MProgress::SetForeGroundImage(const wchar_t* file) {
  fore_ = LoadSkin(file);
  UpdateControl(1, 0);
  return fore_ ? 1 : 0;
}

int MProgress::SetForeGroundImage(unsigned id, const std::wstring& type) {
  fore_ = LoadResource(id, type);
  UpdateControl(1, 0);
  return fore_ ? 1 : 0;
}

// Clamped to [0, max_], with a negative max_ treated as 0; an unchanged value skips the redraw.
void MProgress::SetProgress(int progress) {
  const int v = std::clamp(progress, 0, std::max(0, max_));
  if (v == progress_) return;
  progress_ = v;
  UpdateControl(1, 0);
}

// max is stored even when negative, in which case FilledWidth and PercentText report 0; a smaller
// max pulls progress_ down with it.
void MProgress::SetMaxProgress(int max) {
  max_ = max;
  progress_ = std::clamp(progress_, 0, std::max(0, max_));
  UpdateControl(1, 0);
}

// step is at least 1 so the sheen always moves while running; each call restarts the sheen at 0.
void MProgress::SetRun(int run, int step) {
  running_ = run ? 1 : 0;
  step_ = std::max(1, step);
  sheen_ = 0;
  UpdateControl(1, 0);
}

void MProgress::EnableShowText(int on) {
  showText_ = on ? 1 : 0;
  UpdateControl(1, 0);
}

void MProgress::SetFrameMargin(int margin) {
  margin_ = std::max(0, margin);
  UpdateControl(1, 0);
}

// Computed in 64 bits so width times progress cannot overflow, then truncated: width 200, progress
// 3 and max 8 give 75.
int MProgress::FilledWidth() const {
  if (max_ <= 0) return 0;
  return static_cast<int>(static_cast<long long>(rect_.Width()) * progress_ / max_);
}

std::wstring MProgress::PercentText() const {
  // Truncates rather than rounds, so 2 of 3 shows "66%".
  const int pct = max_ > 0 ? static_cast<int>(static_cast<long long>(progress_) * 100 / max_) : 0;
  return std::to_wstring(pct) + L"%";
}

int MProgress::OnControlTimer() {
  if (!running_ || !visible_) return 0;
  // Only the counter moves here; the drawing places it in the filled part.
  sheen_ = (sheen_ + step_) % (1 << 20);
  UpdateControl(1, 0);
  return 1;
}

void MProgress::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    if (back_)
      Frame(c, back_.get(), slot, margin_);
    else
      MRender::DrawRoundRectange(c, slot.left, slot.top, slot.Width(), slot.Height(), slot.Height() / 2.0f, kUnlit);
    const int filled = FilledWidth();
    if (filled > 0) {
      const CRect part(slot.left, slot.top, slot.left + filled, slot.bottom);
      // The foreground is laid out over the whole slot and clipped to the filled width, so more of
      // the image is revealed as progress grows instead of being squeezed.
      c.Save();
      c.Clip(part);
      if (fore_)
        Frame(c, fore_.get(), slot, margin_);
      else
        MRender::DrawRoundRectange(c, slot.left, slot.top, slot.Width(), slot.Height(), slot.Height() / 2.0f, kLit);
      if (running_) {
        // The sheen is a 60-pixel band, two 30-pixel gradients that rise to translucent white and
        // fall back to transparent. It sweeps from 60 pixels left of the slot to the fill's end.
        // With filled 100 and sheen_ 130, 130 % 160 gives x = left + 70, and the clip cuts the
        // band off at 100.
        const int x = slot.left + sheen_ % (filled + 60) - 60;
        c.LinearGradient(CRect(x, slot.top, x + 30, slot.bottom), 0x00FFFFFF, 0x50FFFFFF, false);
        c.LinearGradient(CRect(x + 30, slot.top, x + 60, slot.bottom), 0x50FFFFFF, 0x00FFFFFF, false);
      }
      c.Restore();
    }
    if (showText_) {
      // The label is centred on the whole slot, not on the filled part.
      TextFormat fmt{TextAlign::Center, TextAlign::Center};
      c.DrawText(PercentText(), slot, GetGDIFont(), textColour_, fmt);
    }
  });
}

// ---------------------------------------------------------------------------
// MLevelCtrl

MLevelCtrl::MLevelCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  level_ = first_;
}

// Out-of-range levels are clamped to [first_, last_]; an unchanged level skips the redraw.
void MLevelCtrl::SetLevelValue(int level) {
  const int v = std::clamp(level, first_, last_);
  if (v == level_) return;
  level_ = v;
  UpdateControl(1, 0);
}

// Arguments in either order give the same range, and the current level is clamped into it.
void MLevelCtrl::SetRangeValue(int first, int last) {
  first_ = std::min(first, last);
  last_ = std::max(first, last);
  level_ = std::clamp(level_, first_, last_);
  UpdateControl(1, 0);
}

// 0 means segments use the full control height.
void MLevelCtrl::SetSegmentHeight(int h) {
  segmentHeight_ = std::max(0, h);
  UpdateControl(1, 0);
}

// Segment k in control-local coordinates. Each segment reserves a trailing gap, so width 100 with
// 5 segments gives (100 - 25) / 5 = 15, placing segments at x 0, 20, 40, 60 and 80, centred
// vertically. An index out of range, or segments that would be 0 pixels wide, gives an empty rect.
// The count is taken in 64 bits so a wide range cannot overflow.
CRect MLevelCtrl::SegmentRect(int k) const {
  const long long n = static_cast<long long>(last_) - first_ + 1;
  if (n <= 0 || k < 0 || k >= n) return CRect();
  const long long w = (rect_.Width() - n * kSegmentGap) / n;
  if (w <= 0) return CRect();
  const int h = segmentHeight_ > 0 ? std::min(segmentHeight_, rect_.Height()) : rect_.Height();
  const int x = static_cast<int>(k * (w + kSegmentGap));
  const int y = (rect_.Height() - h) / 2;
  return CRect(x, y, x + static_cast<int>(w), y + h);
}

// Returns the segment index under a window point, or -1. The scan stops at 4096 segments or at the
// first empty rect.
int MLevelCtrl::SegmentAt(CPoint pt) const {
  if (!rect_.PtInRect(pt)) return -1;
  const CPoint local(pt.x - rect_.left, pt.y - rect_.top);
  const long long n = static_cast<long long>(last_) - first_ + 1;
  for (long long k = 0; k < n && k < 4096; ++k) {
    const CRect r = SegmentRect(static_cast<int>(k));
    if (r.IsRectEmpty()) return -1;
    // The gap after a segment belongs to it, so a click never falls through.
    if (local.x >= r.left && local.x < r.right + kSegmentGap) return static_cast<int>(k);
  }
  return -1;
}

void MLevelCtrl::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    // Drawing uses the same 4096-segment cap as SegmentAt, so every segment drawn can be hit.
    const long long n = std::min<long long>(static_cast<long long>(last_) - first_ + 1, 4096);
    for (int k = 0; k < n; ++k) {
      CRect r = SegmentRect(k);
      if (r.IsRectEmpty()) return;
      r.OffsetRect(slot.left, slot.top);
      // level_ never drops below first_, so at least the first segment is lit whenever segments
      // fit.
      const bool lit = first_ + k <= level_;
      // Every segment up to the hovered one shows its hot colour, previewing the level a click
      // would set.
      const bool hot = enabled_ && hot_ >= 0 && k <= hot_;
      ARGB fill = lit ? (hot ? kLitHot : kLit) : (hot ? kUnlitHot : kUnlit);
      if (!enabled_) fill = lit ? 0xFF39404C : 0xFF1E222A;
      // Corner radius is 3, or less for segments narrower than 6 pixels.
      MRender::DrawRoundRectange(c, r.left, r.top, r.Width(), r.Height(), std::min(3, r.Width() / 2) * 1.0f, fill);
    }
  });
}

// Shows the hand cursor over a segment and the arrow on leaving, and redraws only when the hovered
// segment changes.
int MLevelCtrl::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const int k = SegmentAt(pt);
  if (k >= 0) controls::SetCursor(manager_, CursorKind::Hand);
  if (k == hot_) return k >= 0 ? 1 : 0;
  if (k < 0) controls::SetCursor(manager_, CursorKind::Arrow);
  hot_ = k;
  UpdateControl(1, 0);
  return 1;
}

// A press over a segment is only claimed. The level is set on release, which does not check where
// the press began.
int MLevelCtrl::OnControlLButtonDown(unsigned, CPoint pt) { return (enabled_ && SegmentAt(pt) >= 0) ? 1 : 0; }

int MLevelCtrl::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const int k = SegmentAt(pt);
  if (k < 0) return 0;
  const int level = first_ + k;
  // Clicking the current level returns without a notification; NOTIFY_CLICK is sent only for a new
  // level, carrying its value.
  if (level == level_) return 1;
  level_ = level;
  UpdateControl(1, 0);
  SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(level_), 0);
  return 1;
}

}  // namespace kelvo

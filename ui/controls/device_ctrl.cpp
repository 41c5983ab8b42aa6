/*
 * Lists devices as centred text rows that can be hovered and clicked, each entry carrying a name,
 * two values, a type and a state. State 0 hides an entry, state 1 shows it first, and state 2
 * shows it after the state-1 rows in a second text colour; AddDevice starts unavailable entries at
 * 2 and others at 0, and SetDeviceState changes states and recounts the state-1 entries. Layout,
 * hit-testing and painting all take row positions from EntryRectsLocked, which lays out nothing
 * until at least one entry is in state 1. lock_ guards the entries, current_ and connected_, and
 * repaints are requested after it is released.
 */
#include "kelvo/controls/device_ctrl.h"

#include <algorithm>

#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
// The trailing int is ignored.
MControl* MakeDeviceCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int) {
  return new CDeviceCtrl(parent, id, rect, title, visible);
}
const ControlRegistration kReg(L"CDeviceCtrl", &MakeDeviceCtrl);

// Margin passed with each row's image frame to DrawImageFrame.
constexpr int kMargin = 12;
// Text colour for any row not in state 1.
constexpr ARGB kUnavailableText = 0xFF808080;
// The row under the mouse: a wash and an outline of the accent blue for a
// model that opens, a faint wash for one that is listed only.
constexpr ARGB kHoverWash = 0x383D8BFF;
constexpr ARGB kHoverEdge = 0xFF3D8BFF;
constexpr ARGB kHoverWashUnavailable = 0x14FFFFFF;

// What a label shows of any text: enough for any cap or row, so a text of
// any length is laid out in bounded time.
std::wstring Shown(const std::wstring& text) { return text.size() > 256 ? text.substr(0, 256) : text; }

}  // namespace

CDeviceCtrl::CDeviceCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible)
    : MControlFont(parent, id, rect, title, visible, 1, 1) {
  tabStop_ = 1;
  // Two image frames: frame 1 sits behind state-1 rows and frame 0 behind the rest.
  frameCount_ = 2;
}

void CDeviceCtrl::AddDevice(const std::wstring& name, int value1, int value2, int deviceType, bool unavailable) {
  DeviceEntry e;
  e.name = name;
  e.value1 = value1;
  e.value2 = value2;
  e.deviceType = deviceType;
  e.unavailable = unavailable;
  // connected_ is not recounted here, since a new entry never starts in state 1.
  e.state = unavailable ? 2 : 0;
  std::lock_guard g(lock_);
  entries_.push_back(e);
}

void CDeviceCtrl::SetDeviceState(int deviceType, int state) {
  {
    std::lock_guard g(lock_);
    // Only the first entry of a matching type changes; a nonzero state also makes it current,
    // while 0 leaves current_ where it was.
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].deviceType == deviceType) {
        entries_[i].state = state;
        if (state != 0) current_ = static_cast<int>(i);
        break;
      }
    // The connected count is rebuilt from every entry's state, not adjusted by one.
    connected_ = static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const DeviceEntry& e) { return e.state == 1; }));
  }
  UpdateControl(1, 0);
}

void CDeviceCtrl::ResetAllState() {
  {
    std::lock_guard g(lock_);
    // Every entry, unavailable ones too, drops to state 0, which hides all rows.
    for (DeviceEntry& e : entries_) e.state = 0;
  }
  UpdateControl(1, 0);
}

int CDeviceCtrl::GetCurDeviceType() const {
  std::lock_guard g(lock_);
  // Returns 0 whenever current_ is out of range or nothing is connected.
  if (current_ < 0 || current_ >= static_cast<int>(entries_.size()) || connected_ == 0) return 0;
  return entries_[current_].deviceType;
}

int CDeviceCtrl::GetConnectCount() const {
  std::lock_guard g(lock_);
  return connected_;
}

int CDeviceCtrl::GetCurrentEntry() const {
  std::lock_guard g(lock_);
  return current_;
}

void CDeviceCtrl::ClearList() {
  {
    std::lock_guard g(lock_);
    entries_.clear();
    connected_ = 0;
    hover_ = current_ = -1;
  }
  UpdateControl(1, 0);
}

std::vector<DeviceEntry> CDeviceCtrl::GetEntries() const {
  std::lock_guard g(lock_);
  std::vector<DeviceEntry> entries = entries_;
  // Entries and rectangles come from one locked snapshot, so each rect matches its entry.
  const std::vector<CRect> rects = EntryRectsLocked();
  for (size_t i = 0; i < entries.size(); ++i) entries[i].rect = rects[i];
  return entries;
}

std::vector<CRect> CDeviceCtrl::EntryRectsLocked() const {
  // Caller must hold lock_. Rects are relative to the control. Example with states {2, 1, 0, 1}:
  // entry 1 lands at y 0, entry 3 at kRowPitch, entry 0 at 2 × kRowPitch, and entry 2 stays empty.
  std::vector<CRect> rects(entries_.size());
  // Until something is connected every rect stays empty, so unavailable rows are hidden too.
  if (connected_ == 0) return rects;
  int y = 0;
  for (int pass : {1, 2})
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].state == pass) {
        rects[i] = CRect(0, y, rect_.Width(), y + kRowHeight);
        y += kRowPitch;
      }
  return rects;
}

std::vector<CRect> CDeviceCtrl::EntryRects() const {
  std::lock_guard g(lock_);
  return EntryRectsLocked();
}

int CDeviceCtrl::EntryAt(CPoint pt) const {
  std::lock_guard g(lock_);
  const std::vector<CRect> rects = EntryRectsLocked();
  // pt is shifted by rect_'s top-left so that it matches the control-relative rects.
  const CPoint local(pt.x - rect_.left, pt.y - rect_.top);
  for (size_t i = 0; i < rects.size(); ++i)
    if (entries_[i].state != 0 && rects[i].PtInRect(local)) return static_cast<int>(i);
  return -1;
}

int CDeviceCtrl::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const int old = hover_;
  if (rect_.PtInRect(pt)) {
    // Either way hover_ ends up as the entry under the point, or -1 between rows.
    if (hover_ < 0 || EntryAt(pt) != hover_) hover_ = EntryAt(pt);
  } else {
    hover_ = -1;
  }
  // The cursor is set on every move; a repaint happens only when hover_ changes, and only then is
  // 1 returned.
  if (manager_) manager_->SetCursor(hover_ >= 0 ? CursorKind::Hand : CursorKind::Arrow);
  if (hover_ == old) return 0;
  UpdateControl(1, 0);
  return 1;
}

int CDeviceCtrl::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  // Without an earlier move over the row, the press does its own hit-test.
  if (hover_ < 0) hover_ = EntryAt(pt);
  if (hover_ < 0) return 0;
  {
    std::lock_guard g(lock_);
    current_ = hover_;
  }
  // The owner gets the entry index in wParam.
  SendMessageW(NOTIFY_LBUTTONDOWN, static_cast<unsigned>(hover_), 0);
  return 1;
}

void CDeviceCtrl::DrawControl(Canvas& dc, CRect clip) {
  // One cached frame; Render takes lock_ itself.
  DrawCached(dc, clip, 1, 0, [this](Canvas& cache, const CRect& slot, int) { Render(cache, slot); });
}

void CDeviceCtrl::Render(Canvas& cache, const CRect& slot) {
  std::lock_guard g(lock_);
  const std::vector<CRect> rects = EntryRectsLocked();
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, true};
  for (size_t i = 0; i < entries_.size(); ++i) {
    const DeviceEntry& e = entries_[i];
    if (e.state == 0 || rects[i].IsRectEmpty()) continue;
    CRect r = rects[i];
    // Rects are control-relative, so they are moved into the cache slot.
    r.OffsetRect(slot.left, slot.top);
    const int frame = e.state == 1 ? 1 : 0;
    if (image_ && frameWidth_ > 0 && frame < frameCount_)
      MRender::DrawImageFrame(cache, image_.get(), r, frame * frameWidth_, 0, frameWidth_, frameHeight_, kMargin);
    if (static_cast<int>(i) == hover_) {
      // The wash radius is 8 or half the row height, whichever is smaller, so short rows stay
      // round-ended.
      const float radius = std::min(8.0f, r.Height() / 2.0f);
      MRender::DrawRoundRectange(cache, r.left, r.top, r.Width(), r.Height(), radius,
                                 e.state == 1 ? kHoverWash : kHoverWashUnavailable);
      if (e.state == 1)
        MRender::DrawRoundRectange(cache, r.left + 0.75f, r.top + 0.75f, r.Width() - 1.5f, r.Height() - 1.5f,
                                   r.Height() / (2 * radius), kHoverEdge, 1.5f, false, 0);
    }
    cache.DrawText(Shown(e.name), r, GetGDIFont(), e.state == 1 ? textColour_ : kUnavailableText, centred);
  }
}

}  // namespace kelvo

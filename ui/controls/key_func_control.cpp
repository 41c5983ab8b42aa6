/*
 * Draws an on-screen keyboard of clickable caps and reports which one was clicked. InitItemInfo
 * builds heap items from the media caps in kMedia and the rows in kRows; each item has a label or
 * an icon, an itemData value and a rect relative to the control. itemsLock_ guards items_, while
 * hover_, current_ and checked_ are indexes into it, reset to -1 whenever the list is cleared.
 * Mouse input sets hover_ and current_, SetItemCheckByItemData sets checked_, and Render draws
 * each cap from a horizontal strip of state frames with a label fitted once per font size.
 */
#include "kelvo/controls/key_func_control.h"

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
MControl* MakeKeyFuncControl(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new KeyFuncControl(parent, id, rect, visible);
}
const ControlRegistration kReg(L"KeyFuncControl", &MakeKeyFuncControl);

// One cap in a row: label, item data and horizontal extent.
struct Cap {
  const wchar_t* text;
  int data;
  int left, right;
  int bottom;  // 0: one row high
};
// A row's top and its caps; each cap is kCapHeight tall unless it gives its own bottom.
struct Row {
  int y;
  std::initializer_list<Cap> caps;
};

constexpr int kCapHeight = 28;

// The icon-only media caps along the top, each 43 wide from its left edge, at y 0.
const struct {
  const wchar_t* icon;
  int data;
  int left;
} kMedia[] = {
    {L"icon//icon_pc.png", 249, 0},          {L"icon//icon_cal.png", 242, 50},
    {L"icon//icon_email.png", 240, 100},     {L"icon//icon_playpause.png", 238, 150},
    {L"icon//icon_pre.png", 237, 200},       {L"icon//icon_next.png", 239, 250},
    {L"icon//icon_vol_down.png", 233, 300},  {L"icon//icon_vol_up.png", 234, 350},
    {L"icon//icon_vol_mute.png", 235, 400},  {L"icon//icon_home.png", 241, 450},
    {L"icon//icon_web_search.png", 247, 500},
};

// Caps that span two rows give an absolute bottom: the "+" at 109 ends at 170, the bottom of the
// row at 142, and the last Enter at 175 ends at 236, the bottom of the row at 208.
const Row kRows[] = {
    {38,
     {{L"Esc", 41, 0, 36, 0},     {L"F1", 58, 78, 114, 0},     {L"F2", 59, 117, 153, 0},    {L"F3", 60, 156, 192, 0},
      {L"F4", 61, 195, 231, 0},   {L"F5", 62, 260, 296, 0},    {L"F6", 63, 299, 335, 0},    {L"F7", 64, 338, 374, 0},
      {L"F8", 65, 377, 413, 0},   {L"F9", 66, 442, 478, 0},    {L"F10", 67, 481, 517, 0},   {L"F11", 68, 520, 556, 0},
      {L"F12", 69, 559, 595, 0},  {L"Print", 70, 616, 652, 0}, {L"Scroll Lock", 71, 655, 691, 0}, {L"Pause", 72, 694, 730, 0}}},
    {76,
     {{L"~", 53, 0, 36, 0},       {L"1", 30, 39, 75, 0},       {L"2", 31, 78, 114, 0},      {L"3", 32, 117, 153, 0},
      {L"4", 33, 156, 192, 0},    {L"5", 34, 195, 231, 0},     {L"6", 35, 234, 270, 0},     {L"7", 36, 273, 309, 0},
      {L"8", 37, 312, 348, 0},    {L"9", 38, 351, 387, 0},     {L"0", 39, 390, 426, 0},     {L"-", 45, 429, 465, 0},
      {L"=", 46, 468, 504, 0},    {L"Back", 42, 507, 595, 0},  {L"Ins", 73, 616, 652, 0},   {L"Home", 74, 655, 691, 0},
      {L"PgUp", 75, 694, 730, 0}, {L"NumLock", 83, 750, 786, 0}, {L"/", 84, 789, 825, 0},   {L"*", 85, 828, 864, 0},
      {L"-", 86, 867, 903, 0}}},
    {109,
     {{L"Tab", 43, 0, 75, 0},     {L"Q", 20, 78, 114, 0},      {L"W", 26, 117, 153, 0},     {L"E", 8, 156, 192, 0},
      {L"R", 21, 195, 231, 0},    {L"T", 23, 234, 270, 0},     {L"Y", 28, 273, 309, 0},     {L"U", 24, 312, 348, 0},
      {L"I", 12, 351, 387, 0},    {L"O", 18, 390, 426, 0},     {L"P", 19, 429, 465, 0},     {L"[", 47, 468, 503, 0},
      {L"]", 48, 507, 542, 0},    {L"\\", 49, 546, 595, 0},    {L"Del", 76, 616, 652, 0},   {L"End", 77, 655, 691, 0},
      {L"PgDn", 78, 694, 730, 0}, {L"7", 95, 750, 786, 0},     {L"8", 96, 789, 825, 0},     {L"9", 97, 828, 864, 0},
      {L"+", 87, 867, 903, 170}}},
    {142,
     {{L"Caps", 57, 0, 85, 0},    {L"A", 4, 88, 124, 0},       {L"S", 22, 127, 163, 0},     {L"D", 7, 166, 202, 0},
      {L"F", 9, 205, 241, 0},     {L"G", 10, 244, 280, 0},     {L"H", 11, 283, 319, 0},     {L"J", 13, 322, 358, 0},
      {L"K", 14, 361, 397, 0},    {L"L", 15, 400, 436, 0},     {L";", 51, 439, 475, 0},     {L"'", 52, 478, 514, 0},
      {L"Enter", 40, 517, 595, 0}, {L"4", 92, 750, 786, 0},    {L"5", 93, 789, 825, 0},     {L"6", 94, 828, 864, 0}}},
    {175,
     {{L"Shift", 225, 0, 101, 0}, {L"Z", 29, 104, 140, 0},     {L"X", 27, 143, 179, 0},     {L"C", 6, 182, 218, 0},
      {L"V", 25, 221, 257, 0},    {L"B", 5, 260, 296, 0},      {L"N", 17, 299, 335, 0},     {L"M", 16, 338, 374, 0},
      {L",<", 54, 377, 413, 0},   {L".>", 55, 416, 452, 0},    {L"/?", 56, 455, 491, 0},    {L"Shift", 229, 494, 595, 0},
      {L"Up", 82, 655, 691, 0},   {L"1", 89, 750, 786, 0},     {L"2", 90, 789, 825, 0},     {L"3", 91, 828, 864, 0},
      {L"Enter", 88, 867, 903, 236}}},
    {208,
     {{L"Ctrl", 224, 0, 50, 0},   {L"Win", 227, 53, 103, 0},   {L"Alt", 226, 106, 156, 0},  {L"Space", 44, 159, 383, 0},
      {L"Alt", 230, 386, 436, 0}, {L"App", 101, 439, 489, 0},  {L"Ctrl", 228, 492, 542, 0}, {L"Left", 80, 616, 652, 0},
      {L"Down", 81, 655, 691, 0}, {L"Right", 79, 694, 730, 0}, {L"0", 98, 750, 786, 0},     {L".", 99, 789, 864, 0}}},
};

// Caps wider than this keep their corners (nine-grid); narrower ones stretch.
constexpr int kStretchLimit = 60;
constexpr int kCapMargin = 8;

// What a label shows of any text: enough for any cap or row, so a text of
// any length is laid out in bounded time.
std::wstring Shown(const std::wstring& text) { return text.size() > 256 ? text.substr(0, 256) : text; }

}  // namespace

KeyFuncControl::KeyFuncControl(MObject* parent, unsigned id, CRect rect, int visible)
    : MPanel(parent, id, rect, visible) {}

// Items are owned as raw pointers and freed here.
KeyFuncControl::~KeyFuncControl() { ClearItems(); }

void KeyFuncControl::InitControl(PaintManager* manager) {
  MPanel::InitControl(manager);
  SetControlRect(rect_);
}

// Fits the caps: the rightmost ones end at x 903 and the lowest at y 236.
CSize KeyFuncControl::ContentSize() { return CSize(904, 237); }

// Other item data values get nullptr.
const wchar_t* KeyFuncControl::ItemIcon(int itemData) {
  for (const auto& m : kMedia)
    if (m.data == itemData) return m.icon;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Items

void KeyFuncControl::AddItem(const wchar_t* text, int itemData, int left, int top, int right, int bottom,
                             const wchar_t* icon) {
  auto* item = new KeyFuncItem;
  item->text = text ? text : L"";
  item->itemData = itemData;
  item->rect = CRect(left, top, right, bottom);
  if (icon) item->icon = Image::FromFile(Manager::SkinPath(icon));
  // The item is built outside the lock; only the push happens under it.
  std::lock_guard g(itemsLock_);
  items_.push_back(item);
}

// Media icons come first and then the rows in order, so item indexes follow this order.
void KeyFuncControl::InitItemInfo() {
  ClearItems();
  for (const auto& m : kMedia) AddItem(L"", m.data, m.left, 0, m.left + 43, kCapHeight, m.icon);
  for (const Row& row : kRows)
    for (const Cap& c : row.caps)
      AddItem(c.text, c.data, c.left, row.y, c.right, c.bottom ? c.bottom : row.y + kCapHeight, nullptr);
  UpdateControl(1, 0);
}

void KeyFuncControl::ClearItems() {
  // Items are detached under the lock and deleted after it is released; the indexes reset because
  // they pointed into the old list.
  std::vector<KeyFuncItem*> doomed;
  {
    std::lock_guard g(itemsLock_);
    doomed.swap(items_);
    hover_ = current_ = checked_ = tooltipItem_ = -1;
  }
  for (KeyFuncItem* i : doomed) delete i;
}

void KeyFuncControl::SetItemDesc(int itemData, const std::wstring& text) {
  std::lock_guard g(itemsLock_);
  for (KeyFuncItem* i : items_)
    if (i->itemData == itemData) {
      i->text = text;
      // A zero labelFor makes Render fit the new label again.
      i->labelFor = 0;
      return;
    }
}

void KeyFuncControl::SetItemCheckByItemData(int itemData, int key, int key2) {
  {
    std::lock_guard g(itemsLock_);
    // Any earlier click and check are cleared, and itemData 0 leaves nothing checked; a match
    // needs itemData, key and key2 all equal, and the first match wins.
    current_ = checked_ = -1;
    if (itemData != 0)
      for (size_t n = 0; n < items_.size(); ++n) {
        const KeyFuncItem* i = items_[n];
        if (i->itemData == itemData && i->key == key && i->key2 == key2) {
          checked_ = static_cast<int>(n);
          break;
        }
      }
  }
  if (visible_) UpdateControl(1, 0);
}

// Fails when no cap has been clicked or the index no longer fits the list; the values are copied
// out under the lock.
bool KeyFuncControl::GetCurItemData(int&, int& itemData, int& key, int& key2, std::wstring& text) const {
  std::lock_guard g(itemsLock_);
  if (current_ < 0 || current_ >= static_cast<int>(items_.size())) return false;
  const KeyFuncItem* i = items_[current_];
  itemData = i->itemData;
  key = i->key;
  key2 = i->key2;
  text = i->text;
  return true;
}

int KeyFuncControl::GetItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(items_.size());
}

// Returns a copy, or a default item for an index out of range.
KeyFuncItem KeyFuncControl::GetItem(int index) const {
  std::lock_guard g(itemsLock_);
  if (index < 0 || index >= static_cast<int>(items_.size())) return {};
  return *items_[index];
}

// Stored rects are relative to the control; the control's origin is added here.
CRect KeyFuncControl::ItemWindowRect(int index) const {
  std::lock_guard g(itemsLock_);
  if (index < 0 || index >= static_cast<int>(items_.size())) return CRect();
  CRect r = items_[index]->rect;
  r.OffsetRect(rect_.left, rect_.top);
  return r;
}

// Where rects overlap, the first item in list order wins.
int KeyFuncControl::ItemAt(CPoint pt) const {
  std::lock_guard g(itemsLock_);
  for (size_t n = 0; n < items_.size(); ++n) {
    CRect r = items_[n]->rect;
    r.OffsetRect(rect_.left, rect_.top);
    if (r.PtInRect(pt)) return static_cast<int>(n);
  }
  return -1;
}

// Checked and clicked caps share state 2, the hovered one has 1, all others 0; Render uses it to
// pick the frame.
int KeyFuncControl::ItemState(int index) const {
  if (index < 0) return 0;
  if (index == checked_ || index == current_) return 2;
  return index == hover_ ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Input

int KeyFuncControl::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  const int old = hover_;
  const bool inside = rect_.PtInRect(pt);
  // While the pointer stays on the hovered cap, only the cursor and tooltip are kept up and no
  // repaint follows; once it leaves, hover is cleared before the new cap is looked up.
  if (inside && hover_ >= 0) {
    if (ItemWindowRect(hover_).PtInRect(pt)) {
      if (manager_) manager_->SetCursor(CursorKind::Hand);
      const KeyFuncItem item = GetItem(hover_);
      // Tooltips appear only for item data above 231 with a label, and once per cap while it stays
      // hovered.
      if (item.itemData > 231 && !item.text.empty() && tooltipItem_ != hover_) {
        SetTooltip(item.text, ItemWindowRect(hover_));
        tooltipItem_ = hover_;
      }
      return 1;
    }
    hover_ = -1;
    tooltipItem_ = -1;
    if (manager_) manager_->SetCursor(CursorKind::Arrow);
    ClearTooltip();
  }
  if (inside) {
    hover_ = ItemAt(pt);
    if (hover_ >= 0) {
      if (manager_) manager_->SetCursor(CursorKind::Hand);
      const KeyFuncItem item = GetItem(hover_);
      if (item.itemData > 231 && !item.text.empty()) {
        SetTooltip(item.text, ItemWindowRect(hover_));
        tooltipItem_ = hover_;
      }
    }
  } else {
    // Outside the control, the tooltip is cleared only if this control owns it.
    if (manager_) {
      manager_->SetCursor(CursorKind::Arrow);
      if (manager_->GetTooltipCtrlID() == static_cast<int>(id_)) ClearTooltip();
    }
    tooltipItem_ = -1;
    hover_ = -1;
  }
  // Repaints and reports handled only when the hovered cap changed.
  if (hover_ != old && visible_) UpdateControl(1, 0);
  return hover_ != old ? 1 : 0;
}

int KeyFuncControl::OnControlLButtonDown(unsigned, CPoint pt) {
  // A press without a move first (touch, tests) still picks the cap under it.
  if (enabled_ && rect_.PtInRect(pt)) hover_ = ItemAt(pt);
  return 1;
}

int KeyFuncControl::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  if (rect_.PtInRect(pt)) {
    // The hovered cap becomes current, or -1 when none, and the owner is told through NOTIFY_CLICK
    // with that index.
    current_ = hover_;
    SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(current_), 0);
  }
  UpdateControl(1, 0);
  return 1;
}

// Notifications from this panel are forwarded to its parent.
long KeyFuncControl::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  return parent_ ? parent_->OnBaseMessage(id, code, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------
// Drawing

void KeyFuncControl::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& cache, const CRect& slot, int) { Render(cache, slot); });
}

void KeyFuncControl::Render(Canvas& cache, const CRect& slot) {
  // The lock is held for the whole draw, because the label fields are written during it.
  std::lock_guard g(itemsLock_);
  const int size = fontSize_ > 0 ? fontSize_ : 10;
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, true};
  for (size_t n = 0; n < items_.size(); ++n) {
    KeyFuncItem& item = *items_[n];
    CRect r = item.rect;
    r.OffsetRect(slot.left, slot.top);
    if (r.IsRectEmpty() || !r.Intersects(slot)) continue;
    const int s = ItemState(static_cast<int>(n));
    // The skin is a horizontal strip with one frame per state, so state s starts at s *
    // frameWidth_; a state without a frame draws no cap background.
    if (image_ && frameWidth_ > 0 && frameHeight_ > 0 && s < frameCount_) {
      const int sx = s * frameWidth_;
      // Narrow caps stretch the frame; wider ones keep corners kCapMargin pixels wide.
      if (r.Width() <= kStretchLimit)
        cache.DrawImage(*image_, r, sx, 0, frameWidth_, frameHeight_);
      else
        MRender::DrawImageFrame(cache, image_.get(), r, sx, 0, frameWidth_, frameHeight_, kCapMargin);
    }
    if (item.icon) {
      // Icons are drawn 20 by 20 in the middle of the cap.
      const int x = r.left + (r.Width() - 20) / 2, y = r.top + (r.Height() - 20) / 2;
      cache.DrawImage(*item.icon, CRect(x, y, x + 20, y + 20), 0, 0, item.icon->Width(), item.icon->Height());
    } else if (!item.text.empty()) {
      // Long labels shrink a little; words that still do not fit go on
      // two lines ("Scroll" over "Lock") before anything is cut.
      if (item.labelFor != size) {
        // At size 10 the label shrinks while it is wider than the cap minus 4, but not below 8; if
        // it still does not fit and has a space, it wraps at 9. The result is kept until the size
        // or the text changes.
        item.labelFor = item.labelSize = size;
        item.labelWraps = false;
        const int room = r.Width() - 4;
        auto width = [&](int px) { return cache.MeasureText(Shown(item.text), FontSpec{face_, px, 0}).width; };
        while (item.labelSize > std::max(7, size - 2) && width(item.labelSize) > room) --item.labelSize;
        if (width(item.labelSize) > room && item.text.find(L' ') != std::wstring::npos) {
          item.labelSize = std::max(7, size - 1);
          item.labelWraps = true;
        }
      }
      TextFormat fmt = centred;
      fmt.wrap = item.labelWraps;
      // Wrapped labels drop the ellipsis.
      if (fmt.wrap) fmt.ellipsis = false;
      cache.DrawText(Shown(item.text), r, FontSpec{face_, item.labelSize, 0}, textColour_, fmt);
    }
  }
}

}  // namespace kelvo

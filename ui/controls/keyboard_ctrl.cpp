/*
 * A keyboard view: keys with rectangles over a shared keyboard picture, a mode that picks each
 * key's outline pen, mouse and arrow-key input for hover, selection, painting and band selection,
 * and a lighting preview advanced from a tick thread. Drawing is layered: base_ holds what lay
 * beneath plus the picture and cap labels, and cache_ holds base_ with the keys over it. In the
 * outline modes KeyRings lays the rings from base_ into cache_. A pen change is drawn alone:
 * DrawChangedKeys records it in drawn_ and pending_ and asks the window for the damage,
 * PaintPieces writes those pieces straight into the window's canvas, and SyncCache later brings
 * cache_ up to date. itemsLock_ guards the items and this drawing state against the tick thread.
 */
#include "kelvo/controls/keyboard_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kelvo/balloon.h"
#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/window.h"
#include "ui/controls/key_rings.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
// The factory ignores the text and the last argument; only parent, id, rectangle and visibility
// reach the control.
MControl* MakeKeyboardCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new KeyboardCtrl(parent, id, rect, visible);
}
// Pairs the control name with the factory above, at static initialisation.
const ControlRegistration kReg(L"KeyboardCtrl", &MakeKeyboardCtrl);

// Custom mode's pen for keys that are checked, hovered or selected.
constexpr ARGB kAmber = MakeARGB(255, 255, 186, 0);
// Colour of the dashed drag band drawn in custom mode.
constexpr ARGB kBandColour = 0xFF4CFF29;
constexpr ARGB kLabelColour = 0xFFFFFFFF;
constexpr ARGB kShadowColour = 0xFF505050;
// A reassigned key's cap label: the outline's amber, lighter, so it reads
// as the key's new job and not as its printed legend.
constexpr ARGB kCapColour = 0xFFFFCF5A;
// Largest side of a cap icon; DrawKeyCaps shrinks it to fit the cap.
constexpr int kCapIconSize = 14;
// Passed to the tip window's ShowWindow when a tip is shown.
constexpr int kShowNoActivate = 4;
// Passed to the tip window's ShowWindow when the tip is hidden.
constexpr int kHide = 0;
// Layout files are not trusted: coordinates beyond this are nonsense and
// would overflow once offset.
constexpr int kCoordLimit = 1 << 20;

// True when any edge lies outside ±kCoordLimit; callers then treat the key as having no rectangle,
// so a left edge of 2,000,000 gives no hit area, cap or ring.
bool Absurd(const CRect& r) {
  for (int v : {r.left, r.top, r.right, r.bottom})
    if (v < -kCoordLimit || v > kCoordLimit) return true;
  return false;
}

// Full alpha keeps a key's ring drawn even for colour 0: it gives an opaque black pen, never the
// pen 0 that means no ring.
ARGB Opaque(COLORREF c) { return ColorRefToArgb(c, 255); }

// What a label shows of any text: enough for any cap or row, so a text of
// any length is laid out in bounded time.
std::wstring Shown(const std::wstring& text) { return text.size() > 256 ? text.substr(0, 256) : text; }

}  // namespace

// rings_ is made once and rebuilt in place whenever the keys or the frame change.
KeyboardCtrl::KeyboardCtrl(MObject* parent, unsigned id, CRect rect, int visible)
    : MPanel(parent, id, rect, visible), rings_(std::make_unique<controls::KeyRings>()) {
  // Makes the view focusable, which OnControlKeyDown needs before the arrow keys move the
  // selection.
  tabStop_ = 1;
}

KeyboardCtrl::~KeyboardCtrl() {
  // Off the tick list before the items go: a tick in flight is waited for.
  if (manager_) manager_->ForgetControl(this);
  // The tip window is destroyed before tips_ frees its object and before the items it points at
  // are deleted.
  if (tips_) tips_->DestroyWindow();
  ClearItem();
}

// Registers for ticks, which drive the preview, then lays the picture out for the initial
// rectangle.
void KeyboardCtrl::InitControl(PaintManager* manager) {
  MPanel::InitControl(manager);
  if (manager) manager->AddMTimer(this);
  SetRunTimer(1);
  SetControlRect(rect_);
}

void KeyboardCtrl::SetControlRect(CRect rect) {
  MPanel::SetControlRect(rect);
  // Centres the picture horizontally at its own size: a 800-pixel control and a 700-pixel picture
  // give imageX_ = 50, and a wider picture gives a negative offset.
  if (!rect.IsRectEmpty() && imageWidth_ != 0 && imageHeight_ != 0) {
    scale_ = 1.0;
    imageY_ = 0;
    imageX_ = (rect.Width() - imageWidth_) / 2;
  }
  // base_ holds what lay beneath at the old rectangle, so any move or resize makes it stale.
  baseValid_ = false;
  if (visible_) UpdateControl(1, 0);
}

// ---------------------------------------------------------------------------
// Picture

namespace {
// The views of one keyboard (keys and lighting pages) show one picture of
// a megabyte or more: it is decoded once while any view holds it.
std::shared_ptr<Image> SharedPicture(const std::string& path) {
  // Shared by every view on every thread, hence the lock.
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<Image>> pictures;
  std::lock_guard g(lock);
  // The map holds only weak references, so once the last view lets go the picture is freed and the
  // next request decodes it again.
  std::weak_ptr<Image>& slot = pictures[path];
  std::shared_ptr<Image> image = slot.lock();
  if (!image) {
    // A failed decode stores null, so the next request tries the file again.
    image = Image::FromFile(path);
    slot = image;
  }
  return image;
}
}  // namespace

void KeyboardCtrl::SetKeyboardImage(const std::wstring& file) {
  // Decoded before itemsLock_ is taken, so the tick thread is not held up by the file read.
  std::shared_ptr<Image> image = SharedPicture(Manager::SkinPath(file));
  std::lock_guard g(itemsLock_);
  keyboardImage_ = std::move(image);
  baseValid_ = false;
}

// The same layout as SetControlRect, with the new size: top-aligned, unscaled, centred across.
void KeyboardCtrl::SetWidthAndHeight(int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
  if (!rect_.IsRectEmpty()) {
    scale_ = 1.0;
    imageY_ = 0;
    imageX_ = (rect_.Width() - width) / 2;
  }
  baseValid_ = false;
}

// Picture coordinates to control coordinates; KeyWindowRect also adds the control's corner.
CRect KeyboardCtrl::GetRealRect(CRect rect) const {
  rect.OffsetRect(imageX_, imageY_);
  return rect;
}

// ---------------------------------------------------------------------------
// Items

int KeyboardCtrl::AddKeyItem(const wchar_t* name, const wchar_t* desc, unsigned long code, CRect rect,
                             const std::wstring& icon) {
  // The item is owned by items_ and deleted in ClearItem; its icon is loaded before the lock is
  // taken.
  auto* k = new KEY_INFO;
  k->code = code;
  k->name = name ? name : L"";
  k->desc = desc ? desc : L"";
  k->rect = rect;
  if (!icon.empty()) {
    k->icon = Image::FromFile(Manager::SkinPath(icon));
    if (k->icon) {
      k->iconWidth = k->icon->Width();
      k->iconHeight = k->icon->Height();
    }
  }
  std::lock_guard g(itemsLock_);
  // index equals the item's position, which KeyPen, the selection and lightData_ (entry frame ×
  // count + index) rely on.
  k->index = static_cast<int>(items_.size());
  items_.push_back(k);
  // Emptying the rings and drawn_ makes their sizes disagree with items_, so DrawChangedKeys falls
  // back to a full repaint and PrepareRings builds again.
  rings_->Clear();
  drawn_.clear();
  ++itemCount_;
  return static_cast<int>(items_.size()) - 1;
}

void KeyboardCtrl::ClearItem() {
  // Items are swapped out under the lock and deleted after it, so a tick never waits on the frees.
  std::vector<KEY_INFO*> doomed;
  {
    std::lock_guard g(itemsLock_);
    doomed.swap(items_);
    rings_->Clear();
    drawn_.clear();
    itemCount_ = 0;
    // Hover and selection are indexes into the old list and tipItem_ points into it, so all are
    // reset.
    hover_ = selected_ = -1;
    tipItem_ = nullptr;
    baseValid_ = false;  // it may show the old keys' caps
  }
  for (KEY_INFO* k : doomed) delete k;
}

// A copy of the pointers; ClearItem deletes the objects they point at.
std::vector<KEY_INFO*> KeyboardCtrl::GetKeyItems() const {
  std::lock_guard g(itemsLock_);
  return items_;
}

int KeyboardCtrl::GetItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(items_.size());
}

// Caller holds itemsLock_. Returns the first key with the code, so a later key with the same code
// is never found.
KEY_INFO* KeyboardCtrl::FindLocked(unsigned long code) const {
  for (KEY_INFO* k : items_)
    if (k->code == code) return k;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Modes, checks and colours

namespace {
// The view whose own repaint request is under way on this thread, and
// whether the request marked its cache right away.
thread_local const KeyboardCtrl* t_requesting = nullptr;
// Set by SetUpdate when the mark from Repaint's own UpdateControl arrives synchronously on this
// thread.
thread_local bool t_marked = false;
}  // namespace

// A request from another thread marks the cache later, on the window
// thread: it is counted so that mark, too, keeps the picture layer.
void KeyboardCtrl::Repaint() {
  // ownMarks_ counts a repaint that should keep base_. If SetUpdate marks synchronously, t_marked
  // is set and the count is taken back at once; otherwise the mark comes later on the window
  // thread and SetUpdate consumes the count. From the tick thread, 0 becomes 1 here, and the later
  // mark drops it back to 0 with base_ kept.
  if (!visible_) return;
  t_requesting = this;
  t_marked = false;
  ++ownMarks_;
  UpdateControl(1, 0);
  if (t_marked) --ownMarks_;
  t_requesting = nullptr;
}

void KeyboardCtrl::SetUpdate(int valid, unsigned long colour) {
  // Only invalidating marks matter to base_.
  if (!valid) {
    if (t_requesting == this) {
      t_marked = true;
    } else {
      // Anything but our own request may have changed what lies beneath.
      int own = ownMarks_.load();
      // Takes one own mark only while the count is positive; compare_exchange_weak reloads own on
      // failure. With no own mark left the mark came from elsewhere, and base_ is dropped.
      while (own > 0 && !ownMarks_.compare_exchange_weak(own, own - 1)) {
      }
      if (own <= 0) baseValid_ = false;
    }
  }
  MPanel::SetUpdate(valid, colour);
}

// Once the picture layer holds what lay beneath, a frame is drawn from it
// alone.
bool KeyboardCtrl::PaintsOpaque() const {
  // A cache or base of exactly the control's size lets the window leave the area beneath
  // unpainted; the cache is checked first.
  const int w = rect_.Width(), h = rect_.Height();
  if (!visible_ || w <= 0 || h <= 0) return false;
  if (cacheValid_ && cache_ && cache_->IsValid() && cache_->Width() == w && cache_->Height() == h) return true;
  return baseValid_ && base_ && base_->IsValid() && base_->Width() == w && base_->Height() == h;
}

// Our own request for the keys, made off the window thread (UpdateKeys),
// arrives here on it.
long KeyboardCtrl::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  // A redraw of 0 with itself as the control is the request UpdateKeys queues; it runs UpdateKeys
  // again, now on the window thread.
  if (control == this && !redraw) {
    UpdateKeys();
    return 0;
  }
  return MPanel::OnControlUpdate(rect, redraw, control);
}

void KeyboardCtrl::UpdateKeys() {
  if (!visible_) return;
  // Off the window thread the work is only queued.
  if (manager_ && !manager_->OnOwnerThread()) {
    manager_->QueueUpdate(this, rect_, 0, this);
    return;
  }
  // A full repaint is the fallback whenever the caches cannot take a frame of changed keys.
  if (!DrawChangedKeys()) Repaint();
}

bool KeyboardCtrl::DrawChangedKeys() {
  std::vector<CRect> damage;
  {
    std::lock_guard g(itemsLock_);
    const size_t n = items_.size();
    // The incremental path needs an outline-mode cache that holds the base on the surface it was
    // laid out on, and drawn_, cached_ and the rings each sized to the items.
    if (!cacheValid_ || !baseValid_ || !cacheHoldsBase_ || !cache_ || !cache_->IsValid() ||
        cache_->Surface() != cacheSurface_ || drawn_.size() != n || cached_.size() != n || rings_->Size() != n)
      return false;
    // resize keeps marks from earlier calls that no paint has taken yet.
    pending_.resize(n, 0);
    std::vector<char> now(n, 0);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      const ARGB pen = KeyPen(*items_[i]);
      // drawn_ is the pen each key should show now; a key counts only when its pen changed.
      if (pen == drawn_[i]) continue;
      drawn_[i] = pen;
      pending_[i] = now[i] = 1;
      any = true;
    }
    // Nothing changed: handled, with no repaint asked for.
    if (!any) return true;
    // Damage moves the pieces by the control's corner into window coordinates. Both the rectangles
    // and the gaps its joins add pile up until a paint takes them.
    rings_->Damage(now, rect_.left, rect_.top, damage, pendingGaps_);
    pendingRects_.insert(pendingRects_.end(), damage.begin(), damage.end());
  }
  // The window repaints these pieces from the keys' rings.
  if (parent_) parent_->OnControlUpdates(damage, this);
  return true;
}

void KeyboardCtrl::SetKeyboardCtrlMode(int mode) {
  {
    std::lock_guard g(itemsLock_);
    mode_ = mode;
    // RenderPicture draws the picture only in the outline modes, so a mode change makes base_
    // stale.
    baseValid_ = false;
  }
  Repaint();
}

// No repaint here; the caller asks for one.
void KeyboardCtrl::SetKeyCheck(unsigned long code, int check) {
  std::lock_guard g(itemsLock_);
  if (KEY_INFO* k = FindLocked(code)) k->check = check;
}

void KeyboardCtrl::ResetAllItemCheck() { ResetAllItemCheck(0); }

void KeyboardCtrl::ResetAllItemCheck(int value) {
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_) k->check = value;
    // A reset drops the selection as well as every check.
    selected_ = -1;
  }
  UpdateKeys();
}

int KeyboardCtrl::GetCheckItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const KEY_INFO* k) { return k->check != 0; }));
}

// Neither locked nor repainted.
void KeyboardCtrl::SetSelectItem(int index) { selected_ = index; }

CRect KeyboardCtrl::FocusRect() const {
  std::lock_guard g(itemsLock_);
  // With no valid selection, or a selected key without an area, focus covers the whole control.
  if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return rect_;
  const CRect r = KeyWindowRect(*items_[selected_]);
  return r.IsRectEmpty() ? rect_ : r;
}

int KeyboardCtrl::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  int dx = 0, dy = 0;
  switch (vk) {
    case platform::VK_LEFT: dx = -1; break;
    case platform::VK_RIGHT: dx = 1; break;
    case platform::VK_UP: dy = -1; break;
    case platform::VK_DOWN: dy = 1; break;
    default: return MPanel::OnControlKeyDown(vk, repeat, modifiers);
  }
  // Arrows with modifiers, while disabled or while unfocused go to the panel.
  if (!enabled_ || modifiers != 0 || !IsFocusControl()) return MPanel::OnControlKeyDown(vk, repeat, modifiers);
  int best = -1;
  {
    std::lock_guard g(itemsLock_);
    const int n = static_cast<int>(items_.size());
    if (n == 0) return 1;
    if (selected_ < 0 || selected_ >= n) {
      // With no valid selection the first key is taken.
      best = 0;
    } else {
      const CRect from = KeyWindowRect(*items_[selected_]);
      const double fx = (from.left + from.right) / 2.0, fy = (from.top + from.bottom) / 2.0;
      double bestCost = 0;
      for (int i = 0; i < n; ++i) {
        const CRect r = KeyWindowRect(*items_[i]);
        if (i == selected_ || r.IsRectEmpty()) continue;
        const double ax = (r.left + r.right) / 2.0 - fx, ay = (r.top + r.bottom) / 2.0 - fy;
        // along is the distance in the arrow's direction, across the distance beside it. Moving
        // right, a key 40 right and 10 down costs 40 + 30 = 70, so a level key 60 to the right,
        // costing 60, wins.
        const double along = ax * dx + ay * dy, across = std::abs(dx ? ay : ax);
        // Keys level with or behind the selection are skipped.
        if (along <= 0) continue;
        // Straight ahead beats a little nearer off to the side.
        const double cost = along + 3 * across;
        if (best < 0 || cost < bestCost) {
          best = i;
          bestCost = cost;
        }
      }
    }
  }
  // With no key that way the selection stays, but the arrow is still consumed.
  if (best < 0) return 1;
  // Old and new selection are both painted with customColor_; PaintKey ignores -1 and keys already
  // that colour.
  PaintKey(selected_);
  selected_ = best;
  PaintKey(selected_);
  if (manager_) manager_->InvalidateRect(rect_, 0);
  return 1;
}

void KeyboardCtrl::SetKeyColor(unsigned long code, unsigned long color) {
  std::lock_guard g(itemsLock_);
  // Sets the colour only; the caller asks for the repaint.
  if (KEY_INFO* k = FindLocked(code)) k->color = static_cast<COLORREF>(color);
}

unsigned long KeyboardCtrl::GetKeyColor(unsigned long code) const {
  std::lock_guard g(itemsLock_);
  const KEY_INFO* k = FindLocked(code);
  return k ? k->color : 0;
}

void KeyboardCtrl::ResetAllItemsColor(unsigned long color) {
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_) k->color = static_cast<COLORREF>(color);
  }
  UpdateKeys();
}

void KeyboardCtrl::SetAllSelectColor(unsigned long color) {
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_)
      if (k->check != 0 || k->index == selected_) k->color = static_cast<COLORREF>(color);
  }
  UpdateKeys();
}

void KeyboardCtrl::SetLightModeColor(int white, unsigned long color) {
  // white gives COLORREF white; otherwise the given colour goes to every key.
  ResetAllItemsColor(white ? 0xFFFFFFul : color);
}

void KeyboardCtrl::SetMusicBrightness(int brightness) {
  // An unchanged brightness neither resets the colours nor repaints.
  if (brightness == musicBrightness_) return;
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_) k->color = 0xFFFF00;
    musicBrightness_ = brightness;
  }
  UpdateKeys();
}

// frameCount_ is the whole number of frames the bytes hold for the present keys: 250 bytes over 12
// keys gives 20 frames, the last 10 bytes unread.
void KeyboardCtrl::SetLightModeData(const unsigned char* data, int length) {
  {
    std::lock_guard g(itemsLock_);
    if (data && length > 0)
      lightData_.assign(data, data + length);
    else
      lightData_.clear();
    frame_ = 0;
    tick_ = 0;
    const int n = static_cast<int>(items_.size());
    frameCount_ = (n > 0 && !lightData_.empty()) ? static_cast<int>(lightData_.size()) / n : 0;
  }
  Repaint();
}

void KeyboardCtrl::SetLightSpeed(int speed) {
  // Speeds 0 to 3 advance every 5, 4, 3 or 2 ticks; any other speed advances every tick.
  static const int kTicks[] = {5, 4, 3, 2};
  std::lock_guard g(itemsLock_);
  ticksPerFrame_ = (speed >= 0 && speed <= 3) ? kTicks[speed] : 1;
}

int KeyboardCtrl::GetFrame() const {
  std::lock_guard g(itemsLock_);
  return frame_;
}

int KeyboardCtrl::GetFrameCount() const {
  std::lock_guard g(itemsLock_);
  return frameCount_;
}

int KeyboardCtrl::GetKeyBrightness(int index) const {
  std::lock_guard g(itemsLock_);
  const size_t n = items_.size();
  if (lightData_.empty() || n == 0 || index < 0) return 255;
  // Keys added after the data was set have no brightness of their own.
  const size_t at = static_cast<size_t>(frame_) * n + static_cast<size_t>(index);
  return at < lightData_.size() ? lightData_[at] : 255;
}

// ---------------------------------------------------------------------------
// Texts and tips

void KeyboardCtrl::SetKeyDesc(unsigned long code, const std::wstring& text) {
  std::lock_guard g(itemsLock_);
  // The name doubles as the label drawn in MODE_NONE; nothing is repainted here.
  if (KEY_INFO* k = FindLocked(code)) k->name = k->desc = text;
}

void KeyboardCtrl::SetTipKey(unsigned long code, const std::wstring& tipTitle, const std::wstring& tipText) {
  std::lock_guard g(itemsLock_);
  if (KEY_INFO* k = FindLocked(code)) {
    k->tipTitle = tipTitle;
    k->tipText = tipText;
  }
}

void KeyboardCtrl::ResetTipKey() {
  std::lock_guard g(itemsLock_);
  for (KEY_INFO* k : items_) k->tipTitle.clear(), k->tipText.clear();
}

void KeyboardCtrl::SetKeyCap(unsigned long code, const std::wstring& label, const std::wstring& icon) {
  std::shared_ptr<Image> image;
  if (!icon.empty()) {
    // Icons are kept by name, so setting the same icon again yields the same pointer and the
    // comparison below finds nothing changed.
    auto& cached = capIcons_[icon];
    if (!cached) cached = Image::FromFile(Manager::SkinPath(icon));
    image = cached;
  }
  std::lock_guard g(itemsLock_);
  KEY_INFO* k = FindLocked(code);
  if (!k || (k->capLabel == label && k->capIcon == image)) return;
  k->capLabel = label;
  k->capIcon = image;
  // The caps are part of the picture layer.
  baseValid_ = false;
}

void KeyboardCtrl::ResetKeyCaps() {
  std::lock_guard g(itemsLock_);
  for (KEY_INFO* k : items_) {
    // base_ is dropped only when some key had a cap to clear.
    if (k->capLabel.empty() && !k->capIcon) continue;
    k->capLabel.clear();
    k->capIcon.reset();
    baseValid_ = false;
  }
}

// The legend takes the cap's top 17 pixels; the rest, inside the cap's
// skirt, is free.
CRect KeyboardCtrl::CapRect(const CRect& key) {
  // A 60×40 key gives (4, 18, 56, 36). A 60×28 key gives a bottom of 24 and a height of 6, under
  // 9, so the top moves up to 15.
  CRect r(key.left + 4, key.top + 18, key.right - 4, key.bottom - 4);
  if (r.Height() < 9) r.top = r.bottom - 9;
  return r;
}

void KeyboardCtrl::SetTips(const KEY_INFO* item, CRect keyRect, bool show) {
  // With tips disabled nothing is shown or hidden.
  if (!tipsEnabled_) return;
  if (!show) {
    tipItem_ = nullptr;
    if (tips_) tips_->ShowWindow(kHide);
    return;
  }
  // Needs a live dialog to turn the key's client position into screen coordinates.
  if (!item || !manager_ || !manager_->GetMDialog() || !manager_->IsWindowAlive()) return;
  if (!tips_) {
    tips_ = std::make_unique<CKeyboardTips>();
    tips_->CreateTip(manager_->GetPaintWnd(), L"KeyboardTip Window");
    tips_->LoadBKImage(L"img_tip_bk.png");
  }
  // The tip is anchored at the key's top centre; the key's bottom goes along so the tip window can
  // use it too.
  CPoint anchor((keyRect.left + keyRect.right) / 2, keyRect.top), bottom(0, keyRect.bottom);
  manager_->GetMDialog()->ClientToScreen(anchor);
  manager_->GetMDialog()->ClientToScreen(bottom);
  const POINT at{anchor.x, anchor.y};
  tips_->SetKeyBottom(bottom.y);
  // A key without its own tip texts shows the control's title with its description.
  if (!item->tipTitle.empty() || !item->tipText.empty())
    tips_->SetAirBladderMsg(item->desc.c_str(), item->tipTitle.c_str(), item->tipText.c_str(), at);
  else
    tips_->SetAirBladderMsg(item->desc.c_str(), title_.c_str(), item->desc.c_str(), at);
  // Recorded even when the description is empty and nothing is shown, so the mouse move does not
  // ask again.
  tipItem_ = item;
  if (!item->desc.empty()) tips_->ShowWindow(kShowNoActivate);
}

// ---------------------------------------------------------------------------
// Geometry

CRect KeyboardCtrl::KeyWindowRect(const KEY_INFO& key) const {
  // Empty or absurd keys give an empty rectangle, so hit tests, band selection and navigation pass
  // over them.
  if (key.rect.IsRectEmpty() || Absurd(key.rect)) return CRect();
  CRect r = key.rect;
  r.OffsetRect(imageX_ + rect_.left, imageY_ + rect_.top);
  return r;
}

int KeyboardCtrl::KeyAt(CPoint pt) const {
  std::lock_guard g(itemsLock_);
  // Overlapping keys go to the earlier one in item order.
  for (const KEY_INFO* k : items_)
    if (KeyWindowRect(*k).PtInRect(pt)) return k->index;
  return -1;
}

CRect KeyboardCtrl::BandRect() const {
  const CRect band(std::min(dragStart_.x, dragCurrent_.x), std::min(dragStart_.y, dragCurrent_.y),
                   std::max(dragStart_.x, dragCurrent_.x), std::max(dragStart_.y, dragCurrent_.y));
  // A drag under 6 pixels either way is a click, not a band.
  if (band.Width() < 6 || band.Height() < 6) return CRect();
  return band;
}

void KeyboardCtrl::CalFrameSelect() {
  const CRect band = BandRect();
  std::lock_guard g(itemsLock_);
  // Every key's check is rewritten: 1 when it meets the band, else 0, so an empty band clears them
  // all.
  for (KEY_INFO* k : items_) k->check = (!band.IsRectEmpty() && KeyWindowRect(*k).Intersects(band)) ? 1 : 0;
}

void KeyboardCtrl::ClearBand() {
  dragging_ = 0;
  dragStart_ = dragCurrent_ = CPoint();
}

// ---------------------------------------------------------------------------
// Input

// Hover and selection changes repaint, except while a running preview
// repaints every frame anyway.
void KeyboardCtrl::RepaintOnChange(int oldHover, int oldSelected) {
  if (hover_ == oldHover && selected_ == oldSelected) return;
  // A running preview repaints each frame, so a change there needs no repaint of its own.
  if (ticked_ && mode_ == MODE_LIGHT_PREVIEW && GetFrameCount() > 0) return;
  UpdateKeys();
}

void KeyboardCtrl::PaintKey(int index) {
  unsigned long code = 0;
  {
    std::lock_guard g(itemsLock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    KEY_INFO* k = items_[index];
    // No repaint or notice when the key already has the colour.
    if (k->color == customColor_) return;
    k->color = customColor_;
    code = k->code;
  }
  UpdateKeys();
  // Sent outside the lock with the key's index and code.
  SendMessageW(NOTIFY_COLOR_CHANGED, static_cast<unsigned>(index), static_cast<long>(code));
}

int KeyboardCtrl::OnControlMouseMove(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  const bool inside = rect_.PtInRect(pt);
  constexpr unsigned kLeftHeld = 0x0001;
  // In user-light mode a drag that began inside the control paints keys instead of moving hover.
  if (mode_ == MODE_USER_LIGHT && pressedInside_ && (flags & kLeftHeld)) {
    // Leaving the pressed key starts a stroke, which paints that key too.
    const int at = inside ? KeyAt(pt) : -1;
    // Leaving the pressed key starts the stroke; moves within it do nothing, so releasing there
    // still toggles it.
    if (at >= 0 && (stroke_ || at != selected_)) {
      if (!stroke_) PaintKey(selected_);
      stroke_ = true;
      PaintKey(at);
    }
    return 1;
  }
  if (frameSelectEnabled_ && (flags & 3) && inside) {
    // Moves within about 20 pixels of the last band corner are ignored, limiting how often checks
    // are recomputed.
    if (std::abs(pt.x - dragCurrent_.x) <= 20 && std::abs(pt.y - dragCurrent_.y) < 21) return 1;
    dragCurrent_ = pt;
    dragging_ = 1;
    CalFrameSelect();
    Repaint();
    return 1;
  }
  const int oldHover = hover_;
  if (inside) {
    const KEY_INFO* hovered = nullptr;
    {
      std::lock_guard g(itemsLock_);
      if (hover_ >= 0 && hover_ < static_cast<int>(items_.size())) hovered = items_[hover_];
    }
    // Still over the hovered key: keep it, and show its tip if another was shown.
    if (hovered) {
      const CRect r = KeyWindowRect(*hovered);
      if (r.PtInRect(pt)) {
        if (tipItem_ != hovered) SetTips(hovered, r, true);
        return 1;
      }
    }
    // Hover is cleared before the tip is hidden, then set from the point.
    hover_ = -1;
    SetTips(nullptr, CRect(), false);
    hover_ = KeyAt(pt);
  } else {
    hover_ = -1;
    SetTips(nullptr, CRect(), false);
  }
  if (hover_ != oldHover) {
    if (hover_ >= 0) {
      std::lock_guard g(itemsLock_);
      if (hover_ < static_cast<int>(items_.size())) SetTips(items_[hover_], KeyWindowRect(*items_[hover_]), true);
    }
    // Only the hover changed, so the selection passed is the present one.
    RepaintOnChange(oldHover, selected_);
    return 1;
  }
  return 0;
}

int KeyboardCtrl::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  if (dragging_) {
    dragging_ = 0;
    Repaint();
  }
  const int oldSelected = selected_;
  stroke_ = false;
  pressedInside_ = rect_.PtInRect(pt);
  if (rect_.PtInRect(pt)) {
    dragStart_ = dragCurrent_ = pt;
    // The press may arrive without a move first (a touch, a test).
    if (hover_ < 0 || KeyAt(pt) != hover_) hover_ = KeyAt(pt);
    selected_ = hover_;
  } else {
    ClearBand();
  }
  // The new hover is passed as the old one, so only a change of selection repaints.
  RepaintOnChange(hover_, oldSelected);
  return 1;
}

int KeyboardCtrl::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  pressedInside_ = false;
  if (stroke_) {
    // The keys were painted on the way; no toggle at the end.
    stroke_ = false;
    return 1;
  }
  if (dragging_) {
    ClearBand();
    Repaint();
  }
  if (!rect_.PtInRect(pt)) return 1;
  currentCode_ = 0;
  int index = -1;
  unsigned long code = 0;
  bool painted = false;
  {
    std::lock_guard g(itemsLock_);
    if (selected_ >= 0 && selected_ < static_cast<int>(items_.size())) {
      KEY_INFO* k = items_[selected_];
      if (mode_ == MODE_USER_LIGHT) {
        // Toggles between colour 0 and the custom colour; colour 0 still draws an opaque black
        // ring, as Opaque gives it full alpha.
        k->color = k->color != 0 ? 0 : customColor_;
        painted = true;
      }
      index = selected_;
      code = currentCode_ = k->code;
    }
  }
  if (painted) UpdateKeys();
  // Sent even with no selected key, as index -1 and code 0.
  SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(index), static_cast<long>(code));
  return 1;
}

int KeyboardCtrl::OnControlRButtonDown(unsigned, CPoint pt) {
  // Only records where a band would start, and does not check enabled_.
  if (!frameSelectEnabled_) return 0;
  if (rect_.PtInRect(pt))
    dragStart_ = dragCurrent_ = pt;
  else
    ClearBand();
  return 1;
}

int KeyboardCtrl::OnControlRButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // The end of a right-button band is reported as a frame selection rather than as a right click.
  if (dragging_) {
    ClearBand();
    SendMessageW(NOTIFY_FRAME_SELECT, 0, 0);
    Repaint();
    return 1;
  }
  if (!rect_.PtInRect(pt)) return 1;
  const int oldSelected = selected_;
  // As with the left button, the key under the point becomes the selection.
  if (hover_ < 0 || KeyAt(pt) != hover_) hover_ = KeyAt(pt);
  selected_ = hover_;
  unsigned long code = 0;
  {
    std::lock_guard g(itemsLock_);
    if (selected_ >= 0 && selected_ < static_cast<int>(items_.size())) code = items_[selected_]->code;
  }
  currentCode_ = code;
  SendMessageW(NOTIFY_RCLICK, static_cast<unsigned>(selected_), static_cast<long>(code));
  if (selected_ != oldSelected) Repaint();
  return 1;
}

// Runs on the tick thread.
int KeyboardCtrl::OnControlTimer() {
  ticked_ = true;
  if (!visible_) return 0;
  bool advance = false;
  {
    std::lock_guard g(itemsLock_);
    // Only the preview animates; with no frames the tick returns 0.
    if (mode_ != MODE_LIGHT_PREVIEW) return 1;
    if (frameCount_ <= 0) return 0;
    // With ticksPerFrame_ 3, ticks one and two only count and the third moves a frame on, wrapping
    // after the last.
    if (++tick_ >= ticksPerFrame_) {
      frame_ = (frame_ + 1) % frameCount_;
      tick_ = 0;
      advance = true;
    }
  }
  // The lock is released first; on the tick thread UpdateKeys only queues the work for the window
  // thread.
  if (advance) UpdateKeys();
  return 1;
}

// ---------------------------------------------------------------------------
// Drawing

// The cache is the picture layer (background and keyboard picture, kept
// while neither changes) with the keys over it; a new preview frame costs a
// copy of that layer and the keys.
void KeyboardCtrl::DrawControl(Canvas& dc, CRect clip) {
  const int w = rect_.Width(), h = rect_.Height();
  if (w <= 0 || h <= 0) return;
  if (!cacheValid_ || !(cache_ && cache_->IsValid())) {
    UpdateMemDC(dc, w, h);
    if (!(cache_ && cache_->IsValid())) return;
    const CRect slot(0, 0, w, h);
    // base_ is rebuilt when stale or of another size: the canvas beneath at the control's place is
    // copied, then the picture and caps are drawn over it.
    if (!base_ || !baseValid_ || base_->Width() != w || base_->Height() != h) {
      if (!base_ || base_->Width() != w || base_->Height() != h) base_ = std::make_unique<Canvas>(w, h);
      if (!base_->IsValid()) return;
      base_->Copy(slot, dc, rect_.left, rect_.top);
      RenderPicture(*base_, slot);
      baseValid_ = true;
      cacheHoldsBase_ = false;
      // Rings are read again from the new layer, and drawn_ and cached_ are emptied so the
      // incremental path stays off until RenderKeys fills them.
      ringsUnderStale_ = true;
      drawn_.clear();
      cached_.clear();
    }
    // Outlines rewrite only their rings: the rest of the cache is kept from
    // the layer once it was copied whole.
    const bool rings = mode_ >= MODE_CUSTOM && mode_ <= MODE_MUSIC;
    // Copying the base whole is skipped only when the rings will rewrite every ring pixel into a
    // cache that already holds this base on this surface.
    if (!rings || !cacheHoldsBase_ || cache_->Surface() != cacheSurface_) cache_->Copy(slot, *base_, 0, 0);
    cacheSurface_ = cache_->Surface();
    RenderKeys(*cache_, slot, true);
    // Only the outline modes leave the base in the cache untouched outside the rings.
    cacheHoldsBase_ = rings;
  }
  CRect target;
  if (target.IntersectRect(rect_, clip)) CopyShown(dc, target);
  // The band goes over the copy and under a clip that is restored afterwards.
  if (mode_ == MODE_CUSTOM && dragging_) {
    const int x = std::min(dragStart_.x, dragCurrent_.x), y = std::min(dragStart_.y, dragCurrent_.y);
    const int w = std::abs(dragStart_.x - dragCurrent_.x), h = std::abs(dragStart_.y - dragCurrent_.y);
    dc.Save();
    dc.Clip(clip);
    dc.StrokeDashedRect(x, y, w, h, kBandColour, 2.0, 2.0);
    dc.Restore();
  }
}

// A frame of changed keys is clipped to many thin rectangles: their rows
// are copied from the cache directly, which costs far less per row than a
// clipped paint. Anything else (a transformed or unrepresentable clip)
// takes the ordinary copy.
void KeyboardCtrl::CopyShown(Canvas& dc, const CRect& target) {
  std::lock_guard g(itemsLock_);
  std::vector<CRect> pieces;
  const bool plain = dc.PixelsAtOrigin() && dc.DrawsUntransformed() && cache_->PixelsAtOrigin();
  const bool pieceWise = plain && dc.ClipRects(&pieces);
  unsigned char* dst = dc.Pixels();
  const int dstStride = dc.Stride();
  const CRect bounds = Intersection(target, CRect(0, 0, dc.Width(), dc.Height()));
  // The cache is brought up to date with drawn_ first; pending marks are dropped, as this copy
  // shows the cache.
  SyncCache();
  ForgetPending();
  // Row copies pay only for a clip of two or more plain rectangles.
  if (!pieceWise || pieces.size() < 2) {
    dc.Copy(target, *cache_, target.left - rect_.left, target.top - rect_.top);
    return;
  }
  const unsigned char* src = cache_->Pixels();
  const int srcStride = cache_->Stride();
  // Each row goes from window coordinates to the cache's by taking off the control's corner; only
  // pieces inside the canvas are copied.
  for (size_t i = 0; dst && src && i < pieces.size(); ++i) {
    const CRect c = Intersection(pieces[i], bounds);
    if (c.IsRectEmpty()) continue;
    const size_t bytes = static_cast<size_t>(c.Width()) * 4;
    for (int y = c.top; y < c.bottom; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(c.left) * 4,
                  src + static_cast<size_t>(y - rect_.top) * srcStride + static_cast<size_t>(c.left - rect_.left) * 4,
                  bytes);
    dc.MarkDirty(c);
  }
}

void KeyboardCtrl::RenderPicture(Canvas& layer, const CRect& slot) {
  std::lock_guard g(itemsLock_);
  // The picture is drawn only in the outline modes, unscaled, at the picture offset.
  if (mode_ < MODE_CUSTOM || mode_ > MODE_MUSIC || !keyboardImage_) return;
  const int ox = slot.left + imageX_, oy = slot.top + imageY_;
  layer.DrawImage(*keyboardImage_, CRect(ox, oy, ox + imageWidth_, oy + imageHeight_), 0, 0, imageWidth_,
                  imageHeight_);
  DrawKeyCaps(layer, ox, oy);
}

void KeyboardCtrl::DrawKeyCaps(Canvas& layer, int ox, int oy) {
  // Caller holds itemsLock_. Labels use a bold 9-point face scaled by scale_, never below size 1.
  const FontSpec font{face_, std::max(1, static_cast<int>(9 * scale_)), kFontBold};
  const TextFormat left{TextAlign::Near, TextAlign::Far, false, true};
  for (const KEY_INFO* k : items_) {
    if ((k->capLabel.empty() && !k->capIcon) || k->rect.IsRectEmpty() || Absurd(k->rect)) continue;
    CRect key = k->rect;
    key.OffsetRect(ox, oy);
    const CRect cap = CapRect(key);
    if (cap.IsRectEmpty()) continue;
    if (k->capIcon && k->capIcon->Width() > 0 && k->capIcon->Height() > 0) {
      // The icon sits on the cap's bottom left: a 52×9 cap gives min(14, 52, 11) = 11, so the icon
      // rises 2 pixels above the cap.
      const int s = std::min({kCapIconSize, cap.Width(), cap.Height() + 2});
      const CRect at(cap.left + 2, cap.bottom - s, cap.left + 2 + s, cap.bottom);
      layer.DrawImage(*k->capIcon, at, 0, 0, k->capIcon->Width(), k->capIcon->Height());
    } else {
      CRect box = cap;
      box.left += 2;
      layer.DrawText(Shown(k->capLabel), box, font, kCapColour, left);
    }
  }
}

// Caller holds itemsLock_ for the light data. A pen whose alpha is 0 leaves the ring showing the
// layer when the rings lay it out.
ARGB KeyboardCtrl::KeyPen(const KEY_INFO& k) const {
  switch (mode_) {
    case MODE_CUSTOM: return (k.check != 0 || k.index == hover_ || k.index == selected_) ? kAmber : 0;
    case MODE_LIGHT_PREVIEW: {
      unsigned b = 255;
      const size_t at = static_cast<size_t>(frame_) * items_.size() + static_cast<size_t>(k.index);
      if (!lightData_.empty() && at < lightData_.size()) b = lightData_[at];
      // Brightness becomes the alpha of a fixed colour: 128 gives alpha 0x80.
      return (b << 24) + 0x00FFFF;
    }
    case MODE_USER_LIGHT:
    case MODE_MUSIC: return Opaque(k.color);
    default: return 0;
  }
}

void KeyboardCtrl::RenderKeys(Canvas& cache, const CRect& slot, bool cacheHoldsBase) {
  std::lock_guard g(itemsLock_);
  const int mode = mode_;
  if (mode < MODE_NONE || mode > MODE_MUSIC) return;
  if (mode != MODE_NONE && !keyboardImage_) return;
  const int ox = slot.left + imageX_, oy = slot.top + imageY_;
  // Outline path: every ring is laid out from the picture layer, and drawn_ and cached_ both start
  // as the pens laid.
  if (mode != MODE_NONE && base_ && cacheHoldsBase) {
    // Outlines only: every key's ring is rewritten from the picture layer.
    ForgetPending();
    drawn_.clear();
    cached_.clear();
    // Runs index rows by the base's stride, so the cache must use the same one.
    if (!PrepareRings(ox, oy) || cache.Stride() != rings_->Stride()) return;
    auto* pixels = reinterpret_cast<uint32_t*>(cache.Pixels());
    if (!pixels) return;
    const size_t n = items_.size();
    drawn_.resize(n);
    for (size_t i = 0; i < n; ++i) drawn_[i] = KeyPen(*items_[i]);
    cached_ = drawn_;
    // Every key is marked changed, over the whole base.
    rings_->LayOut(std::vector<char>(n, 1), drawn_, pixels, rings_->Stride(), 0, 0,
                   CRect(0, 0, base_->Width(), base_->Height()));
    cache.MarkDirty();
    return;
  }
  // The other paths draw by painting calls, so the incremental path is left off.
  drawn_.clear();
  cached_.clear();
  for (const KEY_INFO* k : items_) {
    if (k->rect.IsRectEmpty() || Absurd(k->rect)) continue;
    CRect r = k->rect;
    r.OffsetRect(ox, oy);
    if (!r.Intersects(slot)) continue;
    if (mode == MODE_NONE) {
      CRect in = r;
      in.DeflateRect(1);
      // MODE_NONE fills each key 1 pixel inside its edge and labels it.
      if (!in.IsRectEmpty()) cache.FillRect(in, 0xFF000000);
      DrawKeyLabel(cache, *k, r);
      continue;
    }
    const ARGB pen = KeyPen(*k);
    if (pen != 0)
      MRender::DrawRoundRectange(cache, static_cast<float>(r.left), static_cast<float>(r.top),
                                 static_cast<float>(r.Width()), static_cast<float>(r.Height()), 12.0f, pen, 2.0f,
                                 false, 0);
  }
}


bool KeyboardCtrl::PrepareRings(int ox, int oy) {
  if (!base_ || !base_->IsValid()) return false;
  const auto* layer = reinterpret_cast<const uint32_t*>(base_->Pixels());
  const int stride = base_->Stride();
  const CRect frame(ox, oy, ox + base_->Width(), oy + base_->Height());
  // The same number of keys in the same frame keep their rings; a layer drawn again only needs
  // what lies under them read.
  if (rings_->Size() == items_.size() && frame == ringsFrame_) {
    // The same keys over a new layer keep their rings; only what lies
    // under them is read again.
    if (!ringsUnderStale_ || rings_->ReadUnder(layer, stride)) {
      ringsUnderStale_ = false;
      return true;
    }
  }
  std::vector<CRect> keys;
  keys.reserve(items_.size());
  for (const KEY_INFO* k : items_) {
    CRect r = k->rect;
    // An empty or absurd key stays in the list as an empty rectangle, keeping ring i matched to
    // item i; Build gives it no ring.
    if (r.IsRectEmpty() || Absurd(r)) r = CRect();
    r.OffsetRect(ox, oy);
    keys.push_back(r);
  }
  // Cleared before building, so a failed build forces another next time.
  ringsFrame_ = CRect();
  ringsUnderStale_ = false;
  if (!rings_->Build(keys, layer, stride, base_->Width(), base_->Height())) return false;
  ringsFrame_ = frame;
  return true;
}

void KeyboardCtrl::ForgetPending() {
  pending_.clear();
  pendingRects_.clear();
  pendingGaps_.clear();
}

// A frame's own paint: the window asks for exactly the rectangles the
// changed keys asked for.
bool KeyboardCtrl::PaintPieces(Canvas& dc, const std::vector<CRect>& pieces) {
  std::lock_guard g(itemsLock_);
  // Any other set of rectangles, or a canvas not at the origin, takes the ordinary paint.
  if (!cacheValid_ || !baseValid_ || !cache_ || !cache_->IsValid() || pendingRects_.empty() || pieces != pendingRects_ ||
      !dc.PixelsAtOrigin())
    return false;
  unsigned char* dst = dc.Pixels();
  const CRect bounds = Intersection(rect_, CRect(0, 0, dc.Width(), dc.Height()));
  if (!dst || !LayOutPending(dst, dc.Stride(), bounds)) return false;
  // On success the marks are spent and the control's visible part is marked dirty.
  ForgetPending();
  dc.MarkDirty(bounds);
  return true;
}

bool KeyboardCtrl::LayOutIntoCache(const std::vector<char>& keys) {
  auto* pixels = reinterpret_cast<uint32_t*>(cache_->Pixels());
  // Ring runs index by the base's stride, so the cache must match it.
  if (!pixels || cache_->Stride() != rings_->Stride()) return false;
  rings_->LayOut(keys, drawn_, pixels, rings_->Stride(), 0, 0, CRect(0, 0, cache_->Width(), cache_->Height()));
  cache_->MarkDirty();
  // Keys laid out now show their drawn pen in the cache.
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys[k]) cached_[k] = drawn_[k];
  return true;
}

void KeyboardCtrl::SyncCache() {
  const size_t n = drawn_.size();
  if (!cache_ || !cache_->IsValid() || cached_.size() != n || rings_->Size() != n) return;
  std::vector<char> stale(n, 0);
  bool any = false;
  // Keys whose cached pen lags drawn_ are rewritten together in one layout.
  for (size_t i = 0; i < n; ++i) any |= (stale[i] = cached_[i] != drawn_[i]) != 0;
  if (any) LayOutIntoCache(stale);
}

// Every pixel of the pending rectangles is written here, the same as a copy
// from a cache brought up to date would write, without the cache.
bool KeyboardCtrl::LayOutPending(unsigned char* dst, int stride, const CRect& bounds) {
  const size_t n = drawn_.size();
  // Any size mismatch means an earlier state that was not laid out for these keys.
  if (pending_.size() != n || cached_.size() != n || rings_->Size() != n) return false;
  // Between the pieces the cache is shown; first brought up to date where
  // a key changed in an earlier frame lies there.
  std::vector<char> behind(n, 0);
  bool any = false;
  for (size_t k = 0; k < n; ++k) {
    // Only keys not being drawn now whose cache is behind can show stale rings in a gap.
    if (pending_[k] || cached_[k] == drawn_[k]) continue;
    for (CRect gap : pendingGaps_) {
      // Gaps are in window coordinates and pieces in the layer's, hence the shift.
      gap.OffsetRect(-rect_.left, -rect_.top);
      for (const CRect& piece : rings_->Pieces(k))
        if (piece.Intersects(gap)) behind[k] = 1;
    }
    any |= behind[k] != 0;
  }
  // The cache must be current there before the gaps copy it.
  if (any && !LayOutIntoCache(behind)) return false;
  const unsigned char* src = cache_->Pixels();
  const int srcStride = cache_->Stride();
  for (const CRect& asked : pendingGaps_) {
    const CRect gap = Intersection(asked, bounds);
    for (int y = gap.top; y < gap.bottom; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * stride + static_cast<size_t>(gap.left) * 4,
                  src + static_cast<size_t>(y - rect_.top) * srcStride + static_cast<size_t>(gap.left - rect_.left) * 4,
                  static_cast<size_t>(gap.Width()) * 4);
  }
  // LayOut also redraws the rings that reach into the pending pieces, so where rings overlap the
  // later key stays on top.
  rings_->LayOut(pending_, drawn_, reinterpret_cast<uint32_t*>(dst), stride, rect_.left, rect_.top, bounds);
  return true;
}

void KeyboardCtrl::DrawKeyLabel(Canvas& cache, const KEY_INFO& k, const CRect& r) {
  const FontSpec font{face_, std::max(1, static_cast<int>(10 * scale_)), 0};
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, true};
  // A dark copy 1 pixel down and right goes first, then the label over it.
  auto label = [&](const CRect& box) {
    CRect shadow = box;
    shadow.OffsetRect(1, 1);
    const std::wstring name = Shown(k.name);
    cache.DrawText(name, shadow, font, kShadowColour, centred);
    cache.DrawText(name, box, font, kLabelColour, centred);
  };
  if (k.icon) {
    // With an icon, the name takes the area above the bottom 20 pixels and the icon sits at that
    // line, or is centred when there is no name.
    if (!k.name.empty()) label(CRect(r.left, r.top, r.right, r.bottom - 20));
    const int x = r.left + (r.Width() - k.iconWidth) / 2;
    const int y = k.name.empty() ? r.top + (r.Height() - k.iconHeight) / 2 : r.bottom - 20;
    cache.DrawImage(*k.icon, x, y);
  } else if (!k.name.empty()) {
    label(r);
  }
}

}  // namespace kelvo

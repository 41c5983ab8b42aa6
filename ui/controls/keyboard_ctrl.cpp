#include "kelvo/controls/keyboard_ctrl.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "kelvo/balloon.h"
#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/window.h"
#include "ui/controls/pen_blend.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
MControl* MakeKeyboardCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new KeyboardCtrl(parent, id, rect, visible);
}
const ControlRegistration kReg(L"KeyboardCtrl", &MakeKeyboardCtrl);

constexpr ARGB kAmber = MakeARGB(255, 255, 186, 0);
constexpr ARGB kBandColour = 0xFF4CFF29;
constexpr ARGB kLabelColour = 0xFFFFFFFF;
constexpr ARGB kShadowColour = 0xFF505050;
constexpr int kShowNoActivate = 4;
constexpr int kHide = 0;
// Layout files are not trusted: coordinates beyond this are nonsense and
// would overflow once offset.
constexpr int kCoordLimit = 1 << 20;
// Room around a key's outline mask for the half of the pen outside it.
constexpr int kMaskPad = 2;

bool Absurd(const CRect& r) {
  for (int v : {r.left, r.top, r.right, r.bottom})
    if (v < -kCoordLimit || v > kCoordLimit) return true;
  return false;
}

ARGB Opaque(COLORREF c) { return ColorRefToArgb(c, 255); }

// Pieces on the same rows a few pixels apart become one: the top edges of
// a row of keys, or the facing sides of two neighbours. Each request costs
// more than the few pixels between them.
std::vector<CRect> Merged(std::vector<CRect> pieces) {
  constexpr int kGap = 8;
  std::sort(pieces.begin(), pieces.end(), [](const CRect& a, const CRect& b) {
    return std::tie(a.top, a.bottom, a.left) < std::tie(b.top, b.bottom, b.left);
  });
  std::vector<CRect> out;
  for (const CRect& p : pieces) {
    if (!out.empty() && out.back().top == p.top && out.back().bottom == p.bottom && p.left <= out.back().right + kGap)
      out.back().right = std::max(out.back().right, p.right);
    else
      out.push_back(p);
  }
  return out;
}

// What a label shows of any text: enough for any cap or row, so a text of
// any length is laid out in bounded time.
std::wstring Shown(const std::wstring& text) { return text.size() > 256 ? text.substr(0, 256) : text; }

}  // namespace

KeyboardCtrl::KeyboardCtrl(MObject* parent, unsigned id, CRect rect, int visible)
    : MPanel(parent, id, rect, visible) {}

KeyboardCtrl::~KeyboardCtrl() {
  // Off the tick list before the items go: a tick in flight is waited for.
  if (manager_) manager_->ForgetControl(this);
  if (tips_) tips_->DestroyWindow();
  ClearItem();
}

void KeyboardCtrl::InitControl(PaintManager* manager) {
  MPanel::InitControl(manager);
  if (manager) manager->AddMTimer(this);
  SetRunTimer(1);
  SetControlRect(rect_);
}

void KeyboardCtrl::SetControlRect(CRect rect) {
  MPanel::SetControlRect(rect);
  if (!rect.IsRectEmpty() && imageWidth_ != 0 && imageHeight_ != 0) {
    scale_ = 1.0;
    imageY_ = 0;
    imageX_ = (rect.Width() - imageWidth_) / 2;
  }
  baseValid_ = false;
  if (visible_) UpdateControl(1, 0);
}

// ---------------------------------------------------------------------------
// Picture

void KeyboardCtrl::SetKeyboardImage(const std::wstring& file) {
  std::lock_guard g(itemsLock_);
  keyboardImage_ = Image::FromFile(Manager::SkinPath(file));
  baseValid_ = false;
}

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

CRect KeyboardCtrl::GetRealRect(CRect rect) const {
  rect.OffsetRect(imageX_, imageY_);
  return rect;
}

// ---------------------------------------------------------------------------
// Items

int KeyboardCtrl::AddKeyItem(const wchar_t* name, const wchar_t* desc, unsigned long code, CRect rect,
                             const std::wstring& icon) {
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
  k->index = static_cast<int>(items_.size());
  items_.push_back(k);
  keyRings_.clear();
  drawn_.clear();
  ++itemCount_;
  return static_cast<int>(items_.size()) - 1;
}

void KeyboardCtrl::ClearItem() {
  std::vector<KEY_INFO*> doomed;
  {
    std::lock_guard g(itemsLock_);
    doomed.swap(items_);
    keyRings_.clear();
    drawn_.clear();
    itemCount_ = 0;
    hover_ = selected_ = -1;
    tipItem_ = nullptr;
  }
  for (KEY_INFO* k : doomed) delete k;
}

std::vector<KEY_INFO*> KeyboardCtrl::GetKeyItems() const {
  std::lock_guard g(itemsLock_);
  return items_;
}

int KeyboardCtrl::GetItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(items_.size());
}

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
thread_local bool t_marked = false;
}  // namespace

// A request from another thread marks the cache later, on the window
// thread: it is counted so that mark, too, keeps the picture layer.
void KeyboardCtrl::Repaint() {
  if (!visible_) return;
  t_requesting = this;
  t_marked = false;
  ++ownMarks_;
  UpdateControl(1, 0);
  if (t_marked) --ownMarks_;
  t_requesting = nullptr;
}

void KeyboardCtrl::SetUpdate(int valid, unsigned long colour) {
  if (!valid) {
    if (t_requesting == this) {
      t_marked = true;
    } else {
      // Anything but our own request may have changed what lies beneath.
      int own = ownMarks_.load();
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
  const int w = rect_.Width(), h = rect_.Height();
  if (!visible_ || w <= 0 || h <= 0) return false;
  if (cacheValid_ && cache_ && cache_->IsValid() && cache_->Width() == w && cache_->Height() == h) return true;
  return baseValid_ && base_ && base_->IsValid() && base_->Width() == w && base_->Height() == h;
}

// Our own request for the keys, made off the window thread (UpdateKeys),
// arrives here on it.
long KeyboardCtrl::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  if (control == this && !redraw) {
    UpdateKeys();
    return 0;
  }
  return MPanel::OnControlUpdate(rect, redraw, control);
}

void KeyboardCtrl::UpdateKeys() {
  if (!visible_) return;
  if (manager_ && !manager_->OnOwnerThread()) {
    manager_->QueueUpdate(this, rect_, 0, this);
    return;
  }
  if (!DrawChangedKeys()) Repaint();
}

bool KeyboardCtrl::DrawChangedKeys() {
  std::vector<CRect> damage;
  {
    std::lock_guard g(itemsLock_);
    const size_t n = items_.size();
    if (!cacheValid_ || !baseValid_ || !cacheHoldsBase_ || !cache_ || !cache_->IsValid() ||
        cache_->Surface() != cacheSurface_ || drawn_.size() != n || keyRings_.size() != n)
      return false;
    cairo_surface_t* surface = cache_->Surface();
    cairo_surface_flush(surface);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    if (!pixels || cairo_image_surface_get_stride(surface) != ringStride_) return false;
    std::vector<char> redo(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const ARGB pen = KeyPen(*items_[i]);
      const bool changed = pen != drawn_[i];
      if (!changed && !redo[i]) continue;
      // Where rings meet, the later key is on top in a whole frame: it is
      // drawn again after this one.
      for (int j : keyRings_[i].above) redo[j] = 1;
      PaintRing(pixels, keyRings_[i], pen);
      drawn_[i] = pen;
      if (!changed) continue;
      for (CRect piece : keyRings_[i].pieces) {
        piece.OffsetRect(rect_.left, rect_.top);
        damage.push_back(piece);
      }
    }
    cairo_surface_mark_dirty(surface);
  }
  // The cache stays valid: the window repaints these pieces from it.
  for (const CRect& r : Merged(std::move(damage)))
    if (parent_) parent_->OnControlUpdate(r, 0, this);
  return true;
}

void KeyboardCtrl::SetKeyboardCtrlMode(int mode) {
  {
    std::lock_guard g(itemsLock_);
    mode_ = mode;
    baseValid_ = false;
  }
  Repaint();
}

void KeyboardCtrl::SetKeyCheck(unsigned long code, int check) {
  std::lock_guard g(itemsLock_);
  if (KEY_INFO* k = FindLocked(code)) k->check = check;
}

void KeyboardCtrl::ResetAllItemCheck() { ResetAllItemCheck(0); }

void KeyboardCtrl::ResetAllItemCheck(int value) {
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_) k->check = value;
    selected_ = -1;
  }
  UpdateKeys();
}

int KeyboardCtrl::GetCheckItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const KEY_INFO* k) { return k->check != 0; }));
}

void KeyboardCtrl::SetSelectItem(int index) { selected_ = index; }

void KeyboardCtrl::SetKeyColor(unsigned long code, unsigned long color) {
  std::lock_guard g(itemsLock_);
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
  ResetAllItemsColor(white ? 0xFFFFFFul : color);
}

void KeyboardCtrl::SetMusicBrightness(int brightness) {
  if (brightness == musicBrightness_) return;
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_) k->color = 0xFFFF00;
    musicBrightness_ = brightness;
  }
  UpdateKeys();
}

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

void KeyboardCtrl::SetTips(const KEY_INFO* item, CRect keyRect, bool show) {
  if (!tipsEnabled_) return;
  if (!show) {
    tipItem_ = nullptr;
    if (tips_) tips_->ShowWindow(kHide);
    return;
  }
  if (!item || !manager_ || !manager_->GetMDialog() || !manager_->IsWindowAlive()) return;
  if (!tips_) {
    tips_ = std::make_unique<CKeyboardTips>();
    tips_->CreateTip(manager_->GetPaintWnd(), L"KeyboardTip Window");
    tips_->LoadBKImage(L"img_tip_bk.png");
  }
  CPoint anchor((keyRect.left + keyRect.right) / 2, keyRect.top), bottom(0, keyRect.bottom);
  manager_->GetMDialog()->ClientToScreen(anchor);
  manager_->GetMDialog()->ClientToScreen(bottom);
  const POINT at{anchor.x, anchor.y};
  tips_->SetKeyBottom(bottom.y);
  if (!item->tipTitle.empty() || !item->tipText.empty())
    tips_->SetAirBladderMsg(item->desc.c_str(), item->tipTitle.c_str(), item->tipText.c_str(), at);
  else
    tips_->SetAirBladderMsg(item->desc.c_str(), title_.c_str(), item->desc.c_str(), at);
  tipItem_ = item;
  if (!item->desc.empty()) tips_->ShowWindow(kShowNoActivate);
}

// ---------------------------------------------------------------------------
// Geometry

CRect KeyboardCtrl::KeyWindowRect(const KEY_INFO& key) const {
  if (key.rect.IsRectEmpty() || Absurd(key.rect)) return CRect();
  CRect r = key.rect;
  r.OffsetRect(imageX_ + rect_.left, imageY_ + rect_.top);
  return r;
}

int KeyboardCtrl::KeyAt(CPoint pt) const {
  std::lock_guard g(itemsLock_);
  for (const KEY_INFO* k : items_)
    if (KeyWindowRect(*k).PtInRect(pt)) return k->index;
  return -1;
}

CRect KeyboardCtrl::BandRect() const {
  const CRect band(std::min(dragStart_.x, dragCurrent_.x), std::min(dragStart_.y, dragCurrent_.y),
                   std::max(dragStart_.x, dragCurrent_.x), std::max(dragStart_.y, dragCurrent_.y));
  if (band.Width() < 6 || band.Height() < 6) return CRect();
  return band;
}

void KeyboardCtrl::CalFrameSelect() {
  const CRect band = BandRect();
  std::lock_guard g(itemsLock_);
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
  if (ticked_ && mode_ == MODE_LIGHT_PREVIEW && GetFrameCount() > 0) return;
  UpdateKeys();
}

void KeyboardCtrl::PaintKey(int index) {
  unsigned long code = 0;
  {
    std::lock_guard g(itemsLock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    KEY_INFO* k = items_[index];
    if (k->color == customColor_) return;
    k->color = customColor_;
    code = k->code;
  }
  UpdateKeys();
  SendMessageW(NOTIFY_COLOR_CHANGED, static_cast<unsigned>(index), static_cast<long>(code));
}

int KeyboardCtrl::OnControlMouseMove(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  const bool inside = rect_.PtInRect(pt);
  constexpr unsigned kLeftHeld = 0x0001;
  if (mode_ == MODE_USER_LIGHT && pressedInside_ && (flags & kLeftHeld)) {
    // Leaving the pressed key starts a stroke, which paints that key too.
    const int at = inside ? KeyAt(pt) : -1;
    if (at >= 0 && (stroke_ || at != selected_)) {
      if (!stroke_) PaintKey(selected_);
      stroke_ = true;
      PaintKey(at);
    }
    return 1;
  }
  if (frameSelectEnabled_ && (flags & 3) && inside) {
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
    if (hovered) {
      const CRect r = KeyWindowRect(*hovered);
      if (r.PtInRect(pt)) {
        if (tipItem_ != hovered) SetTips(hovered, r, true);
        return 1;
      }
    }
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
        k->color = k->color != 0 ? 0 : customColor_;
        painted = true;
      }
      index = selected_;
      code = currentCode_ = k->code;
    }
  }
  if (painted) UpdateKeys();
  SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(index), static_cast<long>(code));
  return 1;
}

int KeyboardCtrl::OnControlRButtonDown(unsigned, CPoint pt) {
  if (!frameSelectEnabled_) return 0;
  if (rect_.PtInRect(pt))
    dragStart_ = dragCurrent_ = pt;
  else
    ClearBand();
  return 1;
}

int KeyboardCtrl::OnControlRButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  if (dragging_) {
    ClearBand();
    SendMessageW(NOTIFY_FRAME_SELECT, 0, 0);
    Repaint();
    return 1;
  }
  if (!rect_.PtInRect(pt)) return 1;
  const int oldSelected = selected_;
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
    if (mode_ != MODE_LIGHT_PREVIEW) return 1;
    if (frameCount_ <= 0) return 0;
    if (++tick_ >= ticksPerFrame_) {
      frame_ = (frame_ + 1) % frameCount_;
      tick_ = 0;
      advance = true;
    }
  }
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
    if (!base_ || !baseValid_ || base_->Width() != w || base_->Height() != h) {
      if (!base_ || base_->Width() != w || base_->Height() != h) base_ = std::make_unique<Canvas>(w, h);
      if (!base_->IsValid()) return;
      base_->Copy(slot, dc, rect_.left, rect_.top);
      RenderPicture(*base_, slot);
      baseValid_ = true;
      cacheHoldsBase_ = false;
      ringsUnderStale_ = true;
      drawn_.clear();
    }
    // Outlines rewrite only their rings: the rest of the cache is kept from
    // the layer once it was copied whole.
    const bool rings = mode_ >= MODE_CUSTOM && mode_ <= MODE_MUSIC;
    if (!rings || !cacheHoldsBase_ || cache_->Surface() != cacheSurface_) cache_->Copy(slot, *base_, 0, 0);
    cacheSurface_ = cache_->Surface();
    RenderKeys(*cache_, slot, true);
    cacheHoldsBase_ = rings;
  }
  CRect target;
  if (target.IntersectRect(rect_, clip)) CopyShown(dc, target);
  if (mode_ == MODE_CUSTOM && dragging_) {
    const int x = std::min(dragStart_.x, dragCurrent_.x), y = std::min(dragStart_.y, dragCurrent_.y);
    const int w = std::abs(dragStart_.x - dragCurrent_.x), h = std::abs(dragStart_.y - dragCurrent_.y);
    cairo_t* cr = dc.Context();
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
    cairo_clip(cr);
    const double dot[] = {2.0, 2.0};
    cairo_set_dash(cr, dot, 2, 0);
    cairo_set_line_width(cr, 2.0);
    cairo_set_source_rgba(cr, ((kBandColour >> 16) & 0xFF) / 255.0, ((kBandColour >> 8) & 0xFF) / 255.0,
                          (kBandColour & 0xFF) / 255.0, 1.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

// A frame of changed keys is clipped to many thin rectangles: their rows
// are copied from the cache directly, which costs far less per row than a
// clipped paint. Anything else (a transformed or unrepresentable clip)
// takes the ordinary copy.
void KeyboardCtrl::CopyShown(Canvas& dc, const CRect& target) {
  cairo_t* cr = dc.Context();
  cairo_surface_t* out = dc.Surface();
  cairo_surface_t* in = cache_->Surface();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double ox = 0, oy = 0;
  if (out) cairo_surface_get_device_offset(out, &ox, &oy);
  const bool plain = out && cairo_get_target(cr) == out && m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 &&
                     m.x0 == 0 && m.y0 == 0 && ox == 0 && oy == 0 &&
                     cairo_surface_get_type(out) == CAIRO_SURFACE_TYPE_IMAGE &&
                     cairo_image_surface_get_format(out) == CAIRO_FORMAT_ARGB32 &&
                     cairo_image_surface_get_format(in) == CAIRO_FORMAT_ARGB32;
  cairo_rectangle_list_t* list = plain ? cairo_copy_clip_rectangle_list(cr) : nullptr;
  if (!list || list->status != CAIRO_STATUS_SUCCESS || list->num_rectangles < 2) {
    if (list) cairo_rectangle_list_destroy(list);
    dc.Copy(target, *cache_, target.left - rect_.left, target.top - rect_.top);
    return;
  }
  cairo_surface_flush(out);
  cairo_surface_flush(in);
  unsigned char* dst = cairo_image_surface_get_data(out);
  const unsigned char* src = cairo_image_surface_get_data(in);
  const int dstStride = cairo_image_surface_get_stride(out), srcStride = cairo_image_surface_get_stride(in);
  const CRect bounds = Intersection(target, CRect(0, 0, cairo_image_surface_get_width(out),
                                                  cairo_image_surface_get_height(out)));
  for (int i = 0; dst && src && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    const CRect piece(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                      static_cast<int>(std::ceil(r.x + r.width)), static_cast<int>(std::ceil(r.y + r.height)));
    const CRect c = Intersection(piece, bounds);
    if (c.IsRectEmpty()) continue;
    const size_t bytes = static_cast<size_t>(c.Width()) * 4;
    for (int y = c.top; y < c.bottom; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(c.left) * 4,
                  src + static_cast<size_t>(y - rect_.top) * srcStride + static_cast<size_t>(c.left - rect_.left) * 4,
                  bytes);
    cairo_surface_mark_dirty_rectangle(out, c.left, c.top, c.Width(), c.Height());
  }
  cairo_rectangle_list_destroy(list);
}

void KeyboardCtrl::RenderPicture(Canvas& layer, const CRect& slot) {
  std::lock_guard g(itemsLock_);
  if (mode_ < MODE_CUSTOM || mode_ > MODE_MUSIC || !keyboardImage_) return;
  const int ox = slot.left + imageX_, oy = slot.top + imageY_;
  layer.DrawImage(*keyboardImage_, CRect(ox, oy, ox + imageWidth_, oy + imageHeight_), 0, 0, imageWidth_,
                  imageHeight_);
}

ARGB KeyboardCtrl::KeyPen(const KEY_INFO& k) const {
  switch (mode_) {
    case MODE_CUSTOM: return (k.check != 0 || k.index == hover_ || k.index == selected_) ? kAmber : 0;
    case MODE_LIGHT_PREVIEW: {
      unsigned b = 255;
      const size_t at = static_cast<size_t>(frame_) * items_.size() + static_cast<size_t>(k.index);
      if (!lightData_.empty() && at < lightData_.size()) b = lightData_[at];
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
  if (mode != MODE_NONE && base_ && cacheHoldsBase) {
    // Outlines only: every key's ring is rewritten from the picture layer.
    // The same keys over a new layer keep their rings; only what lies
    // under them is read again.
    const CRect frame(ox, oy, ox + base_->Width(), oy + base_->Height());
    if (keyRings_.size() != items_.size() || !(frame == ringsFrame_))
      BuildKeyRings(ox, oy);
    else if (ringsUnderStale_)
      ReadRingsUnder();
    cairo_surface_flush(cache.Surface());
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(cache.Surface()));
    drawn_.clear();
    if (pixels && cairo_image_surface_get_stride(cache.Surface()) == ringStride_) {
      drawn_.resize(items_.size());
      for (size_t i = 0; i < items_.size(); ++i) PaintRing(pixels, keyRings_[i], drawn_[i] = KeyPen(*items_[i]));
    }
    cairo_surface_mark_dirty(cache.Surface());
    return;
  }
  drawn_.clear();
  for (const KEY_INFO* k : items_) {
    if (k->rect.IsRectEmpty() || Absurd(k->rect)) continue;
    CRect r = k->rect;
    r.OffsetRect(ox, oy);
    if (!r.Intersects(slot)) continue;
    if (mode == MODE_NONE) {
      CRect in = r;
      in.DeflateRect(1);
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

namespace {
// An outline's box less the hole it encloses, as up to four rectangles
// (runs relative to the key's corner, in rows from the top, left to right).
template <class Run>
std::vector<CRect> RingPieces(const std::vector<Run>& runs, int w, int h) {
  if (runs.empty()) return {};
  CRect box(runs.front().dx, runs.front().dy, runs.front().dx, runs.front().dy);
  for (const Run& r : runs) box.UnionRect(box, CRect(r.dx, r.dy, r.dx + r.length, r.dy + 1));
  const int my = h / 2, mx = w / 2;
  // The hole: between the first and last run of the middle row, over the
  // rows where the middle column is clear.
  int left = 0, right = 0, inRow = 0;
  for (const Run& r : runs)
    if (r.dy == my) {
      if (inRow++ == 0) left = r.dx + r.length;
      right = r.dx;
    }
  auto covered = [&](int y) {
    for (const Run& r : runs)
      if (r.dy == y && r.dx <= mx && mx < r.dx + r.length) return true;
    return false;
  };
  int top = box.top, bottom = box.bottom;
  while (top < bottom && covered(top)) ++top;
  while (bottom > top && covered(bottom - 1)) --bottom;
  CRect hole(left, top, right, bottom);
  // Corners bend into it: the rows they reach go to the top and bottom pieces.
  for (const Run& r : runs)
    if (inRow >= 2 && r.dy >= hole.top && r.dy < hole.bottom && r.dx < hole.right && r.dx + r.length > hole.left) {
      if (r.dy < my)
        hole.top = r.dy + 1;
      else
        hole.bottom = r.dy;
    }
  if (inRow < 2 || hole.IsRectEmpty()) return {box};
  std::vector<CRect> pieces;
  for (const CRect& p : Around(box, hole))
    if (!p.IsRectEmpty()) pieces.push_back(p);
  return pieces;
}
}  // namespace

// The pixels an outline of a key size covers, as runs along rows with
// their coverage, from one antialiased stroke of that size.
const KeyboardCtrl::Ring& KeyboardCtrl::RingFor(int w, int h) {
  const auto size = std::make_pair(w, h);
  auto it = rings_.find(size);
  if (it != rings_.end()) return it->second;
  Ring ring;
  Canvas stamp(w + 2 * kMaskPad, h + 2 * kMaskPad);
  if (stamp.IsValid()) {
    MRender::DrawRoundRectange(stamp, kMaskPad, kMaskPad, static_cast<float>(w), static_cast<float>(h), 12.0f,
                               0xFFFFFFFF, 2.0f, false, 0);
    for (int y = 0; y < stamp.Height(); ++y)
      for (int x = 0; x < stamp.Width();) {
        if (AlphaOf(stamp.PixelAt(x, y)) == 0) {
          ++x;
          continue;
        }
        RingRun run{x - kMaskPad, y - kMaskPad, 0, static_cast<int>(ring.cov.size())};
        for (; x < stamp.Width() && AlphaOf(stamp.PixelAt(x, y)) != 0; ++x, ++run.length)
          ring.cov.push_back(static_cast<uint8_t>(AlphaOf(stamp.PixelAt(x, y))));
        ring.runs.push_back(run);
      }
    ring.pieces = RingPieces(ring.runs, w, h);
  }
  return rings_.emplace(size, std::move(ring)).first->second;
}

// Each key's ring clipped to the layer, with the layer's pixels under it
// kept beside the coverage: a frame then reads memory in order.
void KeyboardCtrl::BuildKeyRings(int ox, int oy) {
  keyRings_.clear();
  keyRings_.resize(items_.size());
  ringsFrame_ = CRect();  // set once the rings are whole
  if (!base_ || !base_->IsValid()) return;
  cairo_surface_flush(base_->Surface());
  const auto* layer = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(base_->Surface()));
  ringStride_ = cairo_image_surface_get_stride(base_->Surface());
  const int perRow = ringStride_ / 4, w = base_->Width(), h = base_->Height();
  if (!layer) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    const KEY_INFO& k = *items_[i];
    if (k.rect.IsRectEmpty() || Absurd(k.rect)) continue;
    CRect r = k.rect;
    r.OffsetRect(ox, oy);
    const Ring& ring = RingFor(r.Width(), r.Height());
    KeyRing& kr = keyRings_[i];
    for (CRect piece : ring.pieces) {
      piece.OffsetRect(r.left, r.top);
      if (!piece.IntersectRect(piece, CRect(0, 0, w, h))) continue;
      kr.pieces.push_back(piece);
      kr.bounds.UnionRect(kr.bounds, piece);
    }
    kr.runs.reserve(ring.runs.size());
    kr.under.reserve(ring.cov.size());
    kr.cov.reserve(ring.cov.size());
    for (const RingRun& run : ring.runs) {
      const int y = r.top + run.dy;
      if (y < 0 || y >= h) continue;
      int x0 = r.left + run.dx;
      const int x1 = std::min(x0 + run.length, w);
      int first = run.first;
      if (x0 < 0) first -= x0, x0 = 0;
      if (x0 >= x1) continue;
      kr.runs.push_back({x0, y, x1 - x0, static_cast<int>(kr.under.size())});
      const uint32_t* row = layer + static_cast<size_t>(y) * perRow;
      kr.under.insert(kr.under.end(), row + x0, row + x1);
      kr.cov.insert(kr.cov.end(), ring.cov.begin() + first, ring.cov.begin() + first + (x1 - x0));
    }
  }
  for (size_t i = 0; i < keyRings_.size(); ++i)
    for (size_t j = i + 1; j < keyRings_.size(); ++j)
      if (keyRings_[i].bounds.Intersects(keyRings_[j].bounds)) keyRings_[i].above.push_back(static_cast<int>(j));
  ringsFrame_ = CRect(ox, oy, ox + w, oy + h);
  ringsUnderStale_ = false;
}

void KeyboardCtrl::ReadRingsUnder() {
  ringsUnderStale_ = false;
  cairo_surface_flush(base_->Surface());
  const auto* layer = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(base_->Surface()));
  if (!layer || cairo_image_surface_get_stride(base_->Surface()) != ringStride_) {
    keyRings_.clear();
    BuildKeyRings(ringsFrame_.left, ringsFrame_.top);
    return;
  }
  const size_t perRow = static_cast<size_t>(ringStride_) / 4;
  for (KeyRing& kr : keyRings_)
    for (const RingRun& run : kr.runs)
      std::memcpy(kr.under.data() + run.first, layer + run.dy * perRow + run.dx, static_cast<size_t>(run.length) * 4);
}

// A key's ring becomes the layer's pixels with the pen over them
// (premultiplied ARGB); pen 0 restores the layer. The ring is blended as one
// run of memory, then laid out along its rows.
void KeyboardCtrl::PaintRing(uint32_t* pixels, const KeyRing& kr, ARGB pen) {
  const uint32_t* from = kr.under.data();
  if (AlphaOf(pen) != 0) {
    ringScratch_.resize(kr.under.size());
    controls::BlendPen(kr.under.data(), kr.cov.data(), kr.under.size(), pen, ringScratch_.data());
    from = ringScratch_.data();
  }
  const int perRow = ringStride_ / 4;
  // Runs are a few pixels long: a plain loop beats a call per run.
  for (const RingRun& run : kr.runs) {
    uint32_t* out = pixels + run.dy * perRow + run.dx;
    const uint32_t* in = from + run.first;
    for (int i = 0; i < run.length; ++i) out[i] = in[i];
  }
}

void KeyboardCtrl::DrawKeyLabel(Canvas& cache, const KEY_INFO& k, const CRect& r) {
  const FontSpec font{face_, std::max(1, static_cast<int>(10 * scale_)), 0};
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, true};
  auto label = [&](const CRect& box) {
    CRect shadow = box;
    shadow.OffsetRect(1, 1);
    const std::wstring name = Shown(k.name);
    cache.DrawText(name, shadow, font, kShadowColour, centred);
    cache.DrawText(name, box, font, kLabelColour, centred);
  };
  if (k.icon) {
    if (!k.name.empty()) label(CRect(r.left, r.top, r.right, r.bottom - 20));
    const int x = r.left + (r.Width() - k.iconWidth) / 2;
    const int y = k.name.empty() ? r.top + (r.Height() - k.iconHeight) / 2 : r.bottom - 20;
    cache.DrawImage(*k.icon, x, y);
  } else if (!k.name.empty()) {
    label(r);
  }
}

}  // namespace kelvo

#include "kelvo/controls/keyboard_ctrl.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

#include "kelvo/balloon.h"
#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/window.h"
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

bool Absurd(const CRect& r) {
  return std::abs(r.left) > kCoordLimit || std::abs(r.top) > kCoordLimit || std::abs(r.right) > kCoordLimit ||
         std::abs(r.bottom) > kCoordLimit;
}

ARGB Opaque(COLORREF c) { return ColorRefToArgb(c, 255); }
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
  if (visible_) UpdateControl(1, 0);
}

// ---------------------------------------------------------------------------
// Picture

void KeyboardCtrl::SetKeyboardImage(const std::wstring& file) {
  std::lock_guard g(itemsLock_);
  keyboardImage_ = Image::FromFile(Manager::SkinPath(file));
}

void KeyboardCtrl::SetWidthAndHeight(int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
  if (!rect_.IsRectEmpty()) {
    scale_ = 1.0;
    imageY_ = 0;
    imageX_ = (rect_.Width() - width) / 2;
  }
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
  ++itemCount_;
  return static_cast<int>(items_.size()) - 1;
}

void KeyboardCtrl::ClearItem() {
  std::vector<KEY_INFO*> doomed;
  {
    std::lock_guard g(itemsLock_);
    doomed.swap(items_);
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

void KeyboardCtrl::Repaint() {
  if (visible_) UpdateControl(1, 0);
}

void KeyboardCtrl::SetKeyboardCtrlMode(int mode) {
  {
    std::lock_guard g(itemsLock_);
    mode_ = mode;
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
  Repaint();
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
  Repaint();
}

void KeyboardCtrl::SetAllSelectColor(unsigned long color) {
  {
    std::lock_guard g(itemsLock_);
    for (KEY_INFO* k : items_)
      if (k->check != 0 || k->index == selected_) k->color = static_cast<COLORREF>(color);
  }
  Repaint();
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
  Repaint();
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
  CPoint anchor((keyRect.left + keyRect.right) / 2, keyRect.top);
  manager_->GetMDialog()->ClientToScreen(anchor);
  const POINT at{anchor.x, anchor.y};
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
  Repaint();
}

int KeyboardCtrl::OnControlMouseMove(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  const bool inside = rect_.PtInRect(pt);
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
  if (painted) Repaint();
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
  if (advance) UpdateControl(1, 0);
  return 1;
}

// ---------------------------------------------------------------------------
// Drawing

void KeyboardCtrl::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& cache, const CRect& slot, int) { RenderKeys(cache, slot); });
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

void KeyboardCtrl::RenderKeys(Canvas& cache, const CRect& slot) {
  std::lock_guard g(itemsLock_);
  const int mode = mode_;
  if (mode < MODE_NONE || mode > MODE_MUSIC) return;
  const int ox = slot.left + imageX_, oy = slot.top + imageY_;
  if (mode != MODE_NONE) {
    if (!keyboardImage_) return;
    cache.DrawImage(*keyboardImage_, CRect(ox, oy, ox + imageWidth_, oy + imageHeight_), 0, 0, imageWidth_,
                    imageHeight_);
  }
  const size_t n = items_.size();
  for (const KEY_INFO* k : items_) {
    if (k->rect.IsRectEmpty() || Absurd(k->rect)) continue;
    CRect r = k->rect;
    r.OffsetRect(ox, oy);
    if (!r.Intersects(slot)) continue;
    ARGB pen = 0;
    switch (mode) {
      case MODE_NONE: {
        CRect in = r;
        in.DeflateRect(1);
        if (!in.IsRectEmpty()) cache.FillRect(in, 0xFF000000);
        DrawKeyLabel(cache, *k, r);
        continue;
      }
      case MODE_CUSTOM:
        if (k->check == 0 && k->index != hover_ && k->index != selected_) continue;
        pen = kAmber;
        break;
      case MODE_LIGHT_PREVIEW: {
        unsigned b = 255;
        const size_t at = static_cast<size_t>(frame_) * n + static_cast<size_t>(k->index);
        if (!lightData_.empty() && at < lightData_.size()) b = lightData_[at];
        pen = (b << 24) + 0x00FFFF;
        break;
      }
      default: pen = Opaque(k->color); break;
    }
    MRender::DrawRoundRectange(cache, static_cast<float>(r.left), static_cast<float>(r.top),
                               static_cast<float>(r.Width()), static_cast<float>(r.Height()), 12.0f, pen, 2.0f, false,
                               0);
  }
}

void KeyboardCtrl::DrawKeyLabel(Canvas& cache, const KEY_INFO& k, const CRect& r) {
  const FontSpec font{face_, std::max(1, static_cast<int>(10 * scale_)), 0};
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, true};
  auto label = [&](const CRect& box) {
    CRect shadow = box;
    shadow.OffsetRect(1, 1);
    cache.DrawText(k.name, shadow, font, kShadowColour, centred);
    cache.DrawText(k.name, box, font, kLabelColour, centred);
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

/*
 * Implements a tab bar with pages, and a panel used to hold page content. MTabCtrl keeps items_
 * (title, icon, page, rect, item button). RefreshItems lays the visible items out along the strip,
 * places their buttons, repairs selected_ and hover_, and shows only the selected page.
 * DrawControl caches the strip in four side-by-side layers and copies the hovered and selected
 * tabs from their own layers over the normal one. SetSelectItem may start a timer-driven slide,
 * which DrawSubControls composes from off-screen copies of the old and new pages.
 */
#include "kelvo/controls/tab_ctrl.h"

#include <algorithm>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/controls/row_strip.h"

namespace kelvo {
namespace pf = platform;

namespace {
MControl* MakeTabCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new MTabCtrl(parent, id, rect, title, visible, enabled);
}
// MTabLayout takes no title or enabled flag, so those arguments are dropped.
MControl* MakeTabLayout(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new MTabLayout(parent, id, rect, visible);
}
const ControlRegistration kTabCtrlReg(L"MTabCtrl", &MakeTabCtrl);
const ControlRegistration kTabLayoutReg(L"MTabLayout", &MakeTabLayout);

// The strip is painted this many times side by side in the cache, and layer k uses icon frame k.
constexpr int kLayers = 4;
// Tab titles use this pixel size, whatever the control's own font size is.
constexpr int kTitleFontPx = 13;
}  // namespace

MTabCtrl::MTabCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  tabStop_ = 1;
  frameCount_ = 3;
  hAlign_ = 1;
  vAlign_ = 4;
}

MTabCtrl::~MTabCtrl() { StopAnimation(); }

// True only for an index in range whose item is visible; it guards selected_ and hover_, which may
// be -1.
bool MTabCtrl::ValidVisible(int p) const {
  return p >= 0 && p < static_cast<int>(items_.size()) && items_[p].visible;
}

int MTabCtrl::InsertItem(unsigned id, const wchar_t* title, const wchar_t* iconFile, MControl* page, int frameCount,
                         int width) {
  TabItemInfo item;
  item.id = id;
  item.title = title ? title : L"";
  item.page = page;
  // A frame count of -1 means 3, and any other value is raised to at least 1; a 96 px icon with 3
  // frames gives 32 px frames.
  item.frameCount = frameCount == -1 ? 3 : std::max(1, frameCount);
  item.width = std::max(0, width);
  if (iconFile && *iconFile) {
    if (ImagePtr img = Image::FromFile(Manager::SkinPath(iconFile))) {
      item.image = img;
      item.frameWidth = img->Width() / item.frameCount;
      item.frameHeight = img->Height();
    } else {
      controls::LogSkinOnce(iconFile, "cannot be loaded");
    }
  }
  // The item is added even when its icon failed, and 1 is always returned. The relayout selects
  // the last visible item when no valid selection exists, so the first tab inserted becomes
  // selected.
  items_.push_back(std::move(item));
  RefreshItems();
  return 1;
}

TabItemInfo* MTabCtrl::GetItemInfo(int position) {
  if (position < 0 || position >= static_cast<int>(items_.size())) return nullptr;
  return &items_[position];
}

// Returns 0 for a bad index, which cannot be told apart from an item whose id is 0.
unsigned MTabCtrl::GetItemID(int position) const {
  if (position < 0 || position >= static_cast<int>(items_.size())) return 0;
  return items_[position].id;
}

int MTabCtrl::SetSelectItem(int p) {
  // Reselecting the current item or passing a bad index does nothing and returns the current
  // selection.
  if (p == selected_ || p < 0 || p >= static_cast<int>(items_.size())) return selected_;
  const int previous = selected_;
  prevSelected_ = selected_;
  selected_ = p;
  hover_ = -1;
  // The click notification goes out before the pages swap; the method returns the previous index.
  SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(p), 0);
  StopAnimation();
  MControl* from = previous >= 0 && previous < static_cast<int>(items_.size()) ? items_[previous].page : nullptr;
  MControl* to = items_[p].page;
  ShowPages();
  // The slide runs only when animation is on, both pages are distinct children of this control,
  // the extent is nonzero and the timer starts. Otherwise the switch is instant.
  if (animate_ && from && to && from != to && IsMyChild(from) && IsMyChild(to) && SlideExtent() > 0 && manager_ &&
      manager_->SetTimer(this, kAnimateTimer, 30)) {
    animFrom_ = from;
    animTo_ = to;
    animOffset_ = 0;
  }
  UpdateControl(1, 0);
  return previous;
}

bool MTabCtrl::IsMyChild(MControl* c) const {
  std::lock_guard g(controlsLock_);
  return std::find(controls_.begin(), controls_.end(), c) != controls_.end();
}

// Before animTo_ is set (as SetSelectItem checks), this measures the selected page; during a slide
// it measures animTo_. Vertical tabs slide by height and others by width.
int MTabCtrl::SlideExtent() const {
  if (!animTo_ && selected_ >= 0 && selected_ < static_cast<int>(items_.size()) && items_[selected_].page) {
    const CRect r = items_[selected_].page->GetRect();
    return type_ == TAB_TYPE_VERTICAL ? r.Height() : r.Width();
  }
  if (!animTo_) return 0;
  const CRect r = animTo_->GetRect();
  return type_ == TAB_TYPE_VERTICAL ? r.Height() : r.Width();
}

void MTabCtrl::StopAnimation() {
  if (!animFrom_) return;
  if (manager_) manager_->KillTimer(this, kAnimateTimer);
  animFrom_ = animTo_ = nullptr;
  animOffset_ = 0;
}

int MTabCtrl::OnControlTimer() {
  if (!animFrom_) return 0;
  const int size = SlideExtent();
  // Each tick moves by extent / animSteps_, at least 1 px. If animSteps_ were 10, a 400 px page
  // would move 40 px per 30 ms tick and stop once the offset reaches 400.
  animOffset_ += std::max(1, size / animSteps_);
  if (animOffset_ >= size) StopAnimation();
  UpdateControl(1, 0);
  return 1;
}

int MTabCtrl::DrawSubControls(Canvas& dc, CRect clip) {
  if (!animFrom_ || !animTo_) return MControl::DrawSubControls(dc, clip);
  // Both pages drawn off-screen over what lies beneath them, then shown
  // side by side, the new one sliding in.
  const CRect area = animTo_->GetRect();
  // Both canvases start as copies of dc, so each page is drawn over the real background; if either
  // fails, drawing falls back to the normal path.
  Canvas from(dc.Width(), dc.Height()), to(dc.Width(), dc.Height());
  if (!from.IsValid() || !to.IsValid()) return MControl::DrawSubControls(dc, clip);
  const CRect all(0, 0, dc.Width(), dc.Height());
  from.Copy(all, dc, 0, 0);
  to.Copy(all, dc, 0, 0);
  // ShowPages has already hidden the old page, so it is shown only long enough to draw into its
  // canvas.
  animFrom_->SetControlVisible(1);
  animFrom_->SetUpdate(0, 0);
  animFrom_->Draw(from, area);
  animFrom_->SetControlVisible(0);
  animTo_->SetUpdate(0, 0);
  animTo_->Draw(to, area);
  const int size = SlideExtent(), off = std::clamp(animOffset_, 0, size);
  CRect shown;
  // When the page area lies outside the clip there is nothing to copy.
  if (!shown.IntersectRect(area, clip)) return 1;
  dc.Save();
  dc.Clip(shown);
  if (type_ == TAB_TYPE_VERTICAL) {
    // Vertical: the old page moves up by off, and the top off rows of the new page appear at the
    // bottom.
    dc.Copy(CRect(area.left, area.top, area.right, area.bottom - off), from, area.left, area.top + off);
    dc.Copy(CRect(area.left, area.bottom - off, area.right, area.bottom), to, area.left, area.top);
  } else {
    // Horizontal: with a 400 px area and off 100, the old page's columns 100 to 400 fill the left
    // 300 px, and the new page's first 100 columns fill the right edge.
    dc.Copy(CRect(area.left, area.top, area.right - off, area.bottom), from, area.left + off, area.top);
    dc.Copy(CRect(area.right - off, area.top, area.right, area.bottom), to, area.left, area.top);
  }
  dc.Restore();
  // Other children (not the pages) as usual.
  std::lock_guard g(controlsLock_);
  // The other children are drawn on top in the usual way.
  for (MControl* c : controls_)
    if (c != animFrom_ && c != animTo_ && c->IsVisible()) c->Draw(dc, clip);
  return 1;
}

void MTabCtrl::SetItemVisible(int position, int visible) {
  if (position < 0 || position >= static_cast<int>(items_.size())) return;
  // Hiding the selected item moves the selection to the last visible item during the relayout.
  items_[position].visible = visible ? 1 : 0;
  RefreshItems();
}

int MTabCtrl::GetItemVisible(int position) const {
  if (position < 0 || position >= static_cast<int>(items_.size())) return 0;
  return items_[position].visible;
}

bool MTabCtrl::SetItemText(int position, const std::wstring& text) {
  if (position < 0 || position >= static_cast<int>(items_.size())) return false;
  items_[position].title = text;
  UpdateControl(1, 0);
  return true;
}

void MTabCtrl::DeleteItem(int position) {
  if (position < 0 || position >= static_cast<int>(items_.size())) return;
  // Any slide is stopped first, since it may point at the page being removed.
  StopAnimation();
  MControl* page = items_[position].page;
  items_.erase(items_.begin() + position);
  // Indices after the removed item shift down by one. Removing the selected item clears the
  // selection, and RefreshItems then picks the last visible item.
  if (selected_ == position)
    selected_ = -1;
  else if (selected_ > position)
    --selected_;
  // prevSelected_ is cleared only when it now lies past the end; otherwise it keeps its index.
  if (prevSelected_ >= static_cast<int>(items_.size())) prevSelected_ = -1;
  // A page that is this control's child goes with its item.
  if (page) {
    bool mine = false;
    {
      std::lock_guard g(controlsLock_);
      mine = std::find(controls_.begin(), controls_.end(), page) != controls_.end();
    }
    // The page is removed only if it is one of this control's children.
    if (mine) RemoveControl(page);
  }
  RefreshItems();
}

void MTabCtrl::SetTabType(TAB_TYPE type) {
  type_ = type;
  RefreshItems();
}

void MTabCtrl::SetTabCtrlWidth(int w) {
  tabWidth_ = std::max(0, w);
  RefreshItems();
}

void MTabCtrl::SetTabCtrlHeight(int h) {
  tabHeight_ = std::max(0, h);
  RefreshItems();
}

// Splits the padded extent evenly over all items, hidden ones included, and clamps the share
// between minimum and requested. With extent 500, pads 10 and 10, and 4 items, the share is 120: a
// request of 150 with minimum 80 gives 120, a request of 100 gives 100, and with 8 items the share
// of 60 is raised to 80. With no items or minimum <= 0 it returns requested.
int MTabCtrl::ComputeItemSize(int requested, int minimum, int extent, int padA, int padB) const {
  const int n = static_cast<int>(items_.size());
  if (n == 0 || minimum <= 0) return requested;
  const int available = (extent - padA - padB) / n;
  if (available >= requested) return requested;
  if (available < minimum) return minimum;
  return available;
}

void MTabCtrl::SetItemWidth(int requested, int minimum, int refresh) {
  // The request is kept so SetControlRect can recompute it; the relayout happens only on a change
  // and when refresh is set.
  itemWidthRequested_ = requested;
  itemWidthMinimum_ = minimum;
  const int size = ComputeItemSize(requested, minimum, rect_.Width(), padLeft_, padRight_);
  if (size != itemWidth_) {
    itemWidth_ = size;
    if (refresh) RefreshItems();
  }
}

void MTabCtrl::SetItemHeight(int requested, int minimum, int refresh) {
  itemHeightRequested_ = requested;
  itemHeightMinimum_ = minimum;
  const int size = ComputeItemSize(requested, minimum, rect_.Height(), padTop_, padBottom_);
  if (size != itemHeight_) {
    itemHeight_ = size;
    if (refresh) RefreshItems();
  }
}

void MTabCtrl::SetLeftRightPading(int left, int right) {
  padLeft_ = left;
  padRight_ = right;
  RefreshItems();
}

void MTabCtrl::SetTopBottomPading(int top, int bottom) {
  padTop_ = top;
  padBottom_ = bottom;
  RefreshItems();
}

// A cursor walks from the padded corner, and hidden items get an empty rect. A separator goes
// before every visible item but the first. Vertical tabs are tabWidth_ by tabHeight_ with a 1 px
// gap. Horizontal width prefers item.width, then itemWidth_, then tabWidth_.
void MTabCtrl::RefreshItems() {
  int x = rect_.left + padLeft_, y = rect_.top + padTop_;
  separators_.clear();
  bool any = false;
  for (auto& item : items_) {
    if (!item.visible) {
      item.rect.SetRectEmpty();
      continue;
    }
    if (any && separator_) {
      const int sw = separator_->Width(), sh = separator_->Height();
      separators_.push_back(CRect(x, y, x + sw, y + sh));
      if (type_ == TAB_TYPE_VERTICAL)
        y += sh;
      else
        x += sw;
    }
    any = true;
    if (type_ == TAB_TYPE_VERTICAL) {
      item.rect = CRect(x, y, x + tabWidth_, y + tabHeight_);
      y += tabHeight_ + 1;
    } else {
      const int w = item.width > 0 ? item.width : (itemWidth_ > 0 ? itemWidth_ : tabWidth_);
      item.rect = CRect(x, y, x + w, y + tabHeight_);
      x += w;
    }
  }
  PlaceButtons();
  // When the selection is missing or hidden, the last visible item takes it, or -1 when none is
  // visible.
  if (!ValidVisible(selected_)) {
    selected_ = -1;
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
      if (items_[i].visible) {
        selected_ = i;
        break;
      }
  }
  if (!ValidVisible(hover_)) hover_ = -1;
  ShowPages();
  UpdateControl(1, 0);
}

void MTabCtrl::PlaceButtons() {
  for (auto& item : items_) {
    item.buttonRect.SetRectEmpty();
    if (!itemButton_ || item.rect.IsRectEmpty()) continue;
    // The button image holds three frames side by side. Button rects are stored relative to rect_,
    // so hit tests subtract rect_'s origin.
    const int bw = itemButton_->Width() / 3, bh = itemButton_->Height();
    CRect r = item.rect;
    r.OffsetRect(-rect_.left, -rect_.top);
    // Default: the top-right corner, 4 pixels in.
    FS_POSITION_ITEM bx = buttonX_;
    if (bx.fromEnd && bx.value == 0) bx.value = static_cast<float>(bw + 4);
    const int x = PositionItem2Value(bx, r.left, r.right);
    const int y = PositionItem2Value(buttonY_, r.top, r.bottom);
    item.buttonRect = CRect(x, y, x + bw, y + bh);
  }
}

// Only the selected page is shown; with no selection every page is hidden.
void MTabCtrl::ShowPages() {
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
    if (MControl* page = items_[i].page) page->SetVisible(i == selected_ ? 1 : 0);
}

void MTabCtrl::SetTabTooltip(int position, const std::wstring& text) {
  if (position < 0 || position >= static_cast<int>(items_.size())) return;
  items_[position].tooltip = 1;
  // The tooltip is attached to the item's rect as it is at the time of this call.
  SetTooltip(text, items_[position].rect);
}

void MTabCtrl::ClearTabTooltip() {
  for (auto& item : items_) item.tooltip = 0;
  ClearTooltip();
}

// The point is converted to control-local coordinates, and the first visible item whose button
// contains it is copied into out.
int MTabCtrl::PtInTabButton(CPoint pt, TabItemInfo& out) {
  const CPoint local(pt.x - rect_.left, pt.y - rect_.top);
  for (auto& item : items_)
    if (item.visible && item.buttonRect.PtInRect(local)) {
      out = item;
      return 1;
    }
  return 0;
}

int MTabCtrl::SetItemButtonImage(const wchar_t* file) {
  // A null name returns 0 without logging; on failure the previous image stays.
  ImagePtr img = file ? Image::FromFile(Manager::SkinPath(file)) : nullptr;
  if (!img) {
    if (file) controls::LogSkinOnce(file, "cannot be loaded");
    return 0;
  }
  itemButton_ = img;
  RefreshItems();
  return 1;
}

int MTabCtrl::SetSeparatorImage(const wchar_t* file) {
  ImagePtr img = file ? Image::FromFile(Manager::SkinPath(file)) : nullptr;
  if (!img) {
    if (file) controls::LogSkinOnce(file, "cannot be loaded");
    return 0;
  }
  separator_ = img;
  RefreshItems();
  return 1;
}

MControl* MTabCtrl::CreatePanel(const wchar_t* className, unsigned id, CRect rect) {
  if (!ControlFactory::PanelAccepts(className)) return nullptr;
  // The panel is created hidden and enabled, and only for class names that PanelAccepts allows.
  MControl* c = ControlFactory::Create(className, this, id, rect, L"", 0, 1);
  if (!c) return nullptr;
  c->SetManager(manager_);
  AddControl(c);
  return c;
}

// The strip is the left column tabWidth_ wide for vertical tabs, and the top row tabHeight_ tall
// otherwise; it sets the hit area, the redraw area and the cache size.
CRect MTabCtrl::StripRect() const {
  if (type_ == TAB_TYPE_VERTICAL) return CRect(rect_.left, rect_.top, rect_.left + tabWidth_, rect_.bottom);
  return CRect(rect_.left, rect_.top, rect_.right, rect_.top + tabHeight_);
}

int MTabCtrl::ItemAt(CPoint pt) const {
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
    if (items_[i].visible && items_[i].rect.PtInRect(pt)) return i;
  return -1;
}

void MTabCtrl::SetControlRect(CRect rect) {
  rect_ = rect;
  // Item sizes are recomputed for the new size only when one was requested.
  if (itemWidthRequested_ > 0) itemWidth_ = ComputeItemSize(itemWidthRequested_, itemWidthMinimum_, rect_.Width(), padLeft_, padRight_);
  if (itemHeightRequested_ > 0)
    itemHeight_ = ComputeItemSize(itemHeightRequested_, itemHeightMinimum_, rect_.Height(), padTop_, padBottom_);
  RefreshItems();
}

// ---- input ---------------------------------------------------------------

int MTabCtrl::OnCheckMouseResponse(unsigned flags, CPoint pt) {
  // Returns 1 outside the strip; inside it, returns 1 only over a visible tab.
  if (!StripRect().PtInRect(pt)) return 1;
  return ItemAt(pt) >= 0 ? 1 : 0;
}

int MTabCtrl::OnControlMouseMove(unsigned flags, CPoint pt) {
  // The tooltip follows the hovered tab's title and is cleared when no tab is under the pointer.
  const int hover = rect_.PtInRect(pt) ? ItemAt(pt) : -1;
  bool changed = hover != hover_;
  if (changed) {
    hover_ = hover;
    if (hover >= 0)
      SetTooltip(items_[hover].title, items_[hover].rect);
    else
      ClearTooltip();
  }
  const CPoint local(pt.x - rect_.left, pt.y - rect_.top);
  for (auto& item : items_) {
    // While the mouse button is down, a pressed item button keeps state 2.
    if (item.buttonState == 2 && pressed_) continue;
    const int state = item.buttonRect.PtInRect(local) ? 1 : 0;
    if (state != item.buttonState) {
      item.buttonState = state;
      changed = true;
    }
  }
  // Only the strip is redrawn; the result is 1 when the pointer is over a tab.
  if (changed) UpdateControl(StripRect(), 0, 1);
  return hover >= 0 ? 1 : 0;
}

int MTabCtrl::OnControlLButtonDown(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  pressed_ = 1;
  const CPoint local(pt.x - rect_.left, pt.y - rect_.top);
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    if (items_[i].visible && items_[i].buttonRect.PtInRect(local)) {
      items_[i].buttonState = 2;
      UpdateControl(StripRect(), 0, 1);
      // Pressing an item button notifies at once with its index and does not change the selection.
      SendMessageW(NOTIFY_ITEM_BUTTON, static_cast<unsigned>(i), 0);
      return 1;
    }
  }
  // Records the tab under the press, which the release handler uses to select it.
  if (hover_ < 0) hover_ = ItemAt(pt);
  return hover_ >= 0 ? 1 : 0;
}

int MTabCtrl::OnControlLButtonUp(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  // Selection needs the release to land inside the hovered tab. SetSelectItem clears hover_, so it
  // is restored afterwards.
  if (pt.x >= 0 && pt.y >= 0 && hover_ >= 0 && hover_ < static_cast<int>(items_.size()) &&
      items_[hover_].rect.PtInRect(pt)) {
    const int target = hover_;
    SetSelectItem(target);
    hover_ = target;
  }
  pressed_ = 0;
  const CPoint local(pt.x - rect_.left, pt.y - rect_.top);
  for (auto& item : items_) item.buttonState = item.buttonRect.PtInRect(local) ? 1 : 0;
  UpdateControl(StripRect(), 0, 1);
  return 1;
}

// Wraps around and skips hidden items. With n 4 and selection 3, a step of 1 gives 0. With no
// selection, a forward search starts from n-1, so the first candidate is 0. It returns the
// selection itself when that is the only visible item, and -1 when none is visible.
int MTabCtrl::NextVisibleItem(int step) const {
  const int n = static_cast<int>(items_.size());
  const int start = selected_ >= 0 ? selected_ : (step > 0 ? n - 1 : 0);
  for (int i = 1; i <= n; ++i) {
    const int p = ((start + step * i) % n + n) % n;
    if (ValidVisible(p)) return p;
  }
  return -1;
}

long MTabCtrl::OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // Also while the bar itself is hidden (a page shown without it).
  if ((msg != pf::WM_KEYDOWN && msg != pf::WM_SYSKEYDOWN) || !enabled_)
    return MControlFont::OnWindowMessage(msg, wParam, lParam);
  // Once this control is enabled, key messages are no longer passed to the base.
  if (manager_ && !manager_->KeyNavigation()) return 0;
  // The high bit of GetKeyState means the key is down. Ctrl+Tab and Ctrl+Shift+Tab cycle through
  // tabs, and Ctrl+1 to Ctrl+9 jump to positions 0 to 8 when visible; Alt blocks all of these.
  const bool ctrl = pf::GetKeyState(pf::VK_CONTROL) & 0x8000;
  const bool alt = pf::GetKeyState(pf::VK_MENU) & 0x8000;
  const bool shift = pf::GetKeyState(pf::VK_SHIFT) & 0x8000;
  if (!ctrl || alt) return 0;
  int target = -1;
  if (wParam == pf::VK_TAB)
    target = NextVisibleItem(shift ? -1 : 1);
  else if (!shift && wParam >= '1' && wParam <= '9')
    target = ValidVisible(static_cast<int>(wParam - '1')) ? static_cast<int>(wParam - '1') : -1;
  if (target < 0) return 0;
  SetSelectItem(target);
  return 1;
}

int MTabCtrl::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  // The bar itself focused: the arrows walk the pages.
  if (IsFocusControl() && modifiers == 0 && (vk == pf::VK_LEFT || vk == pf::VK_RIGHT)) {
    const int target = NextVisibleItem(vk == pf::VK_RIGHT ? 1 : -1);
    if (target >= 0) SetSelectItem(target);
    // Left and Right are consumed even when there is no other visible tab.
    return 1;
  }
  // Other keys go to the selected page first and reach the base only if the page does not take
  // them.
  if (ValidVisible(selected_))
    if (MControl* page = items_[selected_].page)
      if (page->OnKeyDown(vk, repeat, modifiers)) return 1;
  return MControl::OnControlKeyDown(vk, repeat, modifiers);
}

int MTabCtrl::OnControlScroll(int kind, unsigned direction, CPoint pt) {
  // Scroll is passed on only when the pointer is over the selected tab's rect.
  if (ValidVisible(selected_) && items_[selected_].rect.PtInRect(pt))
    if (MControl* page = items_[selected_].page) return page->OnScroll(kind, direction, pt);
  return 0;
}

long MTabCtrl::OnBaseMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  return parent_ ? parent_->OnBaseMessage(id, code, wParam, lParam) : 0;
}

long MTabCtrl::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  if (!control) return 0;
  // A child's update marks the child, then asks the parent to redraw this control without the
  // redraw flag.
  if (redraw) control->SetUpdate(0, 0);
  return parent_ ? parent_->OnControlUpdate(rect, 0, this) : 0;
}

// ---- drawing -------------------------------------------------------------

void MTabCtrl::PaintLayer(Canvas& c, const CRect& layer, int k) {
  const CRect strip = StripRect();
  FontSpec font = GetGDIFont();
  font.sizePx = kTitleFontPx;
  TextFormat centred;
  centred.align = TextAlign::Center;
  centred.lineAlign = TextAlign::Center;
  centred.ellipsis = true;
  const ARGB colour = k == 0 ? 0xFFFFFFFF : Manager::GetSelectColor();
  for (const auto& item : items_) {
    if (!item.visible || item.rect.IsRectEmpty()) continue;
    CRect r = item.rect;
    r.OffsetRect(layer.left - strip.left, layer.top - strip.top);
    const int fh = item.image ? item.frameHeight : 0;
    if (item.image && item.frameWidth > 0) {
      const int frame = std::min(k, item.frameCount - 1);
      const int x = r.left + (r.Width() - item.frameWidth) / 2;
      const int y = r.top + (r.Height() - fh - 25) / 2;
      c.DrawImage(*item.image, CRect(x, y, x + item.frameWidth, y + fh), frame * item.frameWidth, 0,
                  item.frameWidth, fh);
    }
    if (!item.title.empty()) {
      const int top = r.top + fh + (r.Height() - fh - 20) / 2 + 3;
      c.DrawText(RowDisplayText(item.title), CRect(r.left, top, r.right, top + 20), font, colour, centred);
    }
    if (itemButton_ && !item.buttonRect.IsRectEmpty()) {
      const int bw = itemButton_->Width() / 3;
      CRect b = item.buttonRect;
      // buttonRect is local, so rect_'s origin is added back before shifting into the layer.
      b.OffsetRect(rect_.left + layer.left - strip.left, rect_.top + layer.top - strip.top);
      c.DrawImage(*itemButton_, b, std::clamp(item.buttonState, 0, 2) * bw, 0, bw, itemButton_->Height());
    }
  }
  if (separator_)
    for (CRect s : separators_) {
      s.OffsetRect(layer.left - strip.left, layer.top - strip.top);
      c.DrawImage(*separator_, s, 0, 0, separator_->Width(), separator_->Height());
    }
}

void MTabCtrl::DrawControl(Canvas& dc, CRect clip) {
  const CRect strip = StripRect();
  const int w = strip.Width(), h = strip.Height();
  if (w <= 0 || h <= 0) return;
  // The cache is rebuilt when invalid or when the scale changes, at 4 strip widths wide. Each
  // layer is seeded with the pixels under the strip and then painted.
  if (!cacheValid_ || !cache_->IsValid() || cache_->Scale() != dc.Scale()) {
    UpdateMemDC(dc, w * kLayers, h);
    // At the window's density, so the labels are as sharp as the rest.
    if (cache_->Scale() != dc.Scale()) cache_->Reset(w * kLayers, h, dc.Scale());
    if (!cache_->IsValid()) return;
    for (int k = 0; k < kLayers; ++k) {
      const CRect layer(k * w, 0, (k + 1) * w, h);
      cache_->Copy(layer, dc, strip.left, strip.top);
      cache_->Save();
      cache_->Clip(layer);
      PaintLayer(*cache_, layer, k);
      cache_->Restore();
    }
  }
  // Copies from layer k only the part of a rect that lies inside both the clip and the strip.
  auto show = [&](const CRect& part, int k) {
    CRect target;
    if (!target.IntersectRect(part, clip) || !target.IntersectRect(target, strip)) return;
    dc.Copy(target, *cache_, k * w + target.left - strip.left, target.top - strip.top);
  };
  show(strip, 0);
  if (ValidVisible(hover_) && hover_ != selected_) show(items_[hover_].rect, 1);
  // The selected tab is copied last, so it shows over the hover layer.
  if (ValidVisible(selected_)) show(items_[selected_].rect, 2);
}

// ---- MTabLayout ------------------------------------------------------------

MTabLayout::MTabLayout(MObject* parent, unsigned id, CRect rect, int visible) : MPanel(parent, id, rect, visible) {
  runTimer_ = 1;
  frameCount_ = 1;
}

int MTabLayout::DrawSubControls(Canvas& dc, CRect clip) {
  // With scrolling on and content larger than the rect, children are not drawn here and 1 is
  // returned.
  if (scrollEnabled_ && (virtualHeight_ > rect_.Height() || virtualWidth_ > rect_.Width())) return 1;
  return MControl::DrawSubControls(dc, clip);
}

// Responds only where some visible child lies under the point.
int MTabLayout::OnCheckMouseResponse(unsigned flags, CPoint pt) {
  std::lock_guard g(controlsLock_);
  for (MControl* c : controls_)
    if (c->IsVisible() && c->GetRect().PtInRect(pt)) return 1;
  return 0;
}

}  // namespace kelvo

/*
 * A drop-down combo box. MComboBox keeps its items under a mutex and draws the selected text. When
 * opened, it creates a popup window, CComboBoxWnd, which hosts a scrolling CComboBoxList filled
 * with copies of the items. The list reports a pick as a click notification; the window forwards
 * it with SendMessageToParent and closes. MComboBox::OnMessage selects the row on a click with id
 * 0, and PostNcDestroy tells the combo the popup is gone so open_ is cleared. OpenList drops any
 * earlier popup first, so one combo holds at most one popup.
 */
#include "kelvo/controls/combo_box.h"

#include <algorithm>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {
MControl* MakeCombo(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new MComboBox(parent, id, rect, title, visible, enabled);
}
MControl* MakeList(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  // The list ignores the title and is always built enabled.
  return new CComboBoxList(parent, id, rect, visible, 1);
}
const ControlRegistration kRegCombo(L"MComboBox", &MakeCombo);
const ControlRegistration kRegList(L"CComboBoxList", &MakeList);

// Id of the list inside the popup; CComboBoxWnd::OnMessage reacts only to clicks carrying it.
constexpr unsigned kListId = 88;
// Sent as lParam with every pick from the list.
constexpr long kPickTag = 19;

FontSpec FontOf(const std::wstring& face, int size, int style) {
  FontSpec f;
  f.face = face;
  f.sizePx = size;
  f.style = style;
  return f;
}
}  // namespace

// ---------------------------------------------------------------------------
// CComboBoxList

CComboBoxList::CComboBoxList(MObject* parent, unsigned id, CRect rect, int visible, int enabled)
    : MPanel(parent, id, rect, visible) {
  enabled_ = enabled;
  textColour_ = 0xFFFFFFFF;
}

void CComboBoxList::AddItem(const ComboItem& item) {
  {
    std::lock_guard g(itemsMu_);
    items_.push_back(item);
  }
  // The lock is released before this line, because GetCount takes the same mutex again.
  SetVirtualHeight(GetCount() * kRowHeight);
  Repaint();
}

void CComboBoxList::DeleteAllItems() {
  {
    std::lock_guard g(itemsMu_);
    items_.clear();
  }
  // Clearing the items also clears the hover and current rows, so they cannot point past the end.
  hover_ = current_ = -1;
  SetVirtualHeight(0);
  Repaint();
}

int CComboBoxList::GetCount() const {
  std::lock_guard g(itemsMu_);
  return static_cast<int>(items_.size());
}

void CComboBoxList::SetCurRow(int row) {
  // Out-of-range rows, including -1, clear the current row, and EnsureVisible then does nothing.
  current_ = row >= 0 && row < GetCount() ? row : -1;
  EnsureVisible(current_);
  Repaint();
}

void CComboBoxList::SetControlRect(CRect rect) {
  MPanel::SetControlRect(rect);
  SetVirtualHeight(GetCount() * kRowHeight);
}

int CComboBoxList::RowAt(CPoint pt) const {
  if (pt.x < rect_.left || pt.x >= rect_.right || pt.y < rect_.top) return -1;
  // The row is the distance below the top divided by kRowHeight, with no scroll offset applied
  // here. Points left, right or above the list, or past the last row, give -1.
  const int row = (pt.y - rect_.top) / kRowHeight;
  return row < GetCount() ? row : -1;
}

CRect CComboBoxList::RowRect(int row) const {
  // Row tops move up by the scroll offset. Rows scrolled away fall outside rect_ and are cut off
  // by the clip in DrawControl.
  const int top = rect_.top + row * kRowHeight - GetVerticalOffset();
  // Rows give way to the scroll bar when there is one.
  const int right = rect_.right - 2 - (ContentOverflows() ? scrollThickness_ : 0);
  return CRect(rect_.left + 2, top, right, top + kRowHeight);
}

int CComboBoxList::FirstVisibleRow() const { return GetCount() ? GetVerticalOffset() / kRowHeight : -1; }

int CComboBoxList::LastVisibleRow() const {
  if (!GetCount()) return -1;
  // The last visible row is the one holding the list's bottom pixel, capped at the last item; an
  // empty list gives -1.
  return std::min(GetCount() - 1, (GetVerticalOffset() + rect_.Height() - 1) / kRowHeight);
}

void CComboBoxList::EnsureVisible(int row) {
  if (row < 0 || !ContentOverflows()) return;
  // extent is how far the content can scroll in pixels, and range is the scroll bar's position
  // range.
  const int h = rect_.Height(), extent = virtualHeight_ - h;
  const int range = vScroll_->GetRange();
  if (extent <= 0 || range <= 0) return;
  int offset = GetVerticalOffset();
  const int top = row * kRowHeight, bottom = top + kRowHeight;
  if (top < offset) offset = top;
  // The offset moves just enough to bring the whole row into view, upward or downward.
  if (bottom > offset + h) offset = bottom - h;
  // The smallest position whose offset reaches the wanted one.
  const long long pos = (static_cast<long long>(offset) * range + extent - 1) / extent;
  vScroll_->SetPosition(static_cast<int>(pos));
}

void CComboBoxList::Pick() {
  // Nothing is sent when there is no current row.
  if (current_ >= 0) SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(current_), kPickTag);
}

int CComboBoxList::OnControlMouseMove(unsigned, CPoint pt) {
  // The hover row is recomputed on every move, but the list repaints only when it changes; a point
  // outside the list clears it.
  const int row = rect_.PtInRect(CPoint(pt.x, pt.y - GetVerticalOffset())) ? RowAt(pt) : -1;
  if (row != hover_) {
    hover_ = row;
    Repaint();
  }
  return rect_.PtInRect(CPoint(pt.x, pt.y - GetVerticalOffset())) ? 1 : 0;
}

int CComboBoxList::OnControlLButtonDown(unsigned, CPoint pt) {
  const int row = RowAt(pt);
  if (row < 0) return 0;
  hover_ = current_ = row;
  Repaint();
  return 1;
}

int CComboBoxList::OnControlLButtonUp(unsigned, CPoint pt) {
  // A release over a row other than the pressed one, or with no current row, picks nothing but
  // still consumes the event.
  if (current_ < 0 || RowAt(pt) != current_) return 1;
  Pick();
  return 1;
}

int CComboBoxList::OnControlScroll(int, unsigned direction, CPoint) {
  if (!ContentOverflows()) return 0;
  // One wheel step moves twice the bar's own step, downward for direction 1, clamped to the bar's
  // range. The list and bar repaint only if the position actually changed.
  const int step = 2 * vScroll_->GetStep();
  const int before = vScroll_->GetPosition();
  vScroll_->SetPosition(std::clamp(before + (direction == 1 ? step : -step), 0, std::max(0, vScroll_->GetRange())));
  if (vScroll_->GetPosition() != before) {
    Repaint();
    vScroll_->UpdateControl(1, 0);
  }
  return 1;
}

long CComboBoxList::OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  if (msg != pf::WM_KEYDOWN) return MPanel::OnWindowMessage(msg, wParam, lParam);
  const int count = GetCount();
  // page is the number of whole rows that fit, at least 1.
  const int page = std::max(1, rect_.Height() / kRowHeight);
  // Keys start from the current row, or from the hover row when none is current. With neither, Up
  // goes to the last row, Down and PageUp to the first, and PageDown to the last row of the first
  // page.
  int row = current_ < 0 ? hover_ : current_;
  switch (wParam) {
    case pf::VK_UP: row = row < 0 ? count - 1 : row - 1; break;
    case pf::VK_DOWN: row = row + 1; break;
    case pf::VK_PRIOR: row = row < 0 ? 0 : row - page; break;
    case pf::VK_NEXT: row = row < 0 ? page - 1 : row + page; break;
    case pf::VK_HOME: row = 0; break;
    case pf::VK_END: row = count - 1; break;
    case pf::VK_RETURN:
    case pf::VK_SPACE:
      Pick();
      return 1;
    case pf::VK_ESCAPE:
      // Escape closes the popup only when the managing dialog is an MPopupWnd; the key is consumed
      // either way.
      if (manager_)
        if (auto* popup = dynamic_cast<MPopupWnd*>(manager_->GetMDialog())) popup->CloseWindow();
      return 1;
    // Other keys are left unconsumed.
    default: return 0;
  }
  // An empty list consumes the key but selects nothing. Otherwise the row is clamped, so PageDown
  // near the end lands on the last row.
  if (count == 0) return 1;
  row = std::clamp(row, 0, count - 1);
  hover_ = current_ = row;
  EnsureVisible(row);
  Repaint();
  vScroll_->UpdateControl(1, 0);
  return 1;
}

void CComboBoxList::DrawControl(Canvas& dc, CRect clip) {
  CRect area;
  if (!area.IntersectRect(rect_, clip)) return;
  dc.Save();
  dc.Clip(area);
  const ARGB fill = Manager::GetSelectColor();
  const FontSpec font = FontOf(face_, fontSize_, fontStyle_);
  TextFormat fmt;
  fmt.lineAlign = TextAlign::Center;
  fmt.ellipsis = true;
  std::lock_guard g(itemsMu_);
  const int last = LastVisibleRow();
  for (int i = std::max(0, FirstVisibleRow()); i >= 0 && i <= last; ++i) {
    const CRect row = RowRect(i);
    const bool lit = i == current_ || i == hover_;
    // The current row gets the full select colour; a hovered row gets the same colour at alpha
    // 0xA0.
    if (lit) dc.FillRect(row, i == current_ ? fill : (fill & 0x00FFFFFF) | 0xA0000000);
    CRect text = row;
    text.DeflateRect(10, 0, 6, 0);
    // Item text is cut to 1024 characters before drawing.
    dc.DrawText(items_[i].text.substr(0, 1024), text, font, lit ? selectedText_ : textColour_, fmt);
  }
  dc.Restore();
}

// ---------------------------------------------------------------------------
// CComboBoxWnd

CComboBoxWnd::CComboBoxWnd(MComboBox* combo) : combo_(combo) {
  owner_ = combo;
  colourKey_ = 0x130D09;
  alpha_ = 255;
}

void CComboBoxWnd::InitUI(CRect client) {
  // The window is made layered before its background image is loaded.
  pm_.SetLayeredWindow(1);
  if (combo_) {
    if (combo_->scrollV_ || combo_->scrollH_) pm_.SetScrollResID(combo_->scrollV_, combo_->scrollH_);
    // A background file takes priority over a resource id.
    if (!combo_->backFile_.empty())
      pm_.LoadBKImage(combo_->backFile_);
    else if (combo_->backId_)
      pm_.LoadBKImage(combo_->backId_, combo_->backType_);
  }
  CRect r = client;
  // The list sits 3 pixels in at each side and 6 at top and bottom; PopupRect adds those 12 pixels
  // to the row height.
  r.DeflateRect(3, 6, 3, 6);
  list_ = static_cast<CComboBoxList*>(pm_.CreateControl(this, L"CComboBoxList", kListId, r, L"", 1, 1));
}

long CComboBoxWnd::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  if (id == kListId && code == NOTIFY_CLICK) {
    // The row (wParam) and lParam are passed on unchanged, and the popup then closes itself.
    SendMessageToParent(NOTIFY_CLICK, wParam, lParam);
    CloseWindow();
    return 1;
  }
  return 0;
}

int CComboBoxWnd::PostNcDestroy() {
  // The list pointer is cleared because the list goes with the window. The combo is then told the
  // popup is gone, so it clears open_.
  list_ = nullptr;
  if (combo_) combo_->OnMessage(0, MComboBox::kPopupDestroyed, 0, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// MComboBox

MComboBox::MComboBox(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  // Four frames; CurrentFrame keeps the index within 0 to 3.
  frameCount_ = 4;
  tabStop_ = 1;
  if (!enabled) state_ = kDisabled;
}

MComboBox::~MComboBox() { DropPopup(); }

void MComboBox::DropPopup() {
  if (!popup_) return;
  popup_->Detach();
  // The object is detached first, its window is destroyed only if a handle still exists, and the
  // object is freed in either case.
  if (popup_->GetSafeHwnd()) popup_->DestroyWindow();
  popup_.reset();
}

int MComboBox::GetCount() const {
  std::lock_guard g(itemsMu_);
  return static_cast<int>(items_.size());
}

int MComboBox::AddItem(const wchar_t* text, long data, const wchar_t* icon, ARGB colour) {
  return InsertItem(-1, text, data, icon, colour);
}

int MComboBox::InsertItem(int index, const wchar_t* text, long data, const wchar_t* icon, ARGB colour) {
  std::lock_guard g(itemsMu_);
  const int count = static_cast<int>(items_.size());
  // Only -1 (append) or an existing index is accepted. An index equal to the count is refused, so
  // appending must use -1.
  if (index < -1 || index > count - 1) return -1;
  ComboItem item{text ? text : L"", icon ? icon : L"", colour, data, CRect()};
  if (index == -1)
    items_.push_back(std::move(item));
  else
    items_.insert(items_.begin() + index, std::move(item));
  // The selected item keeps its selection when one goes in before it.
  if (index != -1 && curSel_ >= index) ++curSel_;
  // Returns size minus one, which is the new item's index only when it was appended.
  return static_cast<int>(items_.size()) - 1;
}

int MComboBox::SetItemData(int index, long data) {
  std::lock_guard g(itemsMu_);
  if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
  items_[index].data = data;
  return 1;
}

long MComboBox::GetItemData(int index) const {
  std::lock_guard g(itemsMu_);
  if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
  return items_[index].data;
}

bool MComboBox::SetItemText(int index, const std::wstring& text) {
  {
    std::lock_guard g(itemsMu_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    items_[index].text = text;
  }
  if (index == curSel_) {
    // When the edited item is the selected one, the shown title follows the new text.
    title_ = text;
    Repaint();
  }
  return true;
}

std::wstring MComboBox::GetItemText(int index) const {
  std::lock_guard g(itemsMu_);
  if (index < 0 || index >= static_cast<int>(items_.size())) return L"";
  return items_[index].text;
}

int MComboBox::SetCurSel(int index) {
  {
    std::lock_guard g(itemsMu_);
    if (index < -1 || index >= static_cast<int>(items_.size())) return 0;
    curSel_ = index;
    // -1 clears both the selection and the title.
    title_ = index == -1 ? L"" : items_[index].text;
  }
  Repaint();
  return 1;
}

// No selection gives 0, the same as a failed data lookup.
long MComboBox::GetCurData() const { return curSel_ >= 0 ? GetItemData(curSel_) : 0; }

int MComboBox::FindData(long data) const {
  std::lock_guard g(itemsMu_);
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].data == data) return static_cast<int>(i);
  return -1;
}

int MComboBox::SelectData(long data) {
  const int i = FindData(data);
  // Unknown data returns 0 and leaves the selection unchanged.
  return i < 0 ? 0 : SetCurSel(i);
}

int MComboBox::DeleteItem(int index) {
  {
    std::lock_guard g(itemsMu_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
    items_.erase(items_.begin() + index);
  }
  // Deleting the selected item clears the selection. Deleting one before it shifts the index down,
  // so the same item stays selected.
  if (index == curSel_) SetCurSel(-1);
  else if (index < curSel_) --curSel_;
  return 1;
}

void MComboBox::DelAllItems() {
  {
    std::lock_guard g(itemsMu_);
    items_.clear();
  }
  SetCurSel(-1);
}

void MComboBox::SetBackImage(const wchar_t* file) {
  // A file and a resource id exclude each other: setting one clears the other.
  // CComboBoxWnd::InitUI reads them, so a change takes effect at the next opening.
  backFile_ = file ? file : L"";
  backId_ = 0;
}

void MComboBox::SetBackImage(unsigned resourceId, const std::wstring& type) {
  backId_ = resourceId;
  backType_ = type;
  backFile_.clear();
}

void MComboBox::SetTextRect(CRect inset) {
  textInset_ = inset;
  Repaint();
}

void MComboBox::SetShowModeMID(int left, int top, int right, int bottom) {
  modeMid_[0] = left;
  modeMid_[1] = top;
  modeMid_[2] = right;
  modeMid_[3] = bottom;
  Repaint();
}

CRect MComboBox::TextRect() const {
  // Each side of textInset_ is an inward distance from the matching edge of the control.
  return CRect(rect_.left + textInset_.left, rect_.top + textInset_.top, rect_.right - textInset_.right,
               rect_.bottom - textInset_.bottom);
}

CRect MComboBox::PopupRect(CRect sr, CRect work) const {
  // At most kMaxRows rows are shown. The extra 12 pixels cover the list's 6-pixel top and bottom
  // inset in InitUI.
  const int rows = std::min(GetCount(), kMaxRows);
  const int h = rows * CComboBoxList::kRowHeight + 12;
  // Below the field, the popup is 4 pixels in from the left, 6 in from the right and 2 pixels
  // down. If that would cross the work area's bottom, it is placed above the field at full field
  // width, ending at the field's top.
  CRect below(sr.left + 4, sr.bottom + 2, sr.right - 6, sr.bottom + 2 + h);
  if (below.bottom <= work.bottom) return below;
  return CRect(sr.left, sr.top - h, sr.right, sr.top);
}

bool MComboBox::OpenList() {
  DropPopup();
  // open_ is cleared first, so every failed return leaves the combo closed.
  open_ = 0;
  if (!manager_ || !manager_->IsWindowAlive() || GetCount() == 0) return false;
  HWND owner = manager_->GetPaintWnd();
  pf::POINT tl{rect_.left, rect_.top}, br{rect_.right, rect_.bottom};
  pf::ClientToScreen(owner, &tl);
  pf::ClientToScreen(owner, &br);
  pf::MONITORINFO mi;
  // If monitor information is unavailable, this very large area makes the popup always open below.
  CRect work(0, 0, 1 << 20, 1 << 20);
  if (pf::GetMonitorInfo(pf::MonitorFromWindow(owner, pf::MONITOR_DEFAULTTONEAREST), &mi))
    work = CRect(mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom);
  const CRect place = PopupRect(CRect(tl.x, tl.y, br.x, br.y), work);
  popup_ = std::make_unique<CComboBoxWnd>(this);
  if (!popup_->Create(owner, L"ComboWnd", pf::WS_POPUP | pf::WS_CLIPCHILDREN | pf::WS_CLIPSIBLINGS,
                      pf::WS_EX_TOOLWINDOW, place)) {
    popup_.reset();
    return false;
  }
  if (CComboBoxList* list = popup_->GetList()) {
    list->SetTextColors(textColour_, 0xFFFFFFFF);
    list->SetFont(face_.c_str(), fontSize_, fontStyle_);
    // The combo's lock is held while copying; the list takes its own lock for each item.
    std::lock_guard g(itemsMu_);
    for (const ComboItem& item : items_) list->AddItem(item);
    list->SetCurRow(curSel_);
  }
  popup_->ShowWindow(pf::SW_SHOW);
  open_ = 1;
  Repaint();
  return true;
}

void MComboBox::CloseList() {
  // Only a popup whose window still exists is closed; popup_ is kept until the next DropPopup.
  if (popup_ && popup_->GetSafeHwnd()) popup_->CloseWindow();
}

void MComboBox::Choose(int row) {
  // An out-of-range row leaves the selection unchanged, but the click is still sent with that row.
  SetCurSel(row);
  open_ = 0;
  Repaint();
  SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(row), 0);
}

long MComboBox::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  // Only notifications with id 0 are handled: a click selects its row, and kPopupDestroyed clears
  // open_.
  if (id != 0) return 0;
  if (code == NOTIFY_CLICK) {
    Choose(static_cast<int>(wParam));
    return 1;
  }
  if (code == kPopupDestroyed) {
    open_ = 0;
    Repaint();
    return 1;
  }
  return 0;
}

int MComboBox::CurrentFrame() const {
  // Disabled wins over open, and an open list shows the pressed frame whatever the mouse is doing.
  if (!enabled_) return kDisabled;
  if (open_) return kPressed;
  return std::clamp(state_, 0, 3);
}

int MComboBox::OnControlMouseMove(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // While a press that began inside is held, moves leave the state alone, so the pressed frame
  // stays.
  if (state_ != kPressed || !pressedInside_) {
    const int state = rect_.PtInRect(pt) ? kHover : kNormal;
    if (state != state_) {
      state_ = state;
      Repaint();
    }
  }
  return rect_.PtInRect(pt) ? 1 : 0;
}

int MComboBox::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  // A press while the list is open closes it; the release must not open
  // it again.
  reopenBlocked_ = open_ || (popup_ && popup_->GetSafeHwnd());
  state_ = kPressed;
  // open_ is cleared on every press, whether the list was open or not.
  open_ = 0;
  Repaint();
  return 1;
}

int MComboBox::OnControlLButtonUp(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // The flag is read and cleared together, so it affects only this release.
  const bool blocked = reopenBlocked_;
  reopenBlocked_ = false;
  // A release outside the field resets the state but never opens the list.
  if (!rect_.PtInRect(pt)) {
    state_ = kNormal;
    Repaint();
    return 1;
  }
  state_ = kHover;
  Repaint();
  if (!blocked) OpenList();
  return 1;
}

int MComboBox::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  if (!enabled_) return 0;
  // Alt+Down opens the list, as do F4 (VK_F1 + 3), Enter and Space with no modifiers.
  if ((vk == pf::VK_DOWN && modifiers == MOD_ALT_WORD) || (modifiers == 0 && (vk == pf::VK_F1 + 3 || vk == pf::VK_RETURN || vk == pf::VK_SPACE))) {
    OpenList();
    return 1;
  }
  if (modifiers == 0 && (vk == pf::VK_UP || vk == pf::VK_DOWN)) {
    const int count = GetCount();
    if (count == 0) return 1;
    // Plain Up and Down change the selection without opening the list, clamped at the ends, and
    // send nothing when already at an end. With no selection, both go to row 0.
    const int row = std::clamp(vk == pf::VK_UP ? curSel_ - 1 : curSel_ + 1, 0, count - 1);
    if (row != curSel_) {
      SetCurSel(row);
      SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(row), 0);
    }
    return 1;
  }
  return MControl::OnControlKeyDown(vk, repeat, modifiers);
}

int MComboBox::SetControlFocus(int focus) {
  focused_ = focus ? 1 : 0;
  return MControl::SetControlFocus(focus);
}

void MComboBox::SetControlEnabled(int enabled) {
  enabled_ = enabled;
  state_ = enabled ? kNormal : kDisabled;
  // Disabling closes any open list.
  if (!enabled) CloseList();
}

void MComboBox::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 4, CurrentFrame(), [this](Canvas& cache, const CRect& slot, int frame) {
    if (image_ && frameWidth_ > 0 && frameHeight_ > 0) {
      // The frame index is capped at the strip, treating a frame count of zero as one.
      const int f = std::min(frame, std::max(1, frameCount_) - 1);
      cache.DrawNineGrid(*image_, slot, f * frameWidth_, 0, frameWidth_, frameHeight_, 10, 10, 36, 10);
    }
    CRect text = TextRect();
    text.OffsetRect(slot.left - rect_.left, slot.top - rect_.top);
    // The text is placed in the inset's span and centred on the whole
    // field's height, so small fonts do not ride high.
    text.top = slot.top;
    text.bottom = slot.bottom;
    TextFormat fmt;
    fmt.lineAlign = TextAlign::Center;
    fmt.ellipsis = true;
    // The title is cut to 1024 characters, and characters below 0x20 become spaces, so tabs and
    // line breaks do not disturb one-line drawing.
    std::wstring shown = title_.substr(0, 1024);
    for (auto& c : shown)
      if (c < 0x20) c = L' ';
    cache.DrawText(shown, text, FontOf(face_, fontSize_, fontStyle_), frame == kDisabled ? 0xFF808080 : textColour_,
                   fmt);
  });
}

}  // namespace kelvo

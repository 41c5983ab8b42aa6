/*
 * A scrolling list of recorded input events, each row showing text, key direction and delay, with
 * an in-place editor for the delay cell. items_ is read and changed under itemsLock_, and
 * ComputeVisible derives firstVisible_, lastVisible_ and scrollOffset_ from the scrollbar under
 * that same lock. PaintRow paints rows into a RowStrip, which DrawControl shows at the scroll
 * offset; changes invalidate one row or the whole strip, then request an update. The delay editor
 * opens on a click in the delay cell or on F2. It commits when the list scrolls, resizes, is
 * disabled, loses focus, or loses rows, and when the selection moves to another row.
 */
#include "kelvo/controls/record_list.h"

#include <algorithm>
#include <cwctype>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "ui/controls/row_editor.h"
#include "ui/controls/row_strip.h"

namespace kelvo {

namespace {
// The factory's title and enabled arguments are dropped.
MControl* MakeRecordList(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int) {
  return new CRecordList(parent, id, rect, visible);
}
const ControlRegistration kRecordListReg(L"CRecordList", &MakeRecordList);

// Windows virtual-key codes for Up, Down and F2.
constexpr unsigned kVkUp = 0x26, kVkDown = 0x28, kVkF2 = 0x71;
// Text cells of a row, in x from the row's left.
constexpr int kNameLeft = 0, kNameRight = 160, kDirLeft = 180, kDirRight = 280, kDelayLeft = 300,
              kDelayRight = 420;

// Takes a long long so saturated or negated parse results fit; the result always lies in [0,
// kMaxRecordDelay].
int ClampDelay(long long d) { return static_cast<int>(std::clamp<long long>(d, 0, kMaxRecordDelay)); }
}  // namespace

CRecordList::CRecordList(MObject* parent, unsigned id, CRect rect, int visible)
    : MPanel(parent, id, rect, visible),
      selectPenColour(Manager::GetSelectColor()),
      hoverPenColour((Manager::GetSelectColor() & 0x00FFFFFF) | 0x80000000),
      strip_(std::make_unique<RowStrip>()) {
  tabStop_ = 1;
  vScroll_->SetControlVisible(0);
}

CRecordList::~CRecordList() { editor_.reset(); }

// Empty text gives 10. Otherwise the parser skips leading spaces, reads an optional sign and takes
// digits up to the first non-digit, so L" 42ms" gives 42, L"-7" clamps to 0 and L"abc" gives 0.
int CRecordList::ParseDelay(const std::wstring& text) {
  if (text.empty()) return 10;
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  long long v = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    v = v * 10 + (text[i] - L'0');
    if (v > kMaxRecordDelay) v = kMaxRecordDelay + 1;  // saturate: stays clamped, never overflows
  }
  return ClampDelay(negative ? -v : v);
}

// ---- rows ----------------------------------------------------------------

int CRecordList::AddString(const std::wstring& text, int type, int value, int delay) {
  // The lock block ends before UpdateScroll, which takes itemsLock_ itself. UpdateScroll(true)
  // scrolls to the new last row, and the index returned is that row's.
  int index;
  {
    std::lock_guard g(itemsLock_);
    auto item = std::make_unique<RecordItem>();
    item->text = text;
    item->type = type;
    item->value = value;
    item->delay = ClampDelay(delay);
    items_.push_back(std::move(item));
    index = static_cast<int>(items_.size()) - 1;
  }
  UpdateScroll(true);
  Repaint();
  return index;
}

// Changes only the last row's delay; returns false when the list is empty.
bool CRecordList::UpdateDelayTime(int delay) {
  int row;
  {
    std::lock_guard g(itemsLock_);
    if (items_.empty()) return false;
    items_.back()->delay = ClampDelay(delay);
    row = static_cast<int>(items_.size()) - 1;
  }
  RepaintRow(row);
  return true;
}

int CRecordList::DeleteItem(int index) {
  // The editor is committed before rows shift. An out-of-range index still closes the editor but
  // leaves hover and selection untouched.
  HideEdit(1);
  {
    std::lock_guard g(itemsLock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
    hover_ = curSel_ = -1;
    items_.erase(items_.begin() + index);
  }
  UpdateScroll(false);
  Repaint();
  return 1;
}

int CRecordList::DeleteAllItems() {
  HideEdit(1);
  {
    std::lock_guard g(itemsLock_);
    items_.clear();
    hover_ = curSel_ = firstVisible_ = lastVisible_ = -1;
  }
  UpdateScroll(false);
  Repaint();
  return 1;
}

// Equal or out-of-range indices are ignored; selection and hover stay on the same indices, not the
// same items.
void CRecordList::SwapItem(int a, int b) {
  {
    std::lock_guard g(itemsLock_);
    const int n = static_cast<int>(items_.size());
    if (a == b || a < 0 || b < 0 || a >= n || b >= n) return;
    std::swap(items_[a], items_[b]);
  }
  // What is shown follows what GetRecordItems returns.
  RepaintRow(a);
  RepaintRow(b);
}

int CRecordList::SetCurSel(int index) {
  // -1 clears the selection. Moving it closes the editor unless the editor is on the new row, then
  // scrolls the row into view and repaints both old and new rows.
  if (index < -1 || index >= GetItemCount()) return 0;
  if (index != curSel_) {
    const int before = curSel_;
    curSel_ = index;
    HideEdit(0);
    EnsureVisible(index);
    RepaintRow(before);
    RepaintRow(index);
  }
  return 1;
}

int CRecordList::GetItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(items_.size());
}

int CRecordList::SetItemHeight(int height) {
  if (height < 1) return 0;
  // Row geometry changes, so the editor is committed first.
  HideEdit(1);
  itemHeight_ = height;
  UpdateScroll(false);
  Repaint();
  return 1;
}

int CRecordList::SetImageList(MImageList* list) {
  imageList_ = list;
  return 1;
}

// Pointers into the live items, read outside the lock once returned; deleting or clearing rows
// destroys what they point to.
std::vector<RecordItem*> CRecordList::GetRecordItems() const {
  std::lock_guard g(itemsLock_);
  std::vector<RecordItem*> out;
  out.reserve(items_.size());
  for (const auto& p : items_) out.push_back(p.get());
  return out;
}

// Each item is copied while the lock is held.
std::vector<RecordItem> CRecordList::GetRecordItemsCopy() const {
  std::lock_guard g(itemsLock_);
  std::vector<RecordItem> out;
  out.reserve(items_.size());
  for (const auto& p : items_) out.push_back(*p);
  return out;
}

// ---- geometry ------------------------------------------------------------

void CRecordList::ComputeVisible() {
  const RowRange r = VisibleRows(static_cast<int>(items_.size()), itemHeight_, rect_.Height(),
                                 vScroll_->GetPosition(), vScroll_->GetRange());
  firstVisible_ = r.first;
  lastVisible_ = r.last;
  scrollOffset_ = r.skip;
}

void CRecordList::UpdateScroll(bool toEnd) {
  SetVirtualHeight(GetItemCount() * itemHeight_);
  // toEnd moves the scrollbar to the end of its range, showing the newest row.
  if (toEnd && vScroll_->GetRange() > 0) vScroll_->SetPosition(vScroll_->GetRange());
  std::lock_guard g(itemsLock_);
  ComputeVisible();
}

void CRecordList::SetControlRect(CRect rect) {
  HideEdit(1);
  MPanel::SetControlRect(rect);
  std::lock_guard g(itemsLock_);
  ComputeVisible();
  strip_->InvalidateAll();
}

// Screen rectangle of a visible row, empty otherwise. With height 20, firstVisible_ 5 and offset
// 8, row 7's top is rect_.top + 32.
CRect CRecordList::RowRect(int row) const {
  std::lock_guard g(itemsLock_);
  if (firstVisible_ < 0 || row < firstVisible_ || row > lastVisible_ || row >= static_cast<int>(items_.size()))
    return CRect();
  const int top = rect_.top + (row - firstVisible_) * itemHeight_ - scrollOffset_;
  return CRect(rect_.left, top, rect_.left + RowWidth(), top + itemHeight_);
}

CRect CRecordList::DelayCell(int row) const {
  const CRect r = RowRect(row);
  if (r.IsRectEmpty()) return r;
  return CRect(rect_.left + kDelayLeft, r.top, rect_.left + kDelayRight, r.bottom);
}

CRect CRecordList::EditorRect(int row) const {
  const CRect cell = DelayCell(row);
  if (cell.IsRectEmpty()) return cell;
  // The editor band is the font size plus 3 pixels, centred vertically in the delay cell.
  const int band = fontSize_ + 3;
  const int top = cell.top + (cell.Height() - band) / 2;
  return CRect(cell.left, top, cell.right, top + band);
}

// Points right of the row width miss. Otherwise the row is found from y plus the hidden offset:
// offset 8, height 20 and a point 15 pixels below the top give (15 + 8) / 20 = 1, so row
// firstVisible_ + 1.
int CRecordList::RowAt(CPoint pt) const {
  if (!rect_.PtInRect(pt) || pt.x >= rect_.left + RowWidth()) return -1;
  std::lock_guard g(itemsLock_);
  if (firstVisible_ < 0 || itemHeight_ <= 0) return -1;
  const int row = firstVisible_ + (pt.y - rect_.top + scrollOffset_) / itemHeight_;
  return (row <= lastVisible_ && row < static_cast<int>(items_.size())) ? row : -1;
}

// Scrolls only when the content is taller than the view: up to put the row at the top, or down to
// put its bottom at the view's bottom. Any open editor is committed before the position changes.
void CRecordList::EnsureVisible(int row) {
  const int n = GetItemCount();
  if (row < 0 || row >= n) return;
  const int content = n * itemHeight_, view = rect_.Height();
  if (content <= view) return;
  const RowRange r = VisibleRows(n, itemHeight_, view, vScroll_->GetPosition(), vScroll_->GetRange());
  const int top = row * itemHeight_, bottom = top + itemHeight_;
  int pos = -1;
  if (top < r.offset)
    pos = PositionForOffset(top, content, view, vScroll_->GetRange(), false);
  else if (bottom > r.offset + view)
    pos = PositionForOffset(bottom - view, content, view, vScroll_->GetRange(), true);
  if (pos < 0 || pos == vScroll_->GetPosition()) return;
  HideEdit(1);
  vScroll_->SetPosition(pos);
  vScroll_->UpdateControl(1, 0);
  std::lock_guard g(itemsLock_);
  ComputeVisible();
  UpdateControl(1, 0);
}

void CRecordList::Repaint() {
  strip_->InvalidateAll();
  UpdateControl(1, 0);
}

void CRecordList::RepaintRow(int row) {
  // Negative rows are ignored, so callers pass an old hover or selection of -1 without checking
  // it.
  if (row < 0) return;
  strip_->InvalidateRow(row);
  UpdateControl(1, 0);
}

// ---- drawing -------------------------------------------------------------

void CRecordList::PaintRow(Canvas& c, const RecordItem& item, int row, const CRect& r) {
  const int h = r.Height();
  const CRect outline(0, r.top, r.right - 2, r.top + h - 1);
  const bool selected = row == curSel_;
  if (selected || row == hover_) {
    c.RoundRectPath(outline.left + 0.5, outline.top + 0.5, outline.Width() - 1, outline.Height() - 1, 0, 0);
    c.StrokePath(selected ? selectPenColour : hoverPenColour, 1.0);
  }
  const FontSpec font = GetGDIFont();
  // When disabled the text alpha is halved, so 0xFF becomes 0x7F.
  const ARGB ink = enabled_ ? textColour_ : (textColour_ & 0x00FFFFFF) | ((AlphaOf(textColour_) / 2) << 24);
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, true};
  c.DrawText(RowDisplayText(item.text), CRect(kNameLeft, r.top, kNameRight, r.bottom), font, ink, centred);
  // Type 2 reads "Key Down", type 3 "Key Up", and any other type leaves the direction column
  // blank.
  const wchar_t* dir = item.type == 2 ? L"Key Down" : item.type == 3 ? L"Key Up" : L"";
  if (*dir) c.DrawText(dir, CRect(kDirLeft, r.top, kDirRight, r.bottom), font, ink, centred);
  // The delay text is left out while the editor covers this row.
  if (row != editRow_ || !IsEditing())
    c.DrawText(std::to_wstring(item.delay), CRect(kDelayLeft, r.top, kDelayRight, r.bottom), font, ink,
               centred);
}

// The lock is held for the whole paint so rows cannot change under PaintRow. Visible rows are
// recomputed each time, and each visible item's rect is recorded in strip coordinates; an empty
// view still calls Prepare, with no rows.
void CRecordList::DrawControl(Canvas& dc, CRect clip) {
  const int w = RowWidth();
  if (w <= 0 || rect_.Height() <= 0) return;
  std::lock_guard g(itemsLock_);
  ComputeVisible();
  if (firstVisible_ < 0) {
    strip_->Prepare(-1, -1, 0, 0, nullptr);
    return;
  }
  strip_->Prepare(firstVisible_, lastVisible_, w, itemHeight_, [&](Canvas& c, int row, const CRect& r) {
    PaintRow(c, *items_[row], row, r);
  });
  for (int row = firstVisible_; row <= lastVisible_; ++row)
    items_[row]->rect = CRect(0, (row - firstVisible_) * itemHeight_, w, (row - firstVisible_ + 1) * itemHeight_);
  strip_->ShowInList(dc, rect_, w, scrollOffset_, clip);
}

int CRecordList::DrawSubControls(Canvas& dc, CRect clip) {
  // Rows are drawn by DrawControl; the children are the bar and the editor.
  return MControl::DrawSubControls(dc, clip);
}

// ---- input ---------------------------------------------------------------

int CRecordList::OnControlMouseMove(unsigned flags, CPoint pt) {
  // Hover changes repaint only the old and new rows; returns 1 while the point is inside.
  const bool inside = rect_.PtInRect(pt);
  if (!enabled_ || GetItemCount() == 0 || firstVisible_ < 0) return inside ? 1 : 0;
  const int hover = inside ? RowAt(pt) : -1;
  if (hover != hover_) {
    const int before = hover_;
    hover_ = hover;
    RepaintRow(before);
    RepaintRow(hover);
  }
  return inside ? 1 : 0;
}

// Selects the row under the point, or -1 on empty space. A press in the delay cell opens the
// editor, and any other press commits an editor that is on a different row. NOTIFY_LBUTTONDOWN is
// always sent, with -1 passed as unsigned when no row is hit.
int CRecordList::OnControlLButtonDown(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  if (!rect_.PtInRect(pt)) return 0;
  const int before = curSel_;
  hover_ = RowAt(pt);
  curSel_ = hover_;
  if (before != curSel_) {
    RepaintRow(before);
    RepaintRow(curSel_);
  }
  if (curSel_ >= 0 && DelayCell(curSel_).PtInRect(pt))
    ShowEdit();
  else
    HideEdit(0);
  SendMessageW(NOTIFY_LBUTTONDOWN, static_cast<unsigned>(curSel_), 0);
  return 1;
}

// A release outside the control falls back to the hover row; NOTIFY_RCLICK is sent only for a
// release inside, on a row.
int CRecordList::OnControlRButtonUp(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  const bool inside = rect_.PtInRect(pt);
  const int before = curSel_;
  curSel_ = inside ? RowAt(pt) : hover_;
  if (curSel_ != before) {
    HideEdit(0);
    RepaintRow(before);
    RepaintRow(curSel_);
  }
  if (inside && curSel_ >= 0) SendMessageW(NOTIFY_RCLICK, static_cast<unsigned>(curSel_), 0);
  return inside ? 1 : 0;
}

// Each notch moves ten scrollbar steps, down for direction 1, clamped to the range; returns 0 when
// all rows already fit.
int CRecordList::OnControlScroll(int kind, unsigned direction, CPoint pt) {
  if (GetItemCount() * itemHeight_ <= rect_.Height()) return 0;
  const int before = vScroll_->GetPosition();
  const int step = 10 * vScroll_->GetStep();
  vScroll_->SetPosition(std::clamp(before + (direction == 1 ? step : -step), 0, vScroll_->GetRange()));
  if (vScroll_->GetPosition() != before) {
    HideEdit(1);
    vScroll_->UpdateControl(1, 0);
    UpdateControl(1, 0);
  }
  return 1;
}

// Handled only when enabled, focused, non-empty and unmodified. With no selection, Up and Down
// both select row 0; other keys go to the base class.
int CRecordList::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  const int n = GetItemCount();
  if (!enabled_ || !(focused_ || IsFocusControl()) || n == 0 || modifiers != 0) return MControl::OnControlKeyDown(vk, repeat, modifiers);
  switch (vk) {
    case kVkUp: SetCurSel(std::max(0, curSel_ - 1)); break;
    case kVkDown: SetCurSel(std::min(n - 1, curSel_ + 1)); break;
    case kVkF2: ShowEdit(); break;
    default: return MControl::OnControlKeyDown(vk, repeat, modifiers);
  }
  return 1;
}

// Losing focus commits the editor before the base class is told.
int CRecordList::SetControlFocus(int focus) {
  if (focus == 0) {
    HideEdit(1);
    focused_ = 0;
    UpdateControl(1, 0);
  } else {
    focused_ = 1;
  }
  MPanel::SetControlFocus(focus);
  return enabled_ ? 1 : 0;
}

void CRecordList::SetControlEnabled(int enabled) {
  if (!enabled) HideEdit(1);
  MPanel::SetControlEnabled(enabled);
  Repaint();
}

// Clears the child's update flag when a redraw is asked, then forwards the part inside this
// control to the parent with redraw 0; nothing is forwarded when the two do not overlap or there
// is no parent.
long CRecordList::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  if (!control) return 0;
  if (redraw) control->SetUpdate(0, 0);
  CRect shown;
  if (!shown.IntersectRect(rect, rect_) || !parent_) return 0;
  return parent_->OnControlUpdate(shown, 0, this);
}

long CRecordList::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  // Position changes from children 1 and 2 commit the editor and redraw; the message still goes on
  // to MPanel.
  if ((id == 1 || id == 2) && code == NOTIFY_POS_CHANGED) {
    HideEdit(1);
    UpdateControl(1, 0);
  }
  return MPanel::OnMessage(id, code, wParam, lParam);
}

// ---- delay editor --------------------------------------------------------

bool CRecordList::IsEditing() const { return editRow_ >= 0 && editor_ && editor_->IsShown(); }

// Needs editable_, enabled and a valid selection. The row is scrolled into view first so
// EditorRect is not empty, and the editor takes at most five digits, starting fully selected.
void CRecordList::ShowEdit() {
  if (!editable_ || !enabled_ || curSel_ < 0 || curSel_ >= GetItemCount()) return;
  EnsureVisible(curSel_);
  RowEdit edit(this, editRow_, editor_, [this](int row) { RepaintRow(row); });
  const bool opened = edit.Open(curSel_, [this] {
    int delay;
    {
      std::lock_guard g(itemsLock_);
      delay = items_[editRow_]->delay;
    }
    RowEditorSetup setup;
    setup.rect = EditorRect(editRow_);
    setup.text = std::to_wstring(delay);
    setup.limit = 5;
    setup.digitsOnly = true;
    setup.selectAll = true;
    setup.background = 0x351806;
    setup.textColour = ArgbToColorRef(textColour_);
    setup.font = GetGDIFont();
    setup.hAlign = 1;
    return setup;
  });
  if (!opened) return;
  focused_ = 1;
  RepaintRow(editRow_);
}

// force 0 leaves an editor on the selected row open. The commit parses the text and stores the
// delay only if the row still exists and the value differs, returning true just for a real change.
void CRecordList::HideEdit(int force) {
  if (editRow_ < 0) return;
  if (!force && editRow_ == curSel_) return;
  RowEdit(this, editRow_, editor_, [this](int row) { RepaintRow(row); })
      .Close([this](int row, const std::wstring& text) {
        const int delay = ParseDelay(text);
        std::lock_guard g(itemsLock_);
        if (row >= static_cast<int>(items_.size()) || items_[row]->delay == delay) return false;
        items_[row]->delay = delay;
        return true;
      });
}

// Closes the editor through RowEdit's Cancel, which is given no callback for storing a value.
void CRecordList::CancelEdit() { RowEdit(this, editRow_, editor_, [this](int row) { RepaintRow(row); }).Cancel(); }

}  // namespace kelvo

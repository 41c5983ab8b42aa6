/*
 * Implements a scrolling list control and a variant with rounded highlights, each registered under
 * a class name with a factory. Rows live in items_ under itemsLock_. Each mutator closes the
 * in-place editor, changes the rows under the lock, and then rescrolls and repaints outside it.
 * DrawControl turns the scrollbar position into a visible row range and has the RowStrip paint or
 * reuse those rows through PaintRow. Mouse and key handlers move hover_ and current_ and send
 * notifications. F2 opens a RowEdit editor over the selected row, and HideEdit writes its text
 * back when selection, scrolling, size or focus change.
 */
#include "kelvo/controls/list_box.h"

#include <algorithm>
#include <cwchar>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/controls/row_editor.h"
#include "ui/controls/row_strip.h"

namespace kelvo {

namespace {
// Factories for the registrations below; the caption argument is ignored because list rows carry
// their own text.
MControl* MakeDListBox(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int enabled) {
  return new DListBox(parent, id, rect, visible, enabled);
}
MControl* MakeMListBox(MObject* parent, unsigned id, CRect rect, const wchar_t*, int visible, int enabled) {
  return new MListBox(parent, id, rect, visible, enabled);
}
const ControlRegistration kDListBoxReg(L"DListBox", &MakeDListBox);
const ControlRegistration kMListBoxReg(L"MListBox", &MakeMListBox);

// Windows virtual-key codes for PageUp, PageDown, End, Home, Up, Down and F2, as tested in
// OnControlKeyDown.
constexpr unsigned kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28,
                   kVkF2 = 0x71;

// A strip loaded as the list's own copy; frame count below 1 counts as 1.
bool LoadStrip(const wchar_t* file, int count, std::shared_ptr<Image>& image, int& fw, int& fh, int& n) {
  // A null file fails without logging. A failed load logs once and leaves every output untouched.
  // Frame width is an integer division, so a 100 px strip with count 3 gives 33 px frames and the
  // last column is never drawn.
  if (!file) return false;
  ImagePtr img = Image::FromFile(Manager::SkinPath(file));
  if (!img) {
    controls::LogSkinOnce(file, "cannot be loaded");
    return false;
  }
  n = std::max(1, count);
  image = img;
  fw = img->Width() / n;
  fh = img->Height();
  return true;
}
}  // namespace

// The hover fill is the selection colour with its alpha forced to 0x40, so 0xFF3366CC becomes
// 0x403366CC.
DListBox::DListBox(MObject* parent, unsigned id, CRect rect, int visible, int enabled)
    : MPanel(parent, id, rect, visible),
      hoverFill_((Manager::GetSelectColor() & 0x00FFFFFF) | 0x40000000),
      selectFill_(Manager::GetSelectColor()),
      strip_(std::make_unique<RowStrip>()) {
  tabStop_ = 1;
  enabled_ = enabled;
}

DListBox::~DListBox() {
  // The editor calls back into this list: it goes first.
  editor_.reset();
}

// Bounds check only, with no locking of its own; callers that need it hold itemsLock_. The pointer
// is invalidated by the next insert or erase.
const DListBox::Item* DListBox::ItemAt(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return &items_[index];
}

// ---- rows ----------------------------------------------------------------

int DListBox::AddString(const wchar_t* text, int image) { return InsertString(-1, text, image, 0); }

int DListBox::AddString(const wchar_t* text, long value, int image) { return InsertString(-1, text, image, value); }

// Index -1 appends. Otherwise the index must be below max(n, 1), so index 0 is allowed on an empty
// list, but with 3 rows index 3 returns -1. The editor is closed before the lock because an insert
// shifts row indices under it.
int DListBox::InsertString(int index, const wchar_t* text, int image, long value) {
  HideEdit(1);
  int result;
  {
    std::lock_guard g(itemsLock_);
    const int n = static_cast<int>(items_.size());
    if (index < -1 || index >= std::max(n, 1)) return -1;
    Item item{text ? text : L"", image, value, CRect()};
    if (index == -1 || n == 0) {
      items_.push_back(std::move(item));
    } else {
      items_.insert(items_.begin() + index, std::move(item));
      // Moves the selection down one place so it stays on the same item. Hover is dropped instead
      // and rebuilt by the next mouse move.
      if (current_ >= index) ++current_;
      if (hover_ >= index) hover_ = -1;
    }
    result = static_cast<int>(items_.size()) - 1;
  }
  // Passing true scrolls to the end after every insert, not only after appends.
  UpdateScroll(true);
  Repaint();
  return result;
}

int DListBox::SetItemData(int index, long value) {
  std::lock_guard g(itemsLock_);
  if (!ItemAt(index)) return 0;
  items_[index].value = value;
  return 1;
}

long DListBox::GetItemData(int index) const {
  std::lock_guard g(itemsLock_);
  const Item* it = ItemAt(index);
  return it ? it->value : 0;
}

// The repaint runs after the lock is released, as in the other mutators.
int DListBox::ModifyItemString(int index, const wchar_t* text) {
  {
    std::lock_guard g(itemsLock_);
    if (!ItemAt(index)) return 0;
    items_[index].text = text ? text : L"";
  }
  RepaintRow(index);
  return 1;
}

int DListBox::FindString(const wchar_t* text) const {
  if (!text) return -1;
  std::lock_guard g(itemsLock_);
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].text == text) return static_cast<int>(i);
  return -1;
}

int DListBox::FindItemData(long value) const {
  std::lock_guard g(itemsLock_);
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].value == value) return static_cast<int>(i);
  return -1;
}

int DListBox::GetItemCount() const {
  std::lock_guard g(itemsLock_);
  return static_cast<int>(items_.size());
}

// Selects the first row whose value matches; returns -1 and leaves the selection unchanged when
// there is none.
int DListBox::SetCurData(long value) {
  const int index = FindItemData(value);
  if (index >= 0) SetCurSel(index);
  return index;
}

long DListBox::GetCurData() const {
  std::lock_guard g(itemsLock_);
  const Item* it = ItemAt(current_);
  return it ? it->value : 0;
}

// -1 clears the selection. HideEdit(0) keeps an open editor only if it sits on the new current
// row. RepaintRow ignores -1, so both old and new rows can be passed without checks.
int DListBox::SetCurSel(int index) {
  if (index < -1 || index >= GetItemCount()) return 0;
  if (index == current_) return 1;
  const int before = current_;
  current_ = index;
  HideEdit(0);
  EnsureVisible(index);
  RepaintRow(before);
  RepaintRow(index);
  return 1;
}

// Heights below 1 are ignored. Any open edit is force-closed because its rect depends on the row
// height.
void DListBox::SetItemHeight(int height) {
  if (height < 1 || height == rowHeight_) return;
  HideEdit(1);
  rowHeight_ = height;
  UpdateScroll(false);
  Repaint();
}

// Every row index is reset, including the selection, rather than shifted past the erased row.
int DListBox::DeleteItem(int index) {
  HideEdit(1);
  {
    std::lock_guard g(itemsLock_);
    if (!ItemAt(index)) return 0;
    items_.erase(items_.begin() + index);
    hover_ = current_ = firstVisible_ = lastVisible_ = -1;
  }
  UpdateScroll(false);
  Repaint();
  return 1;
}

void DListBox::DeleteAllItems() {
  HideEdit(1);
  {
    std::lock_guard g(itemsLock_);
    items_.clear();
    hover_ = current_ = firstVisible_ = lastVisible_ = -1;
  }
  UpdateScroll(false);
  Repaint();
}

CRect DListBox::GetItemRect(int index) const {
  std::lock_guard g(itemsLock_);
  const Item* it = ItemAt(index);
  return it ? it->rect : CRect();
}

std::wstring DListBox::GetItemText(int index) const {
  std::lock_guard g(itemsLock_);
  const Item* it = ItemAt(index);
  return it ? it->text : std::wstring();
}

// Only content is swapped. rect stays with its position because it describes where a row is drawn,
// not the item.
void DListBox::SwapItem(int a, int b) {
  {
    std::lock_guard g(itemsLock_);
    if (a == b || !ItemAt(a) || !ItemAt(b)) return;
    std::swap(items_[a].text, items_[b].text);
    std::swap(items_[a].image, items_[b].image);
    std::swap(items_[a].value, items_[b].value);
  }
  RepaintRow(a);
  RepaintRow(b);
}

// ---- looks ---------------------------------------------------------------

void DListBox::SetImageList(MImageList* list) {
  imageList_ = list;
  Repaint();
}

// imagePath_ is recorded only after a successful load.
int DListBox::SetImage(const wchar_t* file, int count) {
  if (!LoadStrip(file, count, rowIcon_, iconFrameWidth_, iconFrameHeight_, iconFrameCount_)) return 0;
  imagePath_ = file;
  Repaint();
  return 1;
}

// The frame count is forced into a local, so the edit frame strip always yields one frame width.
// Margin 6 on each side plus one centre pixel needs at least 13 px, which PaintRow checks before
// using the nine-grid.
int DListBox::SetEditImage(const wchar_t* file, int count) {
  int n = 4;
  if (!LoadStrip(file, count, editFrame_, editFrameWidth_, editFrameHeight_, n)) return 0;
  if (editFrameWidth_ < 13 || editFrameHeight_ < 13) controls::LogSkinOnce(file, "frames too small for their nine-grid margin");
  Repaint();
  return 1;
}

void DListBox::SetTextInset(int inset) {
  textInset_ = std::max(0, inset);
  Repaint();
}

void DListBox::SetHoverColor(ARGB c) {
  hoverFill_ = c;
  Repaint();
}

void DListBox::SetSelectColor(ARGB c) {
  selectFill_ = c;
  Repaint();
}

// ---- geometry ------------------------------------------------------------

int DListBox::ContentOffset() const {
  // GetItemCount locks itemsLock_, so this must not be called while the lock is held.
  return VisibleRows(GetItemCount(), rowHeight_, rect_.Height(), vScroll_->GetPosition(), vScroll_->GetRange())
      .offset;
}

// The scrollbar column is excluded only while the bar is shown; a 200 px list with a 12 px bar
// gives 188 px rows.
int DListBox::RowWidth() const {
  return std::max(0, rect_.Width() - (vScroll_->IsVisible() ? scrollThickness_ : 0));
}

// Reads items_ directly, so every caller holds itemsLock_. skip is the pixel amount the first
// visible row is cut off at the top.
void DListBox::ComputeVisible() {
  const RowRange r =
      VisibleRows(static_cast<int>(items_.size()), rowHeight_, rect_.Height(), vScroll_->GetPosition(),
                  vScroll_->GetRange());
  firstVisible_ = r.first;
  lastVisible_ = r.last;
  scrollOffset_ = r.skip;
}

// Points in the scrollbar column miss. With rowHeight 20, firstVisible 5, scrollOffset 8 and a
// point 30 px below the top, (30 + 8) / 20 = 1 gives row 6.
int DListBox::RowAt(CPoint pt) const {
  if (!rect_.PtInRect(pt) || pt.x >= rect_.left + RowWidth()) return -1;
  std::lock_guard g(itemsLock_);
  if (firstVisible_ < 0 || rowHeight_ <= 0) return -1;
  const int row = firstVisible_ + (pt.y - rect_.top + scrollOffset_) / rowHeight_;
  return (row >= firstVisible_ && row <= lastVisible_ && row < static_cast<int>(items_.size())) ? row : -1;
}

// Scrolls only when the row is partly out of view, aligning it to the top edge or the bottom edge.
// With rowHeight 20, view 100 and offset 0, row 6 spans 120–140, so the target offset is 140 - 100
// = 40.
void DListBox::EnsureVisible(int row) {
  const int n = GetItemCount();
  if (row < 0 || row >= n || rowHeight_ <= 0) return;
  const int content = n * rowHeight_, view = rect_.Height();
  if (content <= view) return;
  const int offset = ContentOffset();
  const int top = row * rowHeight_, bottom = top + rowHeight_;
  int pos = -1;
  if (top < offset)
    pos = PositionForOffset(top, content, view, vScroll_->GetRange(), false);
  else if (bottom > offset + view)
    pos = PositionForOffset(bottom - view, content, view, vScroll_->GetRange(), true);
  if (pos < 0 || pos == vScroll_->GetPosition()) return;
  vScroll_->SetPosition(pos);
  vScroll_->UpdateControl(1, 0);
  UpdateControl(1, 0);
}

// Band height depends on font size: fontSize + 6 by default, 12 for size 8, 24 for size 16. Sizes
// 14 and 16 are also lifted 1 px. With an image list, a second inset column pushes the editor
// right, and it stops 10 px short of the row edge.
CRect DListBox::EditorRect(int row) const {
  std::lock_guard g(itemsLock_);
  if (!ItemAt(row)) return CRect();
  const int top = rect_.top + (row - std::max(firstVisible_, 0)) * rowHeight_ - scrollOffset_;
  int band = fontSize_ + 6, lift = 0;
  if (fontSize_ == 8) band = fontSize_ + 4;
  if (fontSize_ == 14) lift = 1;
  if (fontSize_ == 16) band = fontSize_ + 8, lift = 1;
  const int left = rect_.left + textInset_ + (imageList_ ? textInset_ : 0);
  const int y = top + (rowHeight_ - band) / 2 - lift;
  return CRect(left, y, rect_.left + RowWidth() - 10, y + band);
}

// GetItemCount locks on its own, so the lock is taken only around ComputeVisible. toEnd jumps to
// the last scroll position when there is any range.
void DListBox::UpdateScroll(bool toEnd) {
  const int n = GetItemCount();
  SetVirtualHeight(n * rowHeight_);
  if (toEnd && vScroll_->GetRange() > 0) vScroll_->SetPosition(vScroll_->GetRange());
  std::lock_guard g(itemsLock_);
  ComputeVisible();
}

void DListBox::SetControlRect(CRect rect) {
  // The editor is positioned for the old geometry, so it is closed before the resize. All cached
  // rows are dropped afterwards because their width changes.
  HideEdit(1);
  MPanel::SetControlRect(rect);
  {
    std::lock_guard g(itemsLock_);
    ComputeVisible();
  }
  strip_->InvalidateAll();
}

void DListBox::Repaint() {
  strip_->InvalidateAll();
  UpdateControl(1, 0);
}

void DListBox::RepaintRow(int row) {
  if (row < 0) return;
  strip_->InvalidateRow(row);
  UpdateControl(1, 0);
}

// ---- drawing -------------------------------------------------------------

void DListBox::PaintRow(Canvas& c, int row, const Item& item, const CRect& r) {
  const int h = r.Height();
  if (row == editingRow_ && IsEditing()) {
    if (rowIcon_ && iconFrameWidth_ > 0) {
      const int f = std::min(1, iconFrameCount_ - 1);
      c.DrawImage(*rowIcon_,
                  CRect(r.left + (textInset_ - iconFrameWidth_) / 2, r.top + (h - iconFrameHeight_) / 2,
                        r.left + (textInset_ - iconFrameWidth_) / 2 + iconFrameWidth_,
                        r.top + (h - iconFrameHeight_) / 2 + iconFrameHeight_),
                  f * iconFrameWidth_, 0, iconFrameWidth_, iconFrameHeight_);
    }
    const CRect frame(textInset_ - 3, r.top, r.right - 6, r.bottom);
    if (editFrame_ && editFrameWidth_ >= 13 && editFrameHeight_ >= 13)
      MRender::DrawImageFrame(c, editFrame_.get(), frame, editFrameWidth_, 0, editFrameWidth_, editFrameHeight_, 6);
    else
      c.FillRect(frame, ColorRefToArgb(editBackground_));  // no frame, or one too small for its margin
    return;
  }
  if (row == hover_)
    c.FillRect(CRect(1, r.top, r.right - 1, r.bottom), Dimmed(hoverFill_));
  else if (row == current_)
    c.FillRect(CRect(1, r.top, r.right - 1, r.bottom), Dimmed(selectFill_));
  if (rowIcon_ && iconFrameWidth_ > 0) {
    // The selected row uses icon frame 1 when the strip has two or more frames, and the others use
    // frame 0.
    const int f = row == current_ ? std::min(1, iconFrameCount_ - 1) : 0;
    const int x = (textInset_ - iconFrameWidth_) / 2, y = r.top + (h - iconFrameHeight_) / 2;
    c.DrawImage(*rowIcon_, CRect(x, y, x + iconFrameWidth_, y + iconFrameHeight_), f * iconFrameWidth_, 0,
                iconFrameWidth_, iconFrameHeight_);
  }
  int textLeft = textInset_;
  // Image-list icons take a second inset-wide column and push the text one more inset right.
  if (imageList_) {
    imageList_->DrawItemIcon(c, CRect(textInset_, r.top, 2 * textInset_, r.bottom), item.image);
    textLeft += textInset_;
  }
  TextFormat fmt;
  fmt.lineAlign = TextAlign::Center;
  fmt.ellipsis = true;
  c.DrawText(RowDisplayText(item.text), CRect(textLeft, r.top, r.right, r.bottom), GetGDIFont(), Dimmed(textColour_),
             fmt);
}

// Disabled colours keep their RGB and halve alpha, so 0xFF alpha becomes 0x7F.
ARGB DListBox::Dimmed(ARGB c) const { return enabled_ ? c : (c & 0x00FFFFFF) | ((AlphaOf(c) / 2) << 24); }

void DListBox::SetControlEnabled(int enabled) {
  if (!enabled) HideEdit(1);
  MPanel::SetControlEnabled(enabled);
  Repaint();
}

// The whole pass holds itemsLock_ because the paint callback reads items_. An empty list hands the
// strip an empty range so it drops stale rows.
void DListBox::DrawControl(Canvas& dc, CRect clip) {
  const int w = RowWidth();
  if (w <= 0 || rect_.Height() <= 0) return;
  std::lock_guard g(itemsLock_);
  ComputeVisible();
  if (firstVisible_ < 0) {
    strip_->Prepare(-1, -1, 0, 0, nullptr);
    return;  // nothing to read, nothing to draw over the background
  }
  strip_->Prepare(firstVisible_, lastVisible_, w, rowHeight_, [&](Canvas& c, int row, const CRect& r) {
    items_[row].rect = CRect(0, r.top, w, r.bottom);
    PaintRow(c, row, items_[row], r);
  });
  // Rects are rewritten for every visible row, including rows the strip reused without painting,
  // in strip coordinates: with firstVisible 5 and rowHeight 20, row 7 spans 40–60.
  for (int row = firstVisible_; row <= lastVisible_; ++row)
    items_[row].rect = CRect(0, (row - firstVisible_) * rowHeight_, w, (row - firstVisible_ + 1) * rowHeight_);
  strip_->ShowInList(dc, rect_, w, scrollOffset_, clip);
}

int DListBox::DrawSubControls(Canvas& dc, CRect clip) {
  // Rows are drawn by DrawControl; the children are the bars and the editor.
  return MControl::DrawSubControls(dc, clip);
}

// ---- input ---------------------------------------------------------------

int DListBox::OnControlMouseMove(unsigned flags, CPoint pt) {
  // Returns 1 for any point inside so the move counts as handled, even when the list is disabled
  // or empty and hover stays put.
  const bool inside = rect_.PtInRect(pt);
  if (!enabled_ || GetItemCount() == 0 || firstVisible_ < 0) return inside ? 1 : 0;
  int hover = -1;
  if (inside) {
    hover = RowAt(pt);
  }
  if (hover != hover_) {
    const int before = hover_;
    hover_ = hover;
    RepaintRow(before);
    RepaintRow(hover);
  }
  return inside ? 1 : 0;
}

// Selection and hover jump to the clicked row and the row index is sent before the editor is
// closed. The whole list is repainted even on a miss.
int DListBox::OnControlLButtonDown(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  if (rect_.PtInRect(pt)) {
    const int row = RowAt(pt);
    if (row >= 0) {
      const int before = current_;
      hover_ = row;
      current_ = row;
      SendMessageW(NOTIFY_LBUTTONDOWN, static_cast<unsigned>(current_), 0);
      HideEdit(0);
      RepaintRow(before);
    }
  }
  Repaint();
  return 1;
}

// A click notification is sent on every release over a row, even when the selection did not
// change.
int DListBox::OnControlLButtonUp(unsigned flags, CPoint pt) {
  if (!enabled_ || !rect_.PtInRect(pt)) return 0;
  const int row = RowAt(pt);
  if (row < 0) return 0;
  const int before = current_;
  current_ = row;
  if (before != row) {
    RepaintRow(before);
    RepaintRow(row);
  }
  SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(current_), 0);
  return 1;
}

int DListBox::OnControlRButtonUp(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  const bool inside = rect_.PtInRect(pt);
  const int before = current_;
  // Inside the list, a miss sets the selection to -1 and the notification carries that value cast
  // to unsigned. Outside, the hovered row becomes selected without any notification.
  current_ = inside ? RowAt(pt) : hover_;
  if (inside) SendMessageW(NOTIFY_RCLICK, static_cast<unsigned>(current_), 0);
  if (current_ != before) {
    HideEdit(0);
    RepaintRow(before);
    RepaintRow(current_);
  }
  return inside ? 1 : 0;
}

// Returns 0 when all rows fit, so the wheel goes unhandled. Direction 1 scrolls down by ten bar
// steps, and any other value scrolls up; with step 3 that is 30 px, clamped to 0..range.
int DListBox::OnControlScroll(int kind, unsigned direction, CPoint pt) {
  const int content = GetItemCount() * rowHeight_;
  if (content <= rect_.Height()) return 0;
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

int DListBox::OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) {
  const int n = GetItemCount();
  // Only unmodified keys, with focus, on a non-empty enabled list are handled here; everything
  // else goes to the base class.
  if (!enabled_ || !(focused_ || IsFocusControl()) || n == 0 || modifiers != 0) return MControl::OnControlKeyDown(vk, repeat, modifiers);
  // A page is one row less than fits, at least 1: a 100 px view with 20 px rows pages by 4. Up or
  // PageDown with nothing selected starts from the top.
  const int page = std::max(1, rect_.Height() / std::max(1, rowHeight_) - 1);
  int row = current_;
  switch (vk) {
    case kVkUp: row = current_ < 0 ? 0 : current_ - 1; break;
    case kVkDown: row = current_ + 1; break;
    case kVkHome: row = 0; break;
    case kVkEnd: row = n - 1; break;
    case kVkPrior: row = current_ - page; break;
    case kVkNext: row = current_ < 0 ? page : current_ + page; break;
    // Returns whether the editor actually opened.
    case kVkF2: ShowEdit(); return IsEditing() ? 1 : 0;
    default: return MControl::OnControlKeyDown(vk, repeat, modifiers);
  }
  row = std::clamp(row, 0, n - 1);
  if (row != current_) {
    SetCurSel(row);
    SendMessageW(NOTIFY_CLICK, static_cast<unsigned>(row), 0);
  }
  return 1;
}

int DListBox::SetControlFocus(int focus) {
  // Losing focus commits any edit and repaints so focus-dependent drawing is refreshed.
  if (focus == 0) {
    HideEdit(1);
    focused_ = 0;
    Repaint();
  } else {
    focused_ = 1;
  }
  return MPanel::SetControlFocus(focus);
}

// Text is measured in a font 2 px larger. Width is the text plus inset and 10, capped at 300. The
// canvas is kept and reused, so the returned pointer is valid only until the next call.
const Canvas* DListBox::GetControlDropBitmap() {
  const std::wstring text = RowDisplayText(GetItemText(current_));
  if (current_ < 0 || text.empty()) return nullptr;
  FontSpec font = GetGDIFont();
  font.sizePx += 2;
  Canvas probe(1, 1);
  const int textWidth = static_cast<int>(probe.MeasureText(text, font).width + 0.5);
  const int w = std::min(300, textWidth + textInset_ + 10), h = std::max(1, rowHeight_);
  if (!dropImage_) dropImage_ = std::make_unique<Canvas>();
  if (!dropImage_->Reset(w, h)) return nullptr;
  dropImage_->FillRect(CRect(0, 0, w, h), Dimmed(selectFill_));
  TextFormat fmt;
  fmt.lineAlign = TextAlign::Center;
  fmt.ellipsis = true;
  dropImage_->DrawText(text, CRect(textInset_ / 2, 0, w, h), font, textColour_, fmt);
  return dropImage_.get();
}

long DListBox::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  // A child's redraw request is clipped to this list and forwarded with the list as its source;
  // requests outside the list or with no parent return 0.
  if (!control) return 0;
  if (redraw) control->SetUpdate(0, 0);
  CRect shown;
  if (!shown.IntersectRect(rect, rect_) || !parent_) return 0;
  return parent_->OnControlUpdate(shown, 0, this);
}

long DListBox::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  // A position change from child 1 or 2 closes any edit before the redraw.
  if ((id == 1 || id == 2) && code == NOTIFY_POS_CHANGED) {
    HideEdit(1);
    UpdateControl(1, 0);  // the strip keeps the rows it still shows
  }
  return MPanel::OnMessage(id, code, wParam, lParam);
}

// ---- in-place editing ----------------------------------------------------

bool DListBox::IsEditing() const { return editingRow_ >= 0 && editor_ && editor_->IsShown(); }

// The row is scrolled into view first so EditorRect computes an on-screen position. The setup
// callback reads editingRow_ rather than current_, so it expects Open to have set that field
// before calling it.
void DListBox::ShowEdit() {
  if (!editEnabled_ || !enabled_ || current_ < 0 || current_ >= GetItemCount()) return;
  EnsureVisible(current_);
  RowEdit edit(this, editingRow_, editor_, [this](int row) { RepaintRow(row); });
  const bool opened = edit.Open(current_, [this] {
    RowEditorSetup setup;
    setup.rect = EditorRect(editingRow_);
    setup.text = GetItemText(editingRow_);
    setup.limit = 10;
    setup.background = editBackground_;
    setup.textColour = ArgbToColorRef(textColour_);
    setup.font = GetGDIFont();
    setup.hAlign = hAlign_;
    return setup;
  });
  if (!opened) return;
  focused_ = 1;
  RepaintRow(editingRow_);
}

void DListBox::HideEdit(int force) {
  // With force 0, an editor on the current row stays open. The close callback writes text back
  // only if the row still exists and the text changed, and reports whether it did.
  if (!editEnabled_ || editingRow_ < 0) return;
  if (!force && editingRow_ == current_) return;
  RowEdit(this, editingRow_, editor_, [this](int row) { RepaintRow(row); })
      .Close([this](int row, const std::wstring& text) {
        std::lock_guard g(itemsLock_);
        if (!ItemAt(row) || items_[row].text == text) return false;
        items_[row].text = text;
        return true;
      });
}

// Closes the editor without the write-back callback, so the edited text is dropped.
void DListBox::CancelEdit() { RowEdit(this, editingRow_, editor_, [this](int row) { RepaintRow(row); }).Cancel(); }

// ---- MListBox --------------------------------------------------------------

MListBox::MListBox(MObject* parent, unsigned id, CRect rect, int visible, int enabled)
    : DListBox(parent, id, rect, visible, enabled) {
  // Double clicks are enabled, with a 12 px inset and a faint white hover fill of alpha 0x18.
  dblClk_ = 1;
  textInset_ = 12;
  hoverFill_ = 0x18FFFFFF;
}

// Selects and notifies without closing an editor; RowAt already rejects points outside the list.
int MListBox::OnControlLButtonDblClk(unsigned flags, CPoint pt) {
  if (!enabled_) return 0;
  const int row = RowAt(pt);
  if (row < 0) return 0;
  current_ = row;
  RepaintRow(row);
  SendMessageW(NOTIFY_DBLCLK, static_cast<unsigned>(row), 0);
  return 1;
}

// Unlike the base class, selection wins over hover, and there is no edit branch and no row icon
// strip. Highlights are rounded 4 px bands inset 2 px sideways and 1 px vertically. Image-list
// icons are squares of row height minus 8, so a 32 px row gets a 24 px icon and text at inset +
// 32.
void MListBox::PaintRow(Canvas& c, int row, const Item& item, const CRect& r) {
  const CRect band(2, r.top + 1, r.right - 2, r.bottom - 1);
  if (row == current_)
    MRender::DrawRoundRectange(c, band.left, band.top, band.Width(), band.Height(), 4.0f, Dimmed(selectFill_));
  else if (row == hover_)
    MRender::DrawRoundRectange(c, band.left, band.top, band.Width(), band.Height(), 4.0f, Dimmed(hoverFill_));
  int textLeft = textInset_;
  if (imageList_) {
    const int s = std::max(0, r.Height() - 8);
    imageList_->DrawItemIcon(c, CRect(textInset_, r.top + 4, textInset_ + s, r.top + 4 + s), item.image);
    textLeft += s + 8;
  }
  TextFormat fmt;
  fmt.lineAlign = TextAlign::Center;
  fmt.ellipsis = true;
  c.DrawText(RowDisplayText(item.text), CRect(textLeft, r.top, r.right - 6, r.bottom), GetGDIFont(),
             Dimmed(textColour_), fmt);
}

}  // namespace kelvo

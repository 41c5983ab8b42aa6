/*
 * Lays out one gallery page from top to bottom. Rows start below a header band, each with a bold
 * class label in a left column. Cells flow right from that column and wrap onto further lines of
 * the same row, each with an optional caption under it. Row must come before Cell; Finish applies
 * the deferred focus, adds the card area and stores the next unused ID in the static idBase_, so
 * the next page's IDs continue from there.
 */
#include <algorithm>

#include "examples/gallery/gallery.h"
#include "kelvo/controls/text.h"

namespace gallery {

using namespace kelvo;

namespace {
constexpr int kMargin = 24;
constexpr int kLabelWidth = 150;
constexpr int kCellGap = 18;
constexpr int kCaptionHeight = 20;
constexpr int kRowGap = 14;
constexpr int kHeaderHeight = 44;
}  // namespace

unsigned Builder::idBase_ = 1000;

std::vector<Page>& Pages() {
  static std::vector<Page> pages;
  return pages;
}

Builder::Builder(MDialog& dialog, int top, int width, const std::wstring& onlyClass)
    : dialog_(dialog), top_(top), width_(width), only_(onlyClass), y_(top + kHeaderHeight), nextId_(idBase_) {}

// An open row reaches down to its last line's caption; a closed or filtered row adds nothing
// beyond y_.
int Builder::Bottom() const { return rowOn_ ? rowTop_ + rowHeight_ + kCaptionHeight : y_; }

bool Builder::Row(const wchar_t* className, int height) {
  // Closing the previous open row moves y_ below its caption plus the gap: rowTop 44 with height
  // 38 gives 44+38+20+14 = 116.
  if (rowOn_) y_ = rowTop_ + rowHeight_ + kCaptionHeight + kRowGap;
  rowOn_ = false;
  // Filtered out: rowOn_ stays false, so no label is drawn and Cell returns an empty rect.
  if (!only_.empty() && only_ != className) return false;
  rowOn_ = true;
  ++rows_;
  rowTop_ = y_;
  rowHeight_ = height;
  x_ = kMargin + kLabelWidth;
  Label(CRect(kMargin + 14, rowTop_, kMargin + kLabelWidth - 8, rowTop_ + std::min(height, 24)), className, 13,
        kSubtle, kFontBold);
  return true;
}

CRect Builder::Cell(const wchar_t* caption, int width) {
  if (!rowOn_) return CRect();
  // Example: on a 1100-wide page a 120-wide cell fits while x_+120 <= 1076; cells start at 174 and
  // step by 138, so the seventh (x_ 1002) wraps. The first cell of a line is never wrapped,
  // however wide it is.
  if (x_ + width > width_ - kMargin && x_ > kMargin + kLabelWidth) {
    // Wrap inside the row.
    rowTop_ += rowHeight_ + kCaptionHeight + kRowGap;
    x_ = kMargin + kLabelWidth;
  }
  const CRect r(x_, rowTop_, x_ + width, rowTop_ + rowHeight_);
  if (caption && *caption)
    Label(CRect(x_, r.bottom + 3, x_ + std::max(width, 90), r.bottom + kCaptionHeight), caption, 11, kSubtle);
  x_ += width + kCellGap;
  return r;
}

MControl* Builder::Make(const wchar_t* className, CRect rect, const wchar_t* title, unsigned id) {
  // An id of 0 draws the next one from the page's counter; a control the factory fails to create
  // is not recorded.
  MControl* c = dialog_.CreateControl(className, id ? id : NextId(), rect, title, 1, 1);
  if (c) made_.push_back(c);
  return c;
}

MControl* Builder::Label(CRect rect, const wchar_t* text, int size, ARGB colour, int style) {
  auto* t = static_cast<MText*>(dialog_.CreateControl(L"MText", NextId(), rect, text, 1, 1));
  if (!t) return nullptr;
  t->SetFont(nullptr, size, style);
  t->SetTextColor(colour);
  t->SetRresponse(0);
  return t;
}

void Builder::Hover(MControl* c) {
  if (!c) return;
  const CPoint p = c->GetRect().CenterPoint();
  c->OnMouseMove(0, p);
}

void Builder::Press(MControl* c) {
  if (!c) return;
  const CPoint p = c->GetRect().CenterPoint();
  c->OnMouseMove(0, p);
  // No button-up follows, so the control is left in its pressed state.
  c->OnLButtonDown(1, p);
}

int Builder::Finish() {
  if (focus_) dialog_.GetPaintManager().SetFocusControl(focus_);
  const int bottom = Bottom() + kMargin;
  if (auto* card = static_cast<CArea*>(
          dialog_.CreateArea(L"CArea", NextId(), CRect(kMargin / 2, top_ + 8, width_ - kMargin / 2, bottom - 8),
                             L"", 1, 1))) {
    card->SetTransparent(0, 0, kCard);
    card->SetFrame(1, kCardBorder);
  }
  // Later Builders start numbering where this page stopped.
  idBase_ = nextId_;
  return bottom - top_;
}

}  // namespace gallery

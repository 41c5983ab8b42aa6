#pragma once
// What the scrolling lists share: the visible range of fixed-height rows
// for a scroll position, a strip of rendered rows that keeps what it drew
// when the range moves, and row text made safe to lay out.
#include <functional>
#include <string>
#include <vector>

#include "kelvo/geometry.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

// Rows first..last are (partly) shown; `offset` is the content pixel at the
// top of the view, `skip` how much of row `first` lies above it. An empty
// list has no visible rows (first = last = -1).
struct RowRange {
  int first = -1;
  int last = -1;
  int offset = 0;
  int skip = 0;
};
RowRange VisibleRows(int count, int rowHeight, int viewHeight, int position, int range);

// Scroll position whose content offset is the largest not above `offset`
// (roundUp: the smallest not below it); the inverse of VisibleRows' offset.
int PositionForOffset(int offset, int contentHeight, int viewHeight, int range, bool roundUp);

// Text of a row as it is drawn: control characters become spaces, lone
// surrogates U+FFFD, and only what can fit on one row is kept, so any text
// lays out in bounded time.
std::wstring RowDisplayText(const std::wstring& text);

// Rendered rows first..last of `rowHeight`, on a transparent surface the
// list blends over what lies beneath it. The surface is a ring of row
// slots (row r in slot r mod capacity), so moving the range keeps every row
// already drawn where it is: only new and invalidated rows are painted, and
// nothing is copied.
struct RowStrip {
  using PaintFn = std::function<void(Canvas& c, int row, const CRect& rowRect)>;

  // Makes the strip hold rows [first, last] of `width` × `rowHeight`.
  void Prepare(int first, int last, int width, int rowHeight, const PaintFn& paint);
  void InvalidateAll() { valid = false; }
  void InvalidateRow(int row);
  // Blends the rows onto dc at target, starting `skip` pixels into row
  // `first`.
  void Show(Canvas& dc, const CRect& target, int skip, int fromX) const;
  // Shows the rows of a list at `list` (rows `width` wide, scrolled by
  // `scrollOffset` pixels) where it meets `clip`.
  void ShowInList(Canvas& dc, const CRect& list, int width, int scrollOffset, const CRect& clip) const;
  int SlotTop(int row) const { return slots > 0 ? (row % slots) * rowHeight : 0; }

  Canvas canvas;
  int slots = 0;
  int first = -1;
  int last = -1;
  int width = 0;
  int rowHeight = 0;
  bool valid = false;
  std::vector<int> dirty;
  // Rows painted by the last Prepare (for tests and benchmarks).
  int painted = 0;
};

}  // namespace kelvo

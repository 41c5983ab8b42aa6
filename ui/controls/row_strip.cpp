/*
 * Maps a scroll position to the fixed-height rows it shows, maps a pixel offset back to a
 * position, cleans row text for drawing, and keeps a ring canvas of rendered rows. VisibleRows and
 * PositionForOffset share one truncating mapping, offset = hidden * position / range, so each
 * inverts the other. RowStrip::Prepare repaints only rows new to the range or marked by
 * InvalidateRow since the last Prepare; Show and ShowInList then blend the held rows onto a
 * target, wrapping around the ring.
 */
#include "ui/controls/row_strip.h"

#include <algorithm>

namespace kelvo {

RowRange VisibleRows(int count, int rowHeight, int viewHeight, int position, int range) {
  RowRange r;
  if (count <= 0 || rowHeight <= 0 || viewHeight <= 0) return r;
  // Done in long long so count * rowHeight cannot overflow int.
  const long long content = static_cast<long long>(count) * rowHeight;
  const long long hidden = std::max(0LL, content - viewHeight);
  // Example: 100 rows of 20 in a 200 view gives content 2000 and hidden 1800; position 500 of
  // range 1000 gives offset 900, first 45, last 55, skip 0.
  if (range >= 1 && hidden > 0)
    r.offset = static_cast<int>(std::clamp(hidden * std::clamp(position, 0, range) / range, 0LL, hidden));
  r.first = std::max(0, r.offset / rowHeight);
  // Clamped to count - 1 so a list shorter than the view ends at its last row.
  r.last = std::clamp(static_cast<int>((static_cast<long long>(viewHeight) + r.offset) / rowHeight), 0, count - 1);
  // Keeps first <= last, so the range is never reversed.
  r.first = std::min(r.first, r.last);
  r.skip = std::max(0, r.offset - r.first * rowHeight);
  return r;
}

int PositionForOffset(int offset, int contentHeight, int viewHeight, int range, bool roundUp) {
  const long long hidden = static_cast<long long>(contentHeight) - viewHeight;
  if (hidden <= 0 || range <= 0) return 0;
  const long long off = std::clamp<long long>(offset, 0, hidden);
  long long pos = off * range / hidden;
  // Truncation can land one step short of the offset; roundUp steps past it.
  if (roundUp && pos * hidden / range < off) ++pos;
  // The offset formula truncates, so step back while it overshoots.
  while (!roundUp && pos > 0 && hidden * pos / range > off) --pos;
  while (roundUp && pos < range && hidden * pos / range < off) ++pos;
  return static_cast<int>(std::clamp<long long>(pos, 0, range));
}

std::wstring RowDisplayText(const std::wstring& text) {
  // A row is at most a few hundred pixels wide: more than this many
  // characters never shows, and laying them out would cost time.
  constexpr size_t kMaxShown = 256;
  std::wstring out;
  out.reserve(std::min(text.size(), kMaxShown));
  // Stops at kMaxShown output characters, however long the input.
  for (size_t i = 0; i < text.size() && out.size() < kMaxShown; ++i) {
    wchar_t c = text[i];
    // C0 controls, DEL, C1 controls and the line and paragraph separators would break or wrap a
    // line, so they become spaces.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
      c = L' ';
    else if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<unsigned long>(c) > 0x10FFFF)
      c = 0xFFFD;
    out.push_back(c);
  }
  return out;
}

void RowStrip::InvalidateRow(int row) {
  // Rows outside the held range need no mark, since Prepare paints them anyway.
  if (valid && row >= first && row <= last) dirty.push_back(row);
}

void RowStrip::Prepare(int f, int l, int w, int h, const PaintFn& paint) {
  painted = 0;
  // A reversed or negative range or an empty size leaves the strip holding nothing.
  if (f < 0 || l < f || w <= 0 || h <= 0) {
    first = last = -1;
    valid = false;
    dirty.clear();
    return;
  }
  const int rows = l - f + 1;
  // The surface is rebuilt when the row size changes or the range outgrows the slots; rebuilding
  // invalidates every held row.
  if (!canvas.IsValid() || w != width || h != rowHeight || rows > slots) {
    // Room for a range one row longer, so a scroll by a partial row fits.
    const int want = rows + 1;
    if (!canvas.Reset(w, want * h)) {
      valid = false;
      slots = 0;
      return;
    }
    slots = want;
    width = w;
    rowHeight = h;
    valid = false;
  }
  auto paintRow = [&](int r) {
    const int top = SlotTop(r);
    const CRect rr(0, top, w, top + h);
    canvas.SetPixels(rr, 0);
    canvas.Save();
    canvas.Clip(rr);
    paint(canvas, r, rr);
    canvas.Restore();
    ++painted;
  };
  // Held rows survive only if the new range overlaps the old one.
  const bool keep = valid && !(l < first || f > last);
  // Sorted so the binary_search below can be used.
  std::sort(dirty.begin(), dirty.end());
  for (int r = f; r <= l; ++r) {
    const bool held = keep && r >= first && r <= last && !std::binary_search(dirty.begin(), dirty.end(), r);
    if (!held) paintRow(r);
  }
  first = f;
  last = l;
  valid = true;
  dirty.clear();
}

void RowStrip::ShowInList(Canvas& dc, const CRect& list, int width, int scrollOffset,
                          const CRect& clip) const {
  CRect target;
  if (!target.IntersectRect(CRect(list.left, list.top, list.left + width, list.bottom), clip)) return;
  // The skip is the distance from the list's top to the clipped target's top, plus the scroll
  // offset.
  Show(dc, target, target.top - list.top + scrollOffset, target.left - list.left);
}

void RowStrip::Show(Canvas& dc, const CRect& target, int skip, int fromX) const {
  if (!valid || slots <= 0 || target.IsRectEmpty()) return;
  const int ring = slots * rowHeight;
  // Below the last row held lies nothing of the list.
  const int bottom = std::min(target.bottom, target.top + (last - first + 1) * rowHeight - skip);
  // Row first sits at slot first % slots, so this is where the target's top row starts in the
  // ring.
  int v = (first % slots) * rowHeight + skip;  // ring position of target.top
  int y = target.top;
  while (y < bottom) {
    v %= ring;
    // Each run ends at the bottom or at the ring's end, where the copy wraps to ring position 0.
    const int run = std::min(bottom - y, ring - v);
    dc.Blend(CRect(target.left, y, target.right, y + run), canvas,
             CRect(fromX, v, fromX + target.Width(), v + run), 255);
    y += run;
    v += run;
  }
}

}  // namespace kelvo

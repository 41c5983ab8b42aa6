#include "ui/controls/key_rings.h"

#include <algorithm>
#include <tuple>

#include "kelvo/render.h"
#include "ui/controls/pen_blend.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo::controls {

namespace {
// Room around a key's outline mask for the half of the pen outside it.
constexpr int kMaskPad = 2;
}  // namespace

namespace {
// An outline's box less the hole it encloses, as up to four rectangles
// (runs relative to the key's corner, in rows from the top, left to right).
template <class Run>
std::vector<CRect> RingPieces(const std::vector<Run>& runs, int w, int h) {
  if (runs.empty()) return {};
  CRect box(runs.front().x, runs.front().y, runs.front().x, runs.front().y);
  for (const Run& r : runs) box.UnionRect(box, CRect(r.x, r.y, r.x + r.length, r.y + 1));
  const int my = h / 2, mx = w / 2;
  // The hole: between the first and last run of the middle row, over the
  // rows where the middle column is clear.
  int left = 0, right = 0, inRow = 0;
  for (const Run& r : runs)
    if (r.y == my) {
      if (inRow++ == 0) left = r.x + r.length;
      right = r.x;
    }
  auto covered = [&](int y) {
    for (const Run& r : runs)
      if (r.y == y && r.x <= mx && mx < r.x + r.length) return true;
    return false;
  };
  int top = box.top, bottom = box.bottom;
  while (top < bottom && covered(top)) ++top;
  while (bottom > top && covered(bottom - 1)) --bottom;
  CRect hole(left, top, right, bottom);
  // Corners bend into it: the rows they reach go to the top and bottom pieces.
  for (const Run& r : runs)
    if (inRow >= 2 && r.y >= hole.top && r.y < hole.bottom && r.x < hole.right && r.x + r.length > hole.left) {
      if (r.y < my)
        hole.top = r.y + 1;
      else
        hole.bottom = r.y;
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
const KeyRings::Shape& KeyRings::ShapeFor(int w, int h) {
  const auto size = std::make_pair(w, h);
  auto it = shapes_.find(size);
  if (it != shapes_.end()) return it->second;
  Shape shape;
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
        Run run{x - kMaskPad, y - kMaskPad, 0, static_cast<int>(shape.cov.size())};
        for (; x < stamp.Width() && AlphaOf(stamp.PixelAt(x, y)) != 0; ++x, ++run.length)
          shape.cov.push_back(static_cast<uint8_t>(AlphaOf(stamp.PixelAt(x, y))));
        shape.runs.push_back(run);
      }
    shape.pieces = RingPieces(shape.runs, w, h);
  }
  return shapes_.emplace(size, std::move(shape)).first->second;
}

bool KeyRings::Build(const std::vector<CRect>& keys, const uint32_t* layer, int stride, int w, int h) {
  keys_.clear();
  order_.clear();
  runs_.clear();
  under_.clear();
  cov_.clear();
  if (!layer || w <= 0 || h <= 0 || stride < w * 4) return false;
  stride_ = stride;
  keys_.resize(keys.size());
  const size_t perRow = static_cast<size_t>(stride) / 4;
  const CRect layerRect(0, 0, w, h);
  for (size_t i = 0; i < keys.size(); ++i) {
    const CRect& r = keys[i];
    if (r.IsRectEmpty()) continue;
    const Shape& shape = ShapeFor(r.Width(), r.Height());
    Key& key = keys_[i];
    for (CRect piece : shape.pieces) {
      piece.OffsetRect(r.left, r.top);
      if (!piece.IntersectRect(piece, layerRect)) continue;
      key.pieces.push_back(piece);
      key.bounds.UnionRect(key.bounds, piece);
    }
    key.run0 = runs_.size();
    key.px0 = under_.size();
    for (const Run& run : shape.runs) {
      const int y = r.top + run.y;
      if (y < 0 || y >= h) continue;
      int x0 = r.left + run.x;
      const int x1 = std::min(x0 + run.length, w);
      int first = run.first;
      if (x0 < 0) first -= x0, x0 = 0;
      if (x0 >= x1) continue;
      runs_.push_back({x0, y, x1 - x0, static_cast<int>(under_.size())});
      const uint32_t* row = layer + static_cast<size_t>(y) * perRow;
      under_.insert(under_.end(), row + x0, row + x1);
      cov_.insert(cov_.end(), shape.cov.begin() + first, shape.cov.begin() + first + (x1 - x0));
    }
    key.runs = runs_.size() - key.run0;
    key.pixels = under_.size() - key.px0;
  }
  // What no ring covers inside the pieces is the layer's, and a ring that
  // reaches into another key's pieces is drawn there too.
  std::vector<uint8_t> covered(static_cast<size_t>(w) * h, 0);
  for (const Run& run : runs_) std::fill_n(covered.begin() + static_cast<size_t>(run.y) * w + run.x, run.length, 1);
  for (Key& key : keys_)
    for (const CRect& p : key.pieces)
      for (int y = p.top; y < p.bottom; ++y) {
        const uint8_t* row = covered.data() + static_cast<size_t>(y) * w;
        const uint32_t* pixels = layer + static_cast<size_t>(y) * perRow;
        for (int x = p.left; x < p.right;) {
          if (row[x]) {
            ++x;
            continue;
          }
          const int x0 = x;
          while (x < p.right && !row[x]) ++x;
          key.gaps.push_back({x0, y, x - x0, static_cast<int>(key.gapUnder.size())});
          key.gapUnder.insert(key.gapUnder.end(), pixels + x0, pixels + x);
        }
      }
  auto reachesInto = [&](const Key& ring, const Key& into) {
    for (size_t r = ring.run0; r < ring.run0 + ring.runs; ++r)
      for (const CRect& p : into.pieces)
        if (runs_[r].y >= p.top && runs_[r].y < p.bottom && runs_[r].x < p.right &&
            runs_[r].x + runs_[r].length > p.left)
          return true;
    return false;
  };
  for (size_t i = 0; i < keys_.size(); ++i)
    for (size_t j = 0; j < keys_.size(); ++j)
      if (i != j && keys_[i].bounds.Intersects(keys_[j].bounds) && reachesInto(keys_[j], keys_[i])) {
        keys_[i].near.push_back(static_cast<int>(j));
        keys_[j].reaches.push_back(static_cast<int>(i));
      }
  for (size_t i = 0; i < keys_.size(); ++i)
    for (const CRect& p : keys_[i].pieces) order_.emplace_back(p, static_cast<int>(i));
  std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.top, a.first.bottom, a.first.left) < std::tie(b.first.top, b.first.bottom, b.first.left);
  });
  return true;
}

// Each rectangle asked for costs more than the few pixels between two: the
// top edges of a row of keys, or the facing sides of two neighbours.
void KeyRings::Damage(const std::vector<char>& changed, int ox, int oy, std::vector<CRect>& rects,
                      std::vector<CRect>& gaps) const {
  constexpr int kGap = 8;
  const size_t from = rects.size();
  for (const auto& [piece, key] : order_) {
    if (static_cast<size_t>(key) >= changed.size() || !changed[key]) continue;
    CRect p = piece;
    p.OffsetRect(ox, oy);
    CRect* last = rects.size() > from ? &rects.back() : nullptr;
    if (last && last->top == p.top && last->bottom == p.bottom && p.left <= last->right + kGap) {
      if (p.left > last->right) gaps.emplace_back(last->right, p.top, p.left, p.bottom);
      last->right = std::max(last->right, p.right);
    } else {
      rects.push_back(p);
    }
  }
}

bool KeyRings::ReadUnder(const uint32_t* layer, int stride) {
  if (!layer || stride != stride_) return false;
  const size_t perRow = static_cast<size_t>(stride) / 4;
  for (const Run& run : runs_) std::copy_n(layer + run.y * perRow + run.x, run.length, under_.data() + run.first);
  for (Key& key : keys_) {
    for (const Run& run : key.gaps)
      std::copy_n(layer + run.y * perRow + run.x, run.length, key.gapUnder.data() + run.first);
  }
  return true;
}

void KeyRings::LayOut(const std::vector<char>& changed, const std::vector<uint32_t>& pens, uint32_t* out,
                      int outStride, int ox, int oy, const CRect& bounds) {
  const size_t n = keys_.size();
  if (!out || changed.size() != n || pens.size() != n) return;
  const size_t perRow = static_cast<size_t>(outStride) / 4;
  // Runs are a few pixels long: a plain loop beats a call per run.
  auto put = [&](int x, int y, int length, const uint32_t* from) {
    x += ox;
    y += oy;
    if (y < bounds.top || y >= bounds.bottom) return;
    const int x0 = std::max(x, bounds.left), x1 = std::min(x + length, bounds.right);
    uint32_t* to = out + static_cast<size_t>(y) * perRow;
    for (int k = x0; k < x1; ++k) to[k] = from[k - x];
  };
  need_.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!changed[i]) continue;
    need_[i] = 1;
    for (int j : keys_[i].near) need_[j] = 1;
    // No ring covers these, so no order matters for them.
    for (const Run& g : keys_[i].gaps) put(g.x, g.y, g.length, keys_[i].gapUnder.data() + g.first);
  }
  for (size_t k = 0; k < n; ++k) {
    if (!need_[k]) continue;
    const Key& key = keys_[k];
    const uint32_t* from = under_.data() + key.px0;
    if (AlphaOf(pens[k]) != 0) {
      blended_.resize(key.pixels);
      BlendPen(from, cov_.data() + key.px0, key.pixels, pens[k], blended_.data());
      from = blended_.data();
    }
    // Runs index the shared arrays.
    const Run* runs = runs_.data() + key.run0;
    const int px0 = static_cast<int>(key.px0);
    if (changed[k]) {
      // The runs lie on rows far apart, each a line missed in the caches:
      // asking for lines ahead keeps many misses in flight.
      constexpr size_t kAhead = 16;
      for (size_t r = 0; r < key.runs; ++r) {
        if (r + kAhead < key.runs) {
          const Run& next = runs[r + kAhead];
          const int y = next.y + oy, x = next.x + ox;
          if (y >= bounds.top && y < bounds.bottom && x >= bounds.left && x < bounds.right)
            __builtin_prefetch(out + static_cast<size_t>(y) * perRow + x, 1);
        }
        put(runs[r].x, runs[r].y, runs[r].length, from + (runs[r].first - px0));
      }
      continue;
    }
    // A key that did not change shows only where it lies over one that did.
    for (int i : key.reaches) {
      if (!changed[i]) continue;
      for (const CRect& p : keys_[i].pieces)
        for (size_t r = 0; r < key.runs; ++r) {
          const Run& run = runs[r];
          if (run.y < p.top || run.y >= p.bottom) continue;
          const int x0 = std::max(run.x, p.left), x1 = std::min(run.x + run.length, p.right);
          if (x0 < x1) put(x0, run.y, x1 - x0, from + (run.first - px0) + (x0 - run.x));
        }
    }
  }
}

}  // namespace kelvo::controls

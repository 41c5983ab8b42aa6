// Every key's outline over a picture layer, kept as runs of pixels with the
// layer's pixels beneath them. A frame of changed outlines is then written
// straight into any buffer that shows the layer, reading memory in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kelvo/geometry.h"

namespace kelvo::controls {

class KeyRings {
 public:
  // Rings for keys at `keys` (layer coordinates; an empty rectangle has
  // none) over a w × h layer of `stride` bytes per row. False, and no
  // rings, when the layer has no pixels.
  bool Build(const std::vector<CRect>& keys, const uint32_t* layer, int stride, int w, int h);
  void Clear() { keys_.clear(); }
  size_t Size() const { return keys_.size(); }
  int Stride() const { return stride_; }
  // The layer beneath was drawn again at the same size: what lies under the
  // rings follows it. False when its rows are laid out differently.
  bool ReadUnder(const uint32_t* layer, int stride);
  // Rectangles (layer coordinates) holding every pixel of key i's ring and
  // little else.
  const std::vector<CRect>& Pieces(size_t i) const { return keys_[i].pieces; }

  // The rectangles (out's coordinates, the layer's corner at (ox, oy)) to
  // repaint for the keys marked in `changed`: their pieces, those on the
  // same rows a few pixels apart joined, with what the joins add in `gaps`.
  void Damage(const std::vector<char>& changed, int ox, int oy, std::vector<CRect>& rects,
              std::vector<CRect>& gaps) const;

  // Writes every pixel of the pieces of the keys marked in `changed` as the
  // layer shows it with each key's ring in pens[key] over it (pen 0: no
  // ring): where rings share a pixel the later key's is on top, and a pixel
  // no ring covers is the layer's. `out` has outStride bytes per row and the
  // layer's corner at (ox, oy); nothing outside `bounds` (out's
  // coordinates) is written. Both vectors hold one entry per key.
  void LayOut(const std::vector<char>& changed, const std::vector<uint32_t>& pens, uint32_t* out, int outStride,
              int ox, int oy, const CRect& bounds);

 private:
  struct Run {
    int x, y, length, first;  // first: index of its first pixel in the key's arrays
  };
  struct Shape {
    std::vector<Run> runs;  // relative to the key's corner
    std::vector<uint8_t> cov;
    std::vector<CRect> pieces;
  };
  // A key's runs, and the pixels under them with their coverage, are a
  // span of arrays shared by all keys in key order: a frame reads them in
  // one sweep.
  struct Key {
    size_t run0 = 0, runs = 0, px0 = 0, pixels = 0;
    std::vector<CRect> pieces;
    CRect bounds;
    // Pixels of the pieces that no ring covers, with the layer's pixels.
    std::vector<Run> gaps;
    std::vector<uint32_t> gapUnder;
    std::vector<int> near;     // other keys whose rings reach into these pieces
    std::vector<int> reaches;  // other keys whose pieces this ring reaches into
  };
  const Shape& ShapeFor(int w, int h);

  std::map<std::pair<int, int>, Shape> shapes_;
  std::vector<Key> keys_;
  // Every key's pieces by rows, then from the left.
  std::vector<std::pair<CRect, int>> order_;
  std::vector<Run> runs_;  // first: index in under_ and cov_
  std::vector<uint32_t> under_;
  std::vector<uint8_t> cov_;
  int stride_ = 0;
  std::vector<uint32_t> blended_;
  std::vector<char> need_;
};

}  // namespace kelvo::controls

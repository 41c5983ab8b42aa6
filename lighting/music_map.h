#pragma once
// Where each key of the key grid reads the music image.
#include <cstdint>
#include <vector>

#include "lighting/colour_schemes.h"

namespace brumkey {

struct MusicGridMap {
  std::vector<int> imageRows;     // per grid row
  std::vector<int> imageColumns;  // per grid column
  bool Empty() const { return imageRows.empty() || imageColumns.empty(); }
};

// Empty for a grid without rows or columns: nothing is mapped.
MusicGridMap MapMusicGrid(int rowCount, int colCount);

// Colours per grid cell, row by row (rowCount x colCount); empty when the
// map is empty.
std::vector<uint32_t> MusicGridColours(const MusicImage& image, const MusicGridMap& map);

}  // namespace brumkey

/*
 * Picks, for each grid row and column, the music image row and column its keys read.
 */
#include "lighting/music_map.h"

namespace brumkey {

MusicGridMap MapMusicGrid(int rowCount, int colCount) {
  MusicGridMap map;
  if (rowCount <= 0 || colCount <= 0) return map;
  // Grid rows share the image rows below the first two, and each reads the middle of its share, so
  // a step of 5 gives rows 4, 9, 14.
  const int rowStep = (kMusicImageRows - 2) / rowCount;
  const int columnStep = (kMusicImageColumns - 1) / colCount;
  for (int i = 0; i < rowCount; ++i)
    map.imageRows.push_back(static_cast<int>(i * rowStep + 2 + rowStep * 0.5));
  for (int j = 0; j < colCount; ++j) map.imageColumns.push_back(j * columnStep);
  return map;
}

std::vector<uint32_t> MusicGridColours(const MusicImage& image, const MusicGridMap& map) {
  std::vector<uint32_t> colours;
  if (map.Empty()) return colours;
  colours.reserve(map.imageRows.size() * map.imageColumns.size());
  for (int row : map.imageRows)
    for (int column : map.imageColumns) colours.push_back(image[row * kMusicImageColumns + column]);
  return colours;
}

}  // namespace brumkey

/*
 * Box-averages a packed RGB image into the 18 x 6 cells and spreads the cells over a key grid.
 */
#include "lighting/screen_cells.h"

#include <algorithm>

namespace brumkey {

bool ReduceScreen(const uint32_t* pixels, int width, int height, int stride, ScreenCells& cells) {
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width) return false;
  for (int r = 0; r < kScreenCellRows; ++r) {
    // Every cell covers at least one pixel, even on a screen smaller than 18 x 6.
    const int y0 = r * height / kScreenCellRows;
    const int y1 = std::max(y0 + 1, (r + 1) * height / kScreenCellRows);
    for (int c = 0; c < kScreenCellColumns; ++c) {
      const int x0 = c * width / kScreenCellColumns;
      const int x1 = std::max(x0 + 1, (c + 1) * width / kScreenCellColumns);
      uint64_t red = 0, green = 0, blue = 0, n = 0;
      for (int y = y0; y < y1 && y < height; ++y) {
        const uint32_t* line = pixels + static_cast<size_t>(y) * stride;
        for (int x = x0; x < x1 && x < width; ++x, ++n) {
          red += (line[x] >> 16) & 0xFF;
          green += (line[x] >> 8) & 0xFF;
          blue += line[x] & 0xFF;
        }
      }
      if (n == 0) n = 1;
      // Averages are rounded by adding half of n, and red is stored in the low byte, turning the
      // image's 0x00RRGGBB into 0x00BBGGRR.
      cells[r * kScreenCellColumns + c] = static_cast<uint32_t>((red + n / 2) / n) |
                                          static_cast<uint32_t>((green + n / 2) / n) << 8 |
                                          static_cast<uint32_t>((blue + n / 2) / n) << 16;
    }
  }
  return true;
}

std::vector<uint32_t> ScreenGridColours(const ScreenCells& cells, int columns, int rows) {
  std::vector<uint32_t> colours;
  if (columns <= 0 || rows <= 0) return colours;
  colours.reserve(static_cast<size_t>(columns) * rows);
  uint32_t last = 0;
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      // Grid cells beyond the 18 x 6 image keep last: with 20 columns and 6 rows, columns 18 and
      // 19 all repeat row 5, column 17.
      if (c < kScreenCellColumns && r < kScreenCellRows) last = cells[r * kScreenCellColumns + c];
      colours.push_back(last);
    }
  }
  return colours;
}

}  // namespace brumkey

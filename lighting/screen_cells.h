#pragma once
// Screen colours for the keys: a captured image shrunk to 18 x 6 cells, then
// one colour per key of the grid.
#include <array>
#include <cstdint>
#include <vector>

namespace brumkey {

inline constexpr int kScreenCellColumns = 18;
inline constexpr int kScreenCellRows = 6;

// 0x00BBGGRR per cell, entry row * 18 + column.
using ScreenCells = std::array<uint32_t, kScreenCellColumns * kScreenCellRows>;

// Box average of a 0x00RRGGBB image (`stride` in pixels). False, and the
// cells untouched, for an empty or malformed image.
bool ReduceScreen(const uint32_t* pixels, int width, int height, int stride, ScreenCells& cells);

// Key colours for a grid of `columns` x `rows`, entry column * rows + row.
// Read column by column; a cell past the 18 x 6 image repeats the last colour
// read (black before the first).
std::vector<uint32_t> ScreenGridColours(const ScreenCells& cells, int columns, int rows);

}  // namespace brumkey

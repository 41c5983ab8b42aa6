/*
 * Tests ReduceScreen, which averages a captured image of 0x00RRGGBB pixels into a fixed grid of
 * cells held as 0x00BBGGRR, and ScreenGridColours, which spreads those cells over a key grid of
 * any size. A 36 x 12 image makes 2 x 2 cells, so the grid is 18 columns by 6 rows. The cases
 * cover the byte swap, averaging that reads each stride-long row only up to the width, and refusal
 * of empty or inconsistent sizes without touching the cells. They also cover repeating the last
 * cell for keys past the image.
 */
#include "lighting/screen_cells.h"

#include <gtest/gtest.h>

#include <vector>

namespace brumkey {
namespace {

TEST(ReduceScreen, RedScreenGivesRedCells) {
  const std::vector<uint32_t> red(480 * 270, 0xFF0000);  // 0x00RRGGBB as captured
  ScreenCells cells{};
  ASSERT_TRUE(ReduceScreen(red.data(), 480, 270, 480, cells));
  // Every cell comes back as 0x0000FF: red moves from the high byte to the low one.
  for (uint32_t c : cells) EXPECT_EQ(c, 0x0000FFu);
}

TEST(ReduceScreen, EachCellAveragesItsArea) {
  // 36 x 12: every cell is 2 x 2; one cell is half blue, half black.
  constexpr int w = 36, h = 12, stride = 40;
  std::vector<uint32_t> img(stride * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * stride + x] = (x / 2 == 17 && y / 2 == 5) ? 0x0000FF : 0x00FF00;
  // Cell (2, 1) covers x 4-5 and y 2-3, so its green is (255 + 255 + 0 + 0) / 4 = 127.5, expected
  // as 0x80, so the half rounds up.
  img[2 * stride + 4] = img[2 * stride + 5] = 0;  // cell (2, 1): two of four black
  img[0 * stride + 36] = 0xFFFFFF;                // past the width: ignored
  ScreenCells cells{};
  ASSERT_TRUE(ReduceScreen(img.data(), w, h, stride, cells));
  // The blue cell reads 0xFF0000 because the bytes are swapped.
  EXPECT_EQ(cells[5 * kScreenCellColumns + 17], 0xFF0000u);
  EXPECT_EQ(cells[0], 0x00FF00u);
  EXPECT_EQ(cells[1 * kScreenCellColumns + 2], 0x008000u);
}

TEST(ReduceScreen, OddSizes) {
  ScreenCells cells{};
  cells.fill(0xABCDEF);
  const uint32_t one = 0x102030;
  // A 1 x 1 image fills every cell with its one pixel, swapped.
  ASSERT_TRUE(ReduceScreen(&one, 1, 1, 1, cells));  // smaller than the grid
  for (uint32_t c : cells) EXPECT_EQ(c, 0x302010u);
  cells.fill(0xABCDEF);
  // Zero width, zero height, a stride shorter than the width, and a negative width are each
  // refused.
  struct { int w, h, stride; } bad[] = {{0, 10, 10}, {10, 0, 10}, {10, 10, 5}, {-4, 4, 4}};
  for (const auto& b : bad) EXPECT_FALSE(ReduceScreen(&one, b.w, b.h, b.stride, cells)) << b.w;
  EXPECT_FALSE(ReduceScreen(nullptr, 4, 4, 4, cells));
  // Failed calls leave the cells as they were.
  for (uint32_t c : cells) EXPECT_EQ(c, 0xABCDEFu);
}

TEST(ScreenGridColours, CellsPastTheImageRepeatTheLastRead) {
  ScreenCells cells{};
  for (int r = 0; r < kScreenCellRows; ++r)
    for (int c = 0; c < kScreenCellColumns; ++c) cells[r * kScreenCellColumns + c] = (c + 1) << 8 | (r + 1);
  // The grid is 21 x 8, wider and taller than the 18 x 6 cells, and is indexed column by column (c
  // * 8 + r).
  const auto grid = ScreenGridColours(cells, 21, 8);
  ASSERT_EQ(grid.size(), 21u * 8u);
  auto at = [&](int c, int r) { return grid[c * 8 + r]; };
  EXPECT_EQ(at(0, 0), cells[0]);
  EXPECT_EQ(at(17, 5), cells[5 * kScreenCellColumns + 17]);
  EXPECT_EQ(at(4, 6), at(4, 5));  // rows past 6: the column's last row
  EXPECT_EQ(at(4, 7), at(4, 5));
  // Columns 18 to 20 take the bottom-right cell (17, 5) in every row, not the cell of their own
  // row.
  for (int c = 18; c < 21; ++c)
    for (int r = 0; r < 8; ++r) EXPECT_EQ(at(c, r), at(17, 5)) << c << "," << r;
  // A zero column or row count gives an empty list.
  EXPECT_TRUE(ScreenGridColours(cells, 0, 6).empty());
  EXPECT_TRUE(ScreenGridColours(cells, 18, 0).empty());
}

}  // namespace
}  // namespace brumkey

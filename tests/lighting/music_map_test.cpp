/*
 * Checks how MapMusicGrid chooses image rows and columns for a key grid, and that MusicGridColours
 * reads exactly those cells. It also checks how MusicLevel, MusicLevelValue and MusicLevelReport
 * turn an audio packet into a level and an eight-byte report.
 */
#include "lighting/music_map.h"

#include <gtest/gtest.h>

#include "lighting/music_level.h"

namespace brumkey {
namespace {

TEST(MapMusicGrid, RowsAndColumns) {
  const auto map = MapMusicGrid(6, 21);
  // Six rows lie 10 apart starting at 7; 21 columns lie every 12 from 0.
  EXPECT_EQ(map.imageRows, (std::vector<int>{7, 17, 27, 37, 47, 57}));
  ASSERT_EQ(map.imageColumns.size(), 21u);
  for (int j = 0; j < 21; ++j) EXPECT_EQ(map.imageColumns[j], 12 * j);
  // 4 rows: step 15, half step 7.5 truncated with the rest.
  EXPECT_EQ(MapMusicGrid(4, 18).imageRows, (std::vector<int>{9, 24, 39, 54}));
  // 18 columns lie every 14, so the last is 238.
  EXPECT_EQ(MapMusicGrid(4, 18).imageColumns.back(), 17 * 14);
}

TEST(MapMusicGrid, ZeroRowsOrColumnsMapNothing) {
  struct { int rows, cols; } cases[] = {{0, 21}, {6, 0}, {0, 0}, {-1, 5}, {5, -3}};
  MusicImage image;
  // Filled, so any cell read would give a non-empty result.
  image.fill(0x123456);
  for (const auto& c : cases) {
    const auto map = MapMusicGrid(c.rows, c.cols);
    // Zero or negative dimensions give an empty map and no colours.
    EXPECT_TRUE(map.Empty()) << c.rows << "x" << c.cols;
    EXPECT_TRUE(MusicGridColours(image, map).empty()) << c.rows << "x" << c.cols;
  }
}

TEST(MusicGridColours, ReadsTheMappedCells) {
  MusicImage image;
  for (int r = 0; r < kMusicImageRows; ++r)
    for (int c = 0; c < kMusicImageColumns; ++c) image[r * kMusicImageColumns + c] = r << 16 | c;
  for (auto [rows, cols] : {std::pair{6, 21}, std::pair{6, 18}, std::pair{8, 32}}) {
    const auto map = MapMusicGrid(rows, cols);
    const auto colours = MusicGridColours(image, map);
    ASSERT_EQ(colours.size(), static_cast<size_t>(rows * cols));
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        EXPECT_EQ(colours[i * cols + j], static_cast<uint32_t>(map.imageRows[i] << 16 | map.imageColumns[j]));
  }
}

TEST(MusicLevel, TenthValueFromTheEnd) {
  std::vector<int16_t> packet(64, 0);
  // Only the tenth value from the end counts: -12800 gives 50, -32768 gives 128, 32767 gives 127,
  // and 255 gives 0.
  packet[64 - 10] = -12800;
  EXPECT_EQ(MusicLevel(packet.data(), packet.size()), 50);
  packet[64 - 10] = -32768;
  EXPECT_EQ(MusicLevel(packet.data(), packet.size()), 128);
  packet[64 - 10] = 32767;
  EXPECT_EQ(MusicLevel(packet.data(), packet.size()), 127);
  packet[64 - 11] = 30000;  // other values do not count
  packet[64 - 10] = 255;
  EXPECT_EQ(MusicLevel(packet.data(), packet.size()), 0);
}

TEST(MusicLevel, ShortOrMissingPacketsAreSilent) {
  const std::vector<int16_t> loud(12, -32768);
  // Fewer than ten values give 0, as does a null pointer; exactly ten values use the first.
  for (size_t count : {0u, 1u, 9u}) EXPECT_EQ(MusicLevel(loud.data(), count), 0) << count;
  EXPECT_EQ(MusicLevel(loud.data(), 10), 128);
  EXPECT_EQ(MusicLevel(nullptr, 100), 0);
}

TEST(MusicLevel, ValueAndReport) {
  struct { int level; double factor; int value; } cases[] = {
      {50, 2.0, 100}, {128, 2.0, 255}, {50, 1.0, 50}, {33, 0.5, 16}, {0, 2.0, 0}, {100, 0.0, 0}, {7, -1.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(MusicLevelValue(c.level, c.factor), c.value) << c.level << " " << c.factor;
  // Five fixed bytes come first, then the three arguments in order.
  EXPECT_EQ(MusicLevelReport(2, 6, 100), (std::array<uint8_t, 8>{0x07, 0x23, 0x45, 0x67, 0x89, 2, 6, 100}));
}

}  // namespace
}  // namespace brumkey

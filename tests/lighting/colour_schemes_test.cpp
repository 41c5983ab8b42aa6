/*
 * Checks PaintColourScheme by sampling three pixels of a MusicImage per case at hue 0 and
 * comparing them with expected 0x00BBGGRR colours, channel by channel within each case's
 * tolerance. Further tests check that the moving schemes change with hue and wrap every 360, that
 * schemes outside 0 to 20 paint black, and that HueColour gives the colour of each sixty-degree
 * sector.
 */
#include "lighting/colour_schemes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brumkey {
namespace {

struct Pixel { int column, row; uint32_t colour; };
// tolerance defaults to 0, so solid colours must match exactly; gradient and hue cases allow 2 or
// 4 per channel.
struct SchemeCase { int scheme; int brightness; Pixel pixels[3]; int tolerance = 0; };

// Hue 0; colours are 0x00BBGGRR, row 63 is the bottom.
const SchemeCase kCases[] = {
    {0, 100, {{0, 0, 0x000000}, {255, 63, 0x000000}, {128, 32, 0x000000}}},
    {1, 100, {{0, 0, 0xFFFFFF}, {255, 63, 0xFFFFFF}, {128, 32, 0xFFFFFF}}},
    {2, 100, {{0, 0, 0x0000FF}, {255, 63, 0x0000FF}, {128, 32, 0x0000FF}}},
    {3, 100, {{0, 0, 0x0040FF}, {255, 63, 0x0040FF}, {128, 32, 0x0040FF}}},
    {4, 100, {{0, 0, 0x00FFFF}, {255, 63, 0x00FFFF}, {128, 32, 0x00FFFF}}},
    {5, 100, {{0, 0, 0x00FF00}, {255, 63, 0x00FF00}, {128, 32, 0x00FF00}}},
    {6, 100, {{0, 0, 0xFFFF00}, {255, 63, 0xFFFF00}, {128, 32, 0xFFFF00}}},
    {7, 100, {{0, 0, 0xFF0000}, {255, 63, 0xFF0000}, {128, 32, 0xFF0000}}},
    {8, 100, {{0, 0, 0xFF0040}, {255, 63, 0xFF0040}, {128, 32, 0xFF0040}}},
    // Gradients: first stop at the bottom, last at the top.
    {9, 100, {{5, 63, 0x00FF00}, {5, 0, 0x0000FF}, {200, 63, 0x00FF00}}},
    {10, 100, {{5, 63, 0x00FF00}, {5, 0, 0x0000FF}, {9, 32, 0xFFFFFF}}, 4},
    {11, 100, {{5, 63, 0xFF0000}, {5, 0, 0xFFFFFF}, {9, 32, 0xFFFF00}}, 4},
    {12, 100, {{5, 63, 0x0000FF}, {5, 0, 0xFF0000}, {9, 32, 0xFFFFFF}}, 4},
    {13, 100, {{5, 63, 0x0000FF}, {5, 0, 0xFF00FF}, {200, 0, 0xFF00FF}}},
    {14, 100, {{5, 63, 0xFF00FF}, {5, 0, 0x0000FF}, {200, 0, 0x0000FF}}},
    // Rainbow of three sines: red at the left edge at hue 0, blue a third on.
    {15, 100, {{0, 10, 0x4040FF}, {0, 50, 0x4040FF}, {171, 10, 0xFF4040}}, 2},
    // Hue sweep: red, then green a third across.
    {16, 100, {{0, 0, 0x0000FF}, {0, 63, 0x0000FF}, {256 / 3, 20, 0x00FF00}}, 2},
    // Hue by angle around (128, 32) and (128, 64).
    {17, 100, {{255, 32, 0x0000FF}, {0, 32, 0xFFFF00}, {128, 63, 0x00FF80}}, 2},
    {18, 100, {{255, 63, 0x0000FF}, {0, 63, 0xFFFF00}, {128, 0, 0xFF0080}}, 2},
    {19, 100, {{0, 0, 0x0000FF}, {255, 63, 0x0000FF}, {128, 32, 0x0000FF}}},
    {20, 100, {{0, 0, 0x4040FF}, {255, 63, 0x4040FF}, {128, 32, 0x4040FF}}},
    // Brightness scales every channel; 0 is black.
    {1, 50, {{0, 0, 0x7F7F7F}, {255, 63, 0x7F7F7F}, {128, 32, 0x7F7F7F}}},
    {2, 0, {{0, 0, 0x000000}, {255, 63, 0x000000}, {128, 32, 0x000000}}},
    {7, 150, {{0, 0, 0xFF0000}, {255, 63, 0xFF0000}, {128, 32, 0xFF0000}}},
};

TEST(ColourSchemes, PixelsAtHueZero) {
  MusicImage image;
  for (const auto& c : kCases) {
    PaintColourScheme(c.scheme, c.brightness, 0.0, image);
    for (const auto& p : c.pixels) {
      // Pixels are row-major: row times kMusicImageColumns plus column.
      const uint32_t got = image[p.row * kMusicImageColumns + p.column];
      bool close = true;
      // Compares the red, green and blue bytes separately and ignores the top byte.
      for (int shift : {0, 8, 16}) {
        const int a = (got >> shift) & 0xFF, b = (p.colour >> shift) & 0xFF;
        close = close && std::abs(a - b) <= c.tolerance;
      }
      EXPECT_TRUE(close) << std::hex << got << " vs " << p.colour << std::dec
          << "scheme " << c.scheme << " brightness " << c.brightness << " at " << p.column << ","
          << p.row;
    }
  }
}

TEST(ColourSchemes, MovingSchemesFollowTheHue) {
  MusicImage a, b;
  for (int scheme : {15, 16, 17, 18, 19, 20}) {
    PaintColourScheme(scheme, 100, 0.0, a);
    // The same scheme at hue 0 and hue 120 must give different images.
    PaintColourScheme(scheme, 100, 120.0, b);
    EXPECT_NE(a, b) << scheme;
  }
  PaintColourScheme(19, 100, 120.0, b);
  EXPECT_EQ(b[0], 0x00FF00u);
  // 480 is 120 plus 360, so the image must equal the one at 120, whose first pixel is green.
  PaintColourScheme(19, 100, 480.0, a);  // wraps
  EXPECT_EQ(a, b);
}

TEST(ColourSchemes, UnknownSchemeIsBlack) {
  MusicImage image;
  // Filled with a non-zero colour, so both checked pixels being 0 proves an unknown scheme
  // overwrote them.
  image.fill(0x123456);
  for (int scheme : {-1, 21, 1000}) {
    PaintColourScheme(scheme, 100, 0.0, image);
    EXPECT_EQ(image[0], 0u) << scheme;
    EXPECT_EQ(image[kMusicImageColumns * kMusicImageRows - 1], 0u) << scheme;
  }
}

TEST(HueColour, Sectors) {
  struct { double hue; uint32_t colour; } cases[] = {
      {0, 0x0000FF}, {60, 0x00FFFF}, {120, 0x00FF00}, {180, 0xFFFF00},
      {240, 0xFF0000}, {300, 0xFF00FF}, {360, 0x0000FF}, {-60, 0xFF00FF}, {30, 0x0080FF}};
  for (const auto& c : cases) EXPECT_EQ(HueColour(c.hue), c.colour) << c.hue;
}

}  // namespace
}  // namespace brumkey

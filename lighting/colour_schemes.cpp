/*
 * Paints the 256 x 64 music image in one of 21 schemes: flat fills, vertical gradients between
 * stop colours, hue or rainbow sweeps across the columns, angular sweeps around a fixed centre,
 * and whole-image hue fills. The schemes that move are moved by the hue argument.
 * PaintColourScheme picks the painter and then scales every cell by the brightness level. The
 * local helpers pack and unpack colours as 0x00BBGGRR, and each painter writes all 16384 cells.
 */
#include "lighting/colour_schemes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace brumkey {

namespace {
constexpr double kDegrees = std::numbers::pi / 180.0;

uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
int Red(uint32_t c) { return c & 0xFF; }
int Green(uint32_t c) { return (c >> 8) & 0xFF; }
int Blue(uint32_t c) { return (c >> 16) & 0xFF; }

double WrapHue(double hue) {
  // std::fmod keeps the sign of its argument, so -30 becomes 330 only after the correction below.
  hue = std::fmod(hue, 360.0);
  return hue < 0 ? hue + 360.0 : hue;
}

// Three sines 120 degrees apart: a soft rainbow, red at hue 0.
uint32_t RainbowColour(double hue) {
  auto channel = [&](double offset) {
    // At hue 0 the red channel is 255, while green and blue get cos(-120) and cos(-240), both
    // -0.5, giving 64 each.
    return static_cast<int>(std::lround(127.5 + 127.5 * std::cos((hue - offset) * kDegrees)));
  };
  return Rgb(channel(0), channel(120), channel(240));
}

// Stops spread evenly from the bottom row (first stop) to the top (last).
uint32_t GradientColour(const uint32_t* stops, int count, int row) {
  // Row 63 maps to t 0 (the first stop) and row 0 to count - 1; with 3 stops, row 31 gives t of
  // about 1.02, so i is 1 and f is about 0.02.
  const double t = static_cast<double>(kMusicImageRows - 1 - row) / (kMusicImageRows - 1) * (count - 1);
  // Capping i at count - 2 keeps stops[i + 1] in range on row 0, where t equals count - 1 and f
  // becomes 1.
  const int i = std::min(static_cast<int>(t), count - 2);
  const double f = t - i;
  auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
  const uint32_t a = stops[i], b = stops[i + 1];
  return Rgb(mix(Red(a), Red(b)), mix(Green(a), Green(b)), mix(Blue(a), Blue(b)));
}

uint32_t Scale(uint32_t c, int level) {  // level 0-255, 255 keeps the colour
  // Integer division rounds down, so level 127 turns 255 into 127.
  return Rgb(Red(c) * level / 255, Green(c) * level / 255, Blue(c) * level / 255);
}

void Fill(MusicImage& image, uint32_t colour) { image.fill(colour); }

template <typename F>
void ForEachCell(MusicImage& image, F colourAt) {
  for (int r = 0; r < kMusicImageRows; ++r)
    for (int c = 0; c < kMusicImageColumns; ++c) image[r * kMusicImageColumns + c] = colourAt(c, r);
}

// Indexed directly by scheme numbers 0-8.
constexpr uint32_t kFlat[9] = {0x000000, 0xFFFFFF, 0x0000FF, 0x0040FF, 0x00FFFF,
                               0x00FF00, 0xFFFF00, 0xFF0000, 0xFF0040};
constexpr uint32_t kStops9[] = {0x00FF00, 0x00FFFF, 0x0000FF};
constexpr uint32_t kStops10[] = {0x00FF00, 0xFFFFFF, 0x0000FF};
constexpr uint32_t kStops11[] = {0xFF0000, 0xFFFF00, 0xFFFFFF};
constexpr uint32_t kStops12[] = {0x0000FF, 0xFFFFFF, 0xFF0000};
constexpr uint32_t kStops13[] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
constexpr uint32_t kStops14[] = {0xFF00FF, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF};

// Schemes whose colour depends on the column only: one row, then copies.
template <typename F>
void PaintColumns(MusicImage& image, F colourAt) {
  for (int c = 0; c < kMusicImageColumns; ++c) image[c] = colourAt(c);
  // Rows 1-63 are copies of row 0, so colourAt runs only once per column.
  for (int r = 1; r < kMusicImageRows; ++r)
    std::copy_n(image.begin(), kMusicImageColumns, image.begin() + r * kMusicImageColumns);
}

void PaintGradient(MusicImage& image, const uint32_t* stops, int count) {
  for (int r = 0; r < kMusicImageRows; ++r) {
    const uint32_t colour = GradientColour(stops, count, r);
    std::fill_n(image.begin() + r * kMusicImageColumns, kMusicImageColumns, colour);
  }
}

// Degrees of each cell around a centre; the same every frame.
using AngleTable = std::array<float, kMusicImageColumns * kMusicImageRows>;
AngleTable MakeAngles(int centreColumn, int centreRow) {
  AngleTable t{};
  for (int r = 0; r < kMusicImageRows; ++r)
    for (int c = 0; c < kMusicImageColumns; ++c)
      t[r * kMusicImageColumns + c] = static_cast<float>(std::atan2(r - centreRow, c - centreColumn) / kDegrees);
  return t;
}

void PaintAngle(MusicImage& image, double hue, const AngleTable& angles) {
  ForEachCell(image, [&](int c, int r) { return HueColour(hue + angles[r * kMusicImageColumns + c]); });
}
}  // namespace

uint32_t HueColour(double hue) {
  const double h = WrapHue(hue) / 60.0;
  // Each 60-degree sector ramps one channel: hue 90 gives h 1.5, sector 1, f 0.5, up 128 and down
  // 127, so Rgb(127, 255, 0).
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const int up = static_cast<int>(std::lround(255 * f));
  const int down = 255 - up;
  switch (sector) {
    case 0: return Rgb(255, up, 0);
    case 1: return Rgb(down, 255, 0);
    case 2: return Rgb(0, 255, up);
    case 3: return Rgb(0, down, 255);
    case 4: return Rgb(up, 0, 255);
    default: return Rgb(255, 0, down);
  }
}

void PaintColourScheme(int scheme, int brightness, double hue, MusicImage& image) {
  hue = WrapHue(hue);
  switch (scheme) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
      Fill(image, kFlat[scheme]);
      break;
    case 9: PaintGradient(image, kStops9, 3); break;
    case 10: PaintGradient(image, kStops10, 3); break;
    case 11: PaintGradient(image, kStops11, 3); break;
    case 12: PaintGradient(image, kStops12, 3); break;
    case 13: PaintGradient(image, kStops13, 6); break;
    case 14: PaintGradient(image, kStops14, 6); break;
    case 15:
      // Each column adds 360 / 256 degrees, so one full turn spans the width.
      PaintColumns(image, [&](int c) { return RainbowColour(hue + c * 360.0 / kMusicImageColumns); });
      break;
    case 16:
      PaintColumns(image, [&](int c) { return HueColour(hue + c * 360.0 / kMusicImageColumns); });
      break;
    case 17: {
      // The function-local static is built once, on first use, and shared by every later frame.
      static const AngleTable angles = MakeAngles(128, 32);
      PaintAngle(image, hue, angles);
      break;
    }
    case 18: {
      static const AngleTable angles = MakeAngles(128, 64);
      PaintAngle(image, hue, angles);
      break;
    }
    case 19: Fill(image, HueColour(hue)); break;
    case 20: Fill(image, RainbowColour(hue)); break;
    // Unknown schemes return here and skip the brightness pass.
    default: Fill(image, 0); return;
  }
  // Brightness 100 leaves the colours exact; 0 is black.
  const int level = std::clamp(brightness, 0, 100) * 255 / 100;
  // Brightness 50 gives level 50 * 255 / 100 = 127, which roughly halves each channel.
  if (level == 255) return;
  for (uint32_t& c : image) c = Scale(c, level);
}

}  // namespace brumkey

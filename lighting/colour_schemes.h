#pragma once
// The music image's colour schemes: 21 ways to paint a 256 x 64 image.
#include <array>
#include <cstdint>

namespace brumkey {

inline constexpr int kMusicImageColumns = 256;
inline constexpr int kMusicImageRows = 64;
inline constexpr int kColourSchemeCount = 21;

// Colours are 0x00BBGGRR; cell (column c, row r) is entry r * 256 + c; row 63
// is the bottom.
using MusicImage = std::array<uint32_t, kMusicImageColumns * kMusicImageRows>;

// Paints `scheme` (0-20; anything else paints black) at `brightness` 0-100
// (clamped) with the hue in degrees for the moving schemes.
void PaintColourScheme(int scheme, int brightness, double hue, MusicImage& image);

// Fully saturated colour of `hue` degrees, as 0x00BBGGRR.
uint32_t HueColour(double hue);

}  // namespace brumkey

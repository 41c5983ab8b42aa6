#pragma once
// Second-family music mode: one loudness value per captured packet and the
// music level report that carries it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace brumkey {

// 0-128 from the tenth 16-bit value from the end; 0 without data or with
// fewer than 10 values.
int MusicLevel(const int16_t* values, size_t count);

// The report's value: level x sensitivity factor, truncated, 0-255.
int MusicLevelValue(int level, double factor);

// Effect 1-2, colour 0-6 (red, green, blue, yellow, magenta, cyan, white).
std::array<uint8_t, 8> MusicLevelReport(int effect, int colour, int value);

}  // namespace brumkey

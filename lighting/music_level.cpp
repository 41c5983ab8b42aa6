/*
 * Derives a 0-255 level from audio samples and packs it into an 8-byte report alongside effect and
 * colour bytes.
 */
#include "lighting/music_level.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brumkey {

int MusicLevel(const int16_t* values, size_t count) {
  if (values == nullptr || count < 10) return 0;
  // Only the sample ten from the end is read: -12800 gives 12800 >> 8 = 50.
  return std::abs(static_cast<int>(values[count - 10])) >> 8;
}

int MusicLevelValue(int level, double factor) {
  const double v = std::trunc(level * factor);
  if (!(v > 0)) return 0;  // also NaN
  return static_cast<int>(std::min(v, 255.0));
}

std::array<uint8_t, 8> MusicLevelReport(int effect, int colour, int value) {
  return {0x07, 0x23, 0x45, 0x67, 0x89, static_cast<uint8_t>(effect), static_cast<uint8_t>(colour),
          static_cast<uint8_t>(std::clamp(value, 0, 255))};
}

}  // namespace brumkey

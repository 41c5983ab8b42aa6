/*
 * Builds 32 frames of per-key brightness for the preview. Modes with a direction flag get a cosine
 * wave that moves across the keys by their horizontal position, and other speed modes pulse all
 * keys together. Modes without the speed flag, or an empty key list, get an empty result.
 */
#include "lighting/light_preview.h"

#include <algorithm>
#include <cmath>

#include "device/light_commands.h"

namespace brumkey {

std::vector<uint8_t> LightPreviewFrames(int configFunc, bool reverse, const std::vector<int>& keyCentreX, int width) {
  std::vector<uint8_t> out;
  if (!(configFunc & kCapSpeed) || keyCentreX.empty()) return out;
  const size_t n = keyCentreX.size();
  out.resize(n * kPreviewFrames);
  const bool wave = (configFunc & (kCapDirection1 | kCapDirection2)) != 0;
  const double span = width > 0 ? width : 1;
  constexpr double kTau = 6.283185307179586;
  for (int f = 0; f < kPreviewFrames; ++f) {
    const double phase = static_cast<double>(f) / kPreviewFrames;
    for (size_t k = 0; k < n; ++k) {
      double level;
      if (wave) {
        const double x = std::clamp(keyCentreX[k] / span, 0.0, 1.0);
        // reverse negates x, so the wave travels the other way; the level, from 0 to 1, becomes 40
        // to 255 below.
        level = 0.5 + 0.5 * std::cos(kTau * ((reverse ? -x : x) - phase));
      } else {
        level = 0.5 - 0.5 * std::cos(kTau * phase);
      }
      // Never fully dark: the outline stays visible at the trough.
      out[static_cast<size_t>(f) * n + k] = static_cast<uint8_t>(40 + std::lround(215 * level));
    }
  }
  return out;
}

int PreviewSpeed(int speed, int speedMax) {
  if (speedMax <= 0) return 0;
  // Speed 5 of 10 gives 1, and a speed equal to speedMax gives 3.
  return std::clamp(speed * 3 / speedMax, 0, 3);
}

}  // namespace brumkey

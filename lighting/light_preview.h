#pragma once
// What the keyboard view shows of a preset light mode: per-key brightness
// frames (frame-major, one byte per key) for the view's preview animation.
#include <cstdint>
#include <vector>

namespace brumkey {

inline constexpr int kPreviewFrames = 32;

// `keyCentreX`: each key's horizontal centre, in view order; `width` the
// picture's width. Steady modes (no speed) get no frames. Modes with a
// direction pair run a wave across the keys, the others breathe.
std::vector<uint8_t> LightPreviewFrames(int configFunc, bool reverse, const std::vector<int>& keyCentreX, int width);

// The view's animation speed (0 slowest .. 3 fastest) for a slider value.
int PreviewSpeed(int speed, int speedMax);

}  // namespace brumkey

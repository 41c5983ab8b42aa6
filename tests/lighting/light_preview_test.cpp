// What the keyboard view animates for a preset mode.
#include "lighting/light_preview.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "device/light_commands.h"

namespace brumkey {
namespace {

// Horizontal key centres inside a picture 900 wide; each frame holds one byte per centre.
const std::vector<int> kCentres = {10, 300, 600, 890};

// Frames are stored one after another: the byte index is frame times the number of centres plus
// key.
int At(const std::vector<uint8_t>& f, int frame, int key) { return f[static_cast<size_t>(frame) * kCentres.size() + key]; }

TEST(LightPreview, SteadyModesHaveNoFramesAndMovingOnesOneByteAKeyAFrame) {
  struct {
    int configFunc;
    size_t size;
  } rows[] = {{kCapBrightness | kCapRgb, 0},
              {kCapCustom, 0},
              {kCapSpeed, kCentres.size() * kPreviewFrames},
              {kCapSpeed | kCapDirection1, kCentres.size() * kPreviewFrames},
              {kCapSpeed | kCapDirection2, kCentres.size() * kPreviewFrames}};
  // Only a speed capability produces frames; brightness with RGB, or custom, gives none.
  for (const auto& r : rows) EXPECT_EQ(LightPreviewFrames(r.configFunc, false, kCentres, 900).size(), r.size) << r.configFunc;
  // No centres means no frames.
  EXPECT_TRUE(LightPreviewFrames(kCapSpeed, false, {}, 900).empty());
  // A zero-width picture divides by nothing.
  EXPECT_EQ(LightPreviewFrames(kCapSpeed | kCapDirection1, false, kCentres, 0).size(), kCentres.size() * kPreviewFrames);
}

TEST(LightPreview, BreathingMovesEveryKeyTogetherAndAWaveTravelsAcross) {
  const auto breathe = LightPreviewFrames(kCapSpeed, false, kCentres, 900);
  for (int f = 0; f < kPreviewFrames; ++f)
    for (int k = 1; k < 4; ++k) ASSERT_EQ(At(breathe, f, k), At(breathe, f, 0));
  // Breathing starts at 40 and peaks at 255 halfway through the cycle.
  EXPECT_EQ(At(breathe, 0, 0), 40) << "dim, never dark";
  EXPECT_EQ(At(breathe, kPreviewFrames / 2, 0), 255);

  const auto wave = LightPreviewFrames(kCapSpeed | kCapDirection1, false, kCentres, 900);
  const auto back = LightPreviewFrames(kCapSpeed | kCapDirection1, true, kCentres, 900);
  // The brightest key of each frame: the crest moves one way, and the other way reversed.
  auto crest = [](const std::vector<uint8_t>& v, int frame) {
    int best = 0;
    for (int k = 1; k < 4; ++k)
      if (At(v, frame, k) > At(v, frame, best)) best = k;
    return best;
  };
  EXPECT_EQ(crest(wave, 0), 0);
  EXPECT_EQ(crest(wave, kPreviewFrames / 3), 1);
  EXPECT_EQ(crest(back, 0), 0);
  // With the reverse flag, the crest reaches key 1 a third before the end instead of a third in.
  EXPECT_EQ(crest(back, kPreviewFrames - kPreviewFrames / 3), 1);
}

TEST(LightPreview, SpeedMapsOntoTheViewsFourSteps) {
  struct {
    int speed, max, step;
  } rows[] = {{0, 4, 0}, {2, 4, 1}, {4, 4, 3}, {5, 5, 3}, {3, 5, 1}, {9, 4, 3}, {-1, 4, 0}, {3, 0, 0}};
  // 2 of 4 maps to step 1 and 4 of 4 to step 3. 9 above the maximum also gives 3, -1 gives 0, and
  // a maximum of 0 gives 0.
  for (const auto& r : rows) EXPECT_EQ(PreviewSpeed(r.speed, r.max), r.step) << r.speed << "/" << r.max;
}

}  // namespace
}  // namespace brumkey

/*
 * Tests the spectrum Visualizer fed interleaved stereo floats at 48 kHz. The cases cover the shape
 * of each window table, where a tone's peak falls with and without smoothing, and that silence
 * gives zero. They also check decay by the set percent, which image rows show the foreground, the
 * fade to black after a silence limit, and the hue step. Each test pushes samples, calls
 * RenderFrame once per frame, and reads Levels, Pixel or Hue. Levels has four columns per band, so
 * a band is its column divided by four.
 */
#include "lighting/visualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace brumkey {
namespace {

constexpr int kRate = 48000;

// Interleaved stereo sine; 4 values (2 frames) make one history entry, so the
// spectrum's bins are kRate / 2 / 256 = 93.75 Hz apart.
std::vector<float> Tone(double hz, double amplitude, int frames) {
  std::vector<float> s(2 * frames);
  for (int i = 0; i < frames; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate));
  return s;
}

int PeakBand(const Visualizer& v) {
  const auto& l = v.Levels();
  // Column 43, for example, gives band 10.
  return static_cast<int>(std::max_element(l.begin(), l.end()) - l.begin()) / 4;
}

TEST(WindowTable, EndsAndMiddle) {
  // Each table's ends and middle are checked: kind 2 ends at 0.08, and kinds 1, 3 and 99 end at 0;
  // all peak near 1.
  struct Case { int kind; float end, middle; } cases[] = {{1, 0.0f, 1.0f}, {2, 0.08f, 1.0f}, {3, 0.0f, 1.0f}, {99, 0.0f, 1.0f}};
  for (const auto& c : cases) {
    const auto& w = WindowTable(c.kind);
    EXPECT_NEAR(w[0], c.end, 1e-5) << c.kind;
    EXPECT_NEAR(w[255], c.end, 1e-5) << c.kind;
    EXPECT_NEAR(w[127], c.middle, 1e-3) << c.kind;
    // Entries 10 and 245 are each ten from an end of the 256-entry table, so this checks the table
    // is symmetric.
    EXPECT_FLOAT_EQ(w[10], w[245]) << c.kind;
  }
}

TEST(Visualizer, ToneLandsInItsBand) {
  struct Case { double hz; int lowBand, highBand; } cases[] = {
      {1000, 10, 11},  // 1000 / 93.75 = 10.7
      {4000, 42, 43},  // 42.7
  };
  int peaks[2];
  for (int i = 0; i < 2; ++i) {
    VisualizerSettings s;
    // Without smoothing the tone's level stays in its own band.
    s.smoothingWidth = 0;
    Visualizer v;
    v.SetSettings(s);
    const auto tone = Tone(cases[i].hz, 0.0003, 2048);
    v.PushSamples(tone.data(), tone.size());
    v.RenderFrame();
    peaks[i] = PeakBand(v);
    EXPECT_GE(peaks[i], cases[i].lowBand) << cases[i].hz;
    EXPECT_LE(peaks[i], cases[i].highBand) << cases[i].hz;
    // The peak must be well lit, while column 0, far below either tone, stays under 0.01.
    EXPECT_GT(v.Levels()[peaks[i] * 4], 0.2) << cases[i].hz;
    EXPECT_LT(v.Levels()[0], 0.01) << cases[i].hz;  // far bands stay dark
  }
  EXPECT_GT(peaks[1], peaks[0]);
}

// Smoothing spreads a tone over its neighbours but keeps it centred.
TEST(Visualizer, SmoothedToneStaysCentred) {
  // Each expected band is hz / 93.75.
  struct Case { double hz, band; } cases[] = {{1000, 10.7}, {4000, 42.7}};
  for (const auto& c : cases) {
    Visualizer v;
    const auto tone = Tone(c.hz, 0.0003, 2048);
    v.PushSamples(tone.data(), tone.size());
    v.RenderFrame();
    double sum = 0, weighted = 0;
    for (int i = 0; i < kSpectrumPoints; ++i) {
      sum += v.Levels()[i];
      // Each column is weighted by its centre, i + 0.5. A level spread evenly over columns 40 to
      // 47 has mean 44, and 44 / 4 = band 11.
      weighted += v.Levels()[i] * (i + 0.5);
    }
    ASSERT_GT(sum, 0) << c.hz;
    // The centre of mass must lie within one band of the predicted one.
    EXPECT_NEAR(weighted / sum / 4, c.band, 1.0) << c.hz;
  }
}

TEST(Visualizer, SilenceGivesNoLevel) {
  Visualizer v;
  const std::vector<float> quiet(4096, 0.0f);
  v.PushSamples(quiet.data(), quiet.size());
  v.RenderFrame();
  // Exact zero: silence leaves no floor level.
  for (double l : v.Levels()) EXPECT_EQ(l, 0.0);
}

TEST(Visualizer, BandsDecayByTheSetPercent) {
  VisualizerSettings s;
  s.smoothingWidth = 0;
  s.decay = 50;
  Visualizer v;
  v.SetSettings(s);
  const auto tone = Tone(1000, 0.0003, 2048);
  v.PushSamples(tone.data(), tone.size());
  v.RenderFrame();
  const int column = PeakBand(v) * 4;
  const double first = v.Levels()[column];
  const std::vector<float> quiet(4 * kSpectrumPoints, 0.0f);  // replaces the whole history
  v.PushSamples(quiet.data(), quiet.size());
  v.RenderFrame();
  // The new silent level is below the decayed old one, so the column shows exactly half of the
  // first frame.
  EXPECT_NEAR(v.Levels()[column], first * 0.5, 1e-9);
}

TEST(Visualizer, ImageShowsForegroundUpToTheLevel) {
  VisualizerSettings s;
  s.foreScheme = 1;  // white
  s.backScheme = 7;  // 0xFF0000
  s.backBrightness = 100;
  Visualizer v;
  v.SetSettings(s);
  const auto tone = Tone(1000, 0.0003, 2048);
  v.PushSamples(tone.data(), tone.size());
  v.RenderFrame();
  const int column = PeakBand(v) * 4;
  const double level = v.Levels()[column];
  for (int r = 0; r < kMusicImageRows; ++r) {
    // Rows fill from the bottom: a level of 0.5 makes rows 33 to 63 foreground, since (64 - r) /
    // 64 < 0.5 only for r > 32.
    const bool fore = (64.0 - r) / 64.0 < level;
    EXPECT_EQ(v.Pixel(column, r), fore ? 0xFFFFFFu : 0xFF0000u) << r;
  }
  EXPECT_EQ(v.Pixel(0, 63), 0xFF0000u);  // a quiet band shows the background
  // Pixel (256, 0) reads 0, neither the background nor the foreground colour.
  EXPECT_EQ(v.Pixel(256, 0), 0u);
}

TEST(Visualizer, SilenceFadesToBlackAfterTheLimit) {
  VisualizerSettings s;
  s.foreScheme = 1;
  s.backScheme = 1;
  s.silenceLimit = 4;
  Visualizer v;
  v.SetSettings(s);
  std::vector<uint32_t> seen;
  for (int frame = 0; frame < 14; ++frame) {
    v.RenderFrame();
    // Foreground and background are both white, so the low byte shows only the fade, not the
    // level.
    seen.push_back(v.Pixel(100, 40) & 0xFF);
  }
  // Four silent frames are within the limit; then a fade over eight frames.
  for (int f = 0; f < 4; ++f) EXPECT_EQ(seen[f], 0xFFu) << f;
  // Frames 4 to 11 each get darker than the one before, reaching 0 at frame 11 and staying there.
  for (int f = 4; f < 12; ++f) EXPECT_LT(seen[f], seen[f - 1]) << f;
  EXPECT_EQ(seen[11], 0u);
  EXPECT_EQ(seen[13], 0u);
}

TEST(Visualizer, HueStepsFiveDegreesAFrameAndWraps) {
  Visualizer v;
  // 350 + 5 = 355, then 355 + 5 = 360 wraps to 0.
  v.SetHue(350);
  v.RenderFrame();
  EXPECT_DOUBLE_EQ(v.Hue(), 355);
  v.RenderFrame();
  EXPECT_DOUBLE_EQ(v.Hue(), 0);
}

}  // namespace
}  // namespace brumkey

// The level capture and visualizer threads without a sound server: what a
// pass reports, pacing, and stopping at once.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "lighting/music_level_capture.h"
#include "lighting/visualizer_thread.h"

namespace brumkey {
namespace {

using Clock = std::chrono::steady_clock;

TEST(MusicLevelCapture, EachPassReportsTheNewestPacket) {
  std::mutex mu;
  std::vector<int> levels;
  // The callback runs on the capture thread, so levels is guarded by mu; 20 is the value Interval
  // reports.
  MusicLevelCapture capture([&](int l) {
    std::lock_guard lock(mu);
    levels.push_back(l);
  }, 20);
  // Polls up to 500 times, 2 ms apart, until n reports exist, then returns the newest one, or -1
  // on timeout.
  auto wait = [&](size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mu);
        if (levels.size() >= n) return levels.back();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  };
  capture.SetActive(true);
  capture.Start();
  EXPECT_EQ(wait(1), 0);  // nothing captured yet
  struct Case { std::vector<float> packet; int level; };
  std::vector<float> ten(10, 0.0f);
  // Float samples are scaled by 32767, so this value reads as -12800 and is expected to report 50.
  ten[0] = -12800 / 32767.0f;  // the tenth value from the end
  std::vector<float> longer(64, 0.0f);
  longer[64 - 10] = 1.0f;
  // A full-scale sample gives 127, and a nine-sample packet gives 0.
  const Case cases[] = {{ten, 50}, {longer, 127}, {std::vector<float>(9, 1.0f), 0}};
  for (const Case& c : cases) {
    size_t have;
    {
      std::lock_guard lock(mu);
      have = levels.size();
    }
    // The pass after the packet reports it; the one after that has none.
    capture.OnPacket(c.packet.data(), c.packet.size());
    const int got = wait(have + 1);
    // A pass may run between reading have and OnPacket, so the next report can come before the
    // packet; then the report after it must carry the level.
    if (got != c.level) {  // the packet may have come in just after a pass
      EXPECT_EQ(wait(have + 2), c.level) << c.packet.size();
    }
  }
  capture.Stop();
}

TEST(MusicLevelCapture, InactiveReportsNothingAndStopIsImmediate) {
  int calls = 0;
  MusicLevelCapture capture([&](int) { ++calls; }, 1000);
  capture.Start();
  std::vector<float> loud(32, 1.0f);
  capture.OnPacket(loud.data(), loud.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // While inactive, no pass runs even with a packet waiting.
  EXPECT_EQ(capture.Passes(), 0);
  capture.SetActive(true);
  for (int i = 0; i < 200 && capture.Passes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Exactly one pass is expected within the wait.
  EXPECT_EQ(capture.Passes(), 1);
  const auto t0 = Clock::now();
  capture.Stop();  // mid-interval
  // Stop must return well inside the 1000 interval rather than waiting it out.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(calls, 1);
  // Zero is rejected, and the interval stays 1000.
  capture.SetInterval(0);  // ignored
  EXPECT_EQ(capture.Interval(), 1000);
  capture.SetInterval(99);
  EXPECT_EQ(capture.Interval(), 99);
}

TEST(VisualizerThread, FramesFastWhenActiveSlowOtherwiseAndStopsAtOnce) {
  // With 5 and 400, idle running gives at most 2 frames in 100 ms, and active running gives at
  // least 5 more.
  VisualizerThread viz(5, 400);
  viz.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int idle = viz.Frames();
  EXPECT_LE(idle, 2);
  viz.SetActive(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(viz.Frames() - idle, 5);
  viz.SetActive(false);
  const auto t0 = Clock::now();
  viz.Stop();
  // Stop must return within 300 ms and leave the thread not running.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_FALSE(viz.Running());
}

TEST(VisualizerThread, SamplesLightTheImageAndSettingsApply) {
  VisualizerThread viz(5, 5);
  VisualizerSettings s;
  // In PaintColourScheme, scheme 1 paints white and 0 black, so a 0xFFFFFF pixel shows the
  // foreground was drawn.
  s.foreScheme = 1;  // white over black
  s.backScheme = 0;
  viz.SetSettings(s);
  EXPECT_EQ(viz.Settings().foreScheme, 1);
  viz.Start();
  std::vector<float> tone(4096);
  // A square wave at plus and minus 0.5 with a period of 16 samples.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 2) % 8 < 4 ? 0.5f : -0.5f;
  MusicImage image{};
  bool lit = false;
  // Up to 100 pushes, 5 ms apart, until any pixel turns white.
  for (int i = 0; i < 100 && !lit; ++i) {
    viz.PushSamples(tone.data(), tone.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    viz.CopyImage(image);
    for (uint32_t c : image) lit = lit || c == 0xFFFFFF;
  }
  EXPECT_TRUE(lit);
  viz.ResetAudio();
  viz.Stop();
}

}  // namespace
}  // namespace brumkey

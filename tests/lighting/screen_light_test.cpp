#include "lighting/screen_light.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace brumkey {
namespace {

using Ms = std::chrono::milliseconds;

// Answers every pass with one colour per cell, (column + 1) in green and
// (row + 1) in red, or red everywhere.
class FakeCapture final : public ScreenCapture {
 public:
  using Times = std::vector<std::chrono::steady_clock::time_point>;
  FakeCapture(std::atomic<int>& passes, std::mutex& mu, Times& times, bool red)
      : passes_(passes), mu_(mu), times_(times), red_(red) {}
  bool Capture(ScreenCells& cells) override {
    {
      std::lock_guard lock(mu_);
      times_.push_back(std::chrono::steady_clock::now());
    }
    ++passes_;
    for (int r = 0; r < kScreenCellRows; ++r)
      for (int c = 0; c < kScreenCellColumns; ++c)
        cells[r * kScreenCellColumns + c] = red_ ? 0x0000FFu : static_cast<uint32_t>((c + 1) << 8 | (r + 1));
    return true;
  }

 private:
  std::atomic<int>& passes_;
  std::mutex& mu_;
  Times& times_;
  bool red_;
};

struct Fixture {
  std::atomic<int> passes{0};
  std::atomic<int> opened{0};
  std::mutex mu;
  FakeCapture::Times times;  // of every pass
  bool red = false;
  ScreenLight::CaptureFactory Factory() {
    return [this] {
      ++opened;
      return std::make_unique<FakeCapture>(passes, mu, times, red);
    };
  }
};

// Gives `passes` passes, then fails and says it has ended, as a screen
// cast whose stream went away does.
class EndingCapture final : public ScreenCapture {
 public:
  explicit EndingCapture(int passes) : left_(passes) {}
  bool Capture(ScreenCells& cells) override {
    if (left_ <= 0) return false;
    --left_;
    cells.fill(0x0000FFu);
    return true;
  }
  bool Ended() const override { return left_ <= 0; }

 private:
  int left_;
};

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(Ms(2));
  }
  return true;
}

TEST(ScreenLight, RedScreenGivesEveryKeyRed) {
  Fixture f;
  f.red = true;
  ScreenLight light(f.Factory());
  light.Start(18, 6);
  EXPECT_EQ(light.Colours(), std::vector<uint32_t>(18 * 6, 0));  // dark before the first pass
  light.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return light.Passes() > 0; }));
  EXPECT_EQ(light.Colours(), std::vector<uint32_t>(18 * 6, 0x0000FFu));
}

TEST(ScreenLight, ACaptureThatEndedIsOpenedAnew) {
  std::atomic<int> opened{0};
  ScreenLight light(
      [&] {
        ++opened;
        return std::make_unique<EndingCapture>(2);
      },
      1);
  light.Start(18, 6);
  light.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return opened >= 2; }));
  EXPECT_GE(light.Passes(), 2);
  EXPECT_EQ(light.Colours(), std::vector<uint32_t>(18 * 6, 0x0000FFu));
}

TEST(ScreenLight, WideGridRepeatsTheLastColourRead) {
  Fixture f;
  ScreenLight light(f.Factory());
  light.Start(21, 6);
  light.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return light.Passes() > 0; }));
  const auto colours = light.Colours();
  ASSERT_EQ(colours.size(), 21u * 6u);
  EXPECT_EQ(colours[17 * 6 + 5], 0x1206u);
  for (int c = 18; c < 21; ++c)
    for (int r = 0; r < 6; ++r) EXPECT_EQ(colours[c * 6 + r], 0x1206u) << c << "," << r;
}

TEST(ScreenLight, OtherModeShownCapturesNothing) {
  Fixture f;
  ScreenLight light(f.Factory());
  light.Start(18, 6);
  // Gone idle without capturing, and through a whole idle check (a second)
  // and into the next without capturing either.
  ASSERT_TRUE(WaitFor([&] { return light.IdleWaits() >= 2; }));
  EXPECT_EQ(f.passes, 0);
  EXPECT_EQ(f.opened, 0);
  light.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return f.passes > 0; }));
  light.SetActive(false);
  // Idle again once the pass in flight is done; a full idle check later
  // there has been no other pass.
  const int idle = light.IdleWaits();
  ASSERT_TRUE(WaitFor([&] { return light.IdleWaits() > idle; }));
  const int after = f.passes;
  ASSERT_TRUE(WaitFor([&] { return light.IdleWaits() > idle + 1; }));
  EXPECT_EQ(f.passes, after);
}

TEST(ScreenLight, PassesArePaced) {
  constexpr int kPassMs = 50;
  Fixture f;
  ScreenLight light(f.Factory(), kPassMs);
  light.Start(18, 6);
  light.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return f.passes >= 6; }));
  light.Stop();
  // Five paced gaps take 250 ms; back to back they would take microseconds.
  // Half of it allows for the first pass starting late.
  std::lock_guard lock(f.mu);
  ASSERT_GE(f.times.size(), 6u);
  EXPECT_GE(f.times[5] - f.times[0], Ms(5 * kPassMs / 2));
}

TEST(ScreenLight, StopDoesNotWaitForTheIdleCheck) {
  Fixture f;
  ScreenLight light(f.Factory());
  light.Start(18, 6);
  ASSERT_TRUE(WaitFor([&] { return light.IdleWaits() > 0; }));  // inside the one-second idle wait
  const auto start = std::chrono::steady_clock::now();
  light.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(500));
  EXPECT_TRUE(light.Colours().size() == 18u * 6u);
}

TEST(ScreenLight, OneThreadRestartedForAnotherGridSize) {
  Fixture f;
  ScreenLight light(f.Factory());
  light.SetActive(true);
  light.Start(18, 6);
  ASSERT_TRUE(WaitFor([&] { return light.Passes() > 0; }));
  light.Start(18, 6);  // same size: the thread and its capture stay
  EXPECT_EQ(f.opened, 1);
  light.Start(21, 8);
  ASSERT_TRUE(WaitFor([&] { return f.opened == 2; }));
  ASSERT_TRUE(WaitFor([&] { return light.Colours().size() == 21u * 8u && light.Colours()[0] != 0; }));
}

TEST(ScreenLight, NoDisplayKeepsKeysDarkAndRetries) {
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> tries;
  ScreenLight light([&]() -> std::unique_ptr<ScreenCapture> {
    std::lock_guard lock(mu);
    tries.push_back(std::chrono::steady_clock::now());
    return nullptr;
  });
  light.Start(18, 6);
  light.SetActive(true);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mu);
    return tries.size() >= 2;
  }));
  EXPECT_EQ(light.Colours(), std::vector<uint32_t>(18 * 6, 0));
  EXPECT_EQ(light.Passes(), 0);
  light.Stop();
  // Retried at the idle check, a second later, not back to back.
  EXPECT_GE(tries[1] - tries[0], Ms(500));
}

TEST(ScreenLight, EmptyGridStartsNothing) {
  Fixture f;
  ScreenLight light(f.Factory());
  for (auto [c, r] : {std::pair{0, 6}, std::pair{18, 0}}) {
    light.Start(18, 6);
    ASSERT_EQ(light.Colours().size(), 18u * 6u);
    light.Start(c, r);  // stops the thread, no colours
    EXPECT_FALSE(light.ThreadStarted()) << c << "x" << r;
    light.SetActive(true);
    light.SetActive(false);
    EXPECT_EQ(f.opened, 0);
    EXPECT_TRUE(light.Colours().empty()) << c << "x" << r;
  }
}

}  // namespace
}  // namespace brumkey

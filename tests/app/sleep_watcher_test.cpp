// The sleep watcher on a private bus with a stand-in for logind.
#include "app/platform/sleep_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/app/private_bus.h"

namespace brumkey::testing {
namespace {

// What the watcher reported, read from the test's thread.
class Seen {
 public:
  SleepWatcher::Callback Callback() {
    return [this](bool sleeping) {
      std::lock_guard lock(mu_);
      events_.push_back(sleeping);
      cv_.notify_all();
    };
  }
  // The events once there are n of them, or what came within the time.
  std::vector<bool> WaitFor(size_t n, int timeoutMs = 5000) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return events_.size() >= n; });
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bool> events_;
};

class SleepWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.Start()); }
  PrivateBus bus_;
};

TEST_F(SleepWatcherTest, ReportsSleepAndResumeInOrder) {
  FakeLogind logind;
  ASSERT_TRUE(logind.Start(bus_));
  Seen seen;
  SleepWatcher watcher;
  ASSERT_TRUE(watcher.Start(seen.Callback(), bus_.Address()));
  EXPECT_TRUE(watcher.Running());
  ASSERT_TRUE(logind.Announce(true));
  ASSERT_TRUE(logind.Announce(false));
  ASSERT_TRUE(logind.Announce(true));
  ASSERT_TRUE(logind.Announce(false));
  EXPECT_EQ(seen.WaitFor(4), (std::vector<bool>{true, false, true, false}));
}

TEST_F(SleepWatcherTest, IgnoresTheSignalFromAnyoneButLogind) {
  FakeLogind impostor;
  ASSERT_TRUE(impostor.Start(bus_, /*ownName=*/false));
  Seen seen;
  SleepWatcher watcher;
  ASSERT_TRUE(watcher.Start(seen.Callback(), bus_.Address()));
  ASSERT_TRUE(impostor.Announce(false));
  // logind's own announcements afterwards are the only ones seen: the bus
  // hands them on in order, so a false taken from the impostor would come
  // first.
  FakeLogind logind;
  ASSERT_TRUE(logind.Start(bus_));
  ASSERT_TRUE(logind.Announce(true));
  ASSERT_TRUE(logind.Announce(false));
  EXPECT_EQ(seen.WaitFor(2), (std::vector<bool>{true, false}));
}

TEST_F(SleepWatcherTest, NothingIsCalledAfterStop) {
  FakeLogind logind;
  ASSERT_TRUE(logind.Start(bus_));
  Seen seen;
  SleepWatcher watcher;
  ASSERT_TRUE(watcher.Start(seen.Callback(), bus_.Address()));
  watcher.Stop();
  EXPECT_FALSE(watcher.Running());
  // A second watcher, still listening, hears both announcements: by then
  // the stopped one would have had them too.
  Seen witnessed;
  SleepWatcher witness;
  ASSERT_TRUE(witness.Start(witnessed.Callback(), bus_.Address()));
  ASSERT_TRUE(logind.Announce(false));
  ASSERT_TRUE(logind.Announce(true));
  ASSERT_EQ(witnessed.WaitFor(2), (std::vector<bool>{false, true}));
  witness.Stop();
  EXPECT_TRUE(seen.WaitFor(1, 0).empty());
  // It can listen again.
  ASSERT_TRUE(watcher.Start(seen.Callback(), bus_.Address()));
  ASSERT_TRUE(logind.Announce(false));
  EXPECT_EQ(seen.WaitFor(1), std::vector<bool>{false});
}

TEST_F(SleepWatcherTest, NoBusMeansNotRunning) {
  Seen seen;
  SleepWatcher watcher;
  EXPECT_FALSE(watcher.Start(seen.Callback(), "unix:path=/nonexistent/brumkey-test-bus"));
  EXPECT_FALSE(watcher.Running());
  EXPECT_FALSE(watcher.Start(seen.Callback(), "not an address"));
  EXPECT_FALSE(watcher.Running());
}

}  // namespace
}  // namespace brumkey::testing

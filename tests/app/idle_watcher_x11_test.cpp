// The idle watcher on a private Xvfb: the server's own idle counter passes
// the threshold with nobody typing, and input through XTest sets it back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/platform/idle_watcher_x11.h"
#include "ui/xvfb_server.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace brumkey {
namespace {

class Told {
 public:
  IdleWatcherX11::Callback Callback() {
    return [this](bool idle) {
      std::lock_guard lock(mu_);
      all_.push_back(idle);
      cv_.notify_all();
    };
  }
  // Up to 10 s for the n-th report.
  std::vector<bool> WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return all_.size() >= n; });
    return all_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bool> all_;
};

TEST(IdleWatcherX11Test, IdleAfterTheThresholdAndBackAtTheFirstInput) {
  kelvo::testing::XvfbServer server;
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  Display* user = XOpenDisplay(server.display().c_str());
  ASSERT_NE(user, nullptr);
  const auto move = [&] {
    XTestFakeRelativeMotionEvent(user, 3, 2, CurrentTime);
    XSync(user, False);
  };
  move();
  Told told;
  IdleWatcherX11 watcher(server.display());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher.Start(400, told.Callback())) << watcher.Error();
  ASSERT_EQ(told.WaitFor(2), (std::vector<bool>{false, true}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300)) << "not before the threshold";
  // Input the moment the user turned idle, twice: back, then idle again.
  for (int round = 0; round < 2; ++round) {
    move();
    ASSERT_EQ(told.WaitFor(4 + 2 * round).size(), 4u + 2 * round) << "round " << round;
  }
  EXPECT_EQ(told.WaitFor(6), (std::vector<bool>{false, true, false, true, false, true}));
  watcher.Stop();
  XCloseDisplay(user);
}

TEST(IdleWatcherX11Test, NoDisplayIsAnError) {
  IdleWatcherX11 watcher(":987654");
  EXPECT_FALSE(watcher.Start(100, [](bool) {}));
  EXPECT_EQ(watcher.Error(), "cannot open the display");
}

}  // namespace
}  // namespace brumkey

// The wlroots focused-window watcher against a private headless sway
// (tests/wayland/wayland_run.sh): native windows focused by the
// compositor's own command are told with their app_id and title, the
// window sway focuses after one closes is told, nothing is told after
// Stop, and a display without a compositor is an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/focus_watcher_wlr.h"

extern char** environ;

namespace brumkey {
namespace {

using Clock = std::chrono::steady_clock;

class Heard {
 public:
  void Add(const FocusedWindow& w) {
    std::lock_guard lock(mu_);
    all_.push_back(w);
    cv_.notify_all();
  }
  bool WaitFor(const std::string& appId) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, Clock::now() + std::chrono::seconds(10),
                          [&] { return !all_.empty() && all_.back().wmClass == appId; });
  }
  FocusedWindow Last() {
    std::lock_guard lock(mu_);
    return all_.back();
  }
  size_t Count() {
    std::lock_guard lock(mu_);
    return all_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<FocusedWindow> all_;
};

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

int RunToEnd(std::vector<std::string> args) {
  const pid_t pid = Spawn(std::move(args));
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class FocusWatcherWlrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* solid = std::getenv("WL_TEST_SOLID");
    if (!solid || !std::getenv("WAYLAND_DISPLAY")) GTEST_FAIL() << "run through tests/wayland/wayland_run.sh";
    solid_ = solid;
  }
  pid_t Window(const std::string& appId) { return Spawn({solid_, appId, "808080"}); }
  // Until sway has the window mapped and takes the command.
  void Focus(const std::string& appId) {
    int status = -1;
    for (int i = 0; i < 100 && status != 0; ++i) {
      status = RunToEnd({"swaymsg", "-q", "[app_id=" + appId + "] focus"});
      if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(status, 0) << "sway did not focus " << appId;
  }
  std::string solid_;
};

TEST_F(FocusWatcherWlrTest, NativeWindowsFocusedInTurnAreToldWithAppIdAndTitle) {
  Heard heard;
  FocusWatcherWlr watcher;
  ASSERT_TRUE(watcher.Start([&](const FocusedWindow& w) { heard.Add(w); })) << watcher.Error();
  const pid_t alpha = Window("alpha");
  ASSERT_TRUE(heard.WaitFor("alpha"));
  const pid_t beta = Window("beta");
  ASSERT_TRUE(heard.WaitFor("beta"));
  for (const char* app : {"alpha", "beta", "alpha"}) {
    Focus(app);
    ASSERT_TRUE(heard.WaitFor(app)) << app;
    const FocusedWindow w = heard.Last();
    EXPECT_EQ(w.instance, app);
    EXPECT_EQ(w.title, app);  // the window titles itself with its app_id
    EXPECT_NE(w.window, 0u);
    EXPECT_FALSE(w.own);
  }
  // The focused one closes: sway gives the focus to the other, told too.
  End(alpha);
  EXPECT_TRUE(heard.WaitFor("beta"));

  watcher.Stop();
  const size_t told = heard.Count();
  const pid_t gamma = Window("gamma");
  Focus("gamma");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(heard.Count(), told) << "told after Stop";
  End(beta);
  End(gamma);
}

TEST_F(FocusWatcherWlrTest, TheProgramsOwnWindowIsMarked) {
  Heard heard;
  FocusWatcherWlr watcher({}, "ownapp");
  ASSERT_TRUE(watcher.Start([&](const FocusedWindow& w) { heard.Add(w); })) << watcher.Error();
  const pid_t own = Window("ownapp");
  ASSERT_TRUE(heard.WaitFor("ownapp"));
  EXPECT_TRUE(heard.Last().own);
  End(own);
}

TEST_F(FocusWatcherWlrTest, NoCompositorIsAnError) {
  FocusWatcherWlr watcher("wayland-nobody-here");
  EXPECT_FALSE(watcher.Start([](const FocusedWindow&) {}));
  EXPECT_NE(watcher.Error().find("Wayland compositor"), std::string::npos) << watcher.Error();
}

}  // namespace
}  // namespace brumkey

// The session watcher on two private buses: a stand-in for logind on the
// "system" one (sleep, and the lock of this session and of another), and
// a screen saver on the "session" one.
#include "app/platform/session_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "tests/app/private_bus.h"

namespace brumkey::testing {
namespace {

// One call of the watcher's callback: whether the lights should be off, and the reasons holding at
// that moment.
struct Report {
  bool off;
  SessionAway why;
  bool operator==(const Report&) const = default;
};

// Collects reports that arrive on the watcher's thread. The mutex guards `all_`, and the condition
// variable wakes WaitFor as each report lands.
class Reports {
 public:
  SessionWatcher::Callback Callback() {
    return [this](bool off, const SessionAway& why) {
      std::lock_guard lock(mu_);
      all_.push_back({off, why});
      cv_.notify_all();
    };
  }
  // Waits until at least n reports have come or the timeout passes, then returns a copy of all of
  // them. Callers check the size, so a missing report shows as a short vector, not a hang. Asking
  // for one more than should come turns this into a wait for silence.
  std::vector<Report> WaitFor(size_t n, int timeoutMs = 5000) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return all_.size() >= n; });
    return all_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Report> all_;
};

constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr char kSaver[] = "org.freedesktop.ScreenSaver";

// The fields are set in the order locked, screen saver, sleeping, idle, which the expected reports
// below rely on.
SessionAway Away(bool locked, bool saver, bool sleeping, bool idle) {
  SessionAway a;
  a.locked = locked;
  a.screenSaver = saver;
  a.sleeping = sleeping;
  a.idle = idle;
  return a;
}

class SessionWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(system_.Start());
    ASSERT_TRUE(session_.Start());
    // The session id "2" names this process's session; lock signals for any other session's path
    // must be ignored.
    setenv("XDG_SESSION_ID", "2", 1);
  }
  void TearDown() override { unsetenv("XDG_SESSION_ID"); }
  PrivateBus system_, session_;
};

// An underscore plus the byte in hex replaces a character: '2' becomes _32 and '-' becomes _2d. In
// "c2" the 2 is kept, so a digit is escaped only at the start.
TEST(LogindSessionPathTest, EscapedAsLogindEscapesIt) {
  EXPECT_EQ(LogindSessionPath("c2"), "/org/freedesktop/login1/session/c2");
  EXPECT_EQ(LogindSessionPath("2"), "/org/freedesktop/login1/session/_32");
  EXPECT_EQ(LogindSessionPath("a-b"), "/org/freedesktop/login1/session/a_2db");
}

// Each signal adds or clears one reason and is reported with the whole current set, the lights
// staying off while any reason holds. Only when the last one clears does {false, {}} come.
TEST_F(SessionWatcherTest, LockScreenSaverSleepAndIdleEachTurnTheLightsOffUntilNoneHolds) {
  Emitter logind, saver;
  ASSERT_TRUE(logind.Start(system_, "org.freedesktop.login1"));
  ASSERT_TRUE(saver.Start(session_, kSaver));
  Reports reports;
  SessionWatcher watcher;
  ASSERT_TRUE(watcher.Start(reports.Callback(), system_.Address(), session_.Address()));
  const std::string mine = LogindSessionPath("2");
  // Each heard before the next is sent: the two buses are read on one
  // thread, but nothing orders one bus's messages against the other's.
  ASSERT_TRUE(logind.Emit(mine.c_str(), kSession, "Lock", nullptr));
  ASSERT_EQ(reports.WaitFor(1).size(), 1u);
  ASSERT_TRUE(saver.Emit("/org/freedesktop/ScreenSaver", kSaver, "ActiveChanged", g_variant_new("(b)", TRUE)));
  ASSERT_EQ(reports.WaitFor(2).size(), 2u);
  ASSERT_TRUE(logind.Emit(mine.c_str(), kSession, "Unlock", nullptr));
  ASSERT_EQ(reports.WaitFor(3).size(), 3u);
  ASSERT_TRUE(saver.Emit("/org/freedesktop/ScreenSaver", kSaver, "ActiveChanged", g_variant_new("(b)", FALSE)));
  auto got = reports.WaitFor(4);
  EXPECT_EQ(got, (std::vector<Report>{{true, Away(true, false, false, false)},
                                      {true, Away(true, true, false, false)},
                                      {true, Away(false, true, false, false)},
                                      {false, {}}}));

  // Sleep is announced on the manager's root path, not on a session path.
  ASSERT_TRUE(logind.Emit("/org/freedesktop/login1", kManager, "PrepareForSleep", g_variant_new("(b)", TRUE)));
  got = reports.WaitFor(5);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4], (Report{true, Away(false, false, true, false)}));
  // SetIdle from the program's side gives a report of its own while sleeping still holds. The
  // wake-up then clears only sleeping, so the lights stay off.
  watcher.SetIdle(true);
  ASSERT_TRUE(logind.Emit("/org/freedesktop/login1", kManager, "PrepareForSleep", g_variant_new("(b)", FALSE)));
  got = reports.WaitFor(7);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[5], (Report{true, Away(false, false, true, true)}));
  EXPECT_EQ(got[6], (Report{true, Away(false, false, false, true)})) << "still idle after the wake-up";
  watcher.SetIdle(false);
  got = reports.WaitFor(8);
  EXPECT_EQ(got.back(), (Report{false, {}}));
  // Setting idle to false a second time changes nothing. The 100 ms wait expects the count to stay
  // at 8.
  watcher.SetIdle(false);
  EXPECT_EQ(reports.WaitFor(9, 100).size(), 8u) << "no change, no report";
}

TEST_F(SessionWatcherTest, AnotherSessionsLockAndAnImpostorsSignalsAreNotHeard) {
  Emitter logind, impostor;
  // This emitter owns no well-known name, so its signals do not come from the name the watcher
  // listens to.
  ASSERT_TRUE(impostor.Start(system_, nullptr));
  Reports reports;
  SessionWatcher watcher;
  ASSERT_TRUE(watcher.Start(reports.Callback(), system_.Address(), session_.Address()));
  const std::string mine = LogindSessionPath("2");
  // The login1 name is claimed only after the watcher has started, yet its later signals below are
  // still heard.
  ASSERT_TRUE(logind.Start(system_, "org.freedesktop.login1"));
  // One bus keeps the order: had the ignored signal of a step been taken,
  // it would be reported before (or instead of) the one that ends it.
  struct Step {
    Emitter* from;
    std::string path;
    const char* iface;
    const char* member;
    int sleeping;  // -1: a Lock or Unlock
  };
  const std::string logindPath = "/org/freedesktop/login1";
  // Each row sends a signal to be ignored, then one that counts, both on the system bus. Row 0 is
  // another session's lock, then sleep. Row 1 is the other emitter's wake, then this session's
  // lock. Row 2 is its unlock, then the real wake.
  const Step steps[][2] = {
      {{&logind, LogindSessionPath("7"), kSession, "Lock", -1}, {&logind, logindPath, kManager, "PrepareForSleep", 1}},
      {{&impostor, logindPath, kManager, "PrepareForSleep", 0}, {&logind, mine, kSession, "Lock", -1}},
      {{&impostor, mine, kSession, "Unlock", -1}, {&logind, logindPath, kManager, "PrepareForSleep", 0}},
  };
  const Report expected[] = {{true, Away(false, false, true, false)},
                             {true, Away(true, false, true, false)},
                             {true, Away(true, false, false, false)}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (const Step& step : steps[i])
      ASSERT_TRUE(step.from->Emit(step.path.c_str(), step.iface, step.member,
                                  step.sleeping < 0 ? nullptr : g_variant_new("(b)", step.sleeping ? TRUE : FALSE)));
    const auto got = reports.WaitFor(i + 1);
    ASSERT_EQ(got.size(), i + 1);
    EXPECT_EQ(got[i], expected[i]);
  }
  // After Stop, even a real Unlock for this session must produce no report within 200 ms.
  watcher.Stop();
  ASSERT_TRUE(logind.Emit(mine.c_str(), kSession, "Unlock", nullptr));
  EXPECT_EQ(reports.WaitFor(4, 200).size(), 3u) << "nothing after Stop";
}

TEST_F(SessionWatcherTest, OneBusIsEnoughAndNoneMeansNotRunning) {
  Reports reports;
  SessionWatcher watcher;
  // The system address leads nowhere, but the session bus alone lets Start succeed.
  EXPECT_TRUE(watcher.Start(reports.Callback(), "unix:path=/nonexistent/brumkey-system", session_.Address()));
  EXPECT_TRUE(watcher.Running());
  watcher.Stop();
  // With both buses unreachable, Start returns false and the watcher does not count as running.
  EXPECT_FALSE(watcher.Start(reports.Callback(), "unix:path=/nonexistent/a", "unix:path=/nonexistent/b"));
  EXPECT_FALSE(watcher.Running());
}

}  // namespace
}  // namespace brumkey::testing

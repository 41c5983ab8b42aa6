/*
 * DeviceLink is driven against a simulated keyboard for each kind of send. The tests check the
 * pauses taken on the test clock, when a refused transfer is retried, what the call returns, and
 * which bytes and interface each transfer reaches. They also cover feature reads answered from a
 * reply queue, a link with no open interface, the order of observer events, and a pause that must
 * not keep another thread's report from going out.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "tests/device/sim_fixture.h"

namespace brumkey {
namespace {

using testing::SimLink;

enum class Op { Paced, Feature, Write, Stream, Zero };

bool RunOp(DeviceLink& link, Op op) {
  // The bytes are numbered 1 to 65, so the tests can tell exactly which caller bytes reached the
  // keyboard.
  uint8_t buf[65];
  for (int i = 0; i < 65; ++i) buf[i] = static_cast<uint8_t>(i + 1);
  switch (op) {
    case Op::Paced: return link.SendFeaturePaced(buf);
    case Op::Feature: return link.SendFeature(buf);
    case Op::Write: return link.WriteReport(buf);
    case Op::Stream: return link.WriteStreamReport(buf);
    case Op::Zero: return link.WriteReportZero(buf);
  }
  return false;
}

TEST(ReportTiming, PacingRetriesAndResults) {
  struct Case {
    const char* name;
    Op op;
    int failures;  // transfers the keyboard refuses
    bool result;
    std::vector<int> pauses;
    std::vector<bool> transfersOk;
  } cases[] = {
      {"paced", Op::Paced, 0, true, {16}, {true}},
      {"paced refused", Op::Paced, 1, false, {16}, {false}},
      {"feature", Op::Feature, 0, true, {}, {true}},
      {"feature refused", Op::Feature, 1, false, {}, {false}},
      {"write", Op::Write, 0, true, {}, {true}},
      {"write retried", Op::Write, 1, true, {10}, {false, true}},
      {"write lost", Op::Write, 2, false, {10}, {false, false}},
      {"stream retried", Op::Stream, 1, true, {10}, {false, true}},
      {"stream lost", Op::Stream, 2, false, {10}, {false, false}},
      {"zero", Op::Zero, 0, true, {}, {true}},
      {"zero retried", Op::Zero, 1, true, {32}, {false, true}},
      {"zero lost", Op::Zero, 2, false, {32}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink s;
    auto kb = s.Plug(201, 0);
    s.link.Refresh();
    s.link.SetSelectedDeviceType(201);
    kb->FailNextTransfers(c.failures);
    // Pauses are cleared after setup, so only those taken by the operation under test are
    // compared.
    s.clock.ClearPauses();

    EXPECT_EQ(RunOp(s.link, c.op), c.result);
    EXPECT_EQ(s.clock.Pauses(), c.pauses);
    auto t = kb->Transfers();
    ASSERT_EQ(t.size(), c.transfersOk.size());
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].ok, c.transfersOk[i]) << i;
      // Stream reports go to interface 3; every other operation uses interface 1.
      EXPECT_EQ(t[i].interfaceNumber, c.op == Op::Stream ? 3 : 1);
    }
    // The keyboard sees the retry exactly one delay after the first attempt.
    if (t.size() == 2) EXPECT_EQ(t[1].pauseMs, c.pauses.at(0));
  }
}

TEST(ReportTiming, BytesOnTheWire) {
  SimLink s;
  auto kb = s.Plug(201, 0);
  s.link.Refresh();
  s.link.SetSelectedDeviceType(201);
  ASSERT_TRUE(RunOp(s.link, Op::Zero));
  ASSERT_TRUE(RunOp(s.link, Op::Write));
  ASSERT_TRUE(RunOp(s.link, Op::Paced));
  auto t = kb->Transfers();
  ASSERT_EQ(t.size(), 3u);

  // Report id 0, then the caller's 64 bytes.
  ASSERT_EQ(t[0].bytes.size(), 65u);
  EXPECT_EQ(t[0].bytes[0], 0);
  EXPECT_EQ(t[0].bytes[1], 1);
  EXPECT_EQ(t[0].bytes[64], 64);
  EXPECT_EQ(t[0].kind, SimReportKind::Output);
  // The caller's 65 bytes as they are.
  ASSERT_EQ(t[1].bytes.size(), 65u);
  EXPECT_EQ(t[1].bytes[0], 1);
  EXPECT_EQ(t[1].bytes[64], 65);
  // 8 feature bytes, report id first.
  EXPECT_EQ(t[2].kind, SimReportKind::FeatureSet);
  // The paced send passes only the first 8 caller bytes, and the keyboard sees the 16 ms pause
  // before it.
  EXPECT_EQ(t[2].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(t[2].pauseMs, 16);
}

TEST(ReportTiming, FeatureReadsComeFromTheReplyQueue) {
  SimLink s;
  auto kb = s.Plug(201, 0);
  s.link.Refresh();
  s.link.SetSelectedDeviceType(201);
  kb->QueueFeatureReply({7, 0xFB, 1, 2, 3, 4, 5, 6});

  // The caller sets the report id in byte 0; the reply queued above starts with the same id 7.
  uint8_t buf[8] = {7};
  EXPECT_EQ(s.link.GetFeature(buf), 8);
  EXPECT_EQ(buf[1], 0xFB);
  EXPECT_EQ(buf[7], 6);
  uint8_t again[8] = {7};
  EXPECT_EQ(s.link.GetFeature(again), -1);  // nothing left to answer
  kb->QueueFeatureReply({7, 9});
  // A refused transfer returns -1 even with a reply waiting, and reads never pause.
  kb->FailNextTransfers(1);
  EXPECT_EQ(s.link.GetFeature(again), -1);
  EXPECT_TRUE(s.clock.Pauses().empty());
}

TEST(ReportTiming, NothingGoesOutWithoutAnOpenInterface) {
  SimLink s;
  auto kb = s.Plug(201, 0);
  uint8_t buf[65] = {};
  // Before any refresh, and after one with no type selected (no command interface).
  for (int step = 0; step < 2; ++step) {
    EXPECT_FALSE(s.link.SendFeaturePaced(buf));
    EXPECT_FALSE(s.link.SendFeature(buf));
    EXPECT_FALSE(s.link.WriteReport(buf));
    EXPECT_FALSE(s.link.WriteReportZero(buf));
    EXPECT_EQ(s.link.GetFeature(buf), -1);
    s.link.Refresh();
  }
  // The stream interface needs no type.
  EXPECT_TRUE(s.link.WriteStreamReport(buf));
  EXPECT_EQ(kb->Transfers().size(), 1u);
  EXPECT_TRUE(s.clock.Pauses().empty());
}

TEST(ReportTiming, ObserverSeesPausesAndTransfersInOrder) {
  SimLink s;
  auto kb = s.Plug(201, 0);
  s.link.Refresh();
  s.link.SetSelectedDeviceType(201);
  std::vector<std::pair<LinkEvent::Kind, int>> seen;
  s.link.SetObserver([&](const LinkEvent& e) { seen.push_back({e.kind, e.result}); });
  kb->FailNextTransfers(1);
  RunOp(s.link, Op::Write);
  RunOp(s.link, Op::Paced);
  using K = LinkEvent::Kind;
  const std::vector<std::pair<K, int>> expected = {
      {K::Write, -1}, {K::Retry, 10}, {K::Write, 65}, {K::Pause, 16}, {K::FeatureSend, 8}};
  EXPECT_EQ(seen, expected);
}

// A clock whose pauses last until the test lets them end.
class HeldClock final : public Clock {
 public:
  // Every sleep blocks until Release. released_ is never reset, so once released, all later sleeps
  // return at once.
  void SleepMs(int) override {
    std::unique_lock lock(mu_);
    sleeping_ = true;
    // This wakes WaitUntilSleeping, which waits on the same condition variable.
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
    sleeping_ = false;
  }
  int64_t NowMs() override { return 0; }
  void WaitUntilSleeping() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return sleeping_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool sleeping_ = false;
  bool released_ = false;
};

// The link is built by hand so it runs on the held clock; the SimLink only supplies the declared
// interfaces.
TEST(ReportTiming, OtherThreadsReportsGoOutDuringAPause) {
  for (Op op : {Op::Paced, Op::Write}) {
    HeldClock clock;
    SimulatedHidBus bus;
    DeviceLink link(bus, clock);
    SimLink declared;  // for the shipped declarations
    for (const DeviceEntry& e : declared.config.modes)
      link.RegisterKnownInterface(e.vid, e.pid, e.name, e.deviceType, e.mode, e.hidInterface);
    auto kb = SimulatedKeyboard::FromConfig(declared.config.modes, 201, 0);
    bus.Plug(kb);
    link.Refresh();
    link.SetSelectedDeviceType(201);
    // An accepted write takes no pause, so one refusal makes it wait in its retry delay.
    if (op == Op::Write) kb->FailNextTransfers(1);  // the write waits for its retry
    std::thread worker([&] { RunOp(link, op); });
    clock.WaitUntilSleeping();
    // The music level from the audio thread while the worker pauses.
    auto audio = std::async(std::launch::async, [&] { return RunOp(link, Op::Feature); });
    // The feature send gets up to five seconds to finish while the worker sits in its pause;
    // Release comes afterwards either way, so the worker thread can always be joined.
    const bool through = audio.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    clock.Release();
    worker.join();
    EXPECT_TRUE(through) << "a pause held the link's lock";
    if (through) EXPECT_TRUE(audio.get());
  }
}

}  // namespace
}  // namespace brumkey

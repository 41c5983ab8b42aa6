// The keyboard going away in the middle of a key-map download, at every
// report, and the worker's own lifetime: posted tasks that outlive it, a
// stop requested from its own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <map>
#include <mutex>
#include <numeric>
#include <memory>
#include <sstream>
#include <thread>

#include "keys/key_codes.h"
#include "worker_rig.h"

namespace brumkey {
namespace {

using testing::FillProfile;
using testing::KeyboardByKey;
using testing::ProtocolRig;
using testing::RecordingWorkerHost;
using testing::Taps;
using testing::WorkerRig;

constexpr int kProfile = 1;

std::vector<std::string> RowsText(ProtocolRig& rig) {
  std::vector<std::string> out;
  for (const KeyFunction& k : rig.Rows(kProfile))
    out.push_back(std::to_string(k.key_code) + ":" + std::to_string(k.macro_type) + ":" +
                  std::to_string(k.macro_value));
  std::sort(out.begin(), out.end());
  return out;
}

// A key-map flow: how the store looks before the transfer, and the change
// (with the single key it names, 0 for a full download) it sends.
struct Flow {
  const char* name;
  int type;
  int singleKey;  // the key the second change sends alone; 0: full download
};

void Prepare(WorkerRig& w, const Flow& f) {
  FillProfile(w.rig);
  w.Run(kCmdDeviceArrived);
  if (f.singleKey != 0) {
    w.Run(kCmdSendKeyMap);  // the keyboard holds the profile already
    w.rig.Assign(kProfile, f.singleKey, kFnShortcut, 9);
  }
}

// What the keyboard holds after the flow ran cleanly, by key.
std::map<std::string, std::string> Reference(const Flow& f) {
  WorkerRig w(f.type, 0);
  Prepare(w, f);
  w.Run(kCmdSendKeyMap, f.singleKey);
  return KeyboardByKey(w.rig.State());
}

size_t CleanReports(const Flow& f) {
  WorkerRig w(f.type, 0);
  Prepare(w, f);
  w.rig.StartTrace();
  w.Run(kCmdSendKeyMap, f.singleKey);
  return w.rig.Trace().size();
}

TEST(InterruptedKeyMap, UnplugAtEveryReportThenReplugAndScan) {
  for (const Flow& f : {Flow{"first family", 101, 0}, Flow{"second family full", 201, 0},
                        Flow{"second family single key", 201, 0x09}}) {
    const auto want = Reference(f);
    const size_t n = CleanReports(f);
    ASSERT_GT(n, 4u) << f.name;
    for (size_t k = 1; k <= n; ++k) {
      WorkerRig w(f.type, 0);
      Prepare(w, f);
      const auto rowsBefore = RowsText(w.rig);
      w.rig.kb->DisconnectAfterReports(static_cast<int>(k));
      w.Run(kCmdSendKeyMap, f.singleKey);
      if (k < n) ASSERT_TRUE(w.rig.sim.bus.Plugged().empty()) << f.name << " " << k;
      w.rig.sim.bus.Plug(w.rig.kb);
      w.Run(kCmdDeviceArrived);
      w.Run(kCmdReloadPages);  // what the window queues after a scan
      EXPECT_EQ(RowsText(w.rig), rowsBefore) << f.name << ", unplugged after report " << k;
      EXPECT_EQ(KeyboardByKey(w.rig.State()), want) << f.name << ", unplugged after report " << k;
      if (HasFailure()) return;
    }
  }
}

TEST(InterruptedKeyMap, ThirtyFiveReportsIntoAFullDownload) {
  WorkerRig w(201, 0);
  for (int k = 0; k < 6; ++k) w.rig.Assign(kProfile, 0x10 + k, kFnKey, 0x1E + k);
  w.Run(kCmdDeviceArrived);
  w.Run(kCmdSendKeyMap);
  w.rig.Assign(kProfile, 0x20, kFnShortcut, 4);
  w.rig.kb->DisconnectAfterReports(35);
  w.Run(kCmdSendKeyMap);
  w.rig.sim.bus.Plug(w.rig.kb);
  w.Run(kCmdDeviceArrived);
  w.Run(kCmdReloadPages);
  EXPECT_EQ(w.rig.Rows(kProfile).size(), 7u);
  const FirmwareState s = w.rig.State();
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(s.comboSlots[n].first, 0x10 + n - 1) << n;
  EXPECT_EQ(s.macroSlots[1].owner, 0x20);
}

// Runs posted tasks after the worker that posted them is gone.
TEST(WorkerLifetime, PostedTasksOutliveTheWorker) {
  ProtocolRig rig(201, 0);
  RecordingWorkerHost host;
  {
    // The worker lives in storage that is scribbled over once it is gone,
    // so a task that still reached into it would fail here, not by luck.
    alignas(CommandWorker) unsigned char storage[sizeof(CommandWorker)];
    auto* worker = new (storage)
        CommandWorker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, 201);
    worker->SetModel(testing::Model(201));
    for (int code : {kCmdDeviceArrived, kCmdSendLight, kCmdReloadPages, kCmdFactoryReset}) {
      worker->QueueCommand(code);
      worker->RunOnce();
    }
    worker->~CommandWorker();
    std::memset(storage, 0xA5, sizeof storage);
    EXPECT_GT(host.DrainUi(), 8u);
  }
  EXPECT_EQ(host.finished.size(), 4u);
  EXPECT_EQ(host.last.deviceKnown, true);
}

// Stops its own worker from a worker hook, as quitting from a dialog the
// firmware download opened would.
class StoppingHost : public RecordingWorkerHost {
 public:
  CommandWorker* worker = nullptr;
  std::atomic<int> stops{0};
  void RunDownloadFirmware() override {
    worker->Stop();
    ++stops;
  }
};

TEST(WorkerLifetime, StopFromAWorkerHookIsSafe) {
  ProtocolRig rig(201, 0);
  StoppingHost host;
  CommandWorker worker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, 201);
  host.worker = &worker;
  worker.SetModel(testing::Model(201));
  worker.QueueCommand(kCmdDeviceArrived);
  worker.QueueCommand(kCmdDownloadFirmware);
  worker.QueueCommand(kCmdSendLight);  // not taken: the worker stopped
  worker.Start();
  for (int spins = 0; host.stops == 0 && spins < 5000; ++spins)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(host.stops, 1);
  for (int spins = 0; worker.Running() && spins < 5000; ++spins)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(worker.Running());
  worker.Stop();  // joins the finished thread
  EXPECT_EQ(worker.QueueLength(), 1u);
  EXPECT_EQ(rig.State().light.commands, 0);
}

TEST(CommandResults, EveryCommandEndsWithItsOutcome) {
  WorkerRig w(201, 0);
  w.rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  LightSetting light;
  light.profile = kProfile;
  light.mode = 3;
  light.brightness = 2;
  ASSERT_GT(w.rig.store.AddLight(light), 0);
  w.worker.SetLightMode(3);
  w.Run(kCmdDeviceArrived);
  w.Run(kCmdSendKeyMap);
  ASSERT_EQ(w.host.results.back().outcome, CommandOutcome::Done);
  EXPECT_EQ(w.host.results.back().transfer.failed, 0);
  EXPECT_GT(w.host.results.back().transfer.sent, 4);

  // Every report refused by a keyboard that is still there.
  w.rig.kb->FailFromReport(1);
  for (int code : {kCmdSendKeyMap, kCmdSendLight, kCmdSendCustomColours, kCmdFactoryReset,
                   kCmdCheckFirmware, kCmdReloadPages}) {
    w.rig.clock().ClearPauses();
    w.Run(code);
    const CommandResult& r = w.host.results.back();
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.outcome, CommandOutcome::Failed) << code;
    EXPECT_NE(r.message.find(WorkerCommandName(code)), std::string::npos) << r.message;
    EXPECT_EQ(r.transfer.sent, 0) << code;
    // No 100 ms spacing after a transfer the keyboard refused.
    const auto p = w.rig.clock().Pauses();
    EXPECT_EQ(std::count(p.begin(), p.end(), 100), 0) << code;
  }
  EXPECT_EQ(w.host.ui.back(), "done 5 failed");

  w.rig.sim.bus.Unplug(w.rig.kb);
  w.Run(kCmdDeviceRemoved);
  w.Run(kCmdSendLight);
  EXPECT_EQ(w.host.results.back().outcome, CommandOutcome::Dropped);
  EXPECT_NE(w.host.results.back().message.find("no keyboard is connected"), std::string::npos);
}

// A first-family mode selection the keyboard refused is made again by the
// next light command instead of being followed by parameters for a mode the
// keyboard never took.
TEST(CommandResults, ARefusedModeSelectionIsMadeAgainByTheNextLightCommand) {
  WorkerRig w(101, 0);
  LightSetting light;
  light.profile = kProfile;
  light.mode = 3;
  light.brightness = 2;
  light.color_value = 0x102030;
  ASSERT_GT(w.rig.store.AddLight(light), 0);
  w.worker.SetLightMode(3);
  w.Run(kCmdDeviceArrived);
  w.worker.ClearLightParamsFollow();
  w.rig.kb->FailNextTransfers(2);  // the mode report and its retry
  w.Run(kCmdSendLight);
  EXPECT_EQ(w.host.results.back().outcome, CommandOutcome::Failed);
  EXPECT_EQ(w.rig.State().light.commands, 0);
  w.Run(kCmdSendLight);
  EXPECT_EQ(w.host.results.back().outcome, CommandOutcome::Done);
  FirmwareState s = w.rig.State();
  EXPECT_EQ(s.light.mode, 3);
  EXPECT_EQ(s.light.commands, 1);
  EXPECT_EQ(s.light.red, 0) << "the parameters come with the next command";
  w.Run(kCmdSendLight);
  s = w.rig.State();
  EXPECT_EQ(s.light.commands, 2);
  EXPECT_EQ(s.light.red, 0x30);
  EXPECT_EQ(s.light.brightness, 2);
}

// What the link did after its first failed transfer.
struct AfterFailure {
  std::mutex mu;
  bool failed = false;
  int transfers = 0;  // the failed one included
  int pauses = 0;
  void Watch(DeviceLink& link) {
    link.SetObserver([this](const LinkEvent& e) {
      std::lock_guard lock(mu);
      const bool pause = e.kind == LinkEvent::Kind::Pause || e.kind == LinkEvent::Kind::Retry;
      if (!pause && e.result <= 0) failed = true;
      if (!failed) return;
      ++(pause ? pauses : transfers);
    });
  }
};

TEST(CommandResults, AnUnpluggedKeyboardEndsTheTransferAtOnce) {
  for (int type : {101, 201}) {
    for (int k : {3, 5}) {
      WorkerRig w(type, 0);
      FillProfile(w.rig);
      w.Run(kCmdDeviceArrived);
      AfterFailure after;
      after.Watch(w.rig.link());
      w.rig.kb->DisconnectAfterReports(k);
      w.rig.clock().ClearPauses();
      const int64_t start = w.rig.clock().NowMs();
      w.Run(kCmdSendKeyMap);
      // The report that found the keyboard gone, and nothing after it: no
      // retry, no pause, not even the worker's own 100 ms.
      EXPECT_EQ(after.transfers, 1) << type << " " << k;
      EXPECT_EQ(after.pauses, 0) << type << " " << k;
      const auto p = w.rig.clock().Pauses();
      EXPECT_EQ(std::accumulate(p.begin(), p.end(), int64_t{0}), w.rig.clock().NowMs() - start);
      EXPECT_EQ(std::count(p.begin(), p.end(), 100), type == 101 ? 2 : 0) << "macro chunks only";
      const CommandResult& r = w.host.results.back();
      EXPECT_EQ(r.outcome, CommandOutcome::Failed);
      EXPECT_TRUE(r.transfer.deviceGone);
      EXPECT_EQ(r.transfer.sent, k);
      EXPECT_NE(r.message.find("the keyboard went away during the key map download"),
                std::string::npos)
          << r.message;
    }
  }
}

TEST(WorkerLifetime, StopReturnsSoonAfterAnUnplugMidTransfer) {
  WorkerRig w(201, 0);
  FillProfile(w.rig);
  w.Run(kCmdDeviceArrived);
  std::atomic<bool> unplugged{false};
  w.rig.sim.bus.SetListener([&](const std::string&, int kind) {
    if (kind == 0x8004) unplugged = true;
  });
  AfterFailure after;
  after.Watch(w.rig.link());
  w.rig.kb->DisconnectAfterReports(20);
  w.worker.QueueCommand(kCmdSendKeyMap);
  w.worker.Start();
  for (int spins = 0; !unplugged && spins < 5000; ++spins)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(unplugged);
  w.worker.Stop();
  EXPECT_FALSE(w.worker.Running());
  // One more report found the keyboard gone; nothing waited after it.
  EXPECT_EQ(after.transfers, 1);
  EXPECT_EQ(after.pauses, 0);
  w.host.DrainUi();
  ASSERT_FALSE(w.host.results.empty());
  EXPECT_TRUE(w.host.results.back().transfer.deviceGone);
}

}  // namespace
}  // namespace brumkey

// The worker on its own thread, raced by a UI thread queueing commands and
// an audio thread sending music levels through the same link.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/worker.h"
#include "protocol_fixture.h"
#include "worker_host.h"

namespace brumkey {
namespace {

using testing::ProtocolRig;
using testing::RecordingWorkerHost;

// The worker thread, the test thread and an audio thread share one rig and link. The test checks
// that every ticket finishes in queue order and that the music reports arrive intact.
TEST(WorkerThreads, StartStopAndCommandsFromAnotherThread) {
  ProtocolRig rig(201, 0);
  RecordingWorkerHost host;
  CommandWorker worker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, 201);
  WorkerModel m;
  m.deviceType = 201;
  worker.SetModel(m);
  worker.Start();
  worker.Start();  // already running: nothing
  std::atomic<bool> stop{false};
  // The audio thread keeps sending one fixed feature report until stop is set. Its last three
  // bytes are the effect 1, colour 2 and level 0x40 expected later in the keyboard state.
  std::thread audio([&] {
    const Feature8 level = MakeFeature({0x23, 0x45, 0x67, 0x89, 1, 2, 0x40});
    while (!stop) {
      rig.link().SendFeature(level.data());
      std::this_thread::yield();
    }
  });
  constexpr int kRounds = 40;
  std::vector<uint64_t> tickets;
  for (int i = 0; i < kRounds; ++i) {
    const int codes[] = {kCmdDeviceArrived, kCmdSendKeyMap, kCmdSendLight, kCmdDeviceRemoved,
                         kCmdSelectModel};
    // The five codes cycle, so the keyboard is removed and re-arrives repeatedly. Every third
    // round carries key 0x04 and the others carry 0.
    tickets.push_back(worker.QueueCommand(codes[i % 5], i % 3 ? 0 : 0x04));
    (void)worker.State();
    host.DrainUi();
  }
  // Waits up to 20000 one-millisecond sleeps, about 20 s, for all 40 tickets, draining the UI each
  // time so finished entries are collected.
  for (int spins = 0; host.finished.size() < tickets.size() && spins < 20000; ++spins) {
    host.DrainUi();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  audio.join();
  // The worker is stopped only after the audio thread has been joined, so no more link traffic is
  // in flight.
  worker.Stop();
  EXPECT_FALSE(worker.Running());
  host.DrainUi();
  EXPECT_EQ(host.finished, tickets);
  EXPECT_EQ(rig.State().musicLevel, 0x40);
  EXPECT_EQ(rig.State().musicEffect, 1);
  EXPECT_EQ(rig.State().musicColour, 2);
  EXPECT_GT(rig.State().musicReports, 0);
  // No handle was used after its device was closed, even though removals raced the audio sends.
  EXPECT_EQ(rig.sim.bus.StaleHandleUses(), 0);
}

}  // namespace
}  // namespace brumkey

// The worker's per-key stream: a frame on each idle cycle from the source
// the lighting page sets, to wired first-family keyboards only.
#include <gtest/gtest.h>

#include "device/sim/firmware_model.h"
#include "worker_rig.h"

namespace brumkey::testing {
namespace {

// Counts the transfers whose bytes at offsets 1 to 3 match the fixed prefix the tests treat as a
// stream start; the size check keeps those reads inside short transfers.
int StartReports(SimulatedKeyboard& kb) {
  int n = 0;
  for (const SimTransfer& t : kb.Transfers())
    if (t.bytes.size() >= 4 && t.bytes[1] == 0xF0 && t.bytes[2] == 0xF4 && t.bytes[3] == 0x01) ++n;
  return n;
}

TEST(WorkerStream, AFrameOnEachIdleCycleOnlyToWiredFirstFamilyKeyboards) {
  struct {
    int type, mode;
    bool streams;
  } rows[] = {{101, 0, true}, {201, 0, false}, {201, 1, false}, {201, 2, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << r.type << " mode " << r.mode);
    WorkerRig w(r.type, r.mode);
    w.Run(kCmdDeviceArrived);
    int calls = 0;
    w.worker.SetStreamSource([&calls](std::vector<KeyColour>& out) {
      ++calls;
      out = {{4, 0x112233}, {5, 0x0000FF}};
      return true;
    });
    for (int i = 0; i < 3; ++i) w.worker.RunOnce();
    const FirmwareState s = ReadFirmwareState(*w.rig.kb);
    EXPECT_EQ(w.worker.StreamedFrames(), r.streams ? 3u : 0u);
    EXPECT_EQ(calls, r.streams ? 3 : 0) << "the source is asked only when a frame can go out";
    // Each frame goes out as 6 chunks, so three idle cycles give 3 × 6 = 18.
    EXPECT_EQ(s.streamChunks, r.streams ? 18 : 0);
    EXPECT_EQ(StartReports(*w.rig.kb), r.streams ? 1 : 0) << "the start goes out once";
    if (!r.streams) continue;
    // Positions 0 and 1 (codes 4 and 5): red, green, blue.
    EXPECT_EQ((std::vector<int>(s.streamFrame.begin(), s.streamFrame.begin() + 6)),
              (std::vector<int>{0x33, 0x22, 0x11, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(s.errors, 0) << s.lastError;
  }
}

TEST(WorkerStream, NoFrameOnCommandCyclesEmptySourcesOrAfterTheSourceIsCleared) {
  WorkerRig w(101, 0);
  w.Run(kCmdDeviceArrived);
  bool give = false;
  // The source fills the frame every time but returns give, so the worker must skip the frame
  // whenever the return is false.
  w.worker.SetStreamSource([&give](std::vector<KeyColour>& out) {
    out = {{4, 0x0000FF}};
    return give;
  });
  w.worker.RunOnce();
  EXPECT_EQ(w.worker.StreamedFrames(), 0u) << "the source had nothing this cycle";
  give = true;
  w.worker.RunOnce();
  EXPECT_EQ(w.worker.StreamedFrames(), 1u);
  // A queued command takes the cycle: no frame beside it.
  w.worker.QueueCommand(kCmdSendLight);
  w.worker.RunOnce();
  EXPECT_EQ(w.worker.StreamedFrames(), 1u);
  EXPECT_TRUE(w.worker.Streaming());
  // An empty function clears the source, and Streaming turns false at once, before any further
  // cycle runs.
  w.worker.SetStreamSource({});
  EXPECT_FALSE(w.worker.Streaming());
  for (int i = 0; i < 3; ++i) w.worker.RunOnce();
  EXPECT_EQ(w.worker.StreamedFrames(), 1u);
  // Without a keyboard nothing is asked for.
  WorkerRig gone(101, 0, false);
  gone.Run(kCmdDeviceArrived);
  int calls = 0;
  // The source returns true on every call, so a count of zero shows the worker never called it
  // with no keyboard present.
  gone.worker.SetStreamSource([&calls](std::vector<KeyColour>&) { return ++calls > 0; });
  gone.worker.RunOnce();
  EXPECT_EQ(calls, 0);
}

bool FourKeys(std::vector<KeyColour>& out) {
  out = {{4, 0x0000FF}, {5, 0x00FF00}, {6, 0xFF0000}, {7, 0x123456}};
  return true;
}

TEST(WorkerStream, AStartTheKeyboardRefusedIsSentAgainBeforeAnyChunk) {
  WorkerRig w(101, 0);
  w.Run(kCmdDeviceArrived);
  w.worker.SetStreamSource(FourKeys);
  // The failed start and its retry make one failed frame, and no chunk follows; the next cycle
  // must send the start again before its 6 chunks.
  w.rig.kb->FailNextTransfers(2);  // the start and its retry
  w.worker.RunOnce();
  EXPECT_EQ(w.worker.FailedFrames(), 1u);
  FirmwareState s = ReadFirmwareState(*w.rig.kb);
  EXPECT_EQ(s.streamChunks, 0) << "no chunk goes out without a start";
  EXPECT_EQ(s.errors, 0) << s.lastError;
  w.worker.RunOnce();
  s = ReadFirmwareState(*w.rig.kb);
  EXPECT_EQ(w.worker.FailedFrames(), 1u);
  EXPECT_TRUE(s.streamStarted);
  EXPECT_EQ(s.streamChunks, 6);
  // Code 7 sits at position 3, bytes 9 to 11, and the low byte 0x56 of 0x123456 comes first.
  EXPECT_EQ(s.streamFrame[9], 0x56);
  EXPECT_EQ(s.errors, 0) << s.lastError;
}

// The window hears once that the keyboard refuses the frames, and again
// only after a frame got through in between.
TEST(WorkerStream, RefusedFramesAreToldOnceUntilOneGetsThrough) {
  WorkerRig w(101, 0);
  w.Run(kCmdDeviceArrived);
  w.worker.SetStreamSource(FourKeys);
  auto frame = [&] {
    w.worker.RunOnce();
    w.host.DrainUi();
  };
  frame();
  EXPECT_EQ(w.host.streamRefusals, 0);
  // After this, each frame fails, but the window is told only once; the frame that succeeds at 664
  // re-arms the notice, so the next failure is told again.
  w.rig.kb->FailFromReport(1);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(w.worker.FailedFrames(), 3u);
  EXPECT_EQ(w.host.streamRefusals, 1);
  w.rig.kb->FailFromReport(0);
  frame();
  EXPECT_EQ(w.worker.FailedFrames(), 3u) << "the keyboard takes frames again";
  w.rig.kb->FailFromReport(1);
  frame();
  EXPECT_EQ(w.host.streamRefusals, 2);
}

// Unplugged between frames or in the middle of one, the keyboard forgets
// its stream; found again, it gets a new start.
TEST(WorkerStream, AKeyboardFoundAgainGetsANewStart) {
  for (int unplugAfter : {0, 3}) {
    SCOPED_TRACE(unplugAfter == 0 ? "between frames" : "after 3 reports of a frame");
    WorkerRig w(101, 0);
    w.Run(kCmdDeviceArrived);
    w.worker.SetStreamSource(FourKeys);
    w.worker.RunOnce();
    if (unplugAfter == 0) {
      w.rig.sim.bus.Unplug(w.rig.kb);
    } else {
      // The keyboard drops off after three reports in the middle of the second frame, and that
      // frame counts as failed.
      w.rig.kb->DisconnectAfterReports(unplugAfter);
      w.worker.RunOnce();
      EXPECT_EQ(w.worker.FailedFrames(), 1u);
    }
    EXPECT_FALSE(ReadFirmwareState(*w.rig.kb).streamStarted);
    w.rig.sim.bus.Plug(w.rig.kb);
    w.Run(kCmdDeviceArrived);
    // The chunk count is taken after re-arrival, so the check needs only the 6 chunks of one new
    // frame.
    const int chunksBefore = ReadFirmwareState(*w.rig.kb).streamChunks;
    w.worker.RunOnce();
    const FirmwareState s = ReadFirmwareState(*w.rig.kb);
    EXPECT_TRUE(s.streamStarted);
    EXPECT_EQ(s.streamChunks, chunksBefore + 6);
    // Two starts in total: the first stream and the new one after the keyboard was found again.
    EXPECT_EQ(StartReports(*w.rig.kb), 2);
    EXPECT_EQ(s.errors, 0) << s.lastError;
  }
}

}  // namespace
}  // namespace brumkey::testing

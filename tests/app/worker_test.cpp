// The worker cycle against the simulated keyboard: scans, the drop rule,
// FIFO order, the pauses, and key maps, light and colours landing in the
// keyboard's decoded state.
#include <gtest/gtest.h>

#include "app/worker.h"
#include "keys/key_functions.h"
#include "lighting/light_modes.h"
#include "worker_rig.h"

namespace brumkey {
namespace {

using testing::ProtocolRig;
using testing::RecordingWorkerHost;
using testing::WorkerRig;

// With the keyboard unplugged, each device command is still reported finished and marked dropped,
// but nothing reaches the link and no pause is taken. The ten finished tickets are the arrival
// command plus the nine codes in the loop.
TEST(Worker, DeviceCommandsWithoutAKeyboardAreDroppedButFinished) {
  WorkerRig w(201, 0, /*plugged=*/false);
  w.Run(kCmdDeviceArrived);
  // Tracing starts after the arrival, so only the traffic of the dropped commands is recorded, and
  // that is expected to be none.
  w.rig.StartTrace();
  for (int code : {4, 5, 6, 7, 8, 10, 13, 14, 15}) w.Run(code);
  EXPECT_TRUE(w.rig.Trace().empty());
  EXPECT_TRUE(w.rig.clock().Pauses().empty());
  EXPECT_EQ(w.host.finished.size(), 10u);
  EXPECT_EQ(w.host.ui.back(), "done 15 dropped");
  EXPECT_TRUE(w.worker.QueueEmpty());
}

// Modes 0, 1 and 2 each yield exactly one present mode. The config entry that this mode index
// points at must carry the same connection mode the rig was built with.
TEST(Worker, ScanFindsTheKeyboardAndItsConnectionMode) {
  for (int mode : {0, 1, 2}) {
    WorkerRig w(201, mode);
    w.Run(kCmdFirstScan);
    EXPECT_EQ(w.host.ui.front(), "scan found=1 known=1 mode=" + std::to_string(mode));
    const ConnectionState s = w.worker.State();
    ASSERT_EQ(s.presentModes.size(), 1u);
    EXPECT_EQ(w.rig.sim.config.modes[s.presentModes[0]].mode, mode);
    EXPECT_EQ(w.rig.link().SelectedDeviceType(), 201);
  }
}

// A second first-scan command does not scan again, so the scan line appears exactly once in the UI
// log.
TEST(Worker, FirstScanRunsOnce) {
  WorkerRig w(101, 0);
  w.Run(kCmdFirstScan);
  w.Run(kCmdFirstScan);
  EXPECT_EQ(std::count(w.host.ui.begin(), w.host.ui.end(), "scan found=1 known=1 mode=0"), 1);
}

TEST(Worker, RemovalRescansAndLaterWorkIsDropped) {
  WorkerRig w(101, 0);
  w.Run(kCmdDeviceArrived);
  ASSERT_TRUE(w.worker.State().deviceKnown);
  // The keyboard is unplugged on the simulated bus before the removal command, so the rescan finds
  // nothing and connectionMode falls back to -1.
  w.rig.sim.bus.Unplug(w.rig.kb);
  w.Run(kCmdDeviceRemoved);
  EXPECT_FALSE(w.worker.State().deviceFound);
  EXPECT_EQ(w.worker.State().connectionMode, -1);
  // The light command after removal ends as "done 7 dropped". Plugging back in and sending an
  // arrival makes the device known again.
  w.Run(kCmdSendLight);
  EXPECT_EQ(w.host.ui.back(), "done 7 dropped");
  w.rig.sim.bus.Plug(w.rig.kb);
  w.Run(kCmdDeviceArrived);
  EXPECT_TRUE(w.worker.State().deviceKnown);
}

// Each RunOnce takes one command, so after the first call one of the two remains. Every command is
// bracketed by "disable" and "enable" before its "done" line. Tickets finish in the order they
// were queued: the key map (code 6) before model selection (code 4).
TEST(Worker, OneCommandPerCycleInOrderWithTheWindowDisabled) {
  WorkerRig w(101, 0);
  w.Run(kCmdDeviceArrived);
  w.host.ui.clear();
  w.host.finished.clear();
  const uint64_t a = w.worker.QueueCommand(kCmdSendKeyMap);
  const uint64_t b = w.worker.QueueCommand(kCmdSelectModel);
  w.worker.RunOnce();
  EXPECT_EQ(w.worker.QueueLength(), 1u);
  w.worker.RunOnce();
  w.host.DrainUi();
  EXPECT_EQ(w.host.ui, (std::vector<std::string>{"disable", "enable", "done 6 ran", "disable",
                                                 "enable", "done 4 ran"}));
  EXPECT_EQ(w.host.finished, (std::vector<uint64_t>{a, b}));
}

// Codes 6, 7, 8 and 10 each end with a 100 ms pause on the rig clock. The pause list is cleared
// before each command, so back() belongs to that command. Model selection makes no transfer and
// takes no pause.
TEST(Worker, TransfersAreFollowedBy100Ms) {
  WorkerRig w(101, 0);
  w.Run(kCmdDeviceArrived);
  for (int code : {6, 7, 8, 10}) {
    w.rig.clock().ClearPauses();
    w.Run(code);
    ASSERT_FALSE(w.rig.clock().Pauses().empty());
    EXPECT_EQ(w.rig.clock().Pauses().back(), 100) << code;
  }
  w.rig.clock().ClearPauses();
  w.Run(kCmdSelectModel);
  EXPECT_TRUE(w.rig.clock().Pauses().empty());
}

// The idle hook runs only once a device has arrived; a cycle before that leaves the count at 0.
TEST(Worker, IdleCyclesWithADeviceOnly) {
  WorkerRig w(101, 0);
  w.worker.RunOnce();
  EXPECT_EQ(w.host.idle, 0);
  w.Run(kCmdDeviceArrived);
  w.worker.RunOnce();
  EXPECT_EQ(w.host.idle, 1);
}

// The key view of the main window reduced to what reaches the worker.
class QueueingView : public testing::SilentView {
 public:
  // Holds a reference, so the worker must outlive the view.
  explicit QueueingView(CommandWorker& w) : worker_(w) {}
  // A key change in the model queues a key map send carrying the key code as its argument; the
  // model never talks to the link itself.
  void RequestKeyMapSend(int key) override {
    worker_.QueueCommand(kCmdSendKeyMap, key);
  }

 private:
  CommandWorker& worker_;
};

// For the first family (101) the result is read from the keyboard's key table. For the second
// family it is read from slots pairing a key with its assignment: 0x04 with Esc's 0x29, and 0x05
// with 0x01 after disabling it.
TEST(WorkerEndToEnd, KeyAssignmentsReachTheKeyboard) {
  struct Case { int type, mode; };
  for (Case c : {Case{101, 0}, {201, 0}, {201, 1}, {201, 2}}) {
    WorkerRig w(c.type, c.mode);
    w.Run(kCmdDeviceArrived);
    QueueingView view(w.worker);
    KeyFunctionModel keys(w.rig.store, view);
    keys.SetSelectedKey(0x04);
    PickerItem esc{0x29, 0, 0, L"Esc"};
    ASSERT_TRUE(keys.AssignPicked(&esc));
    // One RunOnce per model change, because each change queues exactly one key map send.
    w.worker.RunOnce();
    keys.SetSelectedKey(0x05);
    keys.DisableKey();
    w.worker.RunOnce();
    w.host.DrainUi();
    const FirmwareState s = w.rig.State();
    EXPECT_EQ(s.errors, 0) << s.lastError;
    if (c.type == 101) {
      EXPECT_EQ(s.keyTable[0], 0x29);
      EXPECT_EQ(s.keyTable[1], 0x20);
      EXPECT_EQ(s.keyTable[3], 0x20);
    } else {
      EXPECT_EQ(s.comboSlots[1], std::make_pair(uint8_t{0x04}, uint8_t{0x29})) << c.mode;
      EXPECT_EQ(s.comboSlots[2], std::make_pair(uint8_t{0x05}, uint8_t{0x01})) << c.mode;
    }
    // Back to default: the keyboard forgets it too.
    keys.SetSelectedKey(0x04);
    // Restoring the default clears the keyboard side as well: entry 0 for the first family, and
    // the first key of slot 1 for the second.
    keys.RestoreKey();
    w.worker.RunOnce();
    if (c.type == 101)
      EXPECT_EQ(w.rig.State().keyTable[0], 0);
    else
      EXPECT_EQ(w.rig.State().comboSlots[1].first, 0);
  }
}

// Three light rows are made from the defaults, for modes 1, 3 and 8, with mode 8 given the custom
// capability. Brightness 5 is stored for mode 3 before sending, so the value that arrives shows
// the store was read.
TEST(WorkerEndToEnd, LightAndCustomColours) {
  for (int type : {101, 201}) {
    WorkerRig w(type, 0);
    w.Run(kCmdDeviceArrived);
    LightDefaults d;
    d.deviceType = type;
    d.defaultLightMode = 3;
    d.defaultBrightness = 4;
    d.defaultSpeed = 2;
    for (int m : {1, 3, 8}) {
      LightSetting s;
      s.mode = m;
      s.config_func = m == 8 ? kCapCustom : 0x33;
      d.modes.push_back(s);
    }
    // Expected to report 3 rows for profile 1, one per entry in d.modes.
    ASSERT_EQ(EnsureDefaultLightRows(w.rig.store, 1, d), 3);
    w.worker.SetLightMode(3);
    ASSERT_TRUE(SetLightBrightness(w.rig.store, 1, 3, 5));
    w.Run(kCmdSendLight);
    EXPECT_EQ(w.rig.State().light.brightness, type == 101 ? 5 : 4);  // second family sends b - 1
    EXPECT_EQ(w.rig.State().light.commands, 1);
    // Two custom colours for profile 1, on keys 0x04 and 0x06.
    ASSERT_TRUE(w.rig.store.ReplaceCustomKeyLights({{0, 1, 128, 0x04, 0xFDA810}, {0, 1, 128, 0x06, 0x0000FF}}));
    w.Run(kCmdSendCustomColours);
    if (type == 101) {
      const auto& c = w.rig.State().customColours;
      // The first 12 bytes are three four-byte groups. The first is 0xFDA810 low byte first,
      // followed by 0xFF. The second is all zeros and lies between the groups of keys 0x04 and
      // 0x06. The third is 0x0000FF written the same way, followed by 0xFF.
      EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 12),
                testing::Bytes({0x10, 0xA8, 0xFD, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF}));
    }
  }
}

TEST(WorkerEndToEnd, ResetReloadAndFirmwareCheck) {
  WorkerRig w(201, 0);
  w.Run(kCmdDeviceArrived);
  // Stored and sent once, but the keyboard lost it since: a confirmed key
  // map is pruned to what the keyboard holds.
  w.rig.Assign(1, 0x09, kFnKey, 0x2A);
  // Marking the key map as confirmed makes the reload follow the keyboard, which no longer holds
  // the mapping, so the stored row for profile 1 is removed.
  ASSERT_TRUE(w.rig.store.SetKeyMapUnconfirmed(false));
  w.Run(kCmdReloadPages);
  EXPECT_TRUE(w.rig.Rows(1).empty());  // pruned
  // The reload line is third from last, so two more UI lines follow it for the same command.
  EXPECT_EQ(w.host.ui[w.host.ui.size() - 3], "reload");
  w.Run(kCmdFactoryReset);
  EXPECT_EQ(w.rig.State().resets, 1);
  EXPECT_NE(std::find(w.host.ui.begin(), w.host.ui.end(), "reload reset music"), w.host.ui.end());
  // 0x0105 is 261 in decimal, which is the number the firmware line reports.
  SetSimFirmwareVersion(*w.rig.kb, 0x0105);
  w.Run(kCmdCheckFirmware);
  EXPECT_EQ(w.host.worker.back(), "firmware 1 261");
}

// The window's light changes travel as values: the row the command carries
// is what the keyboard gets even when the store says otherwise, and a slot
// selection queued behind a light command runs after it, on the worker.
TEST(WorkerEndToEnd, LightRowAndCustomSlotTravelWithTheirCommands) {
  // The mode 8 row is never stored. The send and the slot selection are queued back to back before
  // either runs.
  for (int type : {101, 201}) {
    SCOPED_TRACE(type);
    WorkerRig w(type, 0);
    w.Run(kCmdDeviceArrived);
    LightSetting row;
    row.profile = 1;
    row.mode = 8;
    row.config_func = kCapCustom;
    row.brightness = 3;
    // Nothing stored for this mode at all: the command alone carries it.
    CommandArgs light;
    light.light = row;
    w.worker.QueueCommand(kCmdSendLight, light);
    CommandArgs slot;
    slot.customSlot = 2;
    slot.light = row;
    w.worker.QueueCommand(kCmdSelectCustomSlot, slot);
    // Queuing does not touch the worker's light state; only running the command does.
    EXPECT_EQ(w.worker.LightState().customSlot, 0) << "queued, not taken at once";
    w.worker.RunOnce();
    w.worker.RunOnce();
    w.host.DrainUi();
    EXPECT_EQ(w.rig.State().light.commands, 1);
    // The same brightness rule as in LightAndCustomColours applies: 3 goes out as 2 on the second
    // family.
    EXPECT_EQ(w.rig.State().light.brightness, type == 101 ? 3 : 2);
    EXPECT_EQ(w.worker.LightState().customSlot, 2);
    // Only the first family's simulated state records the slot; for 201 only the worker's own copy
    // is checked.
    if (type == 101) EXPECT_EQ(w.rig.State().light.customSlot, 2) << "the first family takes the selection";
    EXPECT_EQ(w.rig.State().errors, 0) << w.rig.State().lastError;
  }
  // Without a keyboard the slot still holds for the next light command.
  WorkerRig gone(201, 0, false);
  CommandArgs slot;
  slot.customSlot = 1;
  gone.worker.QueueCommand(kCmdSelectCustomSlot, slot);
  gone.worker.RunOnce();
  // The selection is kept in the worker's light state even though the command had no keyboard to
  // reach.
  EXPECT_EQ(gone.worker.LightState().customSlot, 1);
}

}  // namespace
}  // namespace brumkey

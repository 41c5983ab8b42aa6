// Ways a keyboard could end up holding something other than what the store
// says: remaps crowded out by rows the remap table cannot hold, a key left
// in its old table, short or foreign replies read as data, the receiver's
// area colours, and key codes that do not fit a byte.
#include <gtest/gtest.h>

#include "app/device_plans.h"
#include "device/keymap_download.h"
#include "device/light_commands.h"
#include "keys/key_codes.h"
#include "protocol_fixture.h"

namespace brumkey {
namespace {

using testing::Bytes;
using testing::ProtocolRig;

constexpr int kProfile = 1;

const std::map<uint32_t, int>& Index() {
  static const std::map<uint32_t, int> m = [] {
    std::map<uint32_t, int> r;
    for (int code = 4; code <= 0x65; ++code) r[code] = code - 4;
    return r;
  }();
  return m;
}

void Download(ProtocolRig& rig, int singleKey = 0) {
  KeyMapRequest r;
  r.deviceType = rig.deviceType;
  r.profile = kProfile;
  r.keyIndexByCode = &Index();
  r.singleKeyCode = singleKey;
  DownloadKeyMapping(rig.link(), rig.clock(), rig.store, r);
}

std::pair<uint8_t, uint8_t> Combo(int key, int usage) {
  return {static_cast<uint8_t>(key), static_cast<uint8_t>(usage)};
}

TEST(RemapTable, RowsItCannotHoldTakeNoCombinationSlot) {
  ProtocolRig rig(201, 0);
  rig.Assign(kProfile, 0x04, kFnMouse, 1);
  rig.Assign(kProfile, 0x05, kFnMedia, 2);
  for (int k = 0; k < 10; ++k) rig.Assign(kProfile, 0x10 + k, kFnKey, 0x1E + k);
  Download(rig);
  const FirmwareState s = rig.State();
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(s.comboSlots[n], Combo(0x10 + n - 1, 0x1E + n - 1)) << n;
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), 0);
  EXPECT_EQ(rig.Rows(kProfile).size(), 12u);
}

TEST(SingleKey, MovingAKeyBetweenTablesFreesItsOldSlot) {
  struct Case {
    int fromType, fromValue, toType, toValue;
  };
  for (Case c : {Case{kFnKey, 0x29, kFnShortcut, 3}, Case{kFnShortcut, 3, kFnKey, 0x29},
                 Case{kFnDisabled, 1, kFnShortcut, 5}}) {
    ProtocolRig rig(201, 0);
    rig.Assign(kProfile, 0x04, c.fromType, c.fromValue);
    Download(rig, 0x04);
    rig.Assign(kProfile, 0x04, c.toType, c.toValue);
    Download(rig, 0x04);
    const FirmwareState s = rig.State();
    EXPECT_EQ(s.errors, 0) << s.lastError;
    int macroOwners = 0, comboOwners = 0;
    for (int n = 1; n <= 13; ++n) macroOwners += s.macroSlots[n].owner == 0x04;
    for (int n = 1; n <= 10; ++n) comboOwners += s.comboSlots[n].first == 0x04;
    const bool nowMacro = c.toType == kFnShortcut;
    EXPECT_EQ(macroOwners, nowMacro ? 1 : 0) << c.fromType << "->" << c.toType;
    EXPECT_EQ(comboOwners, nowMacro ? 0 : 1) << c.fromType << "->" << c.toType;
  }
}

TEST(ShortReplies, SlotTableNeedsEightBytesWithReportIdSeven) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0x07},                                          // one byte
      {0x07, 0x04, 0x05},                              // three bytes
      {0x07, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},      // seven bytes
      {0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A},  // foreign report id
  };
  for (const auto& reply : bad) {
    ProtocolRig rig(201, 0, /*protocolFirmware=*/false);
    for (int k = 0; k < 4; ++k) rig.kb->QueueFeatureReply(reply);
    SlotTable table;
    EXPECT_FALSE(QuerySlotTable(rig.link(), rig.clock(), table)) << reply.size();
    // Nothing of the request (07 FB 01) poses as a slot owner.
    for (int i = 0; i < 28; ++i) EXPECT_EQ(table.image[i], 0) << reply.size() << " at " << i;
  }
}

TEST(ShortReplies, NoSingleKeySentAndNothingPrunedAfterAForeignSlotTable) {
  ProtocolRig rig(201, 0, /*protocolFirmware=*/false);
  rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  for (int k = 0; k < 4; ++k) rig.kb->QueueFeatureReply(testing::Padded({0x00}, 8));
  rig.StartTrace();
  Download(rig, 0x04);
  for (const auto& t : rig.Trace()) EXPECT_NE(t.bytes[1], 0xFA) << "combination slot sent";
  EXPECT_LE(rig.Trace().size(), 5u);  // the query at most
  for (int k = 0; k < 4; ++k) rig.kb->QueueFeatureReply(testing::Padded({0x00}, 8));
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), -1);
  EXPECT_EQ(rig.Rows(kProfile).size(), 1u);
}

TEST(ShortReplies, FirmwareVersionNeedsThreeBytes) {
  for (const auto& reply : std::vector<std::vector<uint8_t>>{{0x07}, {0x07, 0x01}}) {
    ProtocolRig rig(201, 0, /*protocolFirmware=*/false);
    rig.kb->QueueFeatureReply(reply);
    rig.kb->QueueFeatureReply(reply);
    uint16_t v = 0x1234;
    EXPECT_FALSE(ReadFirmwareVersion(rig.link(), rig.clock(), v)) << reply.size();
    EXPECT_EQ(v, 0x1234);
  }
  ProtocolRig rig(201, 0, false);
  rig.kb->QueueFeatureReply({0x07, 0x01, 0x05});
  uint16_t v = 0;
  EXPECT_TRUE(ReadFirmwareVersion(rig.link(), rig.clock(), v));
  EXPECT_EQ(v, 0x0105);
}

TEST(ReceiverLight, AreaModeKeepsItsNibbles) {
  LightSetting row;
  row.mode = 9;
  row.config_func = kCapAreas;
  row.speed = 0x20;       // area 1 red (0), area 6 blue (2)
  row.direction = 0x43;   // areas 2 and 3
  row.colorindex = 0x56;  // areas 4 and 5
  row.brightness = 4;
  for (int mode : {0, 1}) {
    ProtocolRig rig(201, mode);
    LightProtocolState st;
    ASSERT_TRUE(SendLightRow(rig.link(), 201, row, st));
    const FirmwareState s = rig.State();
    EXPECT_EQ(s.errors, 0) << s.lastError;
    EXPECT_EQ(s.light.speed, 0x20) << mode;
    EXPECT_EQ(s.light.direction, 0x43) << mode;
    EXPECT_EQ(s.light.colorindex, 0x56) << mode;
    EXPECT_EQ(s.light.brightness, 3) << mode;
  }
}

TEST(KeyCodesOutOfRange, AreNeverSent) {
  for (int type : {101, 201}) {
    ProtocolRig rig(type, 0);
    rig.Assign(kProfile, 0x104, kFnKey, 0x29);    // would alias key A (0x04)
    rig.Assign(kProfile, 0x1FF, kFnShortcut, 2);  // would alias 0xFF
    rig.Assign(kProfile, -4, kFnKey, 0x2A);       // would alias 0xFC
    rig.Assign(kProfile, 0x05, kFnKey, 0x2B);
    Download(rig);
    const FirmwareState s = rig.State();
    EXPECT_EQ(s.errors, 0) << s.lastError;
    if (type == 101) {
      EXPECT_EQ(s.keyTable[0], 0) << "key A remapped";
      EXPECT_EQ(s.keyTable[2], 0x2B);
      EXPECT_TRUE(s.firstMacros.empty());
    } else {
      for (int n = 1; n <= 13; ++n) EXPECT_EQ(s.macroSlots[n].owner, 0) << n;
      EXPECT_EQ(s.comboSlots[1], Combo(0x05, 0x2B));
      for (int n = 2; n <= 10; ++n) EXPECT_EQ(s.comboSlots[n].first, 0) << n;
      // What was never sent is not pruned either: only the keyboard's
      // answer about rows it could hold is evidence.
      EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), 0);
      EXPECT_EQ(rig.Rows(kProfile).size(), 4u);
    }
  }
}

TEST(UnconfirmedKeyMap, MarkedUntilADownloadCompletesAndKeptAcrossRestarts) {
  ProtocolRig rig(201, 0);
  rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  rig.Assign(kProfile, 0x05, kFnShortcut, 3);
  EXPECT_TRUE(rig.store.KeyMapUnconfirmed()) << "a key map written is not on the keyboard yet";
  rig.kb->DisconnectAfterReports(12);
  Download(rig);
  EXPECT_TRUE(rig.store.KeyMapUnconfirmed());
  // The mark is in the file: a program started later still sees it.
  ASSERT_TRUE(rig.store.Close());
  ASSERT_TRUE(rig.store.Open(rig.dir.path().wstring() + L"/", L"K"));
  EXPECT_TRUE(rig.store.KeyMapUnconfirmed());

  rig.sim.bus.Plug(rig.kb);
  rig.Rescan();
  // One key is not enough to repair an unknown keyboard: all of it goes.
  rig.StartTrace();
  Download(rig, 0x04);
  EXPECT_FALSE(rig.store.KeyMapUnconfirmed());
  const FirmwareState s = rig.State();
  EXPECT_EQ(s.comboSlots[1], Combo(0x04, 0x29));
  EXPECT_EQ(s.macroSlots[1].owner, 0x05);
}

TEST(UnconfirmedKeyMap, AFailedQueryLeavesTheMark) {
  ProtocolRig rig(201, 0);
  rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  rig.kb->FailNextTransfers(1);
  const TransferResult r = [&] {
    KeyMapRequest q;
    q.deviceType = 201;
    q.profile = kProfile;
    return DownloadKeyMapping(rig.link(), rig.clock(), rig.store, q);
  }();
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.sent, 0);
  EXPECT_FALSE(r.deviceGone);
  EXPECT_TRUE(rig.store.KeyMapUnconfirmed());
}

}  // namespace
}  // namespace brumkey

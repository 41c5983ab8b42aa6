// Key-mapping and macro download end to end: store rows in, keyboard state
// out, with the exact pauses; and the download under transfer faults.
#include <gtest/gtest.h>

#include <atomic>

#include "app/device_plans.h"
#include "device/keymap_download.h"
#include "keys/key_codes.h"
#include "protocol_fixture.h"

namespace brumkey {
namespace {

using testing::Bytes;
using testing::Padded;
using testing::ProtocolRig;
using testing::Taps;

// Profile number shared by every request, assignment and prune call in this file.
constexpr int kProfile = 1;

// Both values are cast to bytes so the pair compares directly with the keyboard's combination
// slots; a value above 255 would wrap.
std::pair<uint8_t, uint8_t> Combo(int key, int usage) {
  return {static_cast<uint8_t>(key), static_cast<uint8_t>(usage)};
}

// Key code -> table position, as a layout gives them.
const std::map<uint32_t, int>& Index() {
  // Built once and returned by reference. Request stores its address in keyIndexByCode, so the map
  // must outlive each download, which the static does. Codes 4 to 0x65 map to positions 0 to 0x61,
  // so 0x04 is position 0 and 0x08 is position 4.
  static const std::map<uint32_t, int> m = [] {
    std::map<uint32_t, int> r;
    for (int code = 4; code <= 0x65; ++code) r[code] = code - 4;
    return r;
  }();
  return m;
}

// singleKeyCode 0 asks for a full download; a key code asks for that one key only.
KeyMapRequest Request(const ProtocolRig& rig, int singleKey = 0) {
  KeyMapRequest r;
  r.deviceType = rig.deviceType;
  r.profile = kProfile;
  r.keyIndexByCode = &Index();
  r.singleKeyCode = singleKey;
  return r;
}

void Download(ProtocolRig& rig, int singleKey = 0) {
  DownloadKeyMapping(rig.link(), rig.clock(), rig.store, Request(rig, singleKey));
}

// Each usage becomes a press and then a release, both with the same delay. For example {0x04,
// 0x05} at 20 gives four events, matching what Taps records.
std::vector<FirmwareMacroEvent> Expected(const std::vector<int>& usages, int delay) {
  std::vector<FirmwareMacroEvent> out;
  for (int u : usages) {
    out.push_back({static_cast<uint8_t>(u), false, delay});
    out.push_back({static_cast<uint8_t>(u), true, delay});
  }
  return out;
}

// A shortcut's steps; the second family cannot say "no delay" and plays 10 ms.
std::vector<FirmwareMacroEvent> Steps(int shortcut, int delay = 0) {
  std::vector<FirmwareMacroEvent> out;
  // Only the usage and the release flag come from ShortcutSteps; every step gets the same delay.
  // Tests pass 0 for the first family and 10 for the second.
  for (const ShortcutStep& s : ShortcutSteps(shortcut)) out.push_back({s.usage, s.release, delay});
  return out;
}

// Two macro keys and a shortcut key, a disabled key and a remapped key.
void FillTypicalProfile(ProtocolRig& rig) {
  // Play counts 3 and 1 let the tests tell the two macros apart in the keyboard state.
  const int m1 = rig.AddMacro(L"one", 3, Taps({'A', 'B'}, 20));
  const int m2 = rig.AddMacro(L"two", 1, Taps({'C'}, 120));
  // Keys 0x04 to 0x08 land at table positions 0 to 4, which the key-table assertions below rely
  // on.
  rig.Assign(kProfile, 0x04, kFnMacro, m1);
  rig.Assign(kProfile, 0x05, kFnShortcut, 2);
  rig.Assign(kProfile, 0x06, kFnMacro, m2);
  rig.Assign(kProfile, 0x07, kFnDisabled, 1);
  rig.Assign(kProfile, 0x08, kFnKey, 0x29);
}

TEST(FirstFamilyDownload, MacrosShortcutAndTableWithTheirPauses) {
  // Device type 101 selects the first command set, as the family boundary test in the encoder file
  // shows.
  ProtocolRig rig(101, 0);
  FillTypicalProfile(rig);
  rig.StartTrace();
  Download(rig);

  // The whole pause sequence is compared in order, so any added, dropped or reordered pause fails
  // here.
  EXPECT_EQ(rig.clock().Pauses(), std::vector<int>({10, 100, 10, 100, 10, 20, 10, 10, 10, 10}));
  const auto t = rig.Trace();
  // Seven reports: three macro reports (two macros, then the shortcut) and four key-table chunks.
  // In the first, byte 2 is the length 15, which is 3 + 3 × 4 events; bytes 3 and 4 are offset 0
  // and byte 5 is slot 0.
  ASSERT_EQ(t.size(), 7u);
  // Macro "one": 4 events, total 15; slot 0.
  EXPECT_EQ(t[0].bytes, Padded({0x00, 0x8E, 15, 0, 0, 0, 3, 4, 0x04, 20, 0x80, 0x04, 0x94, 0x00,
                                0x05, 20, 0x80, 0x05, 0x94, 0x00}, 65));
  EXPECT_EQ(t[1].bytes[5], 1);  // macro "two" in slot 1
  EXPECT_EQ(t[2].bytes[5], 2);  // the shortcut after all macros
  // The table travels in chunks of 60, 60, 60 and 40 bytes at offsets 0, 60, 120 and 180. Each
  // offset is below 256, so only byte 3 is checked.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t[3 + k].bytes[1], 0x8D);
    EXPECT_EQ(t[3 + k].bytes[2], k == 3 ? 40 : 60);
    EXPECT_EQ(t[3 + k].bytes[3], 60 * k);
  }

  const FirmwareState s = rig.State();
  EXPECT_EQ(s.errors, 0) << s.lastError;
  // Three first-family slots: 0 and 1 for the macros, 2 for the shortcut.
  ASSERT_EQ(s.firstMacros.size(), 3u);
  EXPECT_EQ(s.firstMacros.at(0).playCount, 3);
  EXPECT_EQ(s.firstMacros.at(0).events, Expected({0x04, 0x05}, 20));
  EXPECT_EQ(s.firstMacros.at(1).events, Expected({0x06}, 120));
  // The first family plays shortcut steps with delay 0. In the table below, each position has two
  // bytes. Macro keys hold their slot with 0x40 (0x04 → slot 0, 0x05 → slot 2, 0x06 → slot 1). The
  // disabled key holds 0x00 and the remapped key holds 0x29, each with 0x20.
  EXPECT_EQ(s.firstMacros.at(2).events, Steps(2));
  // Positions are key code - 4.
  EXPECT_EQ(std::vector<uint8_t>(s.keyTable.begin(), s.keyTable.begin() + 10),
            Bytes({0, 0x40, 2, 0x40, 1, 0x40, 0x00, 0x20, 0x29, 0x20}));
}

TEST(FirstFamilyDownload, LongMacrosArriveWhole) {
  // 10, 20 and 40 taps make 20, 40 and 80 events. Declared bytes are 2 + 3 × events, so 10 taps
  // give 62.
  for (int taps : {10, 20, 40}) {  // 20, 40 and 80 events
    ProtocolRig rig(101, 0);
    std::vector<int> vks;
    for (int i = 0; i < taps; ++i) vks.push_back('A' + i % 26);
    std::vector<int> usages;
    for (int vk : vks) usages.push_back(VkToKeyCode(vk));
    rig.Assign(kProfile, 0x10, kFnMacro, rig.AddMacro(L"long", 1, Taps(vks, 7)));
    Download(rig);
    const FirmwareState s = rig.State();
    EXPECT_EQ(s.errors, 0) << s.lastError;
    // The count check comes first so that at() cannot throw when slot 0 is missing.
    ASSERT_EQ(s.firstMacros.count(0), 1u);
    EXPECT_EQ(s.firstMacros.at(0).events, Expected(usages, 7)) << taps;
    EXPECT_EQ(s.firstMacros.at(0).declaredBytes, 2 + 3 * 2 * taps) << taps;
  }
}

// Ten taps make 20 events, and pop_back drops the last release to leave 19. The total of 60 bytes
// is one more than a 59-byte chunk, so a second chunk at offset 59 declares length 0.
TEST(FirstFamilyDownload, NineteenEventMacroUsesTwoChunks) {
  ProtocolRig rig(101, 0);
  std::vector<MacroEvent> ev = Taps({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}, 5);
  ev.pop_back();
  rig.Assign(kProfile, 0x10, kFnMacro, rig.AddMacro(L"nineteen", 1, ev));
  rig.StartTrace();
  Download(rig);
  const auto t = rig.Trace();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].bytes[2], 59);
  EXPECT_EQ(t[1].bytes[2], 0);
  EXPECT_EQ(t[1].bytes[3], 59);
  EXPECT_EQ(rig.State().firstMacros.at(0).events.size(), 19u);
}

// Two failures cover the first macro chunk and its retry, after which no macro is sent. The table
// still goes out: the macro positions are zero, while the disabled key and the remap keep their
// entries, and the store keeps every row.
TEST(FirstFamilyDownload, FailedMacroChunkStopsMacrosButNotTheTable) {
  ProtocolRig rig(101, 0);
  FillTypicalProfile(rig);
  const auto before = rig.Rows(kProfile);
  rig.kb->FailNextTransfers(2);  // the first chunk and its retry
  Download(rig);
  const FirmwareState s = rig.State();
  EXPECT_TRUE(s.firstMacros.empty());
  EXPECT_EQ(std::vector<uint8_t>(s.keyTable.begin(), s.keyTable.begin() + 10),
            Bytes({0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x29, 0x20}));
  EXPECT_EQ(rig.Rows(kProfile).size(), before.size());
}

// Everything a download leaves in the keyboard that tests compare.
struct Snapshot {
  // The defaulted == compares the table, the macros in order and the combinations, so one snapshot
  // type serves both families.
  std::array<uint8_t, 360> table{};
  std::vector<std::pair<int, std::vector<FirmwareMacroEvent>>> macros;
  std::vector<std::pair<uint8_t, uint8_t>> combos;
  bool operator==(const Snapshot&) const = default;
};

// First-family macros come in map order, then second-family slots 1 to 13 by owner and events,
// then combination slots 1 to 10. Index 0 of the slot arrays is skipped.
Snapshot Snap(const FirmwareState& s) {
  Snapshot out;
  out.table = s.keyTable;
  for (const auto& [slot, m] : s.firstMacros) out.macros.push_back({slot, m.events});
  for (int n = 1; n <= 13; ++n) out.macros.push_back({s.macroSlots[n].owner, s.macroSlots[n].events});
  for (int n = 1; n <= 10; ++n) out.combos.push_back(s.comboSlots[n]);
  return out;
}

TEST(SecondFamilyDownload, FullDownloadFillsSlotsWithItsPauses) {
  // Both values of the rig's second argument must give the same keyboard state and the same
  // pauses.
  for (int mode : {0, 1}) {
    ProtocolRig rig(201, mode);
    FillTypicalProfile(rig);
    rig.StartTrace();
    Download(rig);
    const FirmwareState s = rig.State();
    EXPECT_EQ(s.errors, 0) << s.lastError;
    // Macro slots are filled in key-code order: 0x04 → 1, 0x05 → 2, 0x06 → 3. The shortcut plays
    // at 10 ms because this family cannot say "no delay".
    EXPECT_EQ(s.macroSlots[1].owner, 0x04);
    EXPECT_EQ(s.macroSlots[1].playCount, 3);
    EXPECT_EQ(s.macroSlots[1].events, Expected({0x04, 0x05}, 20));
    EXPECT_EQ(s.macroSlots[2].owner, 0x05);
    EXPECT_EQ(s.macroSlots[2].events, Steps(2, 10));
    EXPECT_EQ(s.macroSlots[3].owner, 0x06);
    EXPECT_EQ(s.macroSlots[3].events, Expected({0x06}, 120));
    // The disabled key goes to a combination slot with usage 0x01, and the remap goes there with
    // its target 0x29.
    EXPECT_EQ(s.comboSlots[1], Combo(0x07, 0x01));
    EXPECT_EQ(s.comboSlots[2], Combo(0x08, 0x29));
    // Query, then per macro slot 16 + 28 x 16, per combination slot 16 + 16.
    std::vector<int> expected(4, 16);
    // Four query pauses, then 3 macro slots × 29 = 87 and 2 combination slots × 2 = 4, for 95
    // pauses of 16 ms each.
    for (int i = 0; i < 3 * 29 + 2 * 2; ++i) expected.push_back(16);
    EXPECT_EQ(rig.clock().Pauses(), expected) << mode;

    // Again: the old slots are cleared first, the result is the same.
    Download(rig);
    // A second full download over existing slots must match the first, which shows the old slots
    // are cleared rather than added to.
    EXPECT_EQ(Snap(rig.State()), Snap(s));
  }
}

TEST(SecondFamilyDownload, SingleKeyBackToDefaultClearsItsSlot) {
  ProtocolRig rig(201, 0);
  FillTypicalProfile(rig);
  Download(rig);
  KeyFunction none;
  none.profile = kProfile;
  none.key_code = 0x06;
  // A KeyFunction with no function saved for 0x06 removes its row, so the single-key download must
  // free slot 3.
  rig.store.SaveKeyFunction(none);  // deletes the row
  rig.StartTrace();
  Download(rig, 0x06);
  const auto t = rig.Trace();
  // Five query reports, then the 28 reports of an empty block for slot 3: a header naming slot 3,
  // followed by 27 reports that are zero after report id 7.
  ASSERT_EQ(t.size(), 5u + 28u);
  EXPECT_EQ(t[5].bytes, Bytes({0x07, 0xF1, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}));
  for (size_t i = 6; i < t.size(); ++i) EXPECT_EQ(t[i].bytes, Padded({0x07}, 8));
  // The pause right after the query is 100 ms, not 16.
  EXPECT_EQ(rig.clock().Pauses()[4], 100);
  const FirmwareState s = rig.State();
  EXPECT_EQ(s.macroSlots[3].owner, 0);
  EXPECT_EQ(s.macroSlots[1].owner, 0x04);
}

TEST(SecondFamilyDownload, SingleKeyTakesItsOwnSlotOrAFreeOne) {
  ProtocolRig rig(201, 0);
  FillTypicalProfile(rig);
  Download(rig);
  // 0x08 already owns combination slot 2 and keeps it when its target changes. 0x09 is new, and
  // slots 1 to 3 are taken, so it gets slot 4.
  rig.Assign(kProfile, 0x08, kFnKey, 0x2B);  // already in combination slot 2
  Download(rig, 0x08);
  rig.Assign(kProfile, 0x09, kFnShortcut, 15);  // new: first free macro slot, 4
  Download(rig, 0x09);
  const FirmwareState s = rig.State();
  EXPECT_EQ(s.comboSlots[2], Combo(0x08, 0x2B));
  EXPECT_EQ(s.macroSlots[4].owner, 0x09);
  EXPECT_EQ(s.macroSlots[4].events, Steps(15, 10));
}

TEST(SecondFamilyDownload, FullDownloadLeavesSlot13) {
  ProtocolRig rig(201, 0);
  for (const Feature8& f : SecondFamilyBlockReports(SecondFamilyShortcutBlock(13, 0x50, 1)))
    rig.link().SendFeaturePaced(f.data());
  ASSERT_EQ(rig.State().macroSlots[13].owner, 0x50);
  rig.Assign(kProfile, 0x04, kFnShortcut, 3);
  Download(rig);
  EXPECT_EQ(rig.State().macroSlots[13].owner, 0x50);
  EXPECT_EQ(rig.State().macroSlots[1].owner, 0x04);
}

TEST(SecondFamilyDownload, NoSlotIsTakenFromAnotherKey) {
  ProtocolRig rig(201, 0);
  // Shortcut numbers 1 to 13 for keys 0x10 to 0x1C fill all thirteen macro slots in key order.
  for (int k = 0; k < 13; ++k) rig.Assign(kProfile, 0x10 + k, kFnShortcut, 1 + k % 15);
  rig.Assign(kProfile, 0x30, kFnShortcut, 4);  // a 14th: no slot for it
  Download(rig);
  FirmwareState s = rig.State();
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(s.macroSlots[n].owner, 0x10 + n - 1);
  rig.StartTrace();
  Download(rig, 0x30);
  // With no free slot, the single-key download sends only the five query reports and does not
  // overwrite another key's slot.
  EXPECT_EQ(rig.Trace().size(), 5u);  // the query only
  s = rig.State();
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(s.macroSlots[n].owner, 0x10 + n - 1);
}

TEST(SecondFamilyDownload, OnlyPlainAndDisabledKeysGoToTheRemapTable) {
  ProtocolRig rig(201, 0);
  rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  rig.Assign(kProfile, 0x05, kFnMouse, 3);
  rig.Assign(kProfile, 0x06, kFnMedia, 2);
  rig.Assign(kProfile, 0x07, kFnKey, 0x2A);
  Download(rig);
  const FirmwareState s = rig.State();
  // Rows the remap table cannot hold take no slot of its ten.
  EXPECT_EQ(s.comboSlots[1], Combo(0x04, 0x29));
  EXPECT_EQ(s.comboSlots[2], Combo(0x07, 0x2A));
  EXPECT_EQ(s.comboSlots[3].first, 0);
  EXPECT_EQ(s.comboSlots[4].first, 0);
  // A key changed from a plain key to a mouse button leaves the remap table.
  rig.Assign(kProfile, 0x04, kFnMouse, 1);
  Download(rig, 0x04);
  EXPECT_EQ(rig.State().comboSlots[1].first, 0);
}

TEST(PruneKeyAssignments, RemovesRowsTheKeyboardDoesNotHold) {
  ProtocolRig rig(201, 0);
  rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  Download(rig);
  rig.Assign(kProfile, 0x05, kFnKey, 0x2A);      // sent once, lost by the keyboard since
  rig.Assign(kProfile, 0x06, kFnRunProgram, 7);  // host-side: exempt
  // Marked by the writes, the key map is the store's to send: no prune.
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), -1);
  ASSERT_TRUE(rig.store.SetKeyMapUnconfirmed(false));
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), 1);
  std::vector<int> keys;
  for (const KeyFunction& k : rig.Rows(kProfile)) keys.push_back(k.key_code);
  EXPECT_EQ(keys, std::vector<int>({0x04, 0x06}));
}

TEST(PruneKeyAssignments, IncompleteReadOrFirstFamilyRemovesNothing) {
  {
    // A rig that answers no reads gives an incomplete slot table, so nothing is pruned.
    ProtocolRig rig(201, 0, /*protocolFirmware=*/false);  // answers no reads
    rig.Assign(kProfile, 0x04, kFnKey, 0x29);
    EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), -1);
    EXPECT_EQ(rig.Rows(kProfile).size(), 1u);
  }
  {
    ProtocolRig rig(201, 0);
    rig.Assign(kProfile, 0x04, kFnKey, 0x29);
    Download(rig);
    // Failing the request and the first read also leaves the read incomplete.
    rig.kb->FailNextTransfers(2);  // the request and the first read
    EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, kProfile, 0), -1);
    EXPECT_EQ(rig.Rows(kProfile).size(), 1u);
  }
  // Type 101 has no slot tables (caps bit 5 is 0 in the family test), so the prune declines.
  ProtocolRig rig(101, 0);
  rig.Assign(kProfile, 0x04, kFnKey, 0x29);
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 101, kProfile, 0), -1);
  EXPECT_EQ(rig.Rows(kProfile).size(), 1u);
}

TEST(SecondFamilyDownload, IncompleteSlotReadSendsNoSingleKey) {
  ProtocolRig rig(201, 0);
  FillTypicalProfile(rig);
  Download(rig);
  const Snapshot before = Snap(rig.State());
  rig.Assign(kProfile, 0x09, kFnKey, 0x2C);
  rig.StartTrace();
  rig.kb->FailNextTransfers(3);
  Download(rig, 0x09);
  // The failed request ends the query: nothing could answer the reads.
  EXPECT_EQ(rig.Trace().size(), 1u);
  EXPECT_EQ(Snap(rig.State()), before);
}

// Number of reports a clean download of the typical profile sends.
size_t CleanReportCount(int type) {
  ProtocolRig rig(type, 0);
  FillTypicalProfile(rig);
  rig.StartTrace();
  Download(rig);
  return rig.Trace().size();
}

// Gives the keyboard state after a clean download, which every recovery must reproduce.
Snapshot CleanSnapshot(int type) {
  ProtocolRig rig(type, 0);
  FillTypicalProfile(rig);
  Download(rig);
  return Snap(rig.State());
}

TEST(DownloadFaults, ATransferFailingAtEachReportIndex) {
  for (int type : {101, 201}) {
    const size_t n = CleanReportCount(type);
    const Snapshot good = CleanSnapshot(type);
    for (size_t k = 0; k < n; ++k) {
      ProtocolRig rig(type, 0);
      FillTypicalProfile(rig);
      const auto rowsBefore = rig.Rows(kProfile);
      auto kb = rig.kb;
      std::atomic<size_t> seen{0};
      // The report, and for an output report its retry.
      const int failures = type == 101 ? 2 : 1;
      // Index 0 is armed before the download starts. For any other k, the observer arms the
      // failure once it has counted k transfers, skipping pauses and retries, so the next transfer
      // fails.
      if (k == 0) kb->FailNextTransfers(failures);
      rig.link().SetObserver([&, kb](const LinkEvent& e) {
        if (e.kind == LinkEvent::Kind::Pause || e.kind == LinkEvent::Kind::Retry) return;
        if (++seen == k) kb->FailNextTransfers(failures);
      });
      Download(rig);  // returns: lost reports are not waited for
      // The observer is cleared before the recovery download so the lambda, which refers to the
      // local counter, never fires again.
      rig.link().SetObserver({});
      EXPECT_EQ(rig.Rows(kProfile).size(), rowsBefore.size());
      Download(rig);  // the next command recovers everything
      EXPECT_EQ(Snap(rig.State()), good) << type << " at " << k;
    }
  }
}

TEST(DownloadFaults, UnplugMidDownloadThenRecover) {
  for (int type : {101, 201}) {
    const size_t n = CleanReportCount(type);
    const Snapshot good = CleanSnapshot(type);
    // Disconnect points 1, 8, 15 and so on up to the clean report count. Each must leave the bus
    // empty and the store intact, and a replug, rescan and download must restore the clean state.
    for (size_t k = 1; k < n; k += 7) {
      ProtocolRig rig(type, 0);
      FillTypicalProfile(rig);
      const auto rowsBefore = rig.Rows(kProfile);
      rig.kb->DisconnectAfterReports(static_cast<int>(k));
      Download(rig);
      EXPECT_EQ(rig.sim.bus.Plugged().size(), 0u);
      EXPECT_EQ(rig.Rows(kProfile).size(), rowsBefore.size());
      rig.sim.bus.Plug(rig.kb);
      rig.Rescan();
      Download(rig);
      EXPECT_EQ(Snap(rig.State()), good) << type << " unplugged after " << k;
    }
  }
}

}  // namespace
}  // namespace brumkey

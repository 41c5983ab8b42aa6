// What the keyboard holds and what the store keeps when key maps are
// written by other writers between runs: every writer marks the key map,
// the scan after a restart sends the active profile instead of pruning by
// it, and a single-key send never outlives its own command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/device_plans.h"
#include "device/keymap_download.h"
#include "keys/key_functions.h"
#include "keys/exchange_files.h"
#include "worker_rig.h"

namespace brumkey::testing {
namespace {

// Two profiles; profile 1 active with two macro keys, a shortcut, a
// disabled and a remapped key; profile 2 with a remap and a macro key.
void TwoProfiles(ProtocolRig& rig) {
  ProfileInfo p;
  p.name = L"one";
  ASSERT_EQ(rig.store.AddProfile(p), 1);
  p.name = L"two";
  ASSERT_EQ(rig.store.AddProfile(p), 2);
  ASSERT_TRUE(rig.store.SetActiveProfile(1));
  FillProfile(rig, 1);
  rig.Assign(2, 0x0E, kFnKey, 0x1F);
  rig.Assign(2, 0x0F, kFnMacro, rig.AddMacro(L"three", 2, Taps({'Q', 'W'}, 40)));
}

// The window as it starts: a fresh worker that takes the model with the
// store's active profile.
struct Restarted : WorkerRig {
  explicit Restarted(ProtocolRig& shared) : WorkerRig(shared) {
    WorkerModel m = Model(shared.deviceType);
    m.profile = shared.store.GetActiveProfile();
    worker.SetModel(m);
  }
  void Scan() {
    Run(kCmdDeviceArrived);
    Run(kCmdReloadPages);  // what the window queues after a scan
  }
};

// What a full download of the store's active profile gives a keyboard
// that held nothing.
std::map<std::string, std::string> CleanDownload(ProtocolRig& rig) {
  rig.sim.bus.Unplug(rig.kb);
  auto kept = rig.kb;
  rig.kb = rig.sim.Plug(rig.deviceType, 0);
  InstallProtocolFirmware(*rig.kb);
  rig.Rescan();
  std::map<std::string, std::string> out;
  {
    Restarted w(rig);
    w.Run(kCmdDeviceArrived);
    w.Run(kCmdSendKeyMap);
    out = KeyboardByKey(rig.State());
  }
  rig.sim.bus.Unplug(rig.kb);
  rig.kb = kept;
  rig.sim.bus.Plug(rig.kb);
  rig.Rescan();
  return out;
}

struct Writer {
  std::string name;
  std::function<void(ProtocolRig&)> write;
};

std::vector<Writer> Writers() {
  return {
      {"the window's key model",
       [](ProtocolRig& rig) {
         SilentView view;
         KeyFunctionModel keys(rig.store, view);
         keys.SetProfile(1);
         keys.SetSelectedKey(0x0D);
         KeyFunction kf;
         kf.macro_type = kFnKey;
         kf.macro_value = 0x1E;
         EXPECT_GT(keys.Assign(kf), 0);
         keys.SetSelectedKey(0x08);
         keys.RestoreKey();
       }},
      {"another program, active profile",
       [](ProtocolRig& rig) {
         ProfileStore other;
         ASSERT_TRUE(other.Open(rig.dir.path().wstring() + L"/", L"K"));
         KeyFunction kf;
         kf.profile = 1;
         kf.key_code = 0x0D;
         kf.macro_type = kFnShortcut;
         kf.macro_value = 3;
         EXPECT_GT(other.SaveKeyFunction(kf), 0);
       }},
      {"another program, other profile selected",
       [](ProtocolRig& rig) {
         ProfileStore other;
         ASSERT_TRUE(other.Open(rig.dir.path().wstring() + L"/", L"K"));
         KeyFunction kf;
         kf.profile = 2;
         kf.key_code = 0x10;
         kf.macro_type = kFnKey;
         kf.macro_value = 0x20;
         EXPECT_GT(other.SaveKeyFunction(kf), 0);
         EXPECT_TRUE(other.SetActiveProfile(2));
       }},
      {"an import",
       [](ProtocolRig& rig) {
         const std::wstring file = rig.dir.path().wstring() + L"/Mine.xml";
         std::string error;
         ASSERT_TRUE(ExportProfile(rig.store, 2, L"two", file, &error)) << error;
         ProfileImport in;
         ASSERT_TRUE(ImportProfile(rig.store, file, in, 0, &error)) << error;
         EXPECT_EQ(rig.store.GetActiveProfile(), in.profileId);
       }},
  };
}

// The keyboard holds profile 1; while it is unplugged a writer changes the
// store; the window starts again and the keyboard comes back.
TEST(KeyMapWriters, EveryWriterThenRestartAndScanLosesNoRowAndSendsTheActiveProfile) {
  for (int type : {101, 201}) {
    for (const Writer& writer : Writers()) {
      SCOPED_TRACE(std::to_string(type) + ", " + writer.name);
      ProtocolRig rig(type, 0);
      TwoProfiles(rig);
      {
        Restarted first(rig);
        first.Scan();
        first.Run(kCmdSendKeyMap);
        ASSERT_FALSE(rig.store.KeyMapUnconfirmed());
      }
      rig.sim.bus.Unplug(rig.kb);
      writer.write(rig);
      EXPECT_TRUE(rig.store.KeyMapUnconfirmed()) << "the writer did not mark the key map";
      const auto rows = StoreRows(rig.store);
      rig.sim.bus.Plug(rig.kb);
      rig.Rescan();
      {
        Restarted again(rig);
        again.Scan();
        EXPECT_FALSE(again.host.results.empty());
        for (const CommandResult& r : again.host.results) EXPECT_TRUE(r.Ok()) << r.message;
      }
      EXPECT_EQ(StoreRows(rig.store), rows);
      EXPECT_FALSE(rig.store.KeyMapUnconfirmed());
      const auto held = KeyboardByKey(rig.State());
      EXPECT_EQ(held, CleanDownload(rig));
      // And a later scan, with nothing changed, keeps it all.
      {
        Restarted third(rig);
        third.Scan();
      }
      EXPECT_EQ(StoreRows(rig.store), rows);
      EXPECT_EQ(KeyboardByKey(rig.State()), held);
    }
  }
}

// A row another program writes after the keyboard was checked is never
// pruned: the mark it leaves turns the prune down.
TEST(KeyMapWriters, ARowWrittenWhileTheKeyboardIsReadIsKept) {
  ProtocolRig rig(201, 0);
  TwoProfiles(rig);
  Restarted w(rig);
  w.Scan();
  w.Run(kCmdSendKeyMap);
  rig.Assign(1, 0x11, kFnShortcut, 4);  // not on the keyboard
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, 1, 0), -1);
  KeyFunction kf;
  EXPECT_TRUE(rig.store.GetKeyFunction(1, 0, 0x11, kf));
  // Confirmed, a row the keyboard lacks is pruned as before.
  ASSERT_TRUE(rig.store.SetKeyMapUnconfirmed(false));
  EXPECT_EQ(PruneKeyAssignments(rig.link(), rig.clock(), rig.store, 201, 1, 0), 1);
  EXPECT_FALSE(rig.store.GetKeyFunction(1, 0, 0x11, kf));
}

// A download that read the rows before another change confirms only what
// it read: the later change keeps the mark.
TEST(KeyMapWriters, AChangeAfterTheDownloadReadTheRowsKeepsTheMark) {
  ProtocolRig rig(201, 0);
  TwoProfiles(rig);
  const long long seen = rig.store.MarkKeyMapUnconfirmed();
  ASSERT_NE(seen, 0);
  rig.Assign(1, 0x12, kFnKey, 0x21);
  EXPECT_FALSE(rig.store.ConfirmKeyMap(seen));
  EXPECT_TRUE(rig.store.KeyMapUnconfirmed());
  EXPECT_TRUE(rig.store.ConfirmKeyMap(rig.store.KeyMapMark()));
  EXPECT_FALSE(rig.store.KeyMapUnconfirmed());
}

// A key sent alone belongs to its command: one dropped for want of a
// keyboard, or one that went to a first-family keyboard (which takes whole
// maps only), leaves nothing for a later profile switch to send alone.
TEST(KeyMapSingleKey, TheKeyEndsWithItsCommandWhateverHappened) {
  for (bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "dropped" : "first family");
    ProtocolRig rig(201, 0);
    TwoProfiles(rig);
    auto k100 = rig.sim.Plug(101, 0);
    InstallProtocolFirmware(*k100);
    rig.Rescan();
    Restarted w(rig);
    w.Scan();
    w.Run(kCmdSendKeyMap);
    rig.Assign(1, 0x09, kFnShortcut, 5);
    if (dropped) {
      rig.sim.bus.Unplug(rig.kb);
      rig.sim.bus.Unplug(k100);
      w.Run(kCmdDeviceRemoved);
      w.Run(kCmdSendKeyMap, 0x09);
      ASSERT_FALSE(w.host.results.back().Ran());
      rig.sim.bus.Plug(rig.kb);
      w.Run(kCmdDeviceArrived);
    } else {
      rig.link().SetSelectedDeviceType(101);
      w.worker.SetModel(Model(101));
      w.Run(kCmdSendKeyMap, 0x09);
      ASSERT_TRUE(w.host.results.back().Ok()) << w.host.results.back().message;
      rig.link().SetSelectedDeviceType(201);
    }
    // Profile 2 chosen on the K201: its whole map goes.
    ASSERT_TRUE(rig.store.SetActiveProfile(2));
    WorkerModel m = Model(201);
    m.profile = 2;
    w.worker.SetModel(m);
    w.Run(kCmdSendKeyMap);
    EXPECT_FALSE(rig.store.KeyMapUnconfirmed());
    EXPECT_EQ(KeyboardByKey(rig.State()), CleanDownload(rig));
  }
}

// Only the one key changed since the keyboard took the map: it goes alone.
// Anything else changed as well: the whole map goes.
TEST(KeyMapSingleKey, OneKeyGoesAloneOnlyWhenNothingElseChanged) {
  for (bool more : {false, true}) {
    SCOPED_TRACE(more ? "another key changed too" : "one key changed");
    ProtocolRig rig(201, 0);
    TwoProfiles(rig);
    Restarted w(rig);
    w.Scan();
    w.Run(kCmdSendKeyMap);
    if (more) rig.Assign(1, 0x13, kFnKey, 0x22);
    rig.Assign(1, 0x09, kFnShortcut, 5);
    rig.StartTrace();
    w.Run(kCmdSendKeyMap, 0x09);
    const size_t reports = rig.Trace().size();
    if (more)
      EXPECT_GT(reports, 40u) << "a full download";
    else
      EXPECT_LT(reports, 40u) << "the key alone";
    EXPECT_FALSE(rig.store.KeyMapUnconfirmed());
    EXPECT_EQ(KeyboardByKey(rig.State()), CleanDownload(rig));
  }
}

// Delay-only events lengthen the key event before them; the block declares
// the rows it carries.
TEST(FirstFamilyMacros, DelayRowsFoldIntoTheEventBefore) {
  auto event = [](int type, int vk, int delay) {
    MacroEvent e;
    e.type = type;
    e.value = vk;
    e.delay_time = delay;
    return e;
  };
  ProtocolRig rig(101, 0);
  const int id = rig.AddMacro(L"waits", 1,
                              {event(kEventDelay, 0, 100), event(kEventPress, 'A', 20), event(kEventDelay, 0, 200),
                               event(kEventDelay, 0, 300), event(kEventRelease, 'A', 10),
                               event(kEventDelay, 0, 40000)});
  rig.Assign(1, 0x04, kFnMacro, id);
  Restarted w(rig);
  w.Run(kCmdDeviceArrived);
  w.Run(kCmdSendKeyMap);
  const FirmwareState s = rig.State();
  ASSERT_EQ(s.firstMacros.size(), 1u);
  const FirmwareMacroSlot& m = s.firstMacros.begin()->second;
  EXPECT_EQ(m.rowCount, 2);
  ASSERT_EQ(m.events.size(), 2u);
  EXPECT_EQ(m.events[0].delayMs, 520);
  EXPECT_FALSE(m.events[0].release);
  EXPECT_EQ(m.events[1].delayMs, kMaxEventDelayMs) << "clamped";
  EXPECT_TRUE(m.events[1].release);
  EXPECT_EQ(s.errors, 0) << s.lastError;
}

}  // namespace
}  // namespace brumkey::testing

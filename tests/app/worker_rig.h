#pragma once
// A command worker over the simulated keyboard and a real profile store,
// driven one cycle at a time from the test's thread; and what the store and
// the keyboard hold, in forms a test can compare.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/worker.h"
#include "keys/key_codes.h"
#include "keys/key_functions.h"
#include "protocol_fixture.h"
#include "worker_host.h"

namespace brumkey::testing {

// The window's key view reduced to nothing: the key model only stores.
class SilentView : public KeyView {
 public:
  void SetKeyCheck(int, bool) override {}
  void SetTip(int, int, const std::wstring&) override {}
  void ResetAllChecks() override {}
  void Deselect() override {}
  void Redraw() override {}
  void SelectPickerItem(int, int, int) override {}
  void ShowMessage(int, int) override {}
  std::wstring LangString(int) override { return L""; }
  void RequestKeyMapSend(int) override {}
};

inline WorkerModel Model(int type) {
  WorkerModel m;
  m.deviceType = type;
  m.pageFlags = 0x07;
  for (int code = 4; code <= 0x65; ++code) {
    m.keyIndexByCode[code] = code - 4;
    m.lightIndexByCode[code] = code - 4;
  }
  return m;
}

struct WorkerRig {
  std::unique_ptr<ProtocolRig> own;
  ProtocolRig& rig;
  RecordingWorkerHost host;
  CommandWorker worker;
  WorkerRig(int type, int mode, bool plugged = true)
      : own(std::make_unique<ProtocolRig>(type, mode)),
        rig(*own),
        worker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, type) {
    if (!plugged) rig.sim.bus.Unplug(rig.kb);
    worker.SetModel(Model(type));
    worker.SetProfile(1);
  }
  // A fresh worker (and window) over a keyboard and store that outlive it.
  explicit WorkerRig(ProtocolRig& shared)
      : rig(shared),
        worker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, shared.deviceType) {
    worker.SetModel(Model(shared.deviceType));
    worker.SetProfile(1);
  }
  // Queues `code`, runs one cycle and lets the UI take what was posted.
  void Run(int code, int singleKey = 0) {
    worker.QueueCommand(code, singleKey);
    worker.RunOnce();
    host.DrainUi();
  }
};

// Two macro keys, a shortcut key, a disabled key and a remapped key.
inline void FillProfile(ProtocolRig& rig, int profile = 1) {
  const int m1 = rig.AddMacro(L"one", 3, Taps({'A', 'B'}, 20));
  const int m2 = rig.AddMacro(L"two", 1, Taps({'C'}, 120));
  rig.Assign(profile, 0x04, kFnMacro, m1);
  rig.Assign(profile, 0x05, kFnShortcut, 2);
  rig.Assign(profile, 0x06, kFnMacro, m2);
  rig.Assign(profile, 0x07, kFnDisabled, 1);
  rig.Assign(profile, 0x08, kFnKey, 0x29);
}

// What the keyboard does per key, whatever slot holds it.
inline std::map<std::string, std::string> KeyboardByKey(const FirmwareState& s) {
  std::map<std::string, std::string> out;
  auto events = [](const FirmwareMacroSlot& m) {
    std::ostringstream o;
    o << "plays " << m.playCount << ":";
    for (const FirmwareMacroEvent& e : m.events)
      o << " " << int(e.usage) << (e.release ? "u" : "d") << e.delayMs;
    return o.str();
  };
  if (s.family == 1) {
    for (int p = 0; p < 180; ++p) {
      const uint8_t a = s.keyTable[2 * p], b = s.keyTable[2 * p + 1];
      if (a == 0 && b == 0) continue;
      std::string what = std::to_string(a) + "/" + std::to_string(b);
      if (b == 0x40) {
        auto it = s.firstMacros.find(a);
        what = it == s.firstMacros.end() ? "missing macro" : events(it->second);
      }
      out["pos " + std::to_string(p)] = what;
    }
    return out;
  }
  for (int n = 1; n <= 13; ++n) {
    if (s.macroSlots[n].owner == 0) continue;
    std::string& v = out["key " + std::to_string(s.macroSlots[n].owner)];
    v += "macro " + events(s.macroSlots[n]) + ";";
  }
  for (int n = 1; n <= 10; ++n) {
    if (s.comboSlots[n].first == 0) continue;
    out["key " + std::to_string(s.comboSlots[n].first)] +=
        "combo " + std::to_string(s.comboSlots[n].second) + ";";
  }
  return out;
}

// Everything the keyboard holds that a user would notice: the key map by
// key, the light setting, the custom colours and the streamed frame. Counts
// of commands taken are left out: a retried command is taken twice.
inline std::map<std::string, std::string> KeyboardHolds(const FirmwareState& s) {
  std::map<std::string, std::string> out = KeyboardByKey(s);
  const FirmwareLight& l = s.light;
  std::ostringstream light;
  light << "mode " << l.mode << " params " << l.params << " rgb " << l.red << "," << l.green << ","
        << l.blue << " brightness " << l.brightness << " speed " << l.speed << " direction "
        << l.direction << " colorindex " << l.colorindex << " slot " << l.customSlot;
  out["light"] = light.str();
  auto hex = [](const uint8_t* p, size_t n) {  // the bytes that are not zero
    std::ostringstream o;
    o << std::hex;
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0) o << " " << i << "=" << int(p[i]);
    return o.str();
  };
  out["custom colours"] = hex(s.customColours.data(), s.customColours.size());
  out["stream"] = std::string(s.streamStarted ? "started:" : "not started:") +
                  hex(s.streamFrame.data(), s.streamFrame.size());
  return out;
}

// Every row of every table, as text, table by table; the key map's
// unconfirmed mark and SQLite's own counters left out (a download sets and
// clears the mark: it says what the keyboard holds, not what the user made).
inline std::vector<std::string> StoreRows(ProfileStore& store) {
  ProfileStore::Lock hold = store.Hold();
  SQLiteDB& db = store.Database();
  std::vector<std::string> tables, out;
  SQLiteStatement st;
  db.Prepare(st, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                 "ORDER BY name");
  while (st.Step() == SQLITE_ROW) tables.push_back(st.ColumnText(0));
  for (const std::string& t : tables) {
    std::string columns;
    db.Prepare(st, ("SELECT name FROM pragma_table_info('" + t + "')").c_str());
    while (st.Step() == SQLITE_ROW)
      columns += (columns.empty() ? "quote(" : " || ',' || quote(") + std::string(st.ColumnText(0)) + ")";
    std::string sql = "SELECT " + columns + " FROM " + t;
    if (t == "t_configdata") sql += " WHERE key IS NOT 'keymap_unconfirmed'";
    db.Prepare(st, (sql + " ORDER BY rowid").c_str());
    while (st.Step() == SQLITE_ROW) out.push_back(t + ": " + st.ColumnText(0));
  }
  return out;
}

}  // namespace brumkey::testing

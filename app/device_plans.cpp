#include "app/device_plans.h"

#include "device/keyboard_family.h"
#include "device/protocol.h"
#include "keys/key_codes.h"

namespace brumkey {

KeyMapPlan ReadKeyMapPlan(ProfileStore& store, const KeyMapRequest& request) {
  KeyMapPlan plan;
  plan.deviceType = request.deviceType;
  plan.singleKeyCode = request.singleKeyCode;
  if (request.keyIndexByCode) plan.keyIndexByCode = *request.keyIndexByCode;
  // One consistent read: a page editing meanwhile waits for it, not for the
  // keyboard.
  ProfileStore::Lock hold = store.Hold();
  std::vector<KeyFunction> rows;
  store.LoadKeyFunctions(request.profile, request.fnLayer, rows);
  for (const KeyFunction& row : rows) {
    if (row.macro_type == 0 || !IsSendableKeyCode(row.key_code)) continue;
    plan.rows.push_back(row);
    if (row.macro_type != kFnMacro || plan.macros.count(row.macro_value)) continue;
    PlannedMacro& m = plan.macros[row.macro_value];
    MacroInfo info;
    m.found = store.GetMacro(row.macro_value, info);
    m.playTimes = m.found ? info.play_times : 0;
    store.LoadMacroEvents(row.macro_value, m.events);
  }
  return plan;
}

TransferResult DownloadKeyMapping(DeviceLink& link, Clock& clock, ProfileStore& store,
                                  const KeyMapRequest& request) {
  if (Family(request.deviceType).Number() == 0) return {};
  KeyMapPlan plan;
  long long mark = 0;
  {
    // The rows and the mark together: a change written after this read
    // leaves the key map marked for the next scan.
    ProfileStore::Lock hold = store.Hold();
    plan = ReadKeyMapPlan(store, request);
    // Anything changed besides the one key (or a download that never
    // completed) leaves the keyboard unknown: one key cannot repair it.
    if (plan.singleKeyCode != 0 &&
        !store.KeyMapChangedOnlyAt(request.profile, request.fnLayer, plan.singleKeyCode))
      plan.singleKeyCode = 0;
    mark = store.MarkKeyMapUnconfirmed();
  }
  bool complete = false;
  const TransferResult result = SendKeyMapPlan(link, clock, plan, &complete);
  if (complete && result.Ok()) store.ConfirmKeyMap(mark);
  return result;
}

int PruneKeyAssignments(DeviceLink& link, Clock& clock, ProfileStore& store, int deviceType,
                        int profile, int fnLayer, TransferResult* result) {
  if (!Family(deviceType).HasSlotTables()) return -1;
  SlotTable table;
  const bool read = QuerySlotTable(link, clock, table, result);
  // An incomplete read proves nothing about which keys the keyboard holds.
  if (!read) return -1;
  int removed = -1;
  // Checked and pruned in one write transaction: a row another program
  // writes meanwhile marks the key map, and a marked key map is the
  // store's to send, not the keyboard's to prune by.
  store.InWriteTransaction([&] {
    if (store.KeyMapUnconfirmed()) return false;
    std::vector<KeyFunction> rows;
    if (store.LoadKeyFunctions(profile, fnLayer, rows) < 0) return false;
    removed = 0;
    for (const KeyFunction& row : rows) {
      // Only rows a download sends can be missing from the keyboard.
      if (!KeyMapSendsRow(row) || table.Holds(row.key_code)) continue;
      if (!store.ForgetKeyFunction(profile, fnLayer, row.key_code)) {
        removed = -1;
        return false;
      }
      ++removed;
    }
    return true;
  });
  return removed;
}

}  // namespace brumkey

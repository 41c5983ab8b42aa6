/*
 * Keeps the macro list and each macro's event list in the profile store. Every method reads what
 * it needs from store_, changes a copy and writes it back, so nothing is cached between calls. New
 * and duplicated macros get their names from NextFreeName, checked against the names passed in, or
 * against all stored names when none are passed. Every event edit loads the whole list, changes it
 * in memory and saves it through SaveEvents, which rewrites macro_id, record_index and clamped
 * delays before replacing the stored list.
 */
#include "keys/macro_model.h"

#include <algorithm>

#include "keys/key_codes.h"
#include "store/name_rules.h"
#include "store/profile_store.h"
#include "util/text.h"

namespace brumkey {

std::wstring MacroDisplayName(const std::wstring& name, int language, const std::wstring& macroWord) {
  // Only the first five characters are swapped and the rest is kept, so with macroWord "Makro" the
  // name "Macro 3" shows as "Makro 3"; other languages and other names come back unchanged.
  if ((language == 1046 || language == 1033) && name.compare(0, 5, L"Macro") == 0 && name.size() >= 5)
    return macroWord + name.substr(5);
  return name;
}

std::wstring NextFreeName(const std::wstring& base, const std::vector<std::wstring>& taken) {
  // Tries 1, 2, 3 and so on, matching names exactly: base "Macro" with taken {"Macro 1", "Macro
  // 3"} gives "Macro 2"; the loop ends because taken is finite.
  for (int n = 1;; ++n) {
    std::wstring candidate = base + L" " + std::to_wstring(n);
    if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
  }
}

std::vector<std::wstring> MacroModel::Names() {
  std::vector<MacroInfo> macros;
  store_.LoadMacros(macros);
  std::vector<std::wstring> names;
  for (const MacroInfo& m : macros) names.push_back(m.name);
  return names;
}

int MacroModel::NewMacro() { return NewMacro(Names()); }

int MacroModel::NewMacro(const std::vector<std::wstring>& shown) {
  const int id = store_.AddMacro(NextFreeName(macroWord_, shown));
  // Any non-positive id from the store is reported as 0.
  return id > 0 ? id : 0;
}

int MacroModel::DuplicateMacro(int macroId) { return DuplicateMacro(macroId, Names()); }

int MacroModel::DuplicateMacro(int macroId, const std::vector<std::wstring>& shown) {
  MacroInfo src;
  if (macroId <= 0 || !store_.GetMacro(macroId, src)) return 0;
  MacroInfo copy = src;
  // The copy is added as a new row, and its events below are attached to the id AddMacroInfo
  // returns, not to the source's id.
  copy.macro_id = 0;
  // With source "Boot" and "Boot - 1" already shown, the copy is named "Boot - 2".
  copy.name = NextFreeName(src.name + L" -", shown);
  const int id = store_.AddMacroInfo(copy);
  if (id <= 0) return 0;
  std::vector<MacroEvent> events;
  store_.LoadMacroEvents(macroId, events);
  // Each event is taken by value, so clearing record_id and repointing macro_id leaves the loaded
  // source events untouched.
  for (MacroEvent e : events) {
    e.record_id = 0;
    e.macro_id = id;
    store_.AddMacroEvent(e);
  }
  return id;
}

RenameResult MacroModel::Rename(int macroId, const std::wstring& name) {
  // The forbidden-word check runs before the empty check, so a name that fails both reports
  // Forbidden.
  if (ContainsForbiddenWord(name)) return RenameResult::Forbidden;
  if (name.empty()) return RenameResult::Empty;
  return store_.RenameMacro(macroId, name) ? RenameResult::Renamed : RenameResult::Failed;
}

PlaybackSettings MacroModel::SavePlayback(int macroId, int playTimes, int delayType, int fixedDelay) {
  PlaybackSettings p;
  // Values are normalised before the macro is looked up, so the caller gets them even when macroId
  // is unknown and nothing is stored: 150, 5, 500 gives 99 plays, type 1 and delay 10.
  p.playTimes = std::clamp(playTimes, 1, 99);
  p.delayType = delayType == 2 || delayType == 3 ? delayType : 1;
  p.delayTime = p.delayType == 3 ? std::clamp(fixedDelay, 0, kMaxEventDelayMs) : 10;
  MacroInfo info;
  if (macroId <= 0 || !store_.GetMacro(macroId, info)) return p;
  info.play_times = p.playTimes;
  info.delay_type = p.delayType;
  info.delay_time = p.delayTime;
  store_.UpdateMacroPlayback(info);
  return p;
}

std::vector<MacroEvent> MacroModel::Events(int macroId) {
  std::vector<MacroEvent> events;
  store_.LoadMacroEvents(macroId, events);
  return events;
}

bool MacroModel::SaveEvents(int macroId, std::vector<MacroEvent> events) {
  // Each event is stamped with this macro and its position, so the vector's order becomes the
  // stored order.
  if (macroId <= 0) return false;
  for (size_t i = 0; i < events.size(); ++i) {
    events[i].macro_id = macroId;
    events[i].record_index = static_cast<int>(i);
    events[i].delay_time = std::clamp(events[i].delay_time, 0, kMaxEventDelayMs);
  }
  return store_.ReplaceMacroEvents(macroId, events);
}

bool MacroModel::AddKeyEvent(int macroId, int type, int vk, int delayMs) {
  MacroInfo info;
  if (type != kEventPress && type != kEventRelease) return false;
  if (macroId <= 0 || !store_.GetMacro(macroId, info)) return false;
  // The count comes from the store before the list is loaded; the new event's delay is clamped
  // later by SaveEvents.
  if (store_.CountMacroKeyEvents(macroId) >= kMaxMacroKeyEvents) return false;
  std::vector<MacroEvent> events = Events(macroId);
  MacroEvent e;
  e.type = type;
  e.value = vk;
  e.delay_time = delayMs;
  e.desc = KeyLegend(VkToKeyCode(vk));
  events.push_back(e);
  return SaveEvents(macroId, std::move(events));
}

bool MacroModel::SetEventDelay(int macroId, int index, int delayMs) {
  std::vector<MacroEvent> events = Events(macroId);
  if (index < 0 || index >= static_cast<int>(events.size())) return false;
  events[index].delay_time = delayMs;
  return SaveEvents(macroId, std::move(events));
}

bool MacroModel::MoveEventUp(int macroId, int index) {
  std::vector<MacroEvent> events = Events(macroId);
  // Index 0 has nothing above it, so it is rejected along with the out-of-range indexes.
  if (index < 1 || index >= static_cast<int>(events.size())) return false;
  std::swap(events[index], events[index - 1]);
  return SaveEvents(macroId, std::move(events));
}

bool MacroModel::MoveEventDown(int macroId, int index) {
  std::vector<MacroEvent> events = Events(macroId);
  if (index < 0 || index + 1 >= static_cast<int>(events.size())) return false;
  std::swap(events[index], events[index + 1]);
  return SaveEvents(macroId, std::move(events));
}

bool MacroModel::DeleteEvent(int macroId, int index) {
  std::vector<MacroEvent> events = Events(macroId);
  if (index < 0 || index >= static_cast<int>(events.size())) return false;
  events.erase(events.begin() + index);
  return SaveEvents(macroId, std::move(events));
}

// Non-positive ids return false without calling the store.
bool MacroModel::Delete(int macroId) { return macroId > 0 && store_.DeleteMacro(macroId); }

}  // namespace brumkey

/*
 * Builds and sends key-map downloads for the two command sets. In the first family, each macro row
 * becomes a 0x8E block sent in chunks, shortcuts take the following slots, and then the 0x8D key
 * table points each key at its slot; slots are numbered afresh on every download. In the second
 * family, the keyboard's slot table is read first. SecondFamilyDownloadReports then yields either
 * one key's changes or a full clear-and-rewrite, and these are sent as paced feature reports.
 * SendKeyMapPlan picks the path through Family(plan.deviceType).
 */
#include "device/keymap_download.h"

#include <algorithm>
#include <cstring>

#include "keys/key_codes.h"

namespace brumkey {

namespace {

// Delays are held between 0 and kMaxEventDelayMs and play counts between 1 and 255, so each fits
// the field the encoders give it.
int ClampDelay(int ms) { return std::clamp(ms, 0, kMaxEventDelayMs); }
int ClampPlayCount(int n) { return std::clamp(n, 1, 255); }
bool IsKeyEvent(const MacroEvent& e) { return e.type == kEventPress || e.type == kEventRelease; }

// Writes one 3-byte event: the usage, then the delay's low and high bytes. Bit 7 of the low byte
// marks a release and bit 7 of the high byte marks a press. A 300 ms press (0x012C) becomes usage,
// 0x2C, 0x81, and the same release becomes usage, 0xAC, 0x01.
void PutFirstFamilyEvent(std::vector<uint8_t>& out, uint8_t usage, bool release, int ms) {
  const int d = ClampDelay(ms);
  const uint8_t lo = static_cast<uint8_t>(d & 0xFF);
  const uint8_t hi = static_cast<uint8_t>((d >> 8) & 0xFF);
  out.push_back(usage);
  if (release) {
    out.push_back(lo | 0x80);
    out.push_back(hi & 0x7F);
  } else {
    out.push_back(lo);
    out.push_back(hi | 0x80);
  }
}

// Macro rows take slots 0, 1, 2 and so on in row order, and shortcut rows continue from the next
// slot. A key enters `slots` only once its whole block was written. After an aborted macro, that
// key and every later macro key keep an empty table entry, and the shortcuts are skipped.
TransferResult SendFirstFamily(ReportSender& sender, const KeyMapPlan& plan) {
  std::map<int, int> slots;  // key code -> macro slot, this download only
  int slot = 0;
  bool aborted = false;
  for (const KeyFunction& row : plan.rows) {
    if (row.macro_type != kFnMacro) continue;
    const auto it = plan.macros.find(row.macro_value);
    // A macro id with no planned macro still gets a slot, built from a default PlannedMacro: play
    // count 1 after clamping, and no rows.
    const PlannedMacro none;
    const PlannedMacro& m = it == plan.macros.end() ? none : it->second;
    const std::vector<uint8_t> block = FirstFamilyMacroBlock(m.playTimes, m.events);
    sender.Pause(10);
    // block[1] is the row count FirstFamilyMacroBlock wrote, which the chunker needs to size the
    // chunks.
    for (const Report65& chunk : FirstFamilyMacroChunks(block, block[1], static_cast<uint8_t>(slot))) {
      sender.Pause(100);
      if (!sender.WriteReport(chunk)) {
        aborted = true;
        break;
      }
    }
    if (aborted) break;
    slots[row.key_code] = slot++;
  }
  if (!aborted) {
    for (const KeyFunction& row : plan.rows) {
      if (row.macro_type != kFnShortcut) continue;
      sender.Pause(10);
      // Shortcut writes are not checked, and the slot is taken whether or not the report went out.
      sender.WriteReport(FirstFamilyShortcutReport(row.macro_value, static_cast<uint8_t>(slot)));
      slots[row.key_code] = slot++;
    }
  }

  sender.Pause(20);
  const auto table = FirstFamilyKeyTable(plan.rows, plan.keyIndexByCode, slots);
  // Only 220 of the table's 360 bytes go out: three 60-byte chunks and one 40-byte chunk, at
  // offsets 0, 60, 120 and 180. That covers positions 0 to 109 (kFirstFamilySentPositions).
  for (int k = 0; k < 4; ++k) {
    const uint8_t len = k == 3 ? 40 : 60;
    sender.Pause(10);
    sender.WriteReport(MakeTableChunk(0x8D, len, static_cast<uint16_t>(60 * k),
                                      table.data() + 60 * k, len));
  }
  return sender.Result();
}

SecondFamilyBlock MacroSlotBlock(const KeyMapPlan& plan, uint8_t key, int slot, int type,
                                 int value) {
  const uint8_t s = static_cast<uint8_t>(slot);
  if (type == kFnShortcut) return SecondFamilyShortcutBlock(s, key, value);
  if (type == kFnMacro) {
    const auto it = plan.macros.find(value);
    if (it != plan.macros.end() && it->second.found)
      return SecondFamilyMacroBlock(
          s, key, static_cast<uint8_t>(ClampPlayCount(it->second.playTimes)), it->second.events);
    // A missing macro, or one not marked found, still writes the slot, but with key 0 and count 0.
    // Its events are copied when the plan has an entry for it.
    return SecondFamilyMacroBlock(s, 0, 0, it == plan.macros.end() ? std::vector<MacroEvent>{}
                                                                   : it->second.events);
  }
  SecondFamilyBlock clear{};
  clear[0] = 0x01;
  clear[1] = s;
  return clear;
}

// Only the first of a block's 28 reports carries `pauseMs`, so a block costs one pause, not 28.
void AddBlock(std::vector<PlannedFeature>& out, int pauseMs, const SecondFamilyBlock& block) {
  bool first = true;
  for (const Feature8& f : SecondFamilyBlockReports(block)) {
    out.push_back({first ? pauseMs : 0, f});
    first = false;
  }
}

// The remap table holds plain keys and disabled keys only.
Feature8 ComboReport(const KeyFunction* row, int slot, uint8_t key) {
  // Otherwise the usage is the value's low byte, so value 0x104 sends 0x04. Key 0 with usage 0 is
  // the clearing form.
  if (!row || row->macro_value < 1) return CombinationSlotReport(static_cast<uint8_t>(slot), 0, 0);
  return CombinationSlotReport(static_cast<uint8_t>(slot), key,
                               static_cast<uint8_t>(row->macro_value & 0xFF));
}

bool IsComboKind(int type) { return type == kFnDisabled || type == kFnKey; }
bool IsMacroKind(int type) { return type == kFnMacro || type == kFnShortcut; }

// Changes only the slots of plan.singleKeyCode, read against the slot table. A code outside 1-254
// produces nothing. A key with no row in the plan counts as type 0, so any slots it holds are
// cleared and none is taken.
void SingleKeyReports(std::vector<PlannedFeature>& out, const KeyMapPlan& plan,
                      const SlotTable& table) {
  if (!IsSendableKeyCode(plan.singleKeyCode)) return;
  const uint8_t key = static_cast<uint8_t>(plan.singleKeyCode);
  const KeyFunction* row = plan.Row(plan.singleKeyCode);
  const int type = row ? row->macro_type : 0;
  const int value = row ? row->macro_value : 0;
  // Both lookups give 0 when the key holds no slot in that table, which is why 0 means "none"
  // below.
  const int heldMacro = table.FindMacroSlot(key);
  const int heldCombo = table.FindComboSlot(key);
  // A key has one function: its slot in the other table goes first.
  if (heldMacro != 0 && !IsMacroKind(type))
    AddBlock(out, 0, MacroSlotBlock(plan, key, heldMacro, 0, 0));
  if (heldCombo != 0 && !IsComboKind(type))
    out.push_back({0, CombinationSlotReport(static_cast<uint8_t>(heldCombo), 0, 0)});
  // Never take a slot another key holds: its owner would lose it.
  if (IsMacroKind(type)) {
    // A key keeps its own slot; otherwise it takes a slot the table lists with key 0. If there is
    // no such slot, nothing is sent for the key, and the list may end up empty.
    const int slot = heldMacro != 0 ? heldMacro : table.FindMacroSlot(0);
    if (slot != 0) AddBlock(out, 0, MacroSlotBlock(plan, key, slot, type, value));
  } else if (IsComboKind(type)) {
    const int slot = heldCombo != 0 ? heldCombo : table.FindComboSlot(0);
    if (slot != 0) out.push_back({0, ComboReport(row, slot, key)});
  }
}

// `complete` is set only after the query and every planned report have succeeded. The caller has
// already cleared it.
TransferResult SendSecondFamily(ReportSender& sender, const KeyMapPlan& plan, bool* complete) {
  SlotTable table;
  // Without the whole table no slot is known to be free or a key's own.
  if (!QuerySlotTable(sender, table)) return sender.Result();
  // A single-key download waits 100 ms after the table query. A full download relies instead on
  // the 16 ms that starts each block.
  if (plan.singleKeyCode != 0) sender.Pause(100);
  for (const PlannedFeature& p : SecondFamilyDownloadReports(plan, table)) {
    sender.Pause(p.pauseBeforeMs);
    // A half-written block or table is worth nothing: stop at the first
    // failure instead of pausing through the rest.
    if (!sender.SendFeaturePaced(p.report)) return sender.Result();
  }
  *complete = true;
  return sender.Result();
}

}  // namespace

// Picks the finest unit whose 31 counts reach the delay, and truncates. 5 ms gives count 1 in unit
// 0 (0x01), 250 ms gives count 25 (0x19), 500 ms gives 10 of 50 ms (0x2A), 2000 ms gives 20 of 100
// ms (0x54), and 5000 ms gives 5 of 1000 ms (0x65). A release adds 0x80.
uint8_t EncodeDelayByte(bool release, int ms) {
  const int d = ClampDelay(ms);
  int count = 0, unit = 0;
  if (d <= 10) {
    count = 1;
  } else if (d <= 310) {
    count = d / 10;
  } else if (d <= 1550) {
    count = d / 50;
    unit = 1;
  } else if (d <= 3100) {
    count = d / 100;
    unit = 2;
  } else {
    count = d / 1000;
    unit = 3;
  }
  const int byte = (release ? 0x80 : 0) | (unit << 5) | count;
  return static_cast<uint8_t>(byte <= 1 ? 0x01 : byte);
}

std::vector<uint8_t> FirstFamilyMacroBlock(int playTimes, const std::vector<MacroEvent>& events) {
  // The keyboard plays only press and release rows: a delay-only event adds
  // its time to the row before it, and the row count is of rows written.
  std::vector<MacroEvent> rows;
  // At most kMaxMacroRows press and release rows are kept, and later key events are dropped. Delay
  // events before the first key event have no row to join.
  rows.reserve(std::min<size_t>(events.size(), kMaxMacroRows));
  for (const MacroEvent& e : events) {
    if (IsKeyEvent(e)) {
      if (rows.size() == static_cast<size_t>(kMaxMacroRows)) break;
      rows.push_back(e);
      rows.back().delay_time = ClampDelay(e.delay_time);
    } else if (e.type == kEventDelay && !rows.empty()) {
      // Press A 50 ms, delay 100 ms, release A 20 ms gives two rows: press A with 150 ms and
      // release A with 20 ms. The sum is clamped again so a merged delay stays in range.
      rows.back().delay_time = ClampDelay(rows.back().delay_time + ClampDelay(e.delay_time));
    }
  }
  std::vector<uint8_t> block;
  block.reserve(2 + 3 * rows.size());
  block.push_back(static_cast<uint8_t>(ClampPlayCount(playTimes)));
  // The row count fits a byte because the rows never exceed kMaxMacroRows (255).
  block.push_back(static_cast<uint8_t>(rows.size()));
  for (const MacroEvent& e : rows)
    PutFirstFamilyEvent(block, static_cast<uint8_t>(VkToKeyCode(e.value)),
                        e.type == kEventRelease, e.delay_time);
  return block;
}

std::vector<Report65> FirstFamilyMacroChunks(const std::vector<uint8_t>& block, int rowCount,
                                             uint8_t slot) {
  constexpr int kCarry = 59;  // byte 5 holds the slot, 59 block bytes follow
  const int rows = std::clamp(rowCount, 0, kMaxMacroRows);
  const int total = 3 * (rows + 1);
  int chunks = 0, lastLen = 0;
  // Both branches declare lengths that add up to the block length, 3·rows+2. With 20 rows, total
  // is 63 and the two chunks declare 59 and 3, which is 62. With 50 rows, len is 152 and three
  // chunks declare 59, 59 and 34.
  if (total < 120) {
    // Up to 38 rows the declared lengths cover the block: keep them as the
    // keyboard has always received them.
    chunks = total / 60 + 1;
    lastLen = total - 60 * (chunks - 1);
  } else {
    const int len = total - 1;  // play count, row count, 3 bytes per row
    chunks = (len + kCarry - 1) / kCarry;
    lastLen = len - kCarry * (chunks - 1);
  }
  // Padding to whole chunks lets every chunk copy a full 59 bytes without reading past the block;
  // the bytes past its end are zero.
  std::vector<uint8_t> padded(static_cast<size_t>(kCarry * chunks), 0);
  std::memcpy(padded.data(), block.data(), std::min(block.size(), padded.size()));

  std::vector<Report65> out;
  for (int k = 0; k < chunks; ++k) {
    Report65 r{};
    r[1] = 0x8E;
    // Bytes 3-4 hold the chunk's offset into the block, low byte first. Only the last chunk
    // declares a shorter length.
    r[2] = static_cast<uint8_t>(k == chunks - 1 ? lastLen : kCarry);
    const int offset = kCarry * k;
    r[3] = static_cast<uint8_t>(offset & 0xFF);
    r[4] = static_cast<uint8_t>(offset >> 8);
    r[5] = slot;
    std::memcpy(r.data() + 6, padded.data() + offset, kCarry);
    out.push_back(r);
  }
  return out;
}

// The shortcut steps go in one report, each with zero delay, after a fixed play count of 1 and the
// step count. Events beyond the report's end are not copied.
Report65 FirstFamilyShortcutReport(int number, uint8_t slot) {
  const std::vector<ShortcutStep> steps = ShortcutSteps(number);
  std::vector<uint8_t> events;
  for (const ShortcutStep& s : steps) PutFirstFamilyEvent(events, s.usage, s.release, 0);
  Report65 r{};
  r[1] = 0x8E;
  r[2] = static_cast<uint8_t>(3 * steps.size());
  r[5] = slot;
  r[6] = 0x01;
  r[7] = static_cast<uint8_t>(steps.size());
  std::memcpy(r.data() + 8, events.data(), std::min<size_t>(events.size(), r.size() - 8));
  return r;
}

// Each mapped key fills the two bytes at 2·index. A remapped key gets its usage with 0x20, a
// disabled key gets 0 with 0x20, and a macro or shortcut key gets its slot with 0x40. A key with
// no slot, or of any other type, stays 0, 0. Rows whose code is not positive, or whose index lies
// outside 0-179, are skipped, and a later row overwrites an earlier one at the same index.
std::array<uint8_t, 2 * kFirstFamilyTablePositions> FirstFamilyKeyTable(
    const std::vector<KeyFunction>& rows, const std::map<uint32_t, int>& keyIndexByCode,
    const std::map<int, int>& slots) {
  std::array<uint8_t, 2 * kFirstFamilyTablePositions> t{};
  for (const KeyFunction& row : rows) {
    if (row.key_code <= 0) continue;
    auto it = keyIndexByCode.find(static_cast<uint32_t>(row.key_code));
    if (it == keyIndexByCode.end() || it->second < 0 || it->second >= kFirstFamilyTablePositions)
      continue;
    uint8_t* e = t.data() + 2 * it->second;
    switch (row.macro_type) {
      case kFnKey:
        e[0] = static_cast<uint8_t>(row.macro_value & 0xFF);
        e[1] = 0x20;
        break;
      case kFnDisabled:
        e[0] = 0x00;
        e[1] = 0x20;
        break;
      case kFnMacro:
      case kFnShortcut: {
        auto s = slots.find(row.key_code);
        if (s != slots.end()) {
          e[0] = static_cast<uint8_t>(s->second);
          e[1] = 0x40;
        } else {
          e[0] = e[1] = 0;
        }
        break;
      }
      default: e[0] = e[1] = 0; break;
    }
  }
  return t;
}

// Events stop once the next pair would pass byte 167, so at most 82 press or release events fit.
// Delay-only events are skipped here, not merged.
SecondFamilyBlock SecondFamilyMacroBlock(uint8_t slot, uint8_t key, uint8_t count,
                                         const std::vector<MacroEvent>& events) {
  SecondFamilyBlock b{};
  b[0] = 0x01;
  b[1] = slot;
  b[2] = key;
  b[3] = count;
  size_t pos = 4;
  for (const MacroEvent& e : events) {
    if (!IsKeyEvent(e)) continue;
    if (pos + 2 > b.size()) break;
    b[pos++] = static_cast<uint8_t>(VkToKeyCode(e.value));
    b[pos++] = EncodeDelayByte(e.type == kEventRelease, e.delay_time);
  }
  return b;
}

// The count byte is fixed at 1, and each step's delay byte encodes 0 ms, so presses become 0x01
// and releases 0x81.
SecondFamilyBlock SecondFamilyShortcutBlock(uint8_t slot, uint8_t key, int number) {
  SecondFamilyBlock b{};
  b[0] = 0x01;
  b[1] = slot;
  b[2] = key;
  b[3] = 0x01;
  size_t pos = 4;
  for (const ShortcutStep& s : ShortcutSteps(number)) {
    b[pos++] = s.usage;
    b[pos++] = EncodeDelayByte(s.release, 0);
  }
  return b;
}

// 28 reports of 6 block bytes cover all 168 bytes. Each report starts with the feature report id,
// and only the first marks the block's start with 0xF1.
std::vector<Feature8> SecondFamilyBlockReports(const SecondFamilyBlock& block) {
  std::vector<Feature8> out(28);
  for (size_t i = 0; i < 28; ++i) {
    out[i][0] = kFeatureReportId;
    out[i][1] = i == 0 ? 0xF1 : 0x00;
    std::memcpy(out[i].data() + 2, block.data() + 6 * i, 6);
  }
  return out;
}

Feature8 CombinationSlotReport(uint8_t slot, uint8_t key, uint8_t usage) {
  return MakeFeature({0xFA, 0x01, slot, key, 0x01, usage, 0x01});
}

// Linear search that returns the first row with this code, or null when there is none.
const KeyFunction* KeyMapPlan::Row(int keyCode) const {
  for (const KeyFunction& r : rows)
    if (r.key_code == keyCode) return &r;
  return nullptr;
}

// A nonzero singleKeyCode touches that key only. Otherwise every occupied macro slot 1-12 and
// every occupied combination slot is cleared. Rows then take macro and combination slots 1, 2, 3
// and so on in row order, with 16 ms before each block or report.
std::vector<PlannedFeature> SecondFamilyDownloadReports(const KeyMapPlan& plan,
                                                        const SlotTable& table) {
  std::vector<PlannedFeature> out;
  if (plan.singleKeyCode != 0) {
    SingleKeyReports(out, plan, table);
    return out;
  }
  for (int n = 1; n <= 12; ++n) {
    // Type 0 makes MacroSlotBlock return the clearing block for slot n; the key argument it
    // receives plays no part in it.
    if (table.MacroSlot(n) != 0) AddBlock(out, 16, MacroSlotBlock(plan, table.MacroSlot(n), n, 0, 0));
  }
  for (int n = 1; n <= SlotTable::kComboSlots; ++n) {
    if (table.ComboSlot(n) != 0) out.push_back({16, CombinationSlotReport(static_cast<uint8_t>(n), 0, 0)});
  }
  int macroSlot = 1, comboSlot = 1;
  for (const KeyFunction& row : plan.rows) {
    const uint8_t key = static_cast<uint8_t>(row.key_code);
    if (IsMacroKind(row.macro_type)) {
      if (macroSlot <= SlotTable::kMacroSlots)
        AddBlock(out, 16, MacroSlotBlock(plan, key, macroSlot, row.macro_type, row.macro_value));
      // The counter keeps advancing past the last slot, so later macro rows are counted but not
      // sent.
      ++macroSlot;
    } else if (IsComboKind(row.macro_type)) {
      // Only what the remap table holds counts toward its ten slots.
      if (comboSlot <= SlotTable::kComboSlots) out.push_back({16, ComboReport(&row, comboSlot, key)});
      ++comboSlot;
    }
  }
  return out;
}

// True for codes 1-254 mapped to a plain key, a disabled key, a macro or a shortcut.
bool KeyMapSendsRow(const KeyFunction& row) {
  return IsSendableKeyCode(row.key_code) && (IsComboKind(row.macro_type) || IsMacroKind(row.macro_type));
}

// First-family completeness is simply whether the download's overall result is Ok.
TransferResult SendFirstFamilyKeyMap(ReportSender& sender, const KeyMapPlan& plan, bool* complete) {
  const TransferResult result = SendFirstFamily(sender, plan);
  *complete = result.Ok();
  return result;
}

TransferResult SendSecondFamilyKeyMap(ReportSender& sender, const KeyMapPlan& plan,
                                      bool* complete) {
  return SendSecondFamily(sender, plan, complete);
}

// `complete` is cleared before dispatch, so a family that never sets it, such as the one for types
// above 299, leaves it false.
TransferResult SendKeyMapPlan(DeviceLink& link, Clock& clock, const KeyMapPlan& plan,
                              bool* complete) {
  *complete = false;
  ReportSender sender(link, clock);
  return Family(plan.deviceType).SendKeyMap(sender, plan, complete);
}

}  // namespace brumkey

#pragma once
// Key-mapping and macro download: turns a plan of one profile and layer's
// key assignments, and the macros they name, into the keyboard's reports.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "device/device_link.h"
#include "device/protocol.h"
#include "device/report_sender.h"
#include "records/profile_records.h"
#include "util/clock.h"

namespace brumkey {

// Key codes a report can carry: others would alias a key when cut to a byte.
inline bool IsSendableKeyCode(int code) { return code >= 1 && code <= 254; }

// A macro as the download needs it.
struct PlannedMacro {
  bool found = false;
  int playTimes = 0;
  std::vector<MacroEvent> events;
};

// Everything a download sends, read from the store before the keyboard is
// written: the store is not touched (nor locked) while reports go out.
struct KeyMapPlan {
  int deviceType = 0;
  int singleKeyCode = 0;
  // Rows of sendable key codes, in store order.
  std::vector<KeyFunction> rows;
  std::map<int, PlannedMacro> macros;  // by macro id, for macro rows
  std::map<uint32_t, int> keyIndexByCode;
  const KeyFunction* Row(int keyCode) const;
};

// Rows a download sends: the only ones the keyboard can be missing.
bool KeyMapSendsRow(const KeyFunction& row);

// The plan's reports for its family. `complete` is set once the keyboard
// holds the whole key map (not by a first-family download that failed, nor
// by a second-family one that stopped early).
TransferResult SendKeyMapPlan(DeviceLink& link, Clock& clock, const KeyMapPlan& plan,
                              bool* complete);
TransferResult SendFirstFamilyKeyMap(ReportSender& sender, const KeyMapPlan& plan,
                                     bool* complete);
TransferResult SendSecondFamilyKeyMap(ReportSender& sender, const KeyMapPlan& plan,
                                      bool* complete);

// Second family's event delay byte: bit 7 release, bits 6-5 unit
// (10, 50, 100, 1000 ms), bits 4-0 count.
uint8_t EncodeDelayByte(bool release, int ms);

// --- first family ---------------------------------------------------------
inline constexpr int kFirstFamilyTablePositions = 180;
inline constexpr int kFirstFamilySentPositions = 110;
inline constexpr int kMaxMacroRows = 255;

// Play count, row count, then 3 bytes per press or release event; a
// delay-only event lengthens the row before it. Byte 1 is the row count.
std::vector<uint8_t> FirstFamilyMacroBlock(int playTimes, const std::vector<MacroEvent>& events);
// The 0x8E chunks of one macro block for `rowCount` event rows.
std::vector<Report65> FirstFamilyMacroChunks(const std::vector<uint8_t>& block, int rowCount,
                                             uint8_t slot);
// The single 0x8E report of shortcut `number`.
Report65 FirstFamilyShortcutReport(int number, uint8_t slot);
// The 2-byte-per-position key table; `slots` maps key codes to macro slots.
std::array<uint8_t, 2 * kFirstFamilyTablePositions> FirstFamilyKeyTable(
    const std::vector<KeyFunction>& rows, const std::map<uint32_t, int>& keyIndexByCode,
    const std::map<int, int>& slots);

// --- second family --------------------------------------------------------
inline constexpr size_t kSecondFamilyBlockLen = 168;
inline constexpr int kSecondFamilyMaxEvents = 82;
using SecondFamilyBlock = std::array<uint8_t, kSecondFamilyBlockLen>;

// Header (1, slot, key, count) then (usage, delay byte) per press/release.
SecondFamilyBlock SecondFamilyMacroBlock(uint8_t slot, uint8_t key, uint8_t count,
                                         const std::vector<MacroEvent>& events);
SecondFamilyBlock SecondFamilyShortcutBlock(uint8_t slot, uint8_t key, int number);
// The 28 feature reports carrying a block (0xF1 in the first only).
std::vector<Feature8> SecondFamilyBlockReports(const SecondFamilyBlock& block);
// 0xFA: assign `usage` to `key` in combination slot `slot` (0, 0 clears).
Feature8 CombinationSlotReport(uint8_t slot, uint8_t key, uint8_t usage);

// One second-family report of a download and the pause the download takes
// before it (the link adds its own 16 ms).
struct PlannedFeature {
  int pauseBeforeMs = 0;
  Feature8 report{};
};
// The reports after the slot table query, from the plan and the keyboard's
// slot table (which must have been read completely).
std::vector<PlannedFeature> SecondFamilyDownloadReports(const KeyMapPlan& plan,
                                                        const SlotTable& table);

}  // namespace brumkey

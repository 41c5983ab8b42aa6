#pragma once
// Report framings shared by every keyboard command, and the device-level
// commands: factory reset, slot table query, firmware version.
#include <array>
#include <cstddef>
#include <cstdint>

#include "device/device_link.h"
#include "device/keyboard_family.h"
#include "device/report_types.h"
#include "util/clock.h"

namespace brumkey {

struct TransferResult;
class ReportSender;

inline constexpr size_t kChunkPayload = 60;
inline constexpr uint8_t kReceiverSignature[4] = {0xBB, 0xAA, 0x99, 0x88};

// Output table chunk: byte 1 command, byte 2 valid count, bytes 3-4 offset
// (little-endian), then up to 60 payload bytes (the rest zero).
Report65 MakeTableChunk(uint8_t command, uint8_t validCount, uint16_t offset,
                        const uint8_t* payload, size_t payloadLen);
// Output command: `bytes` land at byte 1 onward, the rest zero.
Report65 MakeShortOutput(std::initializer_list<uint8_t> bytes);
// Feature command: byte 0 = 7, `bytes` from byte 1, the rest zero.
Feature8 MakeFeature(std::initializer_list<uint8_t> bytes);
// Receiver command: signature at bytes 1-4, `bytes` from byte 5; returned
// without the report id byte, as WriteReportZero wants it.
Receiver64 MakeReceiverCommand(std::initializer_list<uint8_t> bytes);
// Same with byte 5 onward from a buffer (at most 60 bytes).
Receiver64 MakeReceiverCommand(const uint8_t* bytes, size_t len);

// What the caller should reload after a reset.
enum class ResetOutcome {
  NotSent,           // no command set for this device type
  ReloadPages,       // key, macro and lighting pages
  ReloadPagesMusic,  // the same, then the music controls back to defaults
};
// Stops at the first failed report: the receiver's second half is not sent
// after a failed first.
ResetOutcome ResetKeyboard(DeviceLink& link, Clock& clock, int deviceType,
                           TransferResult* result = nullptr);
ResetOutcome ResetFirstFamily(ReportSender& sender);
ResetOutcome ResetSecondFamily(DeviceLink& link, ReportSender& sender);

// Second family's two slot tables as the host reads them: byte n (1-13) is
// macro slot n, byte 13 + n (1-10) combination slot n; 0 is a free slot.
struct SlotTable {
  static constexpr int kMacroSlots = 13;
  static constexpr int kComboSlots = 10;
  std::array<uint8_t, 28> image{};
  uint8_t MacroSlot(int n) const { return image[n]; }
  uint8_t ComboSlot(int n) const { return image[13 + n]; }
  // First slot holding `key`, else 0.
  int FindMacroSlot(uint8_t key) const;
  int FindComboSlot(uint8_t key) const;
  // Whether a macro or combination slot holds `key` (1-255).
  bool Holds(int key) const;
};
// True only when all four reads were answered with report id 7 and all
// eight bytes; the image then holds their bytes 1-7 in order. Reading stops
// at the first failed or foreign reply, and the image stays zero past it.
bool QuerySlotTable(DeviceLink& link, Clock& clock, SlotTable& out,
                    TransferResult* result = nullptr);
bool QuerySlotTable(ReportSender& sender, SlotTable& out);

// True only when a read answered with report id 7 and at least three
// bytes; version = byte1:byte2.
bool ReadFirmwareVersion(DeviceLink& link, Clock& clock, uint16_t& version,
                         TransferResult* result = nullptr);

}  // namespace brumkey

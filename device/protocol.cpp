/*
 * Builds the byte layouts of output, feature and receiver reports, and runs the device-level
 * commands through a ReportSender whose result is copied into the caller's TransferResult. Each
 * command makes its own sender, so a halt or a failure count never carries over from one command
 * to the next.
 */
#include "device/protocol.h"

#include "device/report_sender.h"

#include <algorithm>
#include <cstring>

namespace brumkey {

// Byte 0 stays 0 as the report id. The valid count is written as given and is not checked against
// payloadLen. At most 60 payload bytes are copied, into bytes 5-64. Example: offset 300 is written
// as 0x2C, 0x01.
Report65 MakeTableChunk(uint8_t command, uint8_t validCount, uint16_t offset,
                        const uint8_t* payload, size_t payloadLen) {
  Report65 r{};
  r[1] = command;
  r[2] = validCount;
  r[3] = static_cast<uint8_t>(offset & 0xFF);
  r[4] = static_cast<uint8_t>(offset >> 8);
  if (payload) std::memcpy(r.data() + 5, payload, std::min(payloadLen, kChunkPayload));
  return r;
}

Report65 MakeShortOutput(std::initializer_list<uint8_t> bytes) {
  Report65 r{};
  size_t i = 1;
  for (uint8_t b : bytes) {
    if (i >= r.size()) break;
    r[i++] = b;
  }
  return r;
}

Feature8 MakeFeature(std::initializer_list<uint8_t> bytes) {
  Feature8 f{};
  f[0] = kFeatureReportId;
  size_t i = 1;
  for (uint8_t b : bytes) {
    if (i >= f.size()) break;
    f[i++] = b;
  }
  return f;
}

// The signature fills indices 0-3, at most 60 following bytes are copied, and the rest stay zero,
// so an empty list gives the bare signature.
Receiver64 MakeReceiverCommand(const uint8_t* bytes, size_t len) {
  Receiver64 r{};
  std::memcpy(r.data(), kReceiverSignature, 4);
  if (bytes) std::memcpy(r.data() + 4, bytes, std::min(len, r.size() - 4));
  return r;
}

Receiver64 MakeReceiverCommand(std::initializer_list<uint8_t> bytes) {
  return MakeReceiverCommand(bytes.begin(), bytes.size());
}

namespace {
void Report(const ReportSender& sender, TransferResult* result) {
  if (result) *result = sender.Result();
}
}  // namespace

ResetOutcome ResetFirstFamily(ReportSender& sender) {
  // A failed write halts the sender, which also skips the pause. The outcome still asks for a
  // reload.
  if (!sender.WriteReport(MakeShortOutput({0xFF, 0xFE, 0xAA, 0xFF}))) sender.Halt();
  sender.Pause(100);
  return ResetOutcome::ReloadPages;
}

ResetOutcome ResetSecondFamily(DeviceLink& link, ReportSender& sender) {
  // Connection mode 0 takes the single feature-report reset. Any other mode goes through the
  // two-part receiver framing.
  if (link.GetConnectionMode() == 0) {
    if (!sender.SendFeaturePaced(MakeFeature({0xF0, 0xAA}))) sender.Halt();
    sender.Pause(100);
    return ResetOutcome::ReloadPagesMusic;
  }
  // The bare signature completes the reset; never send it alone.
  if (!sender.WriteReportZero(MakeReceiverCommand({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA})))
    sender.Halt();
  // After a failed first report, the halt turns this pause and the write below into no-ops.
  sender.Pause(1600);
  sender.WriteReportZero(MakeReceiverCommand({}));
  return ResetOutcome::ReloadPages;
}

ResetOutcome ResetKeyboard(DeviceLink& link, Clock& clock, int deviceType,
                           TransferResult* result) {
  ReportSender sender(link, clock);
  const ResetOutcome outcome = Family(deviceType).Reset(link, sender);
  Report(sender, result);
  return outcome;
}

// Slot numbers start at 1, so 0 can mean not found. A key of 0 returns the first free slot, if
// there is one.
int SlotTable::FindMacroSlot(uint8_t key) const {
  for (int n = 1; n <= kMacroSlots; ++n)
    if (MacroSlot(n) == key) return n;
  return 0;
}

// Scans image[1..23], which covers both tables. Key 0 never matches, and a key above 255 can never
// equal a byte.
bool SlotTable::Holds(int key) const {
  for (int i = 1; i <= kMacroSlots + kComboSlots; ++i)
    if (key != 0 && image[i] == key) return true;
  return false;
}

int SlotTable::FindComboSlot(uint8_t key) const {
  for (int n = 1; n <= kComboSlots; ++n)
    if (ComboSlot(n) == key) return n;
  return 0;
}

bool QuerySlotTable(ReportSender& sender, SlotTable& out) {
  out.image.fill(0);
  const Feature8 request = MakeFeature({0xFB, 0x01});
  // Unanswerable reads would only add pauses.
  if (!sender.SendFeature(request)) return false;
  // Four replies of seven bytes each fill image indices 0-27, at offsets 0, 7, 14 and 21.
  for (int k = 0; k < 4; ++k) {
    // A fresh buffer per read: nothing of the request or an earlier reply
    // can pass for slot contents.
    Feature8 buf = request;
    sender.Pause(16);
    const int rc = sender.GetFeature(buf);
    // A short or foreign reply is no part of the table; the rest of the
    // image stays zero and the table counts as unread.
    if (rc < static_cast<int>(buf.size()) || buf[0] != kFeatureReportId) return false;
    std::memcpy(out.image.data() + 7 * k, buf.data() + 1, 7);
  }
  return true;
}

bool QuerySlotTable(DeviceLink& link, Clock& clock, SlotTable& out, TransferResult* result) {
  ReportSender sender(link, clock);
  const bool ok = QuerySlotTable(sender, out);
  Report(sender, result);
  return ok;
}

bool ReadFirmwareVersion(DeviceLink& link, Clock& clock, uint16_t& version,
                         TransferResult* result) {
  ReportSender sender(link, clock);
  const Feature8 request = MakeFeature({0xFD});
  clock.SleepMs(16);
  bool ok = false;
  if (sender.SendFeature(request)) {
    Feature8 buf = request;
    sender.Pause(16);
    int rc = sender.GetFeature(buf);
    // A reply with another report id gets exactly one more read. A second foreign reply gives no
    // version.
    if (rc > 0 && buf[0] != kFeatureReportId) {
      sender.Pause(16);
      buf = request;
      rc = sender.GetFeature(buf);
    }
    // A failed or short read leaves request bytes in the buffer: no answer.
    if (rc >= 3 && buf[0] == kFeatureReportId) {
      // The version is big-endian: reply bytes 0x01, 0x23 give 0x0123.
      version = static_cast<uint16_t>((buf[1] << 8) | buf[2]);
      ok = true;
    }
  }
  Report(sender, result);
  return ok;
}

}  // namespace brumkey

/*
 * Builds the lighting reports of both command sets and the per-key colour images, and sends them
 * using state that LightProtocolState keeps between calls. The first family sends a mode report
 * and, once one was accepted, parameter reports (paramsFollow). The second family sends one
 * feature report on connection mode 0, or a receiver command otherwise, carrying the slot chosen
 * by SelectCustomSlot. Per-key colours go either as a stored upload of 0x8B chunks or as a live
 * stream, which needs a start report first, tracked by streamStarted.
 */
#include "device/light_commands.h"

#include <cstring>

namespace brumkey {

namespace {
uint8_t B(int v) { return static_cast<uint8_t>(v & 0xFF); }
// Turns a 1-based setting into the keyboard's 0-based byte, keeping 0 at 0. Speed 3 sends 2, and
// speeds 0 and 1 both send 0.
uint8_t Dec(int v) { return B(v == 0 ? 0 : v - 1); }
// The slot goes out only for settings whose config_func has the custom bit; all others send 0.
uint8_t SlotByte(const LightSetting& row, int slot) {
  return (row.config_func & kCapCustom) ? B(slot) : 0;
}

// Mode, palette, direction, speed, brightness, slot, as both second-family
// light commands carry them.
std::array<uint8_t, 6> SecondFamilyLightFields(const LightSetting& row, int slot) {
  const int m = row.mode;
  std::array<uint8_t, 6> f = {B(m - 1), B(row.colorindex), B(row.direction),
                              Dec(row.speed), Dec(row.brightness), SlotByte(row, slot)};
  // Mode 4 uses the direction, speed and slot bytes for a single colour: red, green and blue from
  // color_value land in bytes 2, 3 and 5.
  if (m == 4) {
    f[2] = Red(row.color_value);
    f[3] = Green(row.color_value);
    f[5] = Blue(row.color_value);
  }
  return f;
}
}  // namespace

Report65 FirstFamilyModeReport(int mode) { return MakeShortOutput({0x88, 0x00, B(mode)}); }

Report65 FirstFamilyParamsReport(const LightSetting& row) {
  // Direction goes in bits 5-4, the colourful flag in bit 6 and speed in bits 3-0, each masked so
  // no field spills into another. Direction 2, colourful, speed 5 gives 0x20 | 0x40 | 0x05 = 0x65.
  const uint8_t packed = static_cast<uint8_t>(((row.direction & 3) << 4) |
                                              (row.colorful ? 0x40 : 0) | (row.speed & 0x0F));
  return MakeShortOutput({0x89, 0x00, packed, Red(row.color_value), Green(row.color_value),
                          Blue(row.color_value), B(row.brightness)});
}

Feature8 SecondFamilyLightFeature(const LightSetting& row, int customSlot) {
  std::array<uint8_t, 6> f = SecondFamilyLightFields(row, customSlot);
  // In mode 9 the speed is sent whole rather than minus one, as the receiver command does below.
  if (row.mode == 9) f[3] = B(row.speed);
  return MakeFeature({0xF7, f[0], f[1], f[2], f[3], f[4], f[5]});
}

Receiver64 ReceiverLightCommand(const LightSetting& row, int customSlot) {
  std::array<uint8_t, 6> f = SecondFamilyLightFields(row, customSlot);
  // Area mode carries two area nibbles in `speed`, as on the wired path.
  if (row.mode == 9) f[3] = B(row.speed);
  return MakeReceiverCommand({0xAA, f[0], f[1], f[2], f[3], f[4], f[5]});
}

// Only the mode is shifted to 0-based here; brightness and speed go as stored, unlike in the light
// command.
Feature8 CustomSlotFeature(const LightSetting& row, int customSlot) {
  return MakeFeature({0xFF, 0xFF, B(row.mode - 1), B(row.brightness), B(row.speed), 0x00,
                      SlotByte(row, customSlot)});
}

bool SendFirstFamilyLight(ReportSender& sender, const LightSetting& row, LightProtocolState& state) {
  const Report65 r = state.paramsFollow ? FirstFamilyParamsReport(row) : FirstFamilyModeReport(row.mode);
  const bool sent = sender.WriteReport(r);
  // A mode selection the keyboard refused is made again by the next
  // command: parameters would apply to a mode it never took.
  if (sent) state.paramsFollow = true;
  return sent;
}

bool SendSecondFamilyLight(DeviceLink& link, ReportSender& sender, const LightSetting& row,
                           const LightProtocolState& state) {
  // Connection mode 0 takes the paced feature report. Any other mode sends the same fields as a
  // receiver command.
  if (link.GetConnectionMode() == 0)
    return sender.SendFeaturePaced(SecondFamilyLightFeature(row, state.customSlot));
  return sender.WriteReportZero(ReceiverLightCommand(row, state.customSlot));
}

bool SendLightRow(DeviceLink& link, int deviceType, const LightSetting& row,
                  LightProtocolState& state, TransferResult* result) {
  ReportSender sender(link);
  // The family chooses the wire format. For device types above 299 nothing is sent, and false
  // comes back.
  const bool sent = Family(deviceType).SendLight(link, sender, row, state);
  if (result) *result = sender.Result();
  return sent;
}

bool SelectCustomSlot(DeviceLink& link, int deviceType, const LightSetting& row,
                      LightProtocolState& state, int slot) {
  // The slot is recorded before the capability check, so later light commands carry it even when
  // no slot report goes out here. False then means only that nothing was sent.
  state.customSlot = slot;
  if (!Family(deviceType).HasCustomColourSlots()) return false;
  const Feature8 f = CustomSlotFeature(row, slot);
  return link.SendFeaturePaced(f.data());
}

std::array<uint8_t, 600> UploadImage(const std::vector<KeyColour>& keys,
                                     const std::map<uint32_t, int>& lightIndexByCode) {
  // Each position takes four bytes: red, green, blue, then 0xFF. Keys with no light index, or with
  // an index outside kUploadPositions, stay zero.
  std::array<uint8_t, 600> img{};
  for (const KeyColour& k : keys) {
    auto it = lightIndexByCode.find(static_cast<uint32_t>(k.keyCode));
    if (it == lightIndexByCode.end() || it->second < 0 || it->second >= kUploadPositions) continue;
    uint8_t* p = img.data() + 4 * it->second;
    p[0] = Red(k.colour);
    p[1] = Green(k.colour);
    p[2] = Blue(k.colour);
    p[3] = 0xFF;
  }
  return img;
}

std::vector<Report65> UploadChunks(const std::array<uint8_t, 600>& image) {
  std::vector<Report65> out;
  // Seven 60-byte chunks and one 20-byte chunk carry the first 440 bytes, which is 110 four-byte
  // positions; chunk k starts at offset 60·k.
  for (int k = 0; k < 8; ++k) {
    const uint8_t len = k == 7 ? 20 : 60;
    out.push_back(MakeTableChunk(0x8B, len, static_cast<uint16_t>(60 * k), image.data() + 60 * k, len));
  }
  return out;
}

std::array<uint8_t, 600> StreamImage(const std::vector<KeyColour>& keys,
                                     const std::map<uint32_t, int>& lightIndexByCode) {
  std::array<uint8_t, 600> img{};
  for (const KeyColour& k : keys) {
    auto it = lightIndexByCode.find(static_cast<uint32_t>(k.keyCode));
    if (it == lightIndexByCode.end() || it->second < 0 || it->second >= kStreamPositions) continue;
    // Three bytes per position with no fourth byte, so the same 600-byte array is packed tighter
    // than the upload image.
    uint8_t* p = img.data() + 3 * it->second;
    p[0] = Red(k.colour);
    p[1] = Green(k.colour);
    p[2] = Blue(k.colour);
  }
  return img;
}

std::vector<Report65> StreamChunks(const std::array<uint8_t, 600>& image) {
  std::vector<Report65> out;
  // Five 60-byte chunks and one 30-byte chunk cover 330 bytes, the same 110 positions at three
  // bytes each.
  for (int k = 0; k < 6; ++k) {
    const uint8_t len = k == 5 ? 30 : 60;
    out.push_back(MakeTableChunk(0xF1, len, static_cast<uint16_t>(60 * k), image.data() + 60 * k, len));
  }
  return out;
}

Report65 StreamStartReport() { return MakeShortOutput({0xF0, 0xF4, 0x01}); }

int UploadCustomColours(DeviceLink& link, Clock& clock, const std::vector<KeyColour>& keys,
                        const std::map<uint32_t, int>& lightIndexByCode,
                        TransferResult* result) {
  ReportSender sender(link, clock);
  for (const Report65& chunk : UploadChunks(UploadImage(keys, lightIndexByCode))) {
    // Each chunk waits 1 ms first. The loop stops at the first refused write, and the return value
    // is the sender's count of reports sent.
    sender.Pause(1);
    if (!sender.WriteReport(chunk)) break;
  }
  if (result) *result = sender.Result();
  return sender.Result().sent;
}

int StreamKeyColours(DeviceLink& link, Clock& clock, const std::vector<KeyColour>& keys,
                     const std::map<uint32_t, int>& lightIndexByCode, LightProtocolState& state,
                     TransferResult* result) {
  ReportSender sender(link);
  // The keyboard refuses chunks without a start it took.
  if (!state.streamStarted) state.streamStarted = sender.WriteReport(StreamStartReport());
  // Counts only chunks written after a start was accepted, so it stays 0 when the start report is
  // refused.
  int sent = 0;
  if (state.streamStarted) {
    for (const Report65& chunk : StreamChunks(StreamImage(keys, lightIndexByCode))) {
      // This sender was built without the clock, so the 1 ms gap is slept here directly.
      clock.SleepMs(1);
      if (!sender.WriteStreamReport(chunk)) break;
      ++sent;
    }
    // Unplugged, it forgets the stream.
    if (sender.Result().deviceGone) state.streamStarted = false;
  }
  if (result) *result = sender.Result();
  return sent;
}

}  // namespace brumkey

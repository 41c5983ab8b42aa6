/*
 * Simulates keyboard firmware by parsing each report the host sends, checking its framing and
 * applying it to a FirmwareState. Bad input counts an error and keeps the message instead of
 * stopping. Output reports go through OnOutput (table chunks, first-family light, stream, reset,
 * and receiver commands recognised by their signature). Feature reports go through OnFeature
 * (second-family macro blocks, combinations, light, and queries that queue replies). With a state
 * path set, OnReport loads the file before each report and saves it after, except for stream and
 * music reports. The line format of that file is defined by EncodeStoredState and
 * DecodeStoredState.
 */
#include "device/sim/firmware_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "util/file_write.h"

namespace brumkey {

namespace {
// These are the same four signature bytes the host puts at bytes 1-4 of a receiver command.
constexpr uint8_t kSig[4] = {0xBB, 0xAA, 0x99, 0x88};
// A second-family macro block is 28 feature reports of six payload bytes each: one 0xF1 opener and
// 27 continuations.
constexpr size_t kSecondBlockLen = 168;
// The block has two header bytes (play count and row count), then three bytes per row for up to
// 255 rows.
constexpr int kFirstBlockMax = 2 + 3 * 255;

// Types up to 200 (negative ones too) are family 1, 201-299 are family 2, and anything higher is
// family 0, which no family-specific command accepts.
int FamilyOf(int deviceType) {
  if (deviceType <= 200) return 1;
  if (deviceType <= 299) return 2;
  return 0;
}

// Bit 7 release, bits 6-5 unit, bits 4-0 count.
FirmwareMacroEvent DecodeDelayEvent(uint8_t usage, uint8_t b) {
  // Example: 0xA5 has the release bit set, unit (0xA5 >> 5) & 3 = 1 (50 ms) and count 5, so it
  // decodes to a release after 250 ms.
  static constexpr int kUnitMs[4] = {10, 50, 100, 1000};
  return {usage, (b & 0x80) != 0, (b & 0x1F) * kUnitMs[(b >> 5) & 3]};
}
}  // namespace

// The receiver flag decides whether signature-framed output reports are accepted, and only on a
// family-2 keyboard.
ProtocolFirmware::ProtocolFirmware(int deviceType, bool receiver) : receiver_(receiver) {
  s_.family = FamilyOf(deviceType);
}

// The report is otherwise ignored, so nothing in the stored state changes.
void ProtocolFirmware::Error(const std::string& what) {
  ++s_.errors;
  s_.lastError = what;
}

// Clears only what a factory reset erases. The firmware version, the counters, the stream flag and
// frame, and the music values are kept. An open macro block is dropped by closing it.
void ProtocolFirmware::FactoryReset() {
  ++s_.resets;
  s_.keyTable.fill(0);
  s_.firstMacros.clear();
  firstBlocks_.clear();
  for (auto& m : s_.macroSlots) m = FirmwareMacroSlot{};
  for (auto& c : s_.comboSlots) c = {0, 0};
  s_.customColours.fill(0);
  s_.light = FirmwareLight{};
  blockOpen_ = false;
}

// Drops everything that lives only while powered: the stream start, partly received macro blocks
// of both families, and an armed receiver reset.
void ProtocolFirmware::OnPowerLoss() {
  KeyboardFirmware::OnPowerLoss();
  s_.streamStarted = false;
  firstBlocks_.clear();
  block_.clear();
  blockOpen_ = false;
  receiverResetArmed_ = false;
}

void ProtocolFirmware::OnReport(SimReportKind kind, int interfaceNumber, const uint8_t* data,
                                size_t len) {
  // Stream frames and music levels live only while powered: they neither
  // read nor write the state file, however fast they come.
  const bool passing = data && len > 1 &&
                       ((kind == SimReportKind::Output && (data[1] == 0xF1 || data[1] == 0xF0)) ||
                        (kind == SimReportKind::FeatureSet && data[1] == 0x23));
  // Loading first means the report applies to whatever the file holds at that moment. Passing
  // reports never touch the file, however fast they arrive.
  const bool keep = !statePath_.empty() && !passing;
  if (keep) LoadStateFile(false);
  HandleReport(kind, interfaceNumber, data, len);
  if (keep) SaveStateFile();
}

void ProtocolFirmware::HandleReport(SimReportKind kind, int interfaceNumber, const uint8_t* data,
                                    size_t len) {
  // A null or empty report counts as an error. Report kinds other than output and feature-set are
  // ignored without one.
  if (!data || len == 0) return Error("empty report");
  if (kind == SimReportKind::Output) return OnOutput(interfaceNumber, data, len);
  if (kind == SimReportKind::FeatureSet) return OnFeature(data, len);
}

// Output reports must be exactly 65 bytes with report id 0.
void ProtocolFirmware::OnOutput(int interfaceNumber, const uint8_t* d, size_t len) {
  if (len != 65) return Error("output report of " + std::to_string(len) + " bytes");
  if (d[0] != 0x00) return Error("output report id " + std::to_string(d[0]));
  // The signature is checked before the command byte, because a receiver command carries 0xBB at
  // byte 1.
  if (std::memcmp(d + 1, kSig, 4) == 0) {
    if (s_.family != 2 || !receiver_) return Error("receiver command on a wired keyboard");
    return OnReceiver(d);
  }
  const uint8_t cmd = d[1];
  const int valid = d[2];
  // The offset is little-endian, as MakeTableChunk writes it.
  const int offset = d[3] | (d[4] << 8);
  // A chunk must fit both the 60-byte payload and the table. For a 600-byte table, offset 540 with
  // 60 valid bytes ends exactly at the end and is taken; offset 541 is refused.
  auto table = [&](uint8_t* image, size_t size) {
    if (valid > 60) return Error("length byte beyond the payload");
    if (static_cast<size_t>(offset) + valid > size) return Error("chunk offset out of range");
    std::memcpy(image + offset, d + 5, valid);
  };
  // The custom colour table is the one output command both families take.
  if (cmd == 0x8B) return table(s_.customColours.data(), s_.customColours.size());
  // Every other output command is first-family only.
  if (s_.family != 1) return Error("output command for the other family");

  switch (cmd) {
    case 0x8D:
      // A key table upload is counted once, by its chunk at offset 0.
      if (offset == 0) ++s_.keyTableWrites;
      return table(s_.keyTable.data(), s_.keyTable.size());
    case 0x8E: return FirstFamilyMacroChunk(d);
    case 0x88:
      s_.light.mode = d[3];
      ++s_.light.commands;
      return;
    case 0x89:
      // Byte 3 packs direction in bits 5-4 and speed in bits 3-0: 0x23 gives direction 2 and speed
      // 3.
      s_.light.params = d[3];
      s_.light.direction = (d[3] >> 4) & 3;
      s_.light.speed = d[3] & 0x0F;
      s_.light.red = d[4];
      s_.light.green = d[5];
      s_.light.blue = d[6];
      s_.light.brightness = d[7];
      ++s_.light.commands;
      return;
    case 0xF0:
      // Only the exact sequence F0 F4 01 starts the stream. Without it, every 0xF1 chunk is
      // refused.
      if (d[2] == 0xF4 && d[3] == 0x01) {
        s_.streamStarted = true;
        return;
      }
      return Error("unknown 0xF0 command");
    case 0xF1:
      // Stream chunks must arrive on interface 3, never on the command interface.
      if (interfaceNumber != 3) return Error("stream chunk on the command interface");
      if (!s_.streamStarted) return Error("stream chunk before the stream start");
      table(s_.streamFrame.data(), s_.streamFrame.size());
      ++s_.streamChunks;
      return;
    case 0xFF:
      // These are the four bytes ResetFirstFamily sends.
      if (d[2] == 0xFE && d[3] == 0xAA && d[4] == 0xFF) return FactoryReset();
      return Error("unknown 0xFF command");
    default: return Error("unknown output command " + std::to_string(cmd));
  }
}

// Byte 5 names the slot, and a fixed 59 payload bytes are copied from byte 6. The slot's layout is
// decoded again after every chunk, so it always reflects the chunks received so far.
void ProtocolFirmware::FirstFamilyMacroChunk(const uint8_t* d) {
  const int valid = d[2];
  const int offset = d[3] | (d[4] << 8);
  const int slot = d[5];
  if (valid > 59) return Error("length byte beyond the payload");
  if (offset + valid > kFirstBlockMax) return Error("chunk offset out of range");
  std::vector<uint8_t>& block = firstBlocks_[slot];
  // The offset-0 chunk starts the slot over. The buffer is sized so that a full 59-byte copy at
  // the last allowed offset stays inside it.
  if (offset == 0) block.assign(kFirstBlockMax + 59, 0);
  // A slot that never got an offset-0 chunk is created empty by the map lookup above, so the chunk
  // is refused here.
  if (block.empty()) return Error("macro chunk without its first chunk");
  std::memcpy(block.data() + offset, d + 6, 59);

  FirmwareMacroSlot& m = s_.firstMacros[slot];
  if (offset == 0) m.declaredBytes = 0;
  // declaredBytes sums the valid counts of all chunks since the offset-0 chunk.
  m.declaredBytes += valid;
  m.playCount = block[0];
  m.rowCount = block[1];
  m.events.clear();
  for (int i = 0; i < m.rowCount; ++i) {
    const uint8_t* t = block.data() + 2 + 3 * i;
    if (t[0] == 0 && t[1] == 0 && t[2] == 0) continue;  // row not encoded (a pause)
    FirmwareMacroEvent e;
    e.usage = t[0];
    // A row is the usage, then a 15-bit delay. With bit 7 of the third byte set it is a press: 04
    // 10 80 is a press of 0x04 after 16 ms. With that bit clear it is a release: 04 10 00 is a
    // release after 16 ms.
    if (t[2] & 0x80) {
      e.delayMs = t[1] | ((t[2] & 0x7F) << 8);
    } else {
      e.release = true;
      e.delayMs = (t[1] & 0x7F) | (t[2] << 8);
    }
    m.events.push_back(e);
  }
}

void ProtocolFirmware::OnFeature(const uint8_t* d, size_t len) {
  // Feature reports must be exactly 8 bytes with report id 7.
  if (len != 8) return Error("feature report of " + std::to_string(len) + " bytes");
  if (d[0] != 0x07) return Error("feature report id " + std::to_string(d[0]));
  const uint8_t cmd = d[1];
  // The first family takes only the FF FF custom-slot feature. The mode byte is stored one higher
  // than sent.
  if (s_.family == 1) {
    if (cmd == 0xFF && d[2] == 0xFF) {
      s_.light.mode = d[3] + 1;
      s_.light.brightness = d[4];
      s_.light.speed = d[5];
      s_.light.customSlot = d[7];
      return;
    }
    return Error("feature command for the other family");
  }
  switch (cmd) {
    case 0xF1:
      // A restart counts an error but still replaces the unfinished block.
      if (blockOpen_) Error("macro block restarted before it was complete");
      block_.assign(d + 2, d + 8);
      blockOpen_ = true;
      return;
    case 0x00:
      if (!blockOpen_) return Error("block continuation without a block");
      block_.insert(block_.end(), d + 2, d + 8);
      // The opener plus 27 continuations reach exactly 168 bytes, which completes the block.
      if (block_.size() >= kSecondBlockLen) FinishSecondFamilyBlock();
      return;
    case 0xF0:
      // This is the wired second-family reset that ResetSecondFamily sends.
      if (d[2] == 0xAA) return FactoryReset();
      return Error("unknown 0xF0 command");
    case 0xF7:
      return ApplyLight(d + 2);
    case 0xFA: {
      const int slot = d[3];
      // Byte 2 must be 1 and the slot 1-10. The key comes from byte 4 and the usage from byte 6,
      // and key 0 frees the slot.
      if (d[2] != 0x01 || slot < 1 || slot > 10) return Error("combination slot out of range");
      s_.comboSlots[slot] = d[4] == 0 ? std::pair<uint8_t, uint8_t>{0, 0}
                                      : std::pair<uint8_t, uint8_t>{d[4], d[6]};
      return;
    }
    case 0xFB: {
      // Builds the same 28-byte image that QuerySlotTable reads back: each macro slot's owner,
      // then each combination slot's key. It is queued as four 8-byte replies, replacing any
      // replies still queued.
      std::array<uint8_t, 28> image{};
      for (int n = 1; n <= 13; ++n) image[n] = s_.macroSlots[n].owner;
      for (int n = 1; n <= 10; ++n) image[13 + n] = s_.comboSlots[n].first;
      replies_.clear();
      for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> reply(8, 0);
        reply[0] = 0x07;
        std::memcpy(reply.data() + 1, image.data() + 7 * k, 7);
        replies_.push_back(reply);
      }
      return;
    }
    case 0xFD:
      replies_.clear();
      // The version goes big-endian into bytes 1-2, where ReadFirmwareVersion reads it.
      replies_.push_back({0x07, static_cast<uint8_t>(s_.firmwareVersion >> 8),
                          static_cast<uint8_t>(s_.firmwareVersion & 0xFF), 0, 0, 0, 0, 0});
      return;
    case 0x23:
      // Music reports carry the fixed bytes 45 67 89, then effect, colour and level.
      if (d[2] == 0x45 && d[3] == 0x67 && d[4] == 0x89) {
        s_.musicEffect = d[5];
        s_.musicColour = d[6];
        s_.musicLevel = d[7];
        ++s_.musicReports;
        return;
      }
      return Error("unknown 0x23 command");
    default: return Error("unknown feature command " + std::to_string(cmd));
  }
}

void ProtocolFirmware::FinishSecondFamilyBlock() {
  blockOpen_ = false;
  const uint8_t* b = block_.data();
  const int slot = b[1];
  // The block holds 1 and the slot (1-13), then the owner key, the play count, and two-byte events
  // until a zero pair. That allows at most 82 events. A bad slot discards the whole block.
  if (b[0] != 0x01 || slot < 1 || slot > 13) return Error("macro block slot out of range");
  FirmwareMacroSlot m;
  m.owner = b[2];
  m.playCount = b[3];
  for (size_t pos = 4; pos + 1 < kSecondBlockLen; pos += 2) {
    if (b[pos] == 0 && b[pos + 1] == 0) break;
    m.events.push_back(DecodeDelayEvent(b[pos], b[pos + 1]));
  }
  s_.macroSlots[slot] = m;
}

void ProtocolFirmware::OnReceiver(const uint8_t* d) {
  // p points just past the report id and the signature, leaving 60 bytes.
  const uint8_t* p = d + 5;
  bool allZero = std::all_of(p, d + 65, [](uint8_t b) { return b == 0; });
  // The bare signature completes a reset only after the six-0xAA command armed it; otherwise it
  // counts as an error.
  if (allZero) {
    if (receiverResetArmed_) {
      receiverResetArmed_ = false;
      FactoryReset();
      return;
    }
    return Error("bare receiver signature without a reset");
  }
  if (p[0] != 0xAA) return Error("unknown receiver command");
  if (std::all_of(p, p + 6, [](uint8_t b) { return b == 0xAA; })) {
    receiverResetArmed_ = true;
    return;
  }
  // Any other 0xAA command carries the light fields in the same order as the 0xF7 feature.
  ApplyLight(p + 1);
}

// The light settings as both framings carry them: mode, palette index, then
// direction/speed/brightness (red/green in colour modes) and slot (blue).
void ProtocolFirmware::ApplyLight(const uint8_t* q) {
  // The mode is stored one above the wire byte, as the first family's 0xFF feature does. Every
  // field is set, and which ones mean anything depends on the mode.
  s_.light.mode = q[0] + 1;
  s_.light.colorindex = q[1];
  s_.light.direction = q[2];
  s_.light.speed = q[3];
  s_.light.brightness = q[4];
  s_.light.customSlot = q[5];
  s_.light.red = q[2];
  s_.light.green = q[3];
  s_.light.blue = q[5];
  ++s_.light.commands;
}

namespace {

constexpr char kStateHeader[] = "brumkey simulated keyboard 1";
// Far above what 256 full first-family macro slots take; a bigger file is
// not one of ours.
constexpr std::uintmax_t kStateFileMax = 4u << 20;

template <size_t N>
void PutHex(std::ostringstream& o, const std::array<uint8_t, N>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : bytes) o << kHex[b >> 4] << kHex[b & 15];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <size_t N>
bool GetHex(std::string_view text, std::array<uint8_t, N>& out) {
  // The text must have exactly two digits per byte. A bad digit leaves out partly written, and the
  // failing decode then discards it.
  if (text.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Splits on single spaces, so doubled or trailing spaces produce empty words, and empty words
// never parse. Example: "a  b" gives "a", "", "b".
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= line.size()) {
    const size_t sp = std::min(line.find(' ', i), line.size());
    out.push_back(line.substr(i, sp - i));
    i = sp + 1;
  }
  return out;
}

// The whole word must be a decimal number within [lo, hi]. An empty word or a leading '+' is
// refused.
bool Number(std::string_view w, int lo, int hi, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || end != w.data() + w.size() || w.empty() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Writes the line format that GetMacro reads back.
void PutMacro(std::ostringstream& o, int slot, const FirmwareMacroSlot& m) {
  o << "macro " << slot << " " << int(m.owner) << " " << m.playCount << " " << m.rowCount << " "
    << m.declaredBytes << " " << m.events.size();
  for (const FirmwareMacroEvent& e : m.events)
    o << " " << int(e.usage) << " " << (e.release ? 1 : 0) << " " << e.delayMs;
  o << "\n";
}

// "macro SLOT OWNER PLAYS ROWS DECLARED COUNT (USAGE RELEASE DELAY)*COUNT"
bool GetMacro(const std::vector<std::string_view>& w, int family, int* slot, FirmwareMacroSlot* m) {
  int owner = 0, count = 0;
  // First-family slots may be 0-255 and second-family slots 1-13. The word count must equal 7 plus
  // three per event exactly.
  if (w.size() < 7 || !Number(w[1], family == 1 ? 0 : 1, family == 1 ? 255 : 13, slot) ||
      !Number(w[2], 0, 255, &owner) || !Number(w[3], 0, 255, &m->playCount) ||
      !Number(w[4], 0, 255, &m->rowCount) || !Number(w[5], 0, 1 << 20, &m->declaredBytes) ||
      !Number(w[6], 0, 255, &count) || w.size() != 7 + 3 * static_cast<size_t>(count))
    return false;
  m->owner = static_cast<uint8_t>(owner);
  for (int i = 0; i < count; ++i) {
    int usage = 0, release = 0;
    FirmwareMacroEvent e;
    if (!Number(w[7 + 3 * i], 0, 255, &usage) || !Number(w[8 + 3 * i], 0, 1, &release) ||
        !Number(w[9 + 3 * i], 0, 65535, &e.delayMs))
      return false;
    e.usage = static_cast<uint8_t>(usage);
    e.release = release != 0;
    m->events.push_back(e);
  }
  return true;
}

}  // namespace

// Writes only what survives power loss and reset: no counters, stream, music values or firmware
// version. The key table is written for family 1 only. First-family macros are written for every
// entry; second-family slots only when they hold something.
std::string EncodeStoredState(const FirmwareState& s) {
  std::ostringstream o;
  o << kStateHeader << "\nfamily " << s.family << "\n";
  if (s.family == 1) {
    o << "keys ";
    PutHex(o, s.keyTable);
    o << "\n";
  }
  o << "colours ";
  PutHex(o, s.customColours);
  const FirmwareLight& l = s.light;
  o << "\nlight " << l.mode << " " << l.params << " " << l.red << " " << l.green << " " << l.blue << " "
    << l.brightness << " " << l.speed << " " << l.direction << " " << l.colorindex << " " << l.customSlot
    << "\n";
  if (s.family == 1)
    for (const auto& [slot, m] : s.firstMacros) PutMacro(o, slot, m);
  if (s.family == 2) {
    for (int n = 1; n <= 13; ++n) {
      const FirmwareMacroSlot& m = s.macroSlots[n];
      if (m.owner != 0 || m.playCount != 0 || !m.events.empty()) PutMacro(o, n, m);
    }
    for (int n = 1; n <= 10; ++n)
      if (s.comboSlots[n].first != 0)
        o << "combo " << n << " " << int(s.comboSlots[n].first) << " " << int(s.comboSlots[n].second) << "\n";
  }
  // The closing line is what DecodeStoredState uses to tell a whole file from a cut one.
  o << "end\n";
  return o.str();
}

bool DecodeStoredState(std::string_view text, int family, FirmwareState* out, std::string* why) {
  const auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  // Every whole file ends so: a cut one, at any byte, does not.
  if (text.size() < 4 || text.substr(text.size() - 4) != "end\n") return fail("it is cut short");
  // Dropping the final newline makes "end" the last split line instead of leaving an empty line
  // after it. Because the text is at least four bytes long, lines is never empty.
  text.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (size_t i = 0; i <= text.size();) {
    const size_t nl = std::min(text.find('\n', i), text.size());
    lines.push_back(text.substr(i, nl - i));
    i = nl + 1;
  }
  if (lines[0] != kStateHeader) return fail("it is not a state file of this version");
  int fileFamily = 0;
  if (lines.size() < 2 || lines[1].substr(0, 7) != "family " || !Number(lines[1].substr(7), 1, 2, &fileFamily))
    return fail("its family line is unreadable");
  if (fileFamily != family) return fail("it belongs to a keyboard of the other family");

  // Fields the file does not carry keep their current values, while stored content starts empty so
  // anything absent from the file is empty. out is written only after every line has passed.
  FirmwareState s = *out;
  s.keyTable.fill(0);
  s.customColours.fill(0);
  s.firstMacros.clear();
  for (auto& m : s.macroSlots) m = FirmwareMacroSlot{};
  for (auto& c : s.comboSlots) c = {0, 0};
  bool keys = false, colours = false, light = false;
  std::set<int> macros, combos;
  // The last line, "end", is skipped. A repeated keys, colours or light line falls through to "not
  // understood", and a repeated macro or combination slot is refused by its set.
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> w = Words(lines[i]);
    const std::string line = "line " + std::to_string(i + 1);
    if (w[0] == "keys" && family == 1 && !keys && w.size() == 2) {
      if (!GetHex(w[1], s.keyTable)) return fail(line + ": the key table is damaged");
      keys = true;
    } else if (w[0] == "colours" && !colours && w.size() == 2) {
      if (!GetHex(w[1], s.customColours)) return fail(line + ": the custom colours are damaged");
      colours = true;
    } else if (w[0] == "light" && !light && w.size() == 11) {
      FirmwareLight& l = s.light;
      int* fields[10] = {&l.mode, &l.params, &l.red, &l.green, &l.blue,
                         &l.brightness, &l.speed, &l.direction, &l.colorindex, &l.customSlot};
      for (int k = 0; k < 10; ++k)
        if (!Number(w[1 + k], 0, k == 0 ? 256 : 255, fields[k])) return fail(line + ": a light setting is out of range");
      light = true;
    } else if (w[0] == "macro") {
      int slot = 0;
      FirmwareMacroSlot m;
      if (!GetMacro(w, family, &slot, &m) || !macros.insert(slot).second)
        return fail(line + ": a macro slot is damaged");
      if (family == 1)
        s.firstMacros[slot] = std::move(m);
      else
        s.macroSlots[slot] = std::move(m);
    } else if (w[0] == "combo" && family == 2 && w.size() == 4) {
      int slot = 0, key = 0, usage = 0;
      // The key must be 1-255 because 0 marks a free slot, and free slots are never written.
      if (!Number(w[1], 1, 10, &slot) || !Number(w[2], 1, 255, &key) || !Number(w[3], 0, 255, &usage) ||
          !combos.insert(slot).second)
        return fail(line + ": a combination slot is damaged");
      s.comboSlots[slot] = {static_cast<uint8_t>(key), static_cast<uint8_t>(usage)};
    } else {
      return fail(line + " is not understood");
    }
  }
  // The key table is required only for family 1; the colours and light lines are required for
  // every family.
  if ((family == 1 && !keys) || !colours || !light) return fail("a part of it is missing");
  *out = std::move(s);
  return true;
}

void ProtocolFirmware::KeepStateIn(const std::string& path) {
  statePath_ = path;
  stateComplained_ = false;
  // The file is read at once, as a start, so an unusable file means starting empty.
  LoadStateFile(true);
}

namespace {

enum class FileRead { kMissing, kRead, kFailed };

// The whole file, bounded: nothing but a plain file of at most
// kStateFileMax bytes is read (a pipe in its place would block).
FileRead ReadStateFile(const std::string& path, std::string* text, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A missing file is reported as missing even if the status call also set an error.
  if (st.type() == fs::file_type::not_found) return FileRead::kMissing;
  if (ec || st.type() != fs::file_type::regular) {
    *why = "it is not a file that can be read";
    return FileRead::kFailed;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "it cannot be opened";
    return FileRead::kFailed;
  }
  text->clear();
  char buf[1 << 16];
  // Reads in 64 KiB pieces and stops once past the limit, so at most the limit plus one piece is
  // held.
  while (in && text->size() <= kStateFileMax) {
    in.read(buf, sizeof buf);
    text->append(buf, static_cast<size_t>(in.gcount()));
  }
  // Reaching the end of the file sets failbit but not badbit, so only a real read error lands
  // here. The result depends on why being empty on entry.
  if (in.bad()) *why = "it cannot be read";
  else if (text->size() > kStateFileMax) *why = "it is too big";
  return why->empty() ? FileRead::kRead : FileRead::kFailed;
}

}  // namespace

void ProtocolFirmware::LoadStateFile(bool atStart) {
  std::string text, why;
  const FileRead read = ReadStateFile(statePath_, &text, &why);
  // Gone (never written, or removed under us): what the keyboard holds stays.
  if (read == FileRead::kMissing) {
    // At start, the current state becomes the saved baseline, so the file is first written only
    // when a report changes something.
    if (atStart) stateSaved_ = EncodeStoredState(s_);
    return;
  }
  // The bytes this keyboard last read or wrote: nobody else changed them.
  if (!atStart && read == FileRead::kRead && text == stateFileText_) return;
  bool usable = false;
  if (read == FileRead::kRead) {
    stateFileText_ = text;
    // A failed decode leaves s_ as it was.
    usable = DecodeStoredState(text, s_.family, &s_, &why);
  }
  // Only a command that changes what the keyboard holds writes the file.
  stateSaved_ = EncodeStoredState(s_);
  if (usable) {
    stateComplained_ = false;
    return;
  }
  // Complains once, until a usable load clears the flag.
  if (stateComplained_) return;
  stateComplained_ = true;
  std::fprintf(stderr, "brumkey: the simulated keyboard's state file %s is unusable (%s); %s\n",
               statePath_.c_str(), why.c_str(),
               atStart ? "the keyboard starts empty" : "the keyboard keeps what it holds");
}

void ProtocolFirmware::SaveStateFile() {
  std::string text = EncodeStoredState(s_);
  // Skips the write when the encoding equals the last saved one.
  if (text == stateSaved_) return;
  std::string error;
  // The folder is made on the first write: a run that stores nothing leaves
  // no trace.
  std::error_code ec;
  // Directory errors are ignored here; WriteFileAtomic reports the failure that matters.
  std::filesystem::create_directories(std::filesystem::path(statePath_).parent_path(), ec);
  if (!WriteFileAtomic(statePath_, text, &error)) {
    if (!stateComplained_)
      std::fprintf(stderr, "brumkey: the simulated keyboard's state cannot be kept in %s: %s\n",
                   statePath_.c_str(), error.c_str());
    stateComplained_ = true;
    // The baseline is not updated on failure, so the next change tries the write again. The
    // message is printed only once.
    return;
  }
  stateSaved_ = text;
  // Recording the written bytes lets the next LoadStateFile recognise its own file and skip
  // decoding.
  stateFileText_ = std::move(text);
}

void InstallProtocolFirmware(SimulatedKeyboard& keyboard, uint16_t firmwareVersion,
                             const std::string& statePath) {
  // A nonzero keyboard mode means the keyboard sits behind a receiver, so receiver commands are
  // accepted.
  auto fw = std::make_unique<ProtocolFirmware>(keyboard.DeviceType(), keyboard.Mode() != 0);
  fw->SetFirmwareVersion(firmwareVersion);
  if (!statePath.empty()) fw->KeepStateIn(statePath);
  keyboard.SetFirmware(std::move(fw));
}

FirmwareState ReadFirmwareState(SimulatedKeyboard& keyboard) {
  return keyboard.WithFirmware([](KeyboardFirmware& f) {
    auto* p = dynamic_cast<ProtocolFirmware*>(&f);
    // Firmware of another kind gives a default state.
    if (!p) return FirmwareState{};
    p->RefreshFromStateFile();
    return p->State();
  });
}

void SetSimFirmwareVersion(SimulatedKeyboard& keyboard, uint16_t version) {
  keyboard.WithFirmware([version](KeyboardFirmware& f) {
    // Firmware of another kind is left untouched.
    if (auto* p = dynamic_cast<ProtocolFirmware*>(&f)) p->SetFirmwareVersion(version);
  });
}

std::string DescribeFirmwareState(const FirmwareState& s) {
  std::ostringstream o;
  o << "family " << s.family << "  resets " << s.resets << "  errors " << s.errors;
  if (!s.lastError.empty()) o << " (last: " << s.lastError << ")";
  o << "\n";
  auto events = [&](const FirmwareMacroSlot& m) {
    for (const FirmwareMacroEvent& e : m.events)
      o << " " << (e.release ? "up:" : "down:") << std::hex << int(e.usage) << std::dec << "/"
        << e.delayMs;
  };
  if (s.family == 1) {
    o << "key table:";
    // The key table holds two bytes per position for 180 positions; all-zero pairs are skipped.
    for (int p = 0; p < 180; ++p) {
      if (s.keyTable[2 * p] == 0 && s.keyTable[2 * p + 1] == 0) continue;
      o << " " << p << "=" << std::hex << int(s.keyTable[2 * p]) << ":"
        << int(s.keyTable[2 * p + 1]) << std::dec;
    }
    o << "\n";
    for (const auto& [slot, m] : s.firstMacros) {
      o << "macro slot " << slot << ": plays " << m.playCount << ", rows " << m.rowCount << ":";
      events(m);
      o << "\n";
    }
    o << "light: mode " << s.light.mode << " params 0x" << std::hex << s.light.params << std::dec
      << " rgb " << s.light.red << "," << s.light.green << "," << s.light.blue << " brightness "
      << s.light.brightness << "\n";
    o << "stream: " << (s.streamStarted ? "started" : "not started") << ", chunks "
      << s.streamChunks << "\n";
  } else if (s.family == 2) {
    for (int n = 1; n <= 13; ++n) {
      const FirmwareMacroSlot& m = s.macroSlots[n];
      if (m.owner == 0 && m.events.empty()) continue;
      o << "macro slot " << n << ": key " << int(m.owner) << ", plays " << m.playCount << ":";
      events(m);
      o << "\n";
    }
    for (int n = 1; n <= 10; ++n) {
      if (s.comboSlots[n].first == 0) continue;
      o << "combination slot " << n << ": key " << int(s.comboSlots[n].first) << " -> "
        << int(s.comboSlots[n].second) << "\n";
    }
    o << "light: mode " << s.light.mode << " colorindex " << s.light.colorindex << " direction "
      << s.light.direction << " speed " << s.light.speed << " brightness " << s.light.brightness
      << " slot " << s.light.customSlot << "\n";
  }
  // Family 0 gets only the header line and the firmware version.
  if (s.family != 0) {
    o << "custom colours:";
    for (int p = 0; p < 150; ++p) {
      const uint8_t* c = s.customColours.data() + 4 * p;
      // Byte 3 of each 4-byte position marks it as set, so positions where it is zero are left
      // out. The rest print as uppercase RRGGBB.
      if (c[3] == 0) continue;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02X%02X%02X", c[0], c[1], c[2]);
      o << " " << p << "=" << buf;
    }
    o << "\n";
  }
  o << "firmware version 0x" << std::hex << s.firmwareVersion << std::dec << "\n";
  return o.str();
}

}  // namespace brumkey

/*
 * Turns the simulated keyboards' firmware state into two files: a plain-text report and a JSON
 * document with key tables, macro and combination slots, light setting, last stream frame and
 * music counters. WriteSimulatedState reads each keyboard's state once and builds both outputs
 * from that one snapshot, so the two files describe the same moment. The helpers above it only
 * format pieces of the JSON.
 */
#include "app/sim_state.h"

#include <sstream>

#include "device/sim/firmware_model.h"
#include "util/file_write.h"

namespace brumkey {

namespace {

const char kHex[] = "0123456789abcdef";

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Events(const FirmwareMacroSlot& m) {
  std::string out = "[";
  for (const FirmwareMacroEvent& e : m.events) {
    // `out` starts as "[", so a size above 1 means an event is already written and a comma must
    // come first.
    if (out.size() > 1) out += ",";
    out += "{\"usage\":" + std::to_string(e.usage) + ",\"release\":" + (e.release ? "true" : "false") +
           ",\"delayMs\":" + std::to_string(e.delayMs) + "}";
  }
  return out + "]";
}

// What a test reads to see which profile reached the keyboard: the first
// family's key table by position (the two bytes it holds), the second
// family's macro and combination slots by the key that owns them.
std::string KeyboardJson(const SimulatedKeyboard& kb, const FirmwareState& s) {
  std::ostringstream o;
  o << "{\"deviceType\":" << kb.DeviceType() << ",\"mode\":" << kb.Mode() << ",\"family\":" << s.family
    << ",\"errors\":" << s.errors << ",\"lastError\":" << JsonString(s.lastError)
    << ",\"keyTableWrites\":" << s.keyTableWrites << ",\"lastReportNs\":" << kb.LastReportNs() << ",\"keyTable\":[";
  bool first = true;
  // Only the first family has this table: 180 positions of two bytes each, and positions where
  // both bytes are zero are left out.
  if (s.family == 1) {
    for (int p = 0; p < 180; ++p) {
      if (s.keyTable[2 * p] == 0 && s.keyTable[2 * p + 1] == 0) continue;
      o << (first ? "" : ",") << "{\"position\":" << p << ",\"bytes\":[" << int(s.keyTable[2 * p]) << ","
        << int(s.keyTable[2 * p + 1]) << "]}";
      first = false;
    }
  }
  o << "],\"macroSlots\":[";
  first = true;
  // Shares `first` with the code around it, which sets it back to true before each array.
  const auto slot = [&](int n, const FirmwareMacroSlot& m) {
    o << (first ? "" : ",") << "{\"slot\":" << n << ",\"key\":" << int(m.owner) << ",\"plays\":" << m.playCount
      << ",\"events\":" << Events(m) << "}";
    first = false;
  };
  if (s.family == 1)
    for (const auto& [n, m] : s.firstMacros) slot(n, m);
  if (s.family == 2)
    for (int n = 1; n <= 13; ++n)
      if (s.macroSlots[n].owner != 0 || !s.macroSlots[n].events.empty()) slot(n, s.macroSlots[n]);
  o << "],\"combinationSlots\":[";
  first = true;
  for (int n = 1; n <= 10 && s.family == 2; ++n) {
    // A zero key means the combination slot is empty.
    if (s.comboSlots[n].first == 0) continue;
    o << (first ? "" : ",") << "{\"slot\":" << n << ",\"key\":" << int(s.comboSlots[n].first)
      << ",\"usage\":" << int(s.comboSlots[n].second) << "}";
    first = false;
  }
  o << "],\"light\":{\"mode\":" << s.light.mode << ",\"brightness\":" << s.light.brightness
    << ",\"speed\":" << s.light.speed << ",\"direction\":" << s.light.direction << "},\"frame\":\"";
  // Each byte becomes two lowercase hex digits, so 0xA3 gives "a3".
  for (uint8_t b : s.streamFrame) o << kHex[b >> 4] << kHex[b & 15];
  o << "\",\"chunks\":" << s.streamChunks << ",\"musicReports\":" << s.musicReports
    << ",\"musicLevel\":" << s.musicLevel << "}";
  return o.str();
}

}  // namespace

bool WriteSimulatedState(const std::vector<std::shared_ptr<SimulatedKeyboard>>& keyboards, const std::string& path) {
  std::ostringstream o;
  std::string json = "{\"keyboards\":[";
  for (const auto& kb : keyboards) {
    const FirmwareState s = ReadFirmwareState(*kb);
    o << "keyboard " << kb->DeviceType() << " " << kb->Mode() << "\n" << DescribeFirmwareState(s);
    o << "music reports " << s.musicReports << " level " << s.musicLevel << "\n";
    o << "frame ";
    for (uint8_t b : s.streamFrame) o << kHex[b >> 4] << kHex[b & 15];
    o << "\nchunks " << s.streamChunks << "\n";
    // The last character is '[' only before the first keyboard, so commas go between entries only.
    json += (json.back() == '[' ? "" : ",") + KeyboardJson(*kb, s);
  }
  json += "]}\n";
  // The && means the text file is not written when the JSON file fails.
  return WriteFileAtomic(path + ".json", json) && WriteFileAtomic(path, o.str());
}

}  // namespace brumkey

/*
 * Writes each simulated keyboard's firmware state as text to a temporary file, then renames it
 * over the target, so the target is replaced only after the whole dump was flushed.
 */
#include "app/window/sim_state.h"

#include <cstdio>
#include <fstream>

#include "device/sim/firmware_model.h"

namespace brumkey {

bool WriteSimulatedState(const std::vector<std::shared_ptr<SimulatedKeyboard>>& keyboards, const std::string& path) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream o(tmp, std::ios::trunc);
    if (!o) return false;
    static const char kHex[] = "0123456789abcdef";
    for (const auto& kb : keyboards) {
      const FirmwareState s = ReadFirmwareState(*kb);
      o << "keyboard " << kb->DeviceType() << " " << kb->Mode() << "\n" << DescribeFirmwareState(s);
      o << "music reports " << s.musicReports << " level " << s.musicLevel << "\n";
      o << "frame ";
      // Each frame byte becomes two lowercase hex digits, high nibble first; for example, 0x3F
      // becomes `3f`.
      for (uint8_t b : s.streamFrame) o << kHex[b >> 4] << kHex[b & 15];
      o << "\nchunks " << s.streamChunks << "\n";
    }
    // On a failed flush the temporary file is removed and the target is left as it was.
    if (!o.flush()) {
      o.close();
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The result is false when the rename fails.
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace brumkey

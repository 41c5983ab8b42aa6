#include "app/sim_state.h"

#include <sstream>

#include "device/sim/firmware_model.h"
#include "util/file_write.h"

namespace brumkey {

bool WriteSimulatedState(const std::vector<std::shared_ptr<SimulatedKeyboard>>& keyboards, const std::string& path) {
  std::ostringstream o;
  static const char kHex[] = "0123456789abcdef";
  for (const auto& kb : keyboards) {
    const FirmwareState s = ReadFirmwareState(*kb);
    o << "keyboard " << kb->DeviceType() << " " << kb->Mode() << "\n" << DescribeFirmwareState(s);
    o << "music reports " << s.musicReports << " level " << s.musicLevel << "\n";
    o << "frame ";
    for (uint8_t b : s.streamFrame) o << kHex[b >> 4] << kHex[b & 15];
    o << "\nchunks " << s.streamChunks << "\n";
  }
  return WriteFileAtomic(path, o.str());
}

}  // namespace brumkey

#pragma once
// Reads config.xml: the supported models, their connection modes and the
// software's identity.
#include <functional>
#include <string>
#include <vector>

#include "device/device_entry.h"

namespace brumkey {

struct DeviceConfig {
  std::vector<DeviceEntry> keyboards;  // one per <keyboard>, file order
  std::vector<DeviceEntry> modes;      // one per <mode>, all keyboards together
  bool hasSoftware = false;
  std::wstring version;
  std::wstring website;
  std::wstring store;
  std::wstring upgrade;
  bool hasCopyright = false;
  std::wstring copyright;
  // Why the file could not be used (with the line of a syntax error).
  std::string error;
  // Keyboards left out because a name that becomes a file name was not one
  // (see IsSinglePathComponent), one message per keyboard.
  std::vector<std::string> refused;
};

// Fills `out` (emptied first) and calls registerMode for each mode entry in
// file order. False when the file is missing, unreadable, malformed or has
// no <config> root; `out` then holds no devices and `out.error` says why.
// A keyboard whose name or layout name would leave its folder is left out
// with its modes, and named in `out.refused`.
bool LoadDeviceConfig(const std::wstring& path, DeviceConfig& out,
                      const std::function<void(const DeviceEntry&)>& registerMode = {});

// Device family of a device type: 1 (<= 200), 2 (201-299), 0 (none).
int DeviceFamily(int deviceType);

}  // namespace brumkey

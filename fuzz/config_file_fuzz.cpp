// Arbitrary bytes as config.xml: loading never fails silently and never
// keeps a keyboard whose names would leave their folders.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/device_config.h"
#include "app/paths.h"
#include "util/path.h"

namespace fs = std::filesystem;
using namespace brumkey;

// Writes each input to a temp file, loads it as a device config while counting registered entries,
// then aborts on any broken rule: a failed load must carry an error and keep no keyboards or
// modes, a success no error, registrations must equal modes, and keyboard names, layout names and
// the read device name must each be one path component.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps parallel fuzzing processes apart; being static, the path is built once.
  static const fs::path file = fs::temp_directory_path() / ("brumkey-fuzz-config-" + std::to_string(getpid()) + ".xml");
  {
    // The inner scope closes the stream, so every byte is on disk before loading.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  DeviceConfig cfg;
  size_t registered = 0;
  const bool ok = LoadDeviceConfig(file.wstring(), cfg, [&](const DeviceEntry&) { ++registered; });
  if (!ok && (cfg.error.empty() || !cfg.keyboards.empty() || !cfg.modes.empty())) abort();
  if (ok && !cfg.error.empty()) abort();
  if (registered != cfg.modes.size()) abort();
  for (const DeviceEntry& k : cfg.keyboards)
    if (!IsSinglePathComponent(k.name) || !IsSinglePathComponent(k.layoutName)) abort();
  for (const DeviceEntry& m : cfg.modes)
    if (!IsSinglePathComponent(m.layoutName)) abort();
  if (!IsSinglePathComponent(ReadDeviceNameFromConfig(file.wstring()))) abort();
  return 0;
}

// Arbitrary bytes as settings.ini: reading never fails or rewrites what it
// cannot parse, and a written value reads back while the others stay.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/paths.h"

namespace fs = std::filesystem;
using namespace brumkey;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path file = fs::temp_directory_path() / ("brumkey-fuzz-settings-" + std::to_string(getpid()) + ".ini");
  static const bool once = [] {
    SetSettingsPathOverride(file.wstring());
    return true;
  }();
  (void)once;
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << input;
  }
  const int before = ReadRegistryNumber(L"CloseMode");
  (void)ReadLanguage();
  if (ReadAll(file) != input) abort();  // reading writes nothing
  WriteLanguage(1046);
  if (ReadLanguage() != 1046) abort();
  if (ReadRegistryNumber(L"CloseMode") != before) abort();
  return 0;
}

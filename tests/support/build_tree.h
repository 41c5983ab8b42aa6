// Where the build tree keeps the program's data, for tests and benchmarks
// that load the generated skins and layouts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brumkey::test {

// BRUMKEY_BIN_DIR, else bin/ beside the folder (tests/, bench/) the running
// executable sits in; empty when neither can be found.
inline std::string BuildTreeBinDir() {
  if (const char* bin = std::getenv("BRUMKEY_BIN_DIR")) return bin;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (exe.parent_path().parent_path() / "bin").string();
}

}  // namespace brumkey::test

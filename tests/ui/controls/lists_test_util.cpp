#include "tests/ui/controls/lists_test_util.h"

#include <cstdlib>
#include <filesystem>

#include "kelvo/manager.h"

namespace kelvo::testing {

void UseBuiltSkinsForLists() {
  std::string dir;
  if (const char* bin = std::getenv("BRUMKEY_BIN_DIR")) {
    dir = bin;
  } else {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) dir = (exe.parent_path().parent_path() / "bin").string();
  }
  if (!dir.empty()) Manager::SetProgramDirectory(std::wstring(dir.begin(), dir.end()) + L"/");
}

}  // namespace kelvo::testing

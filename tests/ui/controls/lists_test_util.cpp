#include "tests/ui/controls/lists_test_util.h"

#include <cstdlib>
#include <filesystem>

#include "kelvo/manager.h"
#include "ui/platform/common/platform.h"

namespace kelvo::testing {

void KeyInto(MControl& owner, unsigned vk) {
  owner.OnWindowMessage(platform::WM_KEYDOWN, vk, 0);
  owner.OnWindowMessage(platform::WM_KEYUP, vk, 0);
}

void TypeInto(MControl& owner, const std::wstring& text) {
  for (wchar_t c : text) owner.OnWindowMessage(platform::WM_CHAR, static_cast<uintptr_t>(c), 0);
}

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

/*
 * Hands keys and characters to a control as raw window messages, and points skin loading at the
 * build tree's program directory.
 */
#include "tests/ui/controls/lists_test_util.h"

#include "kelvo/manager.h"
#include "tests/support/build_tree.h"
#include "ui/platform/common/platform.h"

namespace kelvo::testing {

// A key down is always followed by its key up, as one press.
void KeyInto(MControl& owner, unsigned vk) {
  owner.OnWindowMessage(platform::WM_KEYDOWN, vk, 0);
  owner.OnWindowMessage(platform::WM_KEYUP, vk, 0);
}

// One WM_CHAR per wchar_t, so a character outside the basic plane goes out as two messages.
void TypeInto(MControl& owner, const std::wstring& text) {
  for (wchar_t c : text) owner.OnWindowMessage(platform::WM_CHAR, static_cast<uintptr_t>(c), 0);
}

void UseBuiltSkinsForLists() {
  const std::string dir = brumkey::test::BuildTreeBinDir();
  // An empty directory leaves the program directory as it was; each byte becomes one wide
  // character, and a trailing slash is added.
  if (!dir.empty()) Manager::SetProgramDirectory(std::wstring(dir.begin(), dir.end()) + L"/");
}

}  // namespace kelvo::testing

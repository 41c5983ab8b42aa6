#pragma once
// What the key assignment dialog offers and stores: the choice list of
// macros or shortcuts, a pressed key combination matched to one of the
// fifteen shortcuts, and the assignment saved for one key.
#include <functional>
#include <string>
#include <vector>

#include "keys/key_codes.h"
#include "records/profile_records.h"

namespace brumkey {

class ProfileStore;

inline constexpr int kMsgEmptyMacroCaption = 206, kMsgEmptyMacroText = 293;
// Text shown while a pressed combination is not one of the shortcuts.
inline constexpr int kMsgNotAShortcut = 910;

struct AssignChoice {
  std::wstring text;
  int data = 0;  // macro id or shortcut number
};

// Type 3: every stored macro in store order, named as the macro list shows
// them; type 7: the fifteen shortcuts. Any other type: nothing.
std::vector<AssignChoice> AssignmentChoices(ProfileStore& store, int type, int language,
                                            const std::function<std::wstring(int)>& text);

// Modifier state of a captured combination.
struct Modifiers {
  bool shift = false, ctrl = false, win = false, alt = false;
  bool operator==(const Modifiers&) const = default;
};
// Which modifier a virtual-key code is (both sides and the generic code);
// false for any other key.
bool ApplyModifierKey(int vk, bool down, Modifiers& mods);
// The shortcut (1-15) that presses exactly these modifiers and this key;
// 0 when none does. keyCode is a key code (HID usage).
int ShortcutForCombination(const Modifiers& mods, int keyCode);
// "Ctrl+Shift+A" for showing a captured combination.
std::wstring CombinationText(const Modifiers& mods, int keyCode);

enum class AssignOutcome { Saved, EmptyMacro, NoChoice };

// Stores type 3 or 7 with `choice` for (profile, layer 0, keyCode). A macro
// without key events (or no macro at all) is refused and nothing changes.
// A failed store write still counts as Saved: the key then shows no
// assignment once the page reloads it.
AssignOutcome SaveAssignment(ProfileStore& store, int profile, int keyCode, int type, const AssignChoice* choice);

}  // namespace brumkey

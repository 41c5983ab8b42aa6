/*
 * Backs the key assignment dialog. AssignmentChoices fills its list from the stored macros or the
 * numbered shortcuts. ApplyModifierKey and ShortcutForCombination turn a captured press into a
 * shortcut number by matching it against ShortcutSteps, and CombinationText shows that press.
 * SaveAssignment then writes the chosen item as the key's function on layer 0.
 */
#include "keys/key_assignment.h"

#include "keys/macro_model.h"
#include "store/profile_store.h"

namespace brumkey {
namespace {

// These are the left-side modifier usages, the same values ShortcutSteps presses; any other
// pressed usage is taken as the shortcut's key.
constexpr uint8_t kUsageCtrl = 0xE0, kUsageShift = 0xE1, kUsageAlt = 0xE2, kUsageWin = 0xE3;

}  // namespace

std::vector<AssignChoice> AssignmentChoices(ProfileStore& store, int type, int language,
                                            const std::function<std::wstring(int)>& text) {
  std::vector<AssignChoice> out;
  if (type == kFnMacro) {
    std::vector<MacroInfo> macros;
    store.LoadMacros(macros);
    const std::wstring word = text(kStringMacro);
    for (const MacroInfo& m : macros) out.push_back({MacroDisplayName(m.name, language, word), m.macro_id});
  } else if (type == kFnShortcut) {
    for (int n = 1; n <= kShortcutCount; ++n) out.push_back({text(ShortcutLabel(n)), n});
  }
  return out;
}

bool ApplyModifierKey(int vk, bool down, Modifiers& mods) {
  bool* flag = nullptr;
  switch (vk) {
    case 0x10: case 0xA0: case 0xA1: flag = &mods.shift; break;
    case 0x11: case 0xA2: case 0xA3: flag = &mods.ctrl; break;
    case 0x12: case 0xA4: case 0xA5: flag = &mods.alt; break;
    case 0x5B: case 0x5C: flag = &mods.win; break;
    default: return false;
  }
  *flag = down;
  return true;
}

int ShortcutForCombination(const Modifiers& mods, int keyCode) {
  if (keyCode <= 0) return 0;
  for (int n = 1; n <= kShortcutCount; ++n) {
    Modifiers want;
    int key = 0, pressed = 0;
    for (const ShortcutStep& s : ShortcutSteps(n)) {
      if (s.release) continue;
      ++pressed;
      switch (s.usage) {
        case kUsageCtrl: want.ctrl = true; break;
        case kUsageShift: want.shift = true; break;
        case kUsageAlt: want.alt = true; break;
        case kUsageWin: want.win = true; break;
        default: key = s.usage; break;
      }
    }
    // Shortcuts of more than one chord cannot be pressed at once.
    if (pressed > 2) continue;
    if (want == mods && key == keyCode) return n;
  }
  return 0;
}

std::wstring CombinationText(const Modifiers& mods, int keyCode) {
  std::wstring s;
  if (mods.ctrl) s += L"Ctrl+";
  if (mods.shift) s += L"Shift+";
  if (mods.alt) s += L"Alt+";
  if (mods.win) s += L"Win+";
  std::wstring legend = KeyLegend(keyCode);
  // A key without a legend shows its number, so Ctrl with code 104 reads "Ctrl+#104"; code 0
  // leaves only the modifier text.
  if (legend.empty() && keyCode > 0) legend = L"#" + std::to_wstring(keyCode);
  return s + legend;
}

AssignOutcome SaveAssignment(ProfileStore& store, int profile, int keyCode, int type, const AssignChoice* choice) {
  // The macro test comes first, so a missing choice with the macro type answers EmptyMacro rather
  // than NoChoice.
  if (type == kFnMacro && (!choice || store.CountMacroKeyEvents(choice->data) == 0)) return AssignOutcome::EmptyMacro;
  if (!choice) return AssignOutcome::NoChoice;
  KeyFunction kf;
  kf.macro_type = type;
  kf.macro_value = choice->data;
  kf.macro_desc = choice->text;
  kf.profile = profile;
  kf.key_code = keyCode;
  kf.fn_layer = 0;
  store.SaveKeyFunction(kf);
  return AssignOutcome::Saved;
}

}  // namespace brumkey

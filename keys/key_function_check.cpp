#include "keys/key_function_check.h"

#include "keys/key_codes.h"
#include "keys/key_functions.h"

namespace brumkey {
namespace {

std::string Range(const char* what, int lo, int hi) {
  return std::string(what) + " is " + std::to_string(lo) + " to " + std::to_string(hi);
}

}  // namespace

std::string KeyFunctionProblem(int type, int value, int value2, int value3) {
  // The picker's second and third values are 0 for every item it offers;
  // other types have no use for them.
  const bool pickerType = type == kFnKey || type == kFnExtendedKey;
  if (!pickerType && (value2 != 0 || value3 != 0)) return "only key functions carry a second or third value";
  if (pickerType && (value2 < 0 || value2 > 0xFFFF || value3 < 0 || value3 > 0xFFFF))
    return Range("a key's second and third value", 0, 0xFFFF);
  switch (type) {
    case kFnDisabled:
      return value == 1 ? "" : "a disabled key has the value 1";
    case kFnKey:
      // Sent in one byte: a larger code would reach the keyboard as another key.
      return value >= 1 && value <= 255 ? "" : Range("a key code", 1, 255);
    case kFnExtendedKey:
      return value >= kExtendedKeyCodeStart && value <= 0xFFFF ? ""
                                                             : Range("an extended key code", kExtendedKeyCodeStart, 0xFFFF);
    case kFnMacro:
      return value >= 1 ? "" : "a macro id is positive";
    case kFnMouse:
      return IsMouseFunction(value) ? "" : "a mouse function is 1, 2, 3, 7 or 8";
    case kFnMedia:
      return value >= 1 && value <= kMediaFunctionCount ? "" : Range("a media function", 1, kMediaFunctionCount);
    case kFnShortcut:
      return value >= 1 && value <= kShortcutCount ? "" : Range("a shortcut", 1, kShortcutCount);
    case kFnRunProgram:
    case kFnOpenWebsite:
    case kFnTypeText:
    case kFnSwitchProfile:
      return value >= 1 ? "" : "a software action id is positive";
    default:
      return std::to_string(type) + " is not a key function type";
  }
}

}  // namespace brumkey

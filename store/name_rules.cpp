/*
 * Decides whether a profile or macro name may be stored. IsValidName rejects an empty name, a name
 * holding any forbidden word as a substring, and a name with a C0 or C1 control character. The
 * word list is built once, on first use.
 */
#include "store/name_rules.h"

#include <algorithm>

#include "util/text.h"

namespace brumkey {

const std::vector<std::wstring>& ForbiddenWords() {
  static const std::vector<std::wstring> words = {
      L"/", L"\\", L":", L"*", L"?", L"\"", L"<", L">", L"|",
      L"\t", L"\n", L"\v", L"\f", L"\r", L"\x7F",
  };
  return words;
}

bool ContainsForbiddenWord(const std::wstring& name) {
  // The search runs on the lower-cased copy, so a forbidden word made of letters would also match
  // its upper-case form.
  const std::wstring lower = ToLowerAscii(name);
  return std::any_of(ForbiddenWords().begin(), ForbiddenWords().end(),
                     [&](const std::wstring& w) { return lower.find(w) != std::wstring::npos; });
}

bool ContainsControlCharacter(const std::wstring& name) {
  return std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

bool IsValidName(const std::wstring& name) {
  return !name.empty() && !ContainsForbiddenWord(name) && !ContainsControlCharacter(name);
}

}  // namespace brumkey

#pragma once
// What a stored profile or macro name may hold. Names become exchange-file
// names, so the characters file names cannot carry are refused.
#include <string>
#include <vector>

namespace brumkey {

// The fifteen forbidden words.
const std::vector<std::wstring>& ForbiddenWords();
// Tested on a lower-cased copy; the name itself is not changed.
bool ContainsForbiddenWord(const std::wstring& name);
// Any of U+0000-U+001F and U+007F-U+009F: a name is printed to terminals.
bool ContainsControlCharacter(const std::wstring& name);
// Not empty, free of forbidden words and of control characters.
bool IsValidName(const std::wstring& name);

}  // namespace brumkey

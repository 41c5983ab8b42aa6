/*
 * Checks IsValidName: names holding the listed punctuation, DEL, or any C0 or C1 control character
 * are refused, and so is the empty name; printable text of any script is accepted.
 */
#include "store/name_rules.h"

#include <gtest/gtest.h>

namespace brumkey {
namespace {

TEST(NameRules, EveryControlCharacterAndForbiddenCharacterIsRefused) {
  std::vector<wchar_t> refused = {L'/', L'\\', L':', L'*', L'?', L'"', L'<', L'>', L'|', 0x7F};
  for (wchar_t c = 0; c < 0x20; ++c) refused.push_back(c);
  for (wchar_t c = 0x80; c < 0xA0; ++c) refused.push_back(c);  // C1, 0x9B opens terminal sequences
  for (wchar_t c : refused) {
    // Each character is tried alone, after text and before text.
    for (const std::wstring& name : {std::wstring(1, c), L"Game" + std::wstring(1, c), std::wstring(1, c) + L"x"}) {
      EXPECT_FALSE(IsValidName(name)) << "U+" << std::hex << static_cast<int>(c);
    }
  }
}

TEST(NameRules, PrintableTextOfAnyScriptIsAccepted) {
  for (const std::wstring& name : {L"Profile 1", L"Jogo ação", L"ゲーム", L"\U0001F3AE pad", L"a.b-c_d (2)",
                                   L"\u00A0nbsp", L"x\uFFFDy"}) {
    EXPECT_TRUE(IsValidName(name)) << std::string(name.begin(), name.end());
  }
  EXPECT_FALSE(IsValidName(L""));
}

}  // namespace
}  // namespace brumkey

/*
 * Checks the text helpers on UTF-8 and wide strings. That covers conversion both ways with a lossy
 * flag, escaping of control characters for display, loose decimal and hex parsing, and ASCII-only
 * upper-casing.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace brumkey {
namespace {

TEST(Text, Utf8RoundTripAndInvalidBytes) {
  // The last character lies outside the Basic Multilingual Plane, so the round trip must cover a
  // four-byte UTF-8 sequence.
  const std::wstring w = L"K\u00e9y \u20ac \U0001F3B9";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
  // A truncated, overlong or surrogate sequence becomes one U+FFFD.
  EXPECT_EQ(Utf8ToWide("a\xE2\x82"), L"a\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD");
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(IsValidUtf8("\xFF"));
  EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9"));
}

TEST(Text, DecodingTellsWhenItReplacedSomething) {
  const struct {
    const char* in;
    bool lossy;
  } cases[] = {{"plain \xC3\xA9", false}, {"", false}, {"a\xE2\x82", true}, {"\xED\xA0\x80", true}, {"\xFF", true}};
  for (const auto& c : cases) {
    // The flag starts at the opposite of the expected value, so each row proves that Utf8ToWide
    // sets it both to true and to false.
    bool lossy = !c.lossy;
    Utf8ToWide(c.in, &lossy);
    EXPECT_EQ(lossy, c.lossy) << c.in;
  }
}

TEST(Text, PrintableTextShowsEveryControlCharacterInsteadOfSendingIt) {
  const struct {
    std::string in, shown;
  } cases[] = {
      {"Key \xC3\xA9 \xE2\x82\xAC", "Key \xC3\xA9 \xE2\x82\xAC"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"line\nforged", "line\\x0aforged"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B" "2J", "csi\\u009b2J"},  // C1, as UTF-8
      {"nel\xC2\x85", "nel\\u0085"},
      {"raw\x9B", "raw\\x9b"},  // a lone byte some terminals read as C1
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.shown) << c.shown;
  EXPECT_EQ(PrintableText(std::wstring(L"a\x1b\x9b")), "a\\x1b\\u009b");
}

// Leading spaces are skipped, and parsing stops at the first character that does not fit the base,
// so "1a2b" gives 1 as decimal. ParseHex also accepts a 0x or 0X prefix. Text with no digits gives
// 0, and values too large clamp to 2147483647.
TEST(Text, NumberParsingFollowsTheLooseRules) {
  struct Case { const wchar_t* in; int dec; int hex; };
  const Case cases[] = {
      {L"", 0, 0},          {L"  42x", 42, 0x42},    {L"-7", -7, -7},
      {L"1a2b", 1, 0x1A2B}, {L"0x1A2B", 0, 0x1A2B}, {L"0X1a2b", 0, 0x1A2B},
      {L"zz", 0, 0},        {L"99999999999", 2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimal(c.in), c.dec) << c.in;
    EXPECT_EQ(ParseHex(c.in), c.hex) << c.in;
  }
}

TEST(Text, UpperCaseTouchesAsciiOnly) {
  // Only ASCII letters change; the accented letter at the end stays as it is.
  EXPECT_EQ(ToUpperAscii(std::wstring(L"hid#vid_1209&mi_03\u00e9")), L"HID#VID_1209&MI_03\u00e9");
}

}  // namespace
}  // namespace brumkey

/*
 * Maps focus-rule kinds and match modes between their stored numbers and their English names, and
 * checks a rule's pattern before it may be stored. Names and numbers go through two small tables
 * searched in order. An unknown number gives an empty name, and an unknown name gives 0, which the
 * range checks in the FromNumber functions refuse. CheckFocusPattern runs its tests in a fixed
 * order and stops at the first problem, compiling with PCRE2 only for regex rules.
 * FocusPatternProblemText then turns that problem into a sentence.
 */
#include "store/focus_rule.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>

#include "util/text.h"

namespace brumkey {
namespace {

struct Name {
  int number;
  const char* text;
};
// The numbers here must equal the enum values, since FocusRuleKindFromNumber and
// FocusMatchFromNumber only check the range.
constexpr Name kKinds[] = {{1, "class"}, {2, "instance"}, {3, "title"}, {4, "exe"}};
constexpr Name kMatches[] = {{1, "exact"}, {2, "contains"}, {3, "regex"}};

// Searches in order and returns an empty string when no entry has the number.
template <size_t N>
const char* NameOf(const Name (&names)[N], int number) {
  for (const Name& n : names)
    if (n.number == number) return n.text;
  return "";
}

// Matching is exact and case-sensitive, so "Title" gives 0, the same as an unknown name.
template <size_t N>
int NumberOf(const Name (&names)[N], std::string_view text) {
  for (const Name& n : names)
    if (text == n.text) return n.number;
  return 0;
}

// Code points before byte `offset` of valid UTF-8, plus one.
long long CharacterAt(const std::string& utf8, size_t offset) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For "aé(" with offset 3,
  // the bytes a and C3 count and A9 does not, giving 1+2 = 3, the position of "(".
  long long chars = 1;
  for (size_t i = 0; i < offset && i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++chars;
  return chars;
}

}  // namespace

const char* FocusRuleKindName(FocusRuleKind kind) { return NameOf(kKinds, static_cast<int>(kind)); }
const char* FocusMatchName(FocusMatch match) { return NameOf(kMatches, static_cast<int>(match)); }

bool ParseFocusRuleKind(std::string_view name, FocusRuleKind& out) {
  // An unknown name gives 0 from NumberOf, which fails the range check, so out is left unchanged.
  return FocusRuleKindFromNumber(NumberOf(kKinds, name), out);
}

bool ParseFocusMatch(std::string_view name, FocusMatch& out) {
  return FocusMatchFromNumber(NumberOf(kMatches, name), out);
}

bool FocusRuleKindFromNumber(int n, FocusRuleKind& out) {
  if (n < 1 || n > 4) return false;
  out = static_cast<FocusRuleKind>(n);
  return true;
}

bool FocusMatchFromNumber(int n, FocusMatch& out) {
  if (n < 1 || n > 3) return false;
  out = static_cast<FocusMatch>(n);
  return true;
}

FocusPatternProblem CheckFocusPattern(FocusMatch match, std::wstring_view pattern) {
  using F = FocusPatternProblem::Fault;
  FocusPatternProblem p;
  if (pattern.empty()) {
    p.fault = F::kEmpty;
    return p;
  }
  // Checked on wide units before the UTF-8 conversion. value keeps the unit, so a tab reports
  // U+0009.
  for (wchar_t c : pattern) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      p.fault = F::kControl;
      p.value = c;
      return p;
    }
  }
  const std::string utf8 = WideToUtf8(pattern);
  // The limit is on the UTF-8 form: 400 characters of three bytes each (1200 bytes) are refused
  // although the wide string holds only 400 units.
  if (utf8.size() > kMaxFocusPatternBytes) {
    p.fault = F::kTooLong;
    p.value = static_cast<long long>(kMaxFocusPatternBytes);
    return p;
  }
  // Exact and contains patterns need nothing more than the checks above.
  if (match != FocusMatch::kRegex) return p;
  int code = 0;
  PCRE2_SIZE offset = 0;
  // Compiled only to test it, and freed at once on success. On failure, offset is the byte where
  // compiling stopped.
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                 PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
  if (re) {
    pcre2_code_free(re);
    return p;
  }
  PCRE2_UCHAR words[256];
  // A negative return leaves the message empty.
  if (pcre2_get_error_message(code, words, sizeof words) < 0) words[0] = 0;
  p.fault = F::kRegex;
  // Turns the byte offset into the 1-based character position the sentence reports.
  p.value = CharacterAt(utf8, offset);
  p.regexError = reinterpret_cast<const char*>(words);
  return p;
}

std::string FocusPatternProblemText(const FocusPatternProblem& p) {
  using F = FocusPatternProblem::Fault;
  switch (p.fault) {
    case F::kNone: return "";
    case F::kEmpty: return "the text to match is empty";
    case F::kTooLong: return "the text to match is longer than " + std::to_string(p.value) + " bytes";
    case F::kControl: {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(p.value));
      return std::string("the text to match holds a control character (") + code + ")";
    }
    case F::kRegex:
      return "the regular expression is not valid at character " + std::to_string(p.value) + ": " + p.regexError;
  }
  return "";
}

}  // namespace brumkey

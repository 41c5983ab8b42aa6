#pragma once
// A rule that ties a profile to the focused window: what of the window is
// looked at, how it is compared, and the text it is compared with. The
// checks here are those every way into the store applies (the command
// line, an import), so a stored rule always compiles.
#include <cstddef>
#include <string>
#include <string_view>

namespace brumkey {

// Stored as these numbers: never renumber.
enum class FocusRuleKind { kClass = 1, kInstance = 2, kTitle = 3, kExe = 4 };
enum class FocusMatch { kExact = 1, kContains = 2, kRegex = 3 };

struct FocusRule {
  int rule_id = 0;
  int profile = 0;
  FocusRuleKind kind = FocusRuleKind::kClass;
  FocusMatch match = FocusMatch::kExact;
  std::wstring pattern;
};

// A pattern longer than this (in UTF-8 bytes) is refused.
inline constexpr size_t kMaxFocusPatternBytes = 1024;
// Rules one profile may carry.
inline constexpr int kMaxFocusRulesPerProfile = 64;

// "class", "instance", "title", "exe"; "exact", "contains", "regex".
const char* FocusRuleKindName(FocusRuleKind kind);
const char* FocusMatchName(FocusMatch match);
bool ParseFocusRuleKind(std::string_view name, FocusRuleKind& out);
bool ParseFocusMatch(std::string_view name, FocusMatch& out);
// Numbers as stored; false for one no version wrote.
bool FocusRuleKindFromNumber(int n, FocusRuleKind& out);
bool FocusMatchFromNumber(int n, FocusMatch& out);

struct FocusPatternProblem {
  enum class Fault { kNone, kEmpty, kTooLong, kControl, kRegex };
  Fault fault = Fault::kNone;
  // kControl: the character; kRegex: the character (from 1) where the
  // expression stops being valid.
  long long value = 0;
  std::string regexError;  // kRegex: the regular expression library's words
  bool Ok() const { return fault == Fault::kNone; }
};

// Whether `pattern` may be stored for `match`: not empty, not past
// kMaxFocusPatternBytes, no C0 or C1 control character, and for kRegex an
// expression that compiles.
FocusPatternProblem CheckFocusPattern(FocusMatch match, std::wstring_view pattern);
// The English sentence for a problem, e.g. "the regular expression is not
// valid at character 4: missing closing parenthesis".
std::string FocusPatternProblemText(const FocusPatternProblem& problem);

}  // namespace brumkey

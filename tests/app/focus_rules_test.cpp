/*
 * Checks how a profile is picked from the focused window: which window field each rule kind reads
 * and how each match mode compares it. It also covers titles with invalid bytes, great length or
 * runaway patterns, the checks a pattern passes before it is stored, and the order
 * FocusRuleSet::Decide follows. Matches tests one rule against one window. Set loads the profile
 * order and the rules, and Decide then gives the profile and rule it chose, or an ignore flag.
 */
#include "app/focus_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brumkey {
namespace {

FocusRule Rule(int id, int profile, FocusRuleKind kind, FocusMatch match, std::wstring pattern) {
  FocusRule r;
  r.rule_id = id;
  r.profile = profile;
  r.kind = kind;
  r.match = match;
  r.pattern = std::move(pattern);
  return r;
}

// Every window gets the same id and instance 'inst'; the default pid 4242 differs from the 99 that
// Decide is told is the program's own.
FocusedWindow Window(std::string cls, std::string title, std::string exe = "/usr/bin/x", pid_t pid = 4242) {
  FocusedWindow w;
  w.window = 0x400001;
  w.wmClass = std::move(cls);
  w.instance = "inst";
  w.title = std::move(title);
  w.exe = std::move(exe);
  w.pid = pid;
  return w;
}

TEST(FocusRules, EachKindAndMatchAgainstTheFieldItNames) {
  using K = FocusRuleKind;
  using M = FocusMatch;
  // Exact compares case for case. Contains folds case per character, non-ASCII letters included,
  // and takes '.' literally. Regex keeps case unless (?i) is given and sees 'ß' as one character.
  // Each kind reads only its own field, so instance never looks at the class.
  struct Case {
    K kind;
    M match;
    std::wstring pattern;
    bool matches;
  };
  // Class "Firefox-esr", instance "inst", title "Straße — Übersicht", exe "/usr/lib/firefox-esr/firefox-esr".
  const Case cases[] = {
      {K::kClass, M::kExact, L"Firefox-esr", true},
      {K::kClass, M::kExact, L"firefox-esr", false},  // exact is exact
      {K::kClass, M::kExact, L"Firefox", false},
      {K::kInstance, M::kExact, L"inst", true},
      {K::kInstance, M::kExact, L"Firefox-esr", false},  // another field
      {K::kClass, M::kContains, L"FOX", true},
      {K::kTitle, M::kContains, L"STRASSE", false},  // one letter to two is not simple case folding
      {K::kTitle, M::kContains, L"übersicht", true},  // non-ASCII letters fold
      {K::kTitle, M::kContains, L"STRAßE — ÜBER", true},
      {K::kTitle, M::kContains, L"a.e", false},  // contains is literal
      {K::kTitle, M::kRegex, L"^Stra.e", true},  // one character, two bytes
      {K::kTitle, M::kRegex, L"^straße", false},  // case as written
      {K::kTitle, M::kRegex, L"(?i)^straße", true},
      {K::kExe, M::kExact, L"/usr/lib/firefox-esr/firefox-esr", true},
      {K::kExe, M::kRegex, L"/firefox-esr$", true},
      {K::kExe, M::kContains, L"chromium", false},
  };
  FocusedWindow w = Window("Firefox-esr", "Straße — Übersicht", "/usr/lib/firefox-esr/firefox-esr");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FocusRuleKindName(c.kind)) + " " + FocusMatchName(c.match));
    EXPECT_EQ(FocusRuleSet::Matches(Rule(1, 1, c.kind, c.match, c.pattern), w), c.matches);
  }
}

TEST(FocusRules, TitlesOfAnyLengthAndBytesAreSearchedWithoutHarm) {
  const FocusRule dot = Rule(1, 1, FocusRuleKind::kTitle, FocusMatch::kRegex, L"end$");
  const FocusRule contains = Rule(2, 1, FocusRuleKind::kTitle, FocusMatch::kContains, L"ÄND");
  // Bytes that are not UTF-8 (a Latin-1 title, a cut sequence) around text that is.
  const std::string invalid = std::string("\xff\xfe caf\xe9 \xc3") + " änd end";
  // The invalid bytes before the text must not stop either the end-anchored regex or the folded
  // 'ÄND' from finding it.
  EXPECT_TRUE(FocusRuleSet::Matches(dot, Window("c", invalid)));
  EXPECT_TRUE(FocusRuleSet::Matches(contains, Window("c", invalid)));
  // A title of nothing but invalid bytes simply does not match.
  EXPECT_FALSE(FocusRuleSet::Matches(dot, Window("c", "\xff\xff\xff")));
  // About a million x's come before 'end', so the whole title must be searched, not a cut-off
  // part.
  const std::string longTitle = std::string(1 << 20, 'x') + "end";
  EXPECT_TRUE(FocusRuleSet::Matches(dot, Window("c", longTitle)));
  // An expression that backtracks without end gives up instead of hanging.
  const FocusRule slow = Rule(3, 1, FocusRuleKind::kTitle, FocusMatch::kRegex, L"^(a+)+$");
  // Forty a's and a b make the nested repetition try a huge number of splits; Matches answers
  // false, as for no match.
  EXPECT_FALSE(FocusRuleSet::Matches(slow, Window("c", std::string(40, 'a') + "b")));
}

TEST(FocusRules, PatternsAreCheckedAsTheStoreTakesThem) {
  using F = FocusPatternProblem::Fault;
  struct Case {
    FocusMatch match;
    std::wstring pattern;
    F fault;
    long long value;
  };
  // value carries the detail of each fault. For a regex it is the 1-based character where the
  // error was found: 5 is just past 'ab(c', and 'ü' counts once in 'ü[z-a]'. For a control
  // character it is the code (tab is 9), and for a long pattern it is the byte limit. 'é' takes
  // two UTF-8 bytes, so kMaxFocusPatternBytes / 2 + 1 of them pass the limit.
  const Case cases[] = {
      {FocusMatch::kRegex, L"^term(inal)?$", F::kNone, 0},
      {FocusMatch::kRegex, L"ab(c", F::kRegex, 5},     // missing ) found at the end
      {FocusMatch::kRegex, L"ü[z-a]", F::kRegex, 5},   // counted in characters, not bytes
      {FocusMatch::kRegex, L"x{2,1}", F::kRegex, 6},
      {FocusMatch::kContains, L"ab(c", F::kNone, 0},   // only a regex is compiled
      {FocusMatch::kExact, L"", F::kEmpty, 0},
      {FocusMatch::kContains, L"a\tb", F::kControl, 9},
      {FocusMatch::kExact, L"a\u0085", F::kControl, 0x85},
      {FocusMatch::kExact, std::wstring(kMaxFocusPatternBytes / 2 + 1, L'é'), F::kTooLong,
       static_cast<long long>(kMaxFocusPatternBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FocusMatchName(c.match)) + " " + std::to_string(c.pattern.size()));
    const FocusPatternProblem p = CheckFocusPattern(c.match, c.pattern);
    EXPECT_EQ(p.fault, c.fault) << FocusPatternProblemText(p);
    EXPECT_EQ(p.value, c.value);
  }
  const FocusPatternProblem bad = CheckFocusPattern(FocusMatch::kRegex, L"ab(c");
  EXPECT_EQ(FocusPatternProblemText(bad),
            "the regular expression is not valid at character 5: missing closing parenthesis");
}

TEST(FocusRules, TheFirstProfileInListOrderWinsAndTheHandChosenOneComesBack) {
  using K = FocusRuleKind;
  using M = FocusMatch;
  // Profiles listed 7, 3, 5; rules given in another order.
  FocusRuleSet set;
  // Profile 7 is listed first, but its only rule has an invalid regex and is never chosen below;
  // rule 13 names profile 9, which is not in the list.
  set.Set({7, 3, 5}, {
                         Rule(10, 5, K::kClass, M::kExact, L"XTerm"),
                         Rule(11, 3, K::kTitle, M::kContains, L"vim"),
                         Rule(12, 3, K::kClass, M::kExact, L"XTerm"),
                         Rule(13, 9, K::kClass, M::kExact, L"Gimp"),  // no such profile in the list
                         Rule(14, 7, K::kTitle, M::kRegex, L"(broken"),
                     });
  struct Case {
    const char* what;
    FocusedWindow window;
    bool ignore;
    int profile, rule;
  };
  FocusedWindow own = Window("XTerm", "vim");
  own.pid = 99;
  FocusedWindow marked = Window("XTerm", "vim");
  marked.own = true;
  FocusedWindow helper = Window("XTerm", "vim");
  helper.helper = true;
  FocusedWindow dialog = Window("XTerm", "x");
  dialog.transientResolved = true;
  const Case cases[] = {
      {"3 is listed before 5", Window("XTerm", "bash"), false, 3, 12},
      {"3's first rule first", Window("XTerm", "vim main.c"), false, 3, 11},
      {"the title rule when the class differs", Window("xterm", "vim"), false, 3, 11},
      {"nothing matches", Window("Gimp", "image"), false, 2, 0},
      {"the program's own process", own, true, 0, 0},
      {"a window the program marked its own", marked, true, 0, 0},
      {"a helper window", helper, true, 0, 0},
      {"a dialog stands for its main window", dialog, false, 3, 12},
      {"nothing has the focus", FocusedWindow{}, false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 2 comes back as the profile when no rule matches, also when nothing has focus. 99 is the
    // program's own pid, which makes `own` ignored, and an ignored window reports profile 0 and
    // rule 0.
    const FocusDecision d = set.Decide(c.window, 2, 99);
    EXPECT_EQ(d.ignore, c.ignore);
    EXPECT_EQ(d.profile, c.profile);
    EXPECT_EQ(d.rule_id, c.rule);
  }
  // The order is the list's, whatever it becomes.
  set.Set({5, 3}, {Rule(10, 5, K::kClass, M::kExact, L"XTerm"), Rule(12, 3, K::kClass, M::kExact, L"XTerm")});
  // Set replaces both the order and the rules, so with 5 listed first the same XTerm window gets
  // 5.
  EXPECT_EQ(set.Decide(Window("XTerm", "bash"), 2, 99).profile, 5);
}

}  // namespace
}  // namespace brumkey

/*
 * Holds each focus rule compiled once, sorted by the profile list, and picks a profile for the
 * focused window from the first rule that matches. Set replaces all compiled rules at once; Decide
 * only reads them.
 */
#include "app/focus_rules.h"

// PCRE2 needs the code unit width before its header; 8 bits matches the UTF-8 std::string fields.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <map>

#include "util/text.h"

namespace brumkey {

// Contains and regex both go through PCRE2: its caseless matching folds
// non-ASCII letters too, and with PCRE2_MATCH_INVALID_UTF a title holding
// bytes that are not UTF-8 is searched instead of refused.
struct FocusRuleSet::Compiled {
  FocusRule rule;
  std::string text;  // UTF-8 pattern
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;

  explicit Compiled(const FocusRule& r) : rule(r), text(WideToUtf8(r.pattern)) {
    // Exact rules need no pattern, and a pattern CheckFocusPattern refuses stays uncompiled, so it
    // never matches. Contains makes the text literal and caseless; a regex stays case-sensitive
    // unless the pattern says otherwise.
    if (rule.match == FocusMatch::kExact || !CheckFocusPattern(rule.match, rule.pattern).Ok()) return;
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (rule.match == FocusMatch::kContains) options |= PCRE2_LITERAL | PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &offset, nullptr);
    if (code) data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  ~Compiled() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  bool Matches(const FocusedWindow& w) const {
    const std::string* field = nullptr;
    switch (rule.kind) {
      case FocusRuleKind::kClass: field = &w.wmClass; break;
      case FocusRuleKind::kInstance: field = &w.instance; break;
      case FocusRuleKind::kTitle: field = &w.title; break;
      case FocusRuleKind::kExe: field = &w.exe; break;
    }
    if (!field) return false;
    // A byte comparison, case-sensitive; an empty exact pattern matches nothing, not even an empty
    // field.
    if (rule.match == FocusMatch::kExact) return !text.empty() && *field == text;
    if (!code || !data) return false;
    // Any negative result, whether no match or a match error, counts as no match.
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(field->data()), field->size(), 0, 0, data, nullptr) >= 0;
  }
};

FocusRuleSet::FocusRuleSet() = default;
FocusRuleSet::~FocusRuleSet() = default;
FocusRuleSet::FocusRuleSet(FocusRuleSet&&) noexcept = default;
FocusRuleSet& FocusRuleSet::operator=(FocusRuleSet&&) noexcept = default;

void FocusRuleSet::Set(const std::vector<int>& profileOrder, const std::vector<FocusRule>& rules) {
  rules_.clear();
  std::map<int, size_t> position;
  // A profile listed twice keeps its first position, as emplace does not overwrite.
  for (size_t i = 0; i < profileOrder.size(); ++i) position.emplace(profileOrder[i], i);
  std::vector<const FocusRule*> ordered;
  for (const FocusRule& r : rules)
    if (position.count(r.profile)) ordered.push_back(&r);
  // Stable, so each profile's rules keep their given order. Example: order [5, 2] with rules for
  // 2, 5, 2 gives the rule of 5, then both rules of 2 as given.
  std::stable_sort(ordered.begin(), ordered.end(), [&](const FocusRule* a, const FocusRule* b) {
    return position[a->profile] < position[b->profile];
  });
  for (const FocusRule* r : ordered) rules_.push_back(std::make_unique<Compiled>(*r));
}

bool FocusRuleSet::Matches(const FocusRule& rule, const FocusedWindow& window) {
  return Compiled(rule).Matches(window);
}

FocusDecision FocusRuleSet::Decide(const FocusedWindow& window, int handChosen, pid_t ownPid) const {
  FocusDecision d;
  if (window.own || window.helper || (ownPid > 0 && window.pid == ownPid)) {
    d.ignore = true;
    return d;
  }
  for (const auto& c : rules_) {
    if (c->Matches(window)) {
      d.profile = c->rule.profile;
      d.rule_id = c->rule.rule_id;
      return d;
    }
  }
  d.profile = handChosen;
  return d;
}

}  // namespace brumkey

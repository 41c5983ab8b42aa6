// brumkeyctl rules: the window rules that make a profile follow the focused
// application, checked as an import checks them.
#include <ostream>

#include "cli/json.h"
#include "cli/store_session.h"
#include "store/focus_rule.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// These are the three forms shown when the arguments fit none of them. RunRules checks the same
// arities.
constexpr char kUsage[] =
    "rules [list]\n"
    "rules add PROFILE_ID (--class NAME | --instance NAME | --title TEXT | --exe PATH) [--match exact|contains|regex]\n"
    "rules remove RULE_ID";

int List(Context& ctx, StoreSession& s) {
  const auto profiles = s.Rules().LoadList();
  // An empty profile list is treated as a failed read, since the store always has at least one
  // profile to list.
  if (profiles.empty()) return ctx.Failure(s.ReadFailed());
  const auto names = s.Rules().DisplayNames(profiles);
  std::vector<FocusRule> rules;
  if (s.Store().LoadFocusRules(rules) < 0) return ctx.Failure(s.ReadFailed());
  // In the order they are tried: the profile list's, then each profile's own.
  JsonWriter j;
  j.BeginObject().Key("rules").BeginArray();
  // The outer loop follows the profile list's order and the inner loop keeps the store's order of
  // rules. A rule whose profile is missing from the list is never printed.
  for (size_t i = 0; i < profiles.size(); ++i) {
    for (const FocusRule& r : rules) {
      if (r.profile != profiles[i].profile) continue;
      if (ctx.Options().json) {
        j.BeginObject();
        j.Key("id").Int(r.rule_id);
        j.Key("profile").Int(r.profile);
        j.Key("profileName").String(names[i]);
        j.Key("kind").String(FocusRuleKindName(r.kind));
        j.Key("match").String(FocusMatchName(r.match));
        j.Key("pattern").String(r.pattern);
        j.EndObject();
      } else {
        ctx.out << r.rule_id << "\t" << r.profile << "\t" << PrintableText(names[i]) << "\t" << FocusRuleKindName(r.kind)
                << "\t" << FocusMatchName(r.match) << "\t" << PrintableText(r.pattern) << "\n";
      }
    }
  }
  // The JSON text is built in both modes but written only when JSON output was chosen. In text
  // mode each rule was already printed as a tab-separated line.
  j.EndArray().EndObject();
  if (ctx.Options().json) ctx.out << j.Text() << "\n";
  return kExitOk;
}

int Add(Context& ctx, StoreSession& s, int profile) {
  FocusRule rule;
  rule.profile = profile;
  int given = 0;
  // Each kind checks its own option. The last one given sets kind and pattern, and `given` counts
  // them all so that two options are refused below.
  for (FocusRuleKind kind : {FocusRuleKind::kClass, FocusRuleKind::kInstance, FocusRuleKind::kTitle, FocusRuleKind::kExe}) {
    if (auto v = ctx.Option(std::string("--") + FocusRuleKindName(kind))) {
      ++given;
      rule.kind = kind;
      rule.pattern = Utf8ToWide(*v);
      // The text is converted first and validated afterwards. Invalid UTF-8 still ends the command
      // before anything is stored.
      if (!IsValidUtf8(*v)) return ctx.UsageError("the text of --" + std::string(FocusRuleKindName(kind)) + " is not valid UTF-8");
    }
  }
  if (given != 1) return ctx.UsageError("rules add takes exactly one of --class, --instance, --title and --exe");
  // --match is optional. Without it, rule.match keeps the value FocusRule starts with.
  if (auto m = ctx.Option("--match"); m && !ParseFocusMatch(*m, rule.match))
    return ctx.UsageError("--match takes exact, contains or regex, not '" + PrintableText(*m) + "'");
  // The pattern is checked before the store is opened for writing, so a bad pattern, such as a
  // regex that does not compile under CheckFocusPattern's rules, writes nothing.
  if (FocusPatternProblem p = CheckFocusPattern(rule.match, rule.pattern); !p.Ok())
    return ctx.Failure("rule refused: " + FocusPatternProblemText(p));

  const auto profiles = s.Rules().LoadList();
  if (profiles.empty()) return ctx.Failure(s.ReadFailed());
  bool found = false;
  // The profile must be in the loaded list. The rule's profile id is not otherwise checked against
  // the store.
  for (const ProfileInfo& p : profiles) found = found || p.profile == profile;
  if (!found) return ctx.Failure("no profile with id " + std::to_string(profile));
  int id = 0;
  bool full = false;
  // Counted and added under one write lock: two scripts at once cannot
  // both add the last allowed rule.
  const bool ok = s.Store().InWriteTransaction([&] {
    std::vector<FocusRule> own;
    if (s.Store().LoadFocusRules(profile, own) < 0) return false;
    // The limit applies per profile. A profile already holding kMaxFocusRulesPerProfile rules sets
    // `full` and adds nothing.
    if (static_cast<int>(own.size()) >= kMaxFocusRulesPerProfile) {
      full = true;
      return false;
    }
    id = s.Store().AddFocusRule(rule);
    return id > 0;
  });
  // `full` is tested before `ok`, so a full profile gets its own message rather than the generic
  // write refusal.
  if (full)
    return ctx.Failure("profile " + std::to_string(profile) + " already carries " +
                       std::to_string(kMaxFocusRulesPerProfile) + " rules");
  if (!ok) return ctx.Failure(s.WriteRefused());
  ctx.out << CreatedLine(ctx.Options().json, id, rule.pattern);
  return kExitOk;
}

int RunRules(Context& ctx) {
  // With no arguments the command lists, so `rules` alone equals `rules list`.
  if (ctx.args.empty()) ctx.args.push_back("list");
  const auto& a = ctx.args;
  const std::string& sub = a[0];
  // Each subcommand has a fixed arity: list takes no argument, and add and remove take exactly one
  // id.
  const bool known = (sub == "list" && a.size() == 1) || (sub == "add" && a.size() == 2) ||
                     (sub == "remove" && a.size() == 2);
  if (!known) return ctx.FormError({"list", "add", "remove"});
  const bool addOptions = ctx.Option("--class") || ctx.Option("--instance") || ctx.Option("--title") ||
                          ctx.Option("--exe") || ctx.Option("--match");
  // The rule options belong to add only. Passing them to list or remove is a usage error rather
  // than being silently ignored.
  if (sub != "add" && addOptions) return ctx.UsageError("rules " + sub + " takes no rule options");
  std::optional<int> id;
  if (sub != "list") {
    // The id is parsed before the store is opened, so a malformed id never touches the database.
    id = ParseId(a[1]);
    if (!id) return ctx.Failure(std::string(sub == "add" ? "not a profile id: " : "not a rule id: ") + PrintableText(a[1]));
  }

  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  if (sub == "list") return List(ctx, s);
  if (sub == "add") return Add(ctx, s, *id);
  // The result is negative on a write error, 0 when no rule had that id, and positive when a rule
  // was removed.
  const int removed = s.Store().RemoveFocusRule(*id);
  if (removed < 0) return ctx.Failure(s.WriteRefused());
  if (removed == 0) return ctx.Failure("no rule with id " + a[1]);
  return kExitOk;
}

const CommandRegistrar kRules("rules", "list, add and remove the window rules that choose a profile for the focused application",
                              &RunRules,
                              {{"--class", true}, {"--instance", true}, {"--title", true}, {"--exe", true}, {"--match", true}},
                              kUsage);

}  // namespace
}  // namespace brumkey::cli

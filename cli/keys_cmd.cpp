// brumkeyctl keys: the current profile's key assignments (store only).
#include <ostream>

#include "app/language.h"
#include "cli/json.h"
#include "cli/protocol_cli.h"
#include "keys/key_function_check.h"
#include "keys/key_functions.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// extended-key is absent from the KIND list: a typed key code at or above kExtendedKeyCodeStart
// becomes one by itself.
constexpr char kUsage[] =
    "keys [show]\n"
    "keys set KEYCODE KIND VALUE [DESC]\n"
    "keys disable KEYCODE\n"
    "keys reset KEYCODE\n"
    "keys clear\n"
    "  KIND: key, disabled, macro, shortcut, media, mouse, program, website, text, profile";

struct Kind {
  const char* name;
  int type;
};
// extended-key is listed so that KindName can name stored rows of that type. As a typed kind,
// RunKeys refuses it.
constexpr Kind kKinds[] = {{"disabled", kFnDisabled}, {"key", kFnKey},        {"macro", kFnMacro},
                           {"mouse", kFnMouse},       {"media", kFnMedia},    {"shortcut", kFnShortcut},
                           {"program", kFnRunProgram}, {"website", kFnOpenWebsite},
                           {"text", kFnTypeText},     {"profile", kFnSwitchProfile},
                           {"extended-key", kFnExtendedKey}};

// An unlisted type prints as "type N".
std::string KindName(int type) {
  for (const Kind& k : kKinds)
    if (k.type == type) return k.name;
  return "type " + std::to_string(type);
}

// Refuses what the program's limits refuse; empty when allowed.
std::string LimitProblem(ProfileStore& store, int profile, int keyCode, int type) {
  std::vector<KeyFunction> rows;
  if (store.LoadKeyFunctions(profile, 0, rows) < 0) return "cannot read " + store.GetPath() + ": " + store.LastError();
  int remap = 0, function = 0;
  for (const KeyFunction& r : rows) {
    // With the remap limit reached, re-setting a key that is already remapped still passes,
    // because its own row is not counted.
    if (r.key_code == keyCode) continue;  // replacing a key's row adds nothing
    remap += IsRemapKind(r.macro_type);
    function += IsFunctionKind(r.macro_type);
  }
  if (IsRemapKind(type) && remap >= kMaxRemapKeys)
    return "limit reached: at most " + std::to_string(kMaxRemapKeys) +
           " keys may be remapped or disabled per profile";
  if (IsFunctionKind(type) && function >= kMaxFunctionKeys)
    return "limit reached: at most " + std::to_string(kMaxFunctionKeys) +
           " keys may hold macros or shortcuts per profile";
  return "";
}

// A save result below 1 is treated as a failure only when the row carries a nonzero value.
int Save(Context& ctx, StoreSession& s, KeyFunction kf) {
  if (s.Store().SaveKeyFunction(kf) < 1 && (kf.macro_value != 0 || kf.macro_value2 != 0))
    return ctx.Failure(s.WriteRefused());
  return kExitOk;
}

int Show(Context& ctx, StoreSession& s, int profile) {
  std::vector<KeyFunction> rows;
  if (s.Store().LoadKeyFunctions(profile, 0, rows) < 0) return ctx.Failure(s.ReadFailed());
  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject().Key("profile").Int(profile).Key("keys").BeginArray();
    for (const KeyFunction& r : rows) {
      j.BeginObject().Key("keyCode").Int(r.key_code).Key("legend").String(KeyLegend(r.key_code));
      j.Key("kind").String(KindName(r.macro_type)).Key("type").Int(r.macro_type);
      j.Key("value").Int(r.macro_value).Key("desc").String(r.macro_desc).EndObject();
    }
    ctx.out << j.EndArray().EndObject().Text() << "\n";
    return kExitOk;
  }
  for (const KeyFunction& r : rows) {
    ctx.out << r.key_code << "\t" << PrintableText(KeyLegend(r.key_code)) << "\t" << KindName(r.macro_type) << "\t"
            << r.macro_value << "\t" << PrintableText(r.macro_desc) << "\n";
  }
  return kExitOk;
}

int RunKeys(Context& ctx) {
  // With no arguments, the command shows the assignments.
  if (ctx.args.empty()) ctx.args.push_back("show");
  const std::vector<std::string>& a = ctx.args;
  const std::string& sub = a[0];
  const size_t n = a.size();
  // Each subcommand takes an exact number of arguments. set accepts an optional DESC as a fifth.
  const bool known = (sub == "show" && n == 1) || (sub == "clear" && n == 1) ||
                     (sub == "set" && (n == 4 || n == 5)) || ((sub == "disable" || sub == "reset") && n == 2);
  if (!known) return ctx.FormError({"show", "set", "disable", "reset", "clear"});

  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  ProfileStore& store = s.Store();
  const int profile = s.Rules().CurrentProfile();
  const KeyboardLayout& layout = s.Layout();

  if (sub == "show") return Show(ctx, s, profile);
  if (sub == "clear") {
    store.DeleteProfileKeyFunctions(profile);
    std::vector<KeyFunction> rows;
    // The clear is checked by reading back: any row left over, or a read error, counts as refused.
    if (store.LoadKeyFunctions(profile, 0, rows) != 0) return ctx.Failure(s.WriteRefused());
    return kExitOk;
  }
  // Key codes are the layout's: without it every code would look unknown.
  if (int rc = s.RequireLayout(); rc != kExitOk) return rc;

  // The code must be one the layout maps to a key index.
  const std::optional<int> key = ParseNumber(a[1]);
  if (!key || layout.keyIndexByCode.count(static_cast<uint32_t>(*key)) == 0)
    return ctx.Failure("unknown key code " + a[1] + " for model " + std::to_string(ctx.Options().model));
  if (*key == kNotRemappableKey) return ctx.Failure("key code 255 cannot be reassigned");

  KeyFunction kf;
  kf.profile = profile;
  kf.key_code = *key;
  if (sub == "reset") return Save(ctx, s, kf);

  // disable is handled as kind "disabled" with value 1.
  std::string kindName = sub == "disable" ? "disabled" : a[2];
  int type = -1;
  for (const Kind& k : kKinds)
    if (kindName == k.name) type = k.type;
  if (type < 0 || type == kFnExtendedKey) return ctx.UsageError("unknown kind '" + PrintableText(kindName) + "'");
  const std::string value = sub == "disable" ? "1" : a[3];
  std::wstring desc = n == 5 ? Utf8ToWide(a[4]) : L"";

  kf.macro_type = type;
  switch (type) {
    case kFnDisabled:
      kf.macro_value = 1;
      if (desc.empty()) desc = GetLangString(kStringDisabled);
      break;
    case kFnKey: {
      const std::optional<int> code = ParseBounded(value, 1, 0xFFFF);
      if (!code) return ctx.Failure("not a key code: " + value);
      // Codes from kExtendedKeyCodeStart up are stored as extended-key, even though that kind
      // cannot be typed.
      if (*code >= kExtendedKeyCodeStart) kf.macro_type = kFnExtendedKey;
      kf.macro_value = *code;
      if (desc.empty()) desc = KeyLegend(*code);
      break;
    }
    case kFnMacro: {
      const std::optional<int> id = ParseId(value);
      MacroInfo info;
      if (!id || !store.GetMacro(*id, info)) return ctx.Failure("no macro with id " + value);
      kf.macro_value = *id;
      if (desc.empty()) desc = info.name;
      break;
    }
    case kFnShortcut: {
      const std::optional<int> v = ParseBounded(value, 1, kShortcutCount);
      if (!v) return ctx.Failure("a shortcut is a number from 1 to 15");
      kf.macro_value = *v;
      break;
    }
    case kFnMedia: {
      const std::optional<int> v = ParseBounded(value, 1, kMediaFunctionCount);
      if (!v) return ctx.Failure("a media function is a number from 1 to 7");
      kf.macro_value = *v;
      break;
    }
    case kFnMouse: {
      const std::optional<int> v = ParseNumber(value);
      if (!v || !IsMouseFunction(*v)) return ctx.Failure("a mouse function is 1, 2, 3, 7 or 8");
      kf.macro_value = *v;
      break;
    }
    case kFnSwitchProfile: {
      const std::optional<int> id = ParseId(value);
      std::wstring name;
      if (!id || *id == 0 || !store.GetProfileName(*id, name)) return ctx.Failure("no profile with id " + value);
      kf.macro_value = *id;  // replaced by the action row below
      if (desc.empty()) desc = name;
      break;
    }
    // The typed value goes into an action row inside the transaction below. The 1 set here is only
    // a placeholder.
    default:  // program, website, text
      if (value.empty()) return ctx.Failure("the " + kindName + " must not be empty");
      kf.macro_value = 1;
      break;
  }
  // Program, website, text and profile kinds skip this check, because their value becomes an
  // action row id only inside the transaction.
  if (type < kFnRunProgram || type > kFnSwitchProfile) {
    if (std::string why = KeyFunctionProblem(kf.macro_type, kf.macro_value, 0, 0); !why.empty())
      return ctx.Failure(why);
  }
  // The limit is checked and the row written under the database's write
  // lock: two processes setting keys at once cannot pass it together.
  std::string problem;
  const bool saved = store.InWriteTransaction([&] {
    problem = LimitProblem(store, profile, *key, kf.macro_type);
    if (!problem.empty()) return false;
    // The action row carries the payload. A program path goes in param, a profile id goes in param
    // as text, and website or text values go in macro_desc. The new row's id replaces macro_value.
    if (type >= kFnRunProgram && type <= kFnSwitchProfile) {
      KeyOtherData other;
      other.type = type;
      if (type == kFnRunProgram) {
        other.param = Utf8ToWide(value);
        other.macro_desc = desc.empty() ? other.param : desc;
      } else if (type == kFnSwitchProfile) {
        other.param = std::to_wstring(kf.macro_value);
        other.macro_desc = desc;
      } else {
        other.macro_desc = Utf8ToWide(value);
      }
      const int id = store.AddKeyOtherData(other);
      if (id <= 0) {
        problem = s.WriteRefused();
        return false;
      }
      kf.macro_value = id;
      desc = other.macro_desc;
    }
    kf.macro_desc = desc;
    if (store.SaveKeyFunction(kf) < 1) {
      problem = s.WriteRefused();
      return false;
    }
    return true;
  });
  // An empty problem means the transaction failed without naming a reason, so the generic refusal
  // is given.
  if (!saved) return ctx.Failure(problem.empty() ? s.WriteRefused() : problem);
  return kExitOk;
}

const CommandRegistrar kKeys("keys", "show and change the current profile's key assignments", &RunKeys, {},
                             kUsage);

}  // namespace
}  // namespace brumkey::cli

// brumkeyctl profiles: the profile list of the current model, with the same
// rules as the main window's profile panel.
#include <filesystem>
#include <ostream>

#include "app/language.h"
#include "cli/json.h"
#include "cli/store_session.h"
#include "keys/exchange_files.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

constexpr char kUsage[] =
    "profiles [list]\n"
    "profiles add [NAME]\n"
    "profiles rename ID NAME\n"
    "profiles delete ID\n"
    "profiles select ID\n"
    "profiles export ID FILE|-\n"
    "profiles import FILE";

// Turns a ProfileResult into an exit code and message. Failed, and any value the switch does not
// return for, ends in the session's write-refused message. what is the id text, and it appears
// only in the NotFound message.
int Explain(Context& ctx, const StoreSession& s, ProfileResult r, const std::string& what) {
  switch (r) {
    case ProfileResult::Ok:
      return kExitOk;
    case ProfileResult::LimitReached:
      return ctx.Failure("cannot create more than " + std::to_string(kMaxProfiles) + " profiles");
    case ProfileResult::InvalidName:
      return ctx.Failure("invalid name: it is empty or contains one of / \\ : * ? \" < > | or a control character");
    case ProfileResult::NotFound:
      return ctx.Failure("no profile with id " + what);
    case ProfileResult::LastProfile:
      return ctx.Failure("the last profile cannot be deleted");
    case ProfileResult::Failed:
      break;
  }
  return ctx.Failure(s.WriteRefused());
}

int List(Context& ctx, StoreSession& s) {
  const auto list = s.Rules().LoadList();
  // A store always holds a profile; none means it could not be read.
  if (list.empty()) return ctx.Failure(s.ReadFailed());
  // The display names are indexed alongside list, so names[i] is read together with list[i].
  const auto names = s.Rules().DisplayNames(list);
  const int active = s.Store().GetActiveProfile();
  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject().Key("profiles").BeginArray();
    for (size_t i = 0; i < list.size(); ++i) {
      j.BeginObject();
      j.Key("id").Int(list[i].profile);
      j.Key("name").String(names[i]);
      j.Key("storedName").String(list[i].name);
      // Only the profile that matches GetActiveProfile is marked active.
      j.Key("active").Bool(list[i].profile == active);
      j.EndObject();
    }
    j.EndArray().EndObject();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // Text mode prints the id, the display name and an (active) mark for the active profile.
    ctx.out << list[i].profile << "\t" << PrintableText(names[i]) << (list[i].profile == active ? "\t(active)" : "")
            << "\n";
  }
  return kExitOk;
}

int RunProfiles(Context& ctx) {
  // Bare, it lists.
  if (ctx.args.empty()) ctx.args.push_back("list");
  const std::vector<std::string>& a = ctx.args;
  const std::string& sub = a[0];
  const size_t n = a.size();
  // add takes an optional name; the id commands take the id first, and rename and export take one
  // more argument.
  const bool known = (sub == "list" && n == 1) || (sub == "add" && n <= 2) || (sub == "rename" && n == 3) ||
                     (sub == "delete" && n == 2) || (sub == "select" && n == 2) || (sub == "export" && n == 3) ||
                     (sub == "import" && n == 2);
  if (!known) return ctx.FormError({"list", "add", "rename", "delete", "select", "export", "import"});
  std::optional<int> id;
  if (sub == "rename" || sub == "delete" || sub == "select" || sub == "export") {
    id = ParseId(a[1]);
    if (!id) return ctx.Failure("not a profile id: " + a[1]);
  }

  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  ProfileRules& rules = s.Rules();

  // list only reads, through the rules and the store's active profile.
  if (sub == "list") return List(ctx, s);
  if (sub == "add") {
    // given stays alive across the call so Add can take its address. With no name, Add gets
    // nullptr, and the name it uses comes back in name.
    const std::wstring given = n == 2 ? Utf8ToWide(a[1]) : std::wstring();
    int newId = 0;
    std::wstring name;
    ProfileResult r = rules.Add(n == 2 ? &given : nullptr, newId, name);
    if (r != ProfileResult::Ok) return Explain(ctx, s, r, "");
    ctx.out << CreatedLine(ctx.Options().json, newId, name);
    return kExitOk;
  }
  // rename, delete and select pass the id text so that a NotFound result names it.
  if (sub == "rename") return Explain(ctx, s, rules.Rename(*id, Utf8ToWide(a[2])), a[1]);
  if (sub == "delete") return Explain(ctx, s, rules.Delete(*id), a[1]);
  if (sub == "select") return Explain(ctx, s, rules.Select(*id), a[1]);
  if (sub == "export") {
    // Export looks up the profile's display name, which goes to ExportProfile with the file. An id
    // missing from the list gets the NotFound message.
    const auto list = rules.LoadList();
    const auto names = rules.DisplayNames(list);
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].profile != *id) continue;
      std::string error;
      if (!ExportProfile(s.Store(), *id, names[i], Utf8ToWide(a[2]), &error)) return ctx.Failure(error);
      return kExitOk;
    }
    return Explain(ctx, s, ProfileResult::NotFound, a[1]);
  }
  // import
  if (static_cast<int>(rules.LoadList().size()) >= kMaxProfiles) return Explain(ctx, s, ProfileResult::LimitReached, "");
  ProfileImport imported;
  std::string error;
  if (!ImportProfile(s.Store(), Utf8ToWide(a[1]), imported, kMaxProfiles, &error)) return ctx.Failure(error);
  ctx.out << CreatedLine(ctx.Options().json, imported.profileId, imported.name);
  // Skipped key items only produce a warning on the error stream; the import still succeeds, and
  // its created line has already been printed.
  if (imported.skippedKeys > 0)
    ctx.err << "brumkeyctl: " << imported.skippedKeys
            << " key items left out: a key code outside 1-254, or a macro or software action this database does "
               "not have\n";
  return kExitOk;
}

const CommandRegistrar kProfiles("profiles", "list, add, rename, delete, select, export and import profiles",
                                 &RunProfiles, {}, kUsage);

}  // namespace
}  // namespace brumkey::cli

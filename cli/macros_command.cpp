// brumkeyctl macros: the macros of the current model's database.
#include <ostream>

#include "cli/json.h"
#include "cli/macro_events_cmd.h"
#include "cli/store_session.h"
#include "keys/exchange_files.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

constexpr char kUsage[] =
    "macros [list]\n"
    "macros show ID\n"
    "macros new NAME\n"
    "macros rename ID NAME\n"
    "macros delete ID\n"
    "macros export ID FILE|-\n"
    "macros import FILE\n"
    "macros add-event ID press|release VK [DELAY_MS]\n"
    "macros set-delay ID INDEX MS\n"
    "macros set-playback ID TIMES TYPE DELAY\n"
    "  TIMES 1-99; TYPE 1 recorded, 2 none, 3 fixed; delays 0-31000 ms";

// Names the stored event type for the text listing: 1 is delay, 2 press and 3 release; any other
// value shows as "unknown".
const char* EventKind(int type) {
  switch (type) {
    case 1: return "delay";
    case 2: return "press";
    case 3: return "release";
  }
  return "unknown";
}

int RunMacros(Context& ctx) {
  if (ctx.args.empty()) ctx.args.push_back("list");
  const std::vector<std::string>& a = ctx.args;
  // Event subcommands are handed on before the count check here, since RunMacroEventCommand checks
  // its own argument counts.
  if (IsMacroEventCommand(a)) return RunMacroEventCommand(ctx);
  const std::string& sub = a[0];
  const size_t n = a.size();
  const bool known = (sub == "list" && n == 1) || (sub == "show" && n == 2) || (sub == "new" && n == 2) ||
                     (sub == "rename" && n == 3) || (sub == "delete" && n == 2) || (sub == "export" && n == 3) ||
                     (sub == "import" && n == 2);
  if (!known)
    return ctx.FormError({"list", "show", "new", "rename", "delete", "export", "import", "add-event", "set-delay",
                          "set-playback"});
  // The id is parsed before the store opens, so a malformed id fails without touching the
  // database.
  std::optional<int> id;
  if (sub == "show" || sub == "rename" || sub == "delete" || sub == "export") {
    id = ParseId(a[1]);
    if (!id) return ctx.Failure("not a macro id: " + a[1]);
  }

  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  ProfileStore& store = s.Store();
  MacroInfo info;
  // For commands that take an id, the macro must exist before any branch runs; show reuses the
  // header read into info.
  if (id && !store.GetMacro(*id, info)) return ctx.Failure("no macro with id " + a[1]);
  // new and rename share this message when ValidateName rejects a name.
  const auto invalidName = [&] {
    return ctx.Failure("invalid name: it is empty or contains one of / \\ : * ? \" < > | or a control character");
  };

  if (sub == "list") {
    std::vector<MacroInfo> macros;
    if (store.LoadMacros(macros) < 0) return ctx.Failure(s.ReadFailed());
    // The writer is built in both modes but printed only in JSON mode; text mode prints one line
    // per macro as it goes.
    JsonWriter j;
    j.BeginObject().Key("macros").BeginArray();
    for (const MacroInfo& m : macros) {
      // Counting key events costs one store call per macro.
      const int keyEvents = store.CountMacroKeyEvents(m.macro_id);
      if (ctx.Options().json) {
        j.BeginObject().Key("id").Int(m.macro_id).Key("name").String(m.name);
        j.Key("playTimes").Int(m.play_times).Key("delayType").Int(m.delay_type);
        j.Key("delayTime").Int(m.delay_time).Key("keyEvents").Int(keyEvents).EndObject();
      } else {
        ctx.out << m.macro_id << "\t" << PrintableText(m.name) << "\tplays " << m.play_times << "\tdelay type "
                << m.delay_type << "\t" << keyEvents << " key events\n";
      }
    }
    if (ctx.Options().json) ctx.out << j.EndArray().EndObject().Text() << "\n";
    return kExitOk;
  }
  if (sub == "show") {
    std::vector<MacroEvent> events;
    // Events are loaded for the id checked above; a negative result is a read failure.
    if (store.LoadMacroEvents(*id, events) < 0)
      return ctx.Failure(s.ReadFailed());
    if (ctx.Options().json) {
      JsonWriter j;
      j.BeginObject().Key("id").Int(info.macro_id).Key("name").String(info.name);
      j.Key("playTimes").Int(info.play_times).Key("delayType").Int(info.delay_type);
      j.Key("delayTime").Int(info.delay_time).Key("events").BeginArray();
      for (const MacroEvent& e : events) {
        j.BeginObject().Key("type").Int(e.type).Key("value").Int(e.value);
        j.Key("delayTime").Int(e.delay_time).Key("desc").String(e.desc).EndObject();
      }
      ctx.out << j.EndArray().EndObject().Text() << "\n";
      return kExitOk;
    }
    ctx.out << info.macro_id << "\t" << PrintableText(info.name) << "\nplays " << info.play_times << ", delay type "
            << info.delay_type << ", fixed delay " << info.delay_time << " ms\n";
    for (const MacroEvent& e : events) {
      // Each event line shows its record index, kind, value, delay and description, separated by
      // tabs.
      ctx.out << e.record_index << "\t" << EventKind(e.type) << "\t" << e.value << "\t" << e.delay_time << " ms\t"
              << PrintableText(e.desc) << "\n";
    }
    return kExitOk;
  }
  if (sub == "new") {
    const std::wstring name = Utf8ToWide(a[1]);
    // The name is checked before AddMacro is called; an id of zero or less means the store refused
    // the row.
    if (!ProfileRules::ValidateName(name)) return invalidName();
    const int newId = store.AddMacro(name);
    if (newId <= 0) return ctx.Failure(s.WriteRefused());
    // CreatedLine reports the new id and name in JSON or text form.
    ctx.out << CreatedLine(ctx.Options().json, newId, name);
    return kExitOk;
  }
  if (sub == "rename") {
    const std::wstring name = Utf8ToWide(a[2]);
    if (!ProfileRules::ValidateName(name)) return invalidName();
    return store.RenameMacro(*id, name) ? kExitOk : ctx.Failure(s.WriteRefused());
  }
  // delete asks only the store; a false result is shown as a refused write.
  if (sub == "delete") return store.DeleteMacro(*id) ? kExitOk : ctx.Failure(s.WriteRefused());
  if (sub == "export") {
    std::string error;
    // ExportMacro fills error with the reason used in the failure message; the target is a path or
    // "-", as in the usage text.
    return ExportMacro(store, *id, Utf8ToWide(a[2]), &error) ? kExitOk : ctx.Failure(error);
  }
  // Only import is left here, since every other known subcommand has already returned.
  int newId = 0;
  std::wstring name;
  std::string error;
  if (!ImportMacro(store, Utf8ToWide(a[1]), newId, name, &error)) return ctx.Failure(error);
  ctx.out << CreatedLine(ctx.Options().json, newId, name);
  return kExitOk;
}

const CommandRegistrar kMacros("macros",
                               "list, show, create, rename, delete, export and import macros; edit their events",
                               &RunMacros, {}, kUsage);

}  // namespace
}  // namespace brumkey::cli

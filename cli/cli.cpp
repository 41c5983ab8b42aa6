/*
 * Parses brumkeyctl's command line and runs the chosen command. Commands add themselves through
 * CommandRegistrar objects built at static initialization; Commands returns a name-sorted copy
 * used for lookup and help. Main separates global options, the command name, the command's own
 * options and positional arguments, checks their combinations, then builds a Context.
 * Context::Prepare must run before the command: it sets the path overrides, the notice sink, the
 * clock and the devices, and Context also reports errors with the exit codes 0, 1 and 2.
 */
#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "app/language.h"
#include "app/paths.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey::cli {

namespace {

// A function-local static exists before its first use, so registrars in any file can push into it
// during static initialization whatever their order.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// Plain decimal digits only, at most nine so the value always fits in an int; "", a sign or any
// other character is refused, and *out is untouched on failure.
bool ParseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

const char kUsage[] =
    "usage: brumkeyctl [options] <command> [arguments]\n"
    "options:\n"
    "  --simulate[=TYPE[:MODE],...]  use simulated keyboards (default: every model, wired)\n"
    "  --real-time                   sleep for real with --simulate\n"
    "  --trace                       print every transfer and pause\n"
    "  --json                        machine-readable output\n"
    "  --config FILE                 config.xml to read (its folder is the program folder)\n"
    "  --data-root DIR               data folder\n"
    "  --model TYPE                  device type commands work on (default 201)\n"
    "  --state                       print the simulated keyboard's state afterwards\n"
    "  --fail-after K                with --simulate: every report from the K-th on fails\n"
    "  --unplug-after K              with --simulate: the keyboard goes away after its K-th report\n"
    "  --access-fault KIND           with --simulate: its interfaces cannot be opened; KIND is\n"
    "                                denied (by permissions), busy (held) or unbound (no driver)\n"
    "exit status: 0 done, 1 failed, 2 usage error\n"
    "'brumkeyctl COMMAND --help' describes one command.\n"
    "commands:\n";

// Names are padded to the longest plus two spaces; each line of a command's usage follows,
// indented six spaces, and an empty usage prints no form lines.
void PrintUsage(std::ostream& s) {
  s << kUsage;
  size_t width = 0;
  for (const Command& c : Commands()) width = std::max(width, std::string_view(c.name).size());
  for (const Command& c : Commands()) {
    const std::string_view name(c.name);
    s << "  " << name << std::string(width - name.size() + 2, ' ') << c.summary << "\n";
    std::string_view forms(c.usage);
    while (!forms.empty()) {
      const size_t nl = forms.find('\n');
      s << "      " << forms.substr(0, nl) << "\n";
      forms = nl == std::string_view::npos ? std::string_view() : forms.substr(nl + 1);
    }
  }
}

// "-1", "-0x10": numbers given as arguments, not options.
bool IsNegativeNumber(const std::string& a) { return a.size() >= 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9'; }

// Two lowercase hex digits; buf holds them and the terminator.
std::string Hex2(uint8_t b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", b);
  return buf;
}

}  // namespace

CommandRegistrar::CommandRegistrar(std::string name, std::string summary, CommandFn run,
                                   std::vector<CommandOption> options, std::string usage) {
  Registry().push_back({std::move(name), std::move(summary), run, std::move(options), std::move(usage)});
}

// Lines beginning with the command's name are forms and get "brumkeyctl [options] " in front;
// other lines are indented notes. The first line is headed "usage: ", the rest aligned under it;
// an empty usage falls back to the bare name. "apply keys|light|colors|all" gives "usage:
// brumkeyctl [options] apply keys|light|colors|all".
std::string CommandForms(const Command& c) {
  std::string text;
  std::string_view forms = c.usage.empty() ? std::string_view(c.name) : std::string_view(c.usage);
  bool first = true;
  while (!forms.empty()) {
    const size_t nl = forms.find('\n');
    const std::string_view line = forms.substr(0, nl);
    const bool form = line.substr(0, c.name.size()) == c.name;
    text += first ? "usage: " : "       ";
    text += form ? "brumkeyctl [options] " + std::string(line) : "  " + std::string(line);
    text += "\n";
    first = false;
    forms = nl == std::string_view::npos ? std::string_view() : forms.substr(nl + 1);
  }
  return text;
}

// Forms, then the summary, then the command's options, each marked VALUE when it takes one.
std::string CommandHelp(const Command& c) {
  std::string text = CommandForms(c) + c.summary + "\n";
  if (!c.options.empty()) {
    text += "options:\n";
    for (const CommandOption& o : c.options) text += "  " + o.name + (o.takesValue ? " VALUE" : "") + "\n";
  }
  text += "exit status: 0 done, 1 failed, 2 usage error; 'brumkeyctl --help' lists the global options\n";
  return text;
}

// Sorts a copy, leaving the registry in registration order; Main keeps its copy alive while
// `command` and the context point into it.
std::vector<Command> Commands() {
  std::vector<Command> sorted = Registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
  return sorted;
}

// Pause and Retry return early with only their number; the switch lists them only to cover every
// kind. A Write of bytes 05 a0 with result 2 gives "write 05 a0"; a result of zero or less adds "
// failed" and the error text if any.
std::string TraceLine(const LinkEvent& event) {
  if (event.kind == LinkEvent::Kind::Pause) return "pause " + std::to_string(event.result);
  if (event.kind == LinkEvent::Kind::Retry)
    return "retry after " + std::to_string(event.result) + " ms";
  std::string line;
  switch (event.kind) {
    case LinkEvent::Kind::Write: line = "write"; break;
    case LinkEvent::Kind::Stream: line = "stream"; break;
    case LinkEvent::Kind::FeatureSend: line = "feature-send"; break;
    case LinkEvent::Kind::FeatureGet: line = "feature-get"; break;
    case LinkEvent::Kind::Pause:
    case LinkEvent::Kind::Retry: break;
  }
  for (uint8_t b : event.bytes) line += " " + Hex2(b);
  if (event.result <= 0) line += event.error.empty() ? " failed" : " failed: " + event.error;
  return line;
}

// TYPE[:MODE] items split at commas; the loop runs while start <= size, so a trailing comma or an
// empty list produces an empty item that ParseInt refuses. "201,202:1" gives type 201 with the
// default mode and type 202 in mode 1; *out changes only when the whole list parses.
bool ParseSimulateList(const std::string& list, std::vector<SimulatedModel>* out) {
  std::vector<SimulatedModel> models;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    SimulatedModel m;
    size_t colon = item.find(':');
    if (!ParseInt(item.substr(0, colon), &m.deviceType)) return false;
    if (colon != std::string::npos && !ParseInt(item.substr(colon + 1), &m.mode)) return false;
    models.push_back(m);
    start = comma + 1;
  }
  *out = std::move(models);
  return true;
}

Context::Context(GlobalOptions options, std::ostream& o, std::ostream& e)
    : out(o), err(e), options_(std::move(options)) {}

// Clears the sink whose lambda captures this, so no later notice writes through a destroyed
// context.
Context::~Context() { SetLanguageNoticeSink({}); }

std::wstring Context::ConfigPath() const {
  if (!options_.configPath.empty()) return Utf8ToWide(options_.configPath);
  return GetProgramDirectory() + L"config.xml";
}

// The overrides come first because ConfigPath and GetStateRoot below depend on them; --config
// /tmp/x/config.xml makes /tmp/x the program folder, and a path without a slash makes it ".".
int Context::Prepare() {
  if (!options_.configPath.empty()) {
    const std::string& p = options_.configPath;
    const size_t slash = p.rfind('/');
    SetProgramDirectoryOverride(Utf8ToWide(slash == std::string::npos ? "." : p.substr(0, slash)));
  }
  if (!options_.dataRoot.empty()) SetDataRootOverride(Utf8ToWide(options_.dataRoot));
  // Said once per run, in this program's voice.
  ResetLanguageNotices();
  SetLanguageNoticeSink([this](const std::string& notice) { err << "brumkeyctl: " << notice << "\n"; });

  // A virtual clock only when simulating without --real-time; the context owns it, while the
  // system clock is shared.
  if (options_.simulate && !options_.realTime) {
    ownedClock_ = std::make_unique<VirtualClock>();
    clock_ = ownedClock_.get();
  } else {
    clock_ = &SystemClock::Instance();
  }
  const std::wstring path = ConfigPath();
  DeviceSetupOptions devices;
  devices.simulate = options_.simulate;
  for (const SimulatedModel& m : options_.simulated) devices.simulated.emplace_back(m.deviceType, m.mode);
  devices.failAfter = options_.failAfter;
  devices.unplugAfter = options_.unplugAfter;
  devices.accessFault = options_.accessFault;
  // The simulated keyboards remember as real ones do, shared with the window.
  if (options_.simulate) devices.simStateFolder = ToNativePath(GetStateRoot());
  const DeviceSetup::Outcome outcome = devices_.Open(path, *clock_, devices);
  // An unusable config fails with 1; refused entries are only warnings; an unknown model is a
  // usage error 2, reported after the device name and modes have been taken.
  if (outcome == DeviceSetup::Outcome::ConfigUnusable) {
    err << "brumkeyctl: cannot use " << PrintableText(WideToUtf8(path)) << ": " << Config().error << "\n";
    return kExitFailure;
  }
  for (const std::string& refused : Config().refused)
    err << "brumkeyctl: " << PrintableText(WideToUtf8(path)) << ": " << refused << "\n";
  const std::wstring name = ReadDeviceNameFromConfig(path);
  SetDeviceName(name.empty() ? L"Brumkey" : name);
  modes_ = Config().modes;
  if (outcome == DeviceSetup::Outcome::UnknownModel) {
    err << "brumkeyctl: config declares no model " << devices_.Missing().first << " in mode "
        << devices_.Missing().second << "\n";
    return kExitUsage;
  }
  if (options_.trace) {
    // Each line whole and at once: a trace must survive the process being killed.
    Link().SetObserver([this](const LinkEvent& e) { out << TraceLine(e) << std::endl; });
  }
  return kExitOk;
}

// Each entry's present flag is rewritten as 1 or 0 from a fresh refresh; the returned reference is
// to the stored entries, so a later scan overwrites them.
const std::vector<DeviceEntry>& Context::ScanDevices() {
  Link().Refresh();
  for (DeviceEntry& e : modes_) {
    e.present = Link().FindOpenInterface(e.vid, e.pid, e.name, e.mode) >= 0 ? 1 : 0;
  }
  return modes_;
}

// Flag options are stored with an empty value, so a present but empty string means "given".
std::optional<std::string> Context::Option(const std::string& name) const {
  auto it = commandOptions.find(name);
  if (it == commandOptions.end()) return std::nullopt;
  return it->second;
}

int Context::UsageError(const std::string& message) {
  err << "brumkeyctl: " << message << "\n";
  if (command) err << CommandForms(*command);
  return kExitUsage;
}

// Picks one of three messages: no subcommand, an unknown first argument, or a known subcommand
// with the wrong argument count.
int Context::FormError(const std::vector<std::string>& subcommands) {
  const std::string name = command ? command->name : std::string("command");
  if (args.empty()) return UsageError(name + " needs a subcommand");
  const std::string& sub = args[0];
  if (std::find(subcommands.begin(), subcommands.end(), sub) == subcommands.end())
    return UsageError("unknown subcommand '" + PrintableText(sub) + "' of " + name);
  return UsageError("wrong number of arguments for '" + name + " " + sub + "'");
}

int Context::Failure(const std::string& message) {
  err << "brumkeyctl: " << message << "\n";
  return kExitFailure;
}

int Main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  GlobalOptions g;
  const Command* command = nullptr;
  const std::vector<Command> commands = Commands();
  std::vector<std::string> positional;
  std::map<std::string, std::string> commandOptions;
  auto usage = [&](const std::string& msg) {
    err << "brumkeyctl: " << msg << "\n";
    if (command) err << CommandForms(*command);
    return kExitUsage;
  };

  bool optionsDone = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A word, not an option: anything after "--", an empty string, one not starting with '-', a
    // lone "-", or, once the command is known, a number such as "-1". The first word must name a
    // command; "-1" before it is read as an unknown option.
    if (optionsDone || a.empty() || a[0] != '-' || a == "-" || (command && IsNegativeNumber(a))) {
      if (!command) {
        for (const Command& c : commands) {
          if (c.name == a) command = &c;
        }
        if (!command) return usage("unknown command '" + PrintableText(a) + "'");
      } else {
        positional.push_back(a);
      }
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    // --name=value splits at the first '='; `value` takes the inline part or consumes the next
    // argument (advancing i), and `flag` refuses an inline part, so --json=1 is a bad use.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const bool inlineValue = eq != std::string::npos;
    auto value = [&](std::string* v) {
      if (inlineValue) {
        *v = a.substr(eq + 1);
        return true;
      }
      if (i + 1 >= argv.size()) return false;
      *v = argv[++i];
      return true;
    };
    auto flag = [&](bool* f) {
      if (inlineValue) return false;
      *f = true;
      return true;
    };
    bool ok = true;
    // Stops parsing at once: "brumkeyctl apply --help" prints apply's help, but "brumkeyctl --help
    // apply" prints the global usage since no command is known yet.
    if (name == "--help" || name == "-h") {
      if (command)
        out << CommandHelp(*command);
      else
        PrintUsage(out);
      return kExitOk;
    } else if (name == "--simulate") {
      g.simulate = true;
      if (inlineValue && !ParseSimulateList(a.substr(eq + 1), &g.simulated))
        return usage("bad --simulate list '" + a.substr(eq + 1) + "'");
    } else if (name == "--trace") {
      ok = flag(&g.trace);
    } else if (name == "--json") {
      ok = flag(&g.json);
    } else if (name == "--real-time") {
      ok = flag(&g.realTime);
    } else if (name == "--state") {
      ok = flag(&g.state);
    } else if (name == "--data-root") {
      ok = value(&g.dataRoot) && !g.dataRoot.empty();
    } else if (name == "--config") {
      ok = value(&g.configPath) && !g.configPath.empty();
    } else if (name == "--model") {
      std::string v;
      ok = value(&v) && ParseInt(v, &g.model);
    } else if (name == "--fail-after" || name == "--unplug-after") {
      std::string v;
      int k = 0;
      // K must be at least 1; "0" or a missing value makes ok false and the usage error follows.
      ok = value(&v) && ParseInt(v, &k) && k >= 1;
      (name == "--fail-after" ? g.failAfter : g.unplugAfter) = k;
    } else if (name == "--access-fault") {
      std::string v;
      ok = value(&v) && ParseSimAccessFault(v, &g.accessFault);
    } else {
      // Command options are known only after the command name; before it they are unknown. A
      // repeated option keeps its last value.
      const CommandOption* known = nullptr;
      if (command) {
        for (const CommandOption& o : command->options) {
          if (o.name == name) known = &o;
        }
      }
      if (!known) return usage("unknown option '" + PrintableText(name) + "'");
      std::string v;
      if (known->takesValue)
        ok = value(&v);
      else
        ok = !inlineValue;
      commandOptions[name] = v;
    }
    if (!ok) return usage("bad use of option '" + name + "'");
  }
  // Options alone, with no command: the full usage goes to err with exit 2.
  if (!command) {
    PrintUsage(err);
    return kExitUsage;
  }
  if ((g.failAfter > 0 || g.unplugAfter > 0) && !g.simulate)
    return usage("--fail-after and --unplug-after need --simulate");
  if (g.accessFault != SimAccessFault::kNone && !g.simulate)
    return usage("--access-fault needs --simulate");

  // Names and paths are stored and written as given: bytes that are not
  // UTF-8 would be altered on the way, so they are refused.
  for (size_t i = 0; i < positional.size(); ++i) {
    // Arguments are numbered from 1 in the message.
    if (!IsValidUtf8(positional[i]))
      return usage(command->name + ": argument " + std::to_string(i + 1) + " is not valid UTF-8");
  }

  Context ctx(g, out, err);
  ctx.command = command;
  ctx.args = std::move(positional);
  ctx.commandOptions = std::move(commandOptions);
  // Prepare's failure code is returned without running the command.
  if (int rc = ctx.Prepare(); rc != kExitOk) return rc;
  return command->run(ctx);
}

}  // namespace brumkey::cli

// brumkeyctl doctor: every check between a plugged-in keyboard and a
// working program, each with its result and what to do about a failure.
#include <ostream>
#include <set>

#include "app/paths.h"
#include "app/platform/os.h"
#include "cli/access_text.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// kInfo covers findings that are neither success nor failure, such as a folder not created yet or
// a mode that is not plugged in.
enum class Status { kPass, kFail, kInfo };

struct Check {
  std::string name;
  Status status = Status::kPass;
  std::string detail;  // what was found, in a sentence
  std::string fix;     // what to do; empty when nothing
  // Points into report.interfaces or notSeen, and both live until RunDoctor returns.
  const InterfaceAccess* access = nullptr;
};

const char* StatusName(Status s) {
  switch (s) {
    case Status::kPass: return "pass";
    case Status::kFail: return "fail";
    case Status::kInfo: return "info";
  }
  return "info";
}

// Fills four digits from the right, one nibble per step, so only the low 16 bits show: 0x04d9
// gives "04d9".
std::string Hex4(int v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[i] = digits[v & 0xF];
  return s;
}

// Quotes a string for a POSIX shell. At each apostrophe the quote is closed, an escaped apostrophe
// is added and the quote reopens: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// There are three outcomes. An empty path fails, with `why` and advice to set HOME. A path with no
// ownership description is info. Any other path passes or fails by `usable`, and a failure comes
// with a chown and chmod command built from the quoted path.
Check FolderCheck(const std::string& name, const std::string& path, bool usable,
                  const std::string& why) {
  Check c;
  c.name = name;
  if (path.empty()) {
    c.status = Status::kFail;
    c.detail = why + ".";
    c.fix = "Set HOME to your home folder and try again.";
    return c;
  }
  const std::string facts = os::DescribeOwnership(path);
  // An empty description is taken to mean the folder does not exist yet.
  if (facts.empty()) {
    c.status = Status::kInfo;
    c.detail = path + " does not exist yet; the program creates it on first use.";
    return c;
  }
  c.status = usable ? Status::kPass : Status::kFail;
  c.detail = path + " (" + facts + ")" + (usable ? "." : ": " + why + ".");
  if (!usable)
    c.fix = "Make the folder yours and closed to other users: chown \"$USER\" " + Quoted(path) +
            " && chmod go-w " + Quoted(path);
  return c;
}

int RunDoctor(Context& ctx) {
  if (!ctx.args.empty()) return ctx.UsageError("doctor takes no arguments");
  std::vector<Check> checks;

  // Always reported as a pass, with the count of keyboard models read.
  Check config;
  config.name = "configuration";
  config.detail = PrintableText(WideToUtf8(ctx.ConfigPath())) + " was read: " +
                  std::to_string(ctx.Config().keyboards.size()) + " keyboard models.";
  checks.push_back(config);

  const std::vector<DeviceEntry>& modes = ctx.ScanDevices();
  const AccessReport report = ctx.Link().DiagnoseAccess();

  Check rule;
  rule.name = "udev rule";
  if (!report.rule.installedAt.empty()) {
    rule.detail = report.rule.installedAt + " is installed.";
  } else {
    rule.status = Status::kFail;
    rule.detail = std::string(kUdevRuleName) + " is not installed.";
    // A made-up denied access carrying the install-rule fix lets AccessAdvice phrase the rule's
    // remedy just as it does for a refused interface.
    InterfaceAccess missing;
    missing.state = AccessState::kDenied;
    missing.fix = AccessFix::kInstallRule;
    rule.fix = AccessAdvice(missing, report.rule);
  }
  checks.push_back(rule);

  // Every interface the probe saw, and every mode it did not.
  bool usable = false;
  std::vector<InterfaceAccess> notSeen;
  // A mode counts as seen when any probed interface shares its vid and pid. Modes neither seen nor
  // present get a not-present entry, and any present mode makes the keyboard usable.
  for (const DeviceEntry& e : modes) {
    bool seen = false;
    for (const InterfaceAccess& a : report.interfaces) seen = seen || (a.facts.vid == e.vid && a.facts.pid == e.pid);
    if (!seen && !e.present) notSeen.push_back(NotPresentAccess(e.vid, e.pid));
    usable = usable || e.present;
  }
  // Names an interface after the first mode with its vid and pid, giving the product name, the ids
  // and the mode. It falls back to the bare "vid:pid" when no mode matches.
  auto modeName = [&](int vid, int pid) {
    for (const DeviceEntry& e : modes) {
      if (e.vid == vid && e.pid == pid)
        return PrintableText(WideToUtf8(e.name)) + " (" + Hex4(vid) + ":" + Hex4(pid) + ", mode " +
               std::to_string(e.mode) + ")";
    }
    return Hex4(vid) + ":" + Hex4(pid);
  };
  for (const InterfaceAccess& a : report.interfaces) {
    Check c;
    c.name = modeName(a.facts.vid, a.facts.pid) +
             (a.facts.interfaceNumber >= 0 ? ", interface " + std::to_string(a.facts.interfaceNumber) : "");
    c.status = a.state == AccessState::kOpened ? Status::kPass : Status::kFail;
    c.detail = AccessReason(a) + ".";
    c.fix = AccessAdvice(a, report.rule);
    c.access = &a;
    // An interface the probe itself opened also counts as usable, even when no scanned mode was
    // marked present.
    usable = usable || a.state == AccessState::kOpened;
    checks.push_back(c);
  }
  // notSeen is complete before this loop takes pointers into it, so no later push_back can move
  // the elements that c.access points at.
  for (const InterfaceAccess& a : notSeen) {
    Check c;
    c.name = modeName(a.facts.vid, a.facts.pid);
    c.status = Status::kInfo;
    c.detail = AccessReason(a) + ".";
    c.access = &a;
    checks.push_back(c);
  }

  const std::string dataRoot = ToNativePath(GetDataRoot());
  std::string why;
  const bool dataOk = DataRootUsable(GetDataRoot(), &why);
  checks.push_back(FolderCheck("data folder", dataRoot, dataOk, why));
  std::string runtimeWhy;
  const std::string runtime = os::RuntimeDir(&runtimeWhy);
  std::string ownWhy;
  // An empty runtime path short-circuits the ownership test. The reason passed on is then
  // RuntimeDir's, otherwise IsOwnFolder's.
  const bool runtimeOk = !runtime.empty() && os::IsOwnFolder(runtime, &ownWhy);
  checks.push_back(FolderCheck("runtime folder", runtime, runtimeOk, runtime.empty() ? runtimeWhy : ownWhy));

  const std::string verdict = usable ? "A keyboard can be used."
                                     : "No keyboard can be used: see the failed checks above.";
  const std::string plugIn = "Plug the keyboard in.";
  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject();
    j.Key("usable").Bool(usable);
    j.Key("rule").BeginObject();
    j.Key("name").String(kUdevRuleName);
    j.Key("installedAt");
    if (report.rule.installedAt.empty()) j.Null(); else j.String(report.rule.installedAt);
    j.Key("folders").BeginArray();
    for (const std::string& f : report.rule.folders) j.String(f);
    j.EndArray();
    j.Key("installCommand");
    // installCommand is null when RuleInstallCommand returns an empty string.
    if (const std::string cmd = RuleInstallCommand(); cmd.empty()) j.Null(); else j.String(cmd);
    j.EndObject();
    j.Key("checks").BeginArray();
    for (const Check& c : checks) {
      j.BeginObject();
      j.Key("check").String(c.name);
      j.Key("status").String(StatusName(c.status));
      j.Key("detail").String(c.detail);
      j.Key("fix");
      if (c.fix.empty()) j.Null(); else j.String(c.fix);
      if (c.access) {
        j.Key("access");
        WriteAccessJson(j, *c.access, report.rule);
      }
      j.EndObject();
    }
    j.EndArray();
    // The plug-in hint is added only when nothing is usable and the probe saw no interface at all,
    // as in the plain-text verdict below.
    j.Key("verdict").String(verdict + (usable || !report.interfaces.empty() ? "" : " " + plugIn));
    j.EndObject();
    ctx.out << j.Text() << "\n";
  } else {
    std::set<std::string> said;
    for (const Check& c : checks) {
      ctx.out << "[" << StatusName(c.status) << "] " << c.name << ": " << c.detail << "\n";
      if (c.fix.empty()) continue;
      // Every interface of a refused keyboard has the same remedy: say it once.
      ctx.out << "       What to do: " << (said.insert(c.fix).second ? c.fix : "as above.") << "\n";
    }
    ctx.out << verdict << (usable || !report.interfaces.empty() ? "" : " " + plugIn) << "\n";
  }
  // The exit status follows the verdict alone: a failed rule or folder check still exits 0 when
  // some keyboard is usable.
  return usable ? kExitOk : kExitFailure;
}

const CommandRegistrar kDoctor(
    "doctor", "check why a keyboard can or cannot be used, and say what to do", &RunDoctor, {},
    "doctor");

}  // namespace
}  // namespace brumkey::cli

/*
 * Turns one interface's access verdict into text: AccessReason states it in a few words,
 * AccessAdvice turns its fix into whole sentences using the udev rule's facts, and WriteAccessJson
 * puts both beside the raw facts in one JSON object. TellingAccess chooses which interface speaks
 * for a vid/pid: it starts from the NotPresentAccess verdict and keeps the interface whose state
 * AccessRank scores highest. RuleInstallCommand builds the shell command quoted in the install
 * advice.
 */
#include "cli/access_text.h"

#include <cstring>

#include "app/paths.h"
#include "app/platform/os.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// Single-quotes s for a POSIX shell; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s' and an empty string into ''.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Items are joined with ", " and `last` goes only before the final one: {"a","b","c"} with " and "
// gives "a, b and c"; one item stands alone and none gives "".
std::string Joined(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) text += i + 1 == items.size() ? last : ", ";
    text += items[i];
  }
  return text;
}

// Reapplies the rules to hidraw devices already plugged in; used both in the install command and
// in the re-plug advice.
const char kTrigger[] = "sudo udevadm trigger --subsystem-match=hidraw --action=change";

}  // namespace

// The rule is looked for in the program's own folder; an empty result tells AccessAdvice to advise
// reinstalling the package instead.
std::string RuleInstallCommand() {
  const std::string source = ToNativePath(GetProgramDirectory()) + kUdevRuleName;
  if (!os::FileExists(source)) return {};
  return "sudo install -m 0644 " + Quoted(source) + " " + kLocalRuleFolder + "/" + kUdevRuleName +
         " && sudo udevadm control --reload-rules && " + kTrigger;
}

std::string AccessReason(const InterfaceAccess& a) {
  const AccessFacts& f = a.facts;
  switch (a.state) {
    case AccessState::kOpened: return "opened " + f.node;
    case AccessState::kDenied: {
      std::string text = "access denied to " + f.node;
      // Owner, group, mode and tag are only known when the node could be stat'ed; otherwise the
      // node alone is named.
      if (f.haveStat)
        text += " (owner " + f.owner + ", group " + f.group + ", mode " + ModeText(f.mode) +
                (f.uaccessTag ? ", uaccess tag" : ", no uaccess tag") + ")";
      return text;
    }
    case AccessState::kBusy:
      // e.g. "/dev/hidraw3 is busy (held by a and b)"; the parenthesis is left out when no holder
      // is known.
      return f.node + " is busy" + (f.holders.empty() ? "" : " (held by " + Joined(f.holders, " and ") + ")");
    case AccessState::kNoDriver: return "present, but no driver gave it a hidraw node";
    case AccessState::kNotPresent: return "not plugged in";
    case AccessState::kFailed:
      return "opening " + f.node + " failed: " + std::strerror(f.openErrno);
  }
  return {};
}

std::string AccessAdvice(const InterfaceAccess& a, const RuleFacts& rule) {
  const AccessFacts& f = a.facts;
  // The switch is on the fix, not the state; the state only picks among the kReplug sentences.
  switch (a.fix) {
    case AccessFix::kNone: return {};
    case AccessFix::kInstallRule: {
      std::string text = "The udev rule " + std::string(kUdevRuleName) + " is in neither " +
                         Joined(rule.folders, " nor ") + ". ";
      const std::string command = RuleInstallCommand();
      if (command.empty())
        return text + "Reinstall the brumkey package, which installs it as /usr/lib/udev/rules.d/" +
               kUdevRuleName + ", then re-plug the keyboard.";
      return text + "Install it with: " + command + " (the keyboard need not be re-plugged).";
    }
    case AccessFix::kReplug:
      // Denied with a re-plug fix: the rule is installed, but the device node was made before it
      // and lacks the tag.
      if (a.state == AccessState::kDenied)
        return "The udev rule is installed as " + rule.installedAt +
               ", but the keyboard was plugged in before it and has no uaccess tag. Re-plug the "
               "keyboard, or apply the rule to it with: " + kTrigger;
      if (a.state == AccessState::kNoDriver)
        return "The keyboard is plugged in, but the kernel's HID driver has not taken it. Re-plug "
               "the keyboard; if that does not help, load the HID drivers with: sudo modprobe -a "
               "usbhid hid-generic";
      return "Re-plug the keyboard and try again.";
    case AccessFix::kSeat:
      return "The udev rule (" + rule.installedAt + ") gives " + f.node +
             " to the user logged in at the machine's own seat, and this session is not that "
             "one (a remote, background or second session). Log in at the machine's own seat, at "
             "its own screen and keyboard, and run the program there.";
    case AccessFix::kCloseOther:
      return "Close the other program that uses the keyboard" +
             (f.holders.empty() ? std::string() : " (" + Joined(f.holders, " and ") + ")") +
             ", then try again.";
    case AccessFix::kPlugIn: return "Plug the keyboard in.";
  }
  return {};
}

// TellingAccess keeps the highest; kOpened outranks only kNotPresent, so one denied interface
// outweighs any number that opened, and an identity whose interfaces all opened reports an opened
// one.
int AccessRank(AccessState s) {
  // What the user can act on first: a refusal before a fault of the device.
  switch (s) {
    case AccessState::kDenied: return 5;
    case AccessState::kBusy: return 4;
    case AccessState::kFailed: return 3;
    case AccessState::kNoDriver: return 2;
    case AccessState::kOpened: return 1;
    case AccessState::kNotPresent: return 0;
  }
  return 0;
}

// vid and pid are narrowed to 16 bits to match the facts' fields.
InterfaceAccess NotPresentAccess(int vid, int pid) {
  InterfaceAccess a;
  a.state = AccessState::kNotPresent;
  a.fix = AccessFix::kPlugIn;
  a.facts.vid = static_cast<uint16_t>(vid);
  a.facts.pid = static_cast<uint16_t>(pid);
  a.facts.hidPresent = false;
  return a;
}

// Interfaces of other identities are skipped, and only a strictly higher rank replaces best, so
// among equal ranks the first one seen is kept.
InterfaceAccess TellingAccess(const AccessReport& report, int vid, int pid) {
  InterfaceAccess best = NotPresentAccess(vid, pid);
  for (const InterfaceAccess& a : report.interfaces) {
    if (a.facts.vid != vid || a.facts.pid != pid) continue;
    if (AccessRank(a.state) > AccessRank(best.state)) best = a;
  }
  return best;
}

// The owner, group and mode keys appear only when stat succeeded; node is written as null, not "",
// when there is none; holders is always an array, possibly empty.
void WriteAccessJson(JsonWriter& j, const InterfaceAccess& a, const RuleFacts& rule) {
  const AccessFacts& f = a.facts;
  j.BeginObject();
  j.Key("state").String(AccessStateName(a.state));
  j.Key("fix").String(AccessFixName(a.fix));
  j.Key("reason").String(AccessReason(a));
  j.Key("advice").String(AccessAdvice(a, rule));
  j.Key("matchPath").String(f.matchPath);
  j.Key("interface").Int(f.interfaceNumber);
  j.Key("node");
  if (f.node.empty()) j.Null(); else j.String(f.node);
  j.Key("errno").Int(f.openErrno);
  if (f.haveStat) {
    j.Key("owner").String(f.owner);
    j.Key("group").String(f.group);
    j.Key("mode").String(ModeText(f.mode));
  }
  j.Key("uaccessTag").Bool(f.uaccessTag);
  j.Key("holders").BeginArray();
  for (const std::string& h : f.holders) j.String(h);
  j.EndArray();
  j.EndObject();
}

}  // namespace brumkey::cli

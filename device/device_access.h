#pragma once
// Why a keyboard that is plugged in can or cannot be used: what the
// transport saw of each HID interface of the configured models, and the
// verdict drawn from it. Plain data the CLI and the window read; the Linux
// calls that gather the facts live in the transports.
#include <cstdint>
#include <string>
#include <vector>

namespace brumkey {

// The file name the package installs the udev rule under.
inline constexpr char kUdevRuleName[] = "70-brumkey.rules";

// What the transport found out about one interface.
struct AccessFacts {
  uint16_t vid = 0;
  uint16_t pid = 0;
  int interfaceNumber = -1;
  std::string matchPath;
  bool hidPresent = true;  // the kernel shows a HID device (or USB device) for it
  std::string node;        // the hidraw node; empty: no hidraw driver bound
  int openErrno = 0;       // 0: it opened
  bool haveStat = false;   // the node's owner, group and mode below are real
  unsigned uid = 0;
  unsigned gid = 0;
  std::string owner;  // names; the number as text when nobody has that id
  std::string group;
  unsigned mode = 0;  // permission bits
  bool uaccessTag = false;
  std::vector<std::string> holders;  // other programs holding it: "name (pid N)"
};

enum class AccessState {
  kOpened,
  kDenied,     // EACCES / EPERM
  kBusy,       // EBUSY, or another program holds it
  kNoDriver,   // the device is there, no hidraw node for it
  kNotPresent,
  kFailed,     // another errno
};

// What the user should do about it.
enum class AccessFix {
  kNone,
  kInstallRule,  // no udev rule in any rule folder
  kReplug,       // rule there but not applied to this device yet
  kSeat,         // rule applied; the session is not the seat's active one
  kCloseOther,
  kPlugIn,
};

struct InterfaceAccess {
  AccessFacts facts;
  AccessState state = AccessState::kNotPresent;
  AccessFix fix = AccessFix::kNone;
};

// The udev rule the keyboard's access depends on.
struct RuleFacts {
  std::vector<std::string> folders;  // searched, in this order
  std::string installedAt;           // full path of the first found; empty: none
};

struct AccessReport {
  RuleFacts rule;
  std::vector<InterfaceAccess> interfaces;
  // True when at least one interface opened.
  bool AnyOpened() const;
};

// The folders the rule is looked for in: $BRUMKEY_UDEV_RULE_DIRS (a
// colon-separated list, for tests) when set, else /etc/udev/rules.d and
// /usr/lib/udev/rules.d.
std::vector<std::string> UdevRuleFolders();
RuleFacts FindUdevRule(const std::vector<std::string>& folders);

// The verdict on one interface from its facts and the rule's.
InterfaceAccess ClassifyAccess(const AccessFacts& facts, const RuleFacts& rule);

// Stable names for output: "opened", "access-denied", "busy", "no-driver",
// "not-present", "open-failed"; "install-rule", "replug", "seat",
// "close-other", "plug-in", "none".
const char* AccessStateName(AccessState state);
const char* AccessFixName(AccessFix fix);
// "rw-------" style text of permission bits.
std::string ModeText(unsigned mode);

// True when a HID report descriptor declares one of the vendor application
// collections the program talks to (usage page FF01 usage 1, FF02 usage 2):
// only those interfaces matter; the standard keyboard ones are the
// system's.
bool DescriptorHasVendorCollection(const std::vector<uint8_t>& descriptor);

}  // namespace brumkey

#pragma once
// What brumkeyctl says about a keyboard it cannot open: the reason and what
// to do, as whole English sentences, and the same facts as JSON.
#include <string>

#include "cli/json.h"
#include "device/device_access.h"

namespace brumkey::cli {

// Where udev rules written by hand go.
inline constexpr char kLocalRuleFolder[] = "/etc/udev/rules.d";

// The exact command that installs the rule shipped beside config.xml and
// applies it to keyboards already plugged in; empty when no copy of the
// rule is there to install.
std::string RuleInstallCommand();

// "access denied to /dev/hidraw3 (owner root, group root, mode rw-------,
// no uaccess tag)": the state of one interface in a few words.
std::string AccessReason(const InterfaceAccess& access);
// What to do about it, in whole sentences; empty for an opened interface.
std::string AccessAdvice(const InterfaceAccess& access, const RuleFacts& rule);

// Of the interfaces of one identity, the one that says most about why the
// keyboard cannot be used (an opened one when all opened); "not present"
// when the transport saw none.
InterfaceAccess TellingAccess(const AccessReport& report, int vid, int pid);
// How much a state says about why a keyboard cannot be used (higher: more).
int AccessRank(AccessState state);
// The verdict on an identity the transport did not see at all.
InterfaceAccess NotPresentAccess(int vid, int pid);

// The interface's facts and verdict as one JSON object.
void WriteAccessJson(JsonWriter& j, const InterfaceAccess& access, const RuleFacts& rule);

}  // namespace brumkey::cli

#pragma once
// Setting up keyboard access for the user: the udev rule installed and
// applied by a fixed helper run as root through pkexec (polkit asks for the
// password). Nothing else is ever run as root.
#include <string>
#include <vector>

namespace brumkey::os {

struct RuleInstallResult {
  enum class Outcome {
    kDone,
    kRefused,      // the user dismissed the password prompt, or polkit said no (126)
    kUnavailable,  // pkexec missing, or it could not ask anyone (127)
    kFailed,       // the helper ran and failed: see `error`
  };
  Outcome outcome = Outcome::kFailed;
  int exitStatus = -1;  // pkexec's; -1 when it did not run or was killed
  std::string error;    // what pkexec or the helper wrote on standard error
};

// brumkey-udev-setup beside the executable (a build tree), else
// <exe>/../libexec/brumkey/brumkey-udev-setup.
std::string RuleHelperPath();
// The command line run: pkexec HELPER.
std::vector<std::string> RuleInstallCommandLine(const std::string& helper);
// Runs it and waits (the password prompt included): call it off the UI
// thread.
RuleInstallResult InstallUdevRule(const std::string& helper = RuleHelperPath());

}  // namespace brumkey::os

#pragma once
// The window's words for a keyboard that is plugged in but cannot be used,
// and for the outcome of setting up its access (language strings 1140-1154).
#include "app/platform/rule_installer.h"
#include "device/device_access.h"

namespace brumkey {

constexpr int kStrAccessHeadline = 1140;       // plugged in, this user may not open it
constexpr int kStrAccessNoRule = 1141;         // %s: the node
constexpr int kStrAccessInstallButton = 1142;
constexpr int kStrAccessInstallNote = 1143;
constexpr int kStrAccessReplug = 1144;
constexpr int kStrAccessSeat = 1145;
constexpr int kStrAccessBusy = 1146;
constexpr int kStrAccessNoDriver = 1147;
constexpr int kStrAccessOpenFailed = 1148;     // %s: the system's reason
constexpr int kStrRuleInstalling = 1149;
constexpr int kStrRuleInstalled = 1150;
constexpr int kStrRuleRefused = 1151;
constexpr int kStrRuleUnavailable = 1152;
constexpr int kStrRuleFailed = 1153;           // %s: what the helper said
constexpr int kStrAccessCheckAgain = 1154;

// The explanation of an interface's verdict; 0 for one that opened or is
// not there (the home page's own "no keyboard" text covers that).
inline int AccessExplanationString(const InterfaceAccess& a) {
  switch (a.state) {
    case AccessState::kDenied:
      if (a.fix == AccessFix::kInstallRule) return kStrAccessNoRule;
      return a.fix == AccessFix::kSeat ? kStrAccessSeat : kStrAccessReplug;
    case AccessState::kBusy: return kStrAccessBusy;
    case AccessState::kNoDriver: return kStrAccessNoDriver;
    case AccessState::kFailed: return kStrAccessOpenFailed;
    case AccessState::kOpened:
    case AccessState::kNotPresent: return 0;
  }
  return 0;
}

inline int RuleInstallOutcomeString(os::RuleInstallResult::Outcome outcome) {
  using Outcome = os::RuleInstallResult::Outcome;
  switch (outcome) {
    case Outcome::kDone: return kStrRuleInstalled;
    case Outcome::kRefused: return kStrRuleRefused;
    case Outcome::kUnavailable: return kStrRuleUnavailable;
    case Outcome::kFailed: return kStrRuleFailed;
  }
  return kStrRuleFailed;
}

}  // namespace brumkey

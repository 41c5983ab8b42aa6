#pragma once
// Which profile the focused window asks for: the rules of every profile,
// compiled once, and the choice among them.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "store/focus_rule.h"

namespace brumkey {

// What a watcher knows of the focused window. Text is as the window system
// gave it: normally UTF-8, but a title may hold any bytes.
struct FocusedWindow {
  unsigned long window = 0;  // the window system's id; 0: nothing has the focus
  std::string wmClass;       // WM_CLASS, second string
  std::string instance;      // WM_CLASS, first string
  std::string title;         // _NET_WM_NAME, else WM_NAME
  std::string exe;           // /proc/<pid>/exe, empty when unknown
  pid_t pid = 0;             // _NET_WM_PID, 0 when unknown
  // The focus is on a transient window (a dialog); the fields above are
  // those of the main window it belongs to.
  bool transientResolved = false;
  // A window that never chooses a profile: a dock, the desktop, a tooltip,
  // or a transient whose main window could not be found.
  bool helper = false;
  // Set by a window that belongs to this program (its own toolkit knows).
  bool own = false;
};

struct FocusDecision {
  // The window says nothing: the active profile stays as it is.
  bool ignore = false;
  int profile = 0;
  int rule_id = 0;  // the rule that matched; 0 when the hand-chosen profile comes back
};

class FocusRuleSet {
 public:
  FocusRuleSet();
  ~FocusRuleSet();
  FocusRuleSet(FocusRuleSet&&) noexcept;
  FocusRuleSet& operator=(FocusRuleSet&&) noexcept;

  // `profileOrder` is the profile list's order; `rules` in any order (each
  // profile's own in their stored order). A rule of a profile not in the
  // list, or whose pattern does not compile, never matches.
  void Set(const std::vector<int>& profileOrder, const std::vector<FocusRule>& rules);

  // True when `rule` matches the window (compiling it on the way).
  static bool Matches(const FocusRule& rule, const FocusedWindow& window);

  // The first profile in list order with a matching rule; the hand-chosen
  // one when none matches. The program's own windows (`ownPid`, or marked
  // own) and helper windows are ignored.
  FocusDecision Decide(const FocusedWindow& window, int handChosen, pid_t ownPid) const;

 private:
  struct Compiled;
  std::vector<std::unique_ptr<Compiled>> rules_;  // list order
};

}  // namespace brumkey

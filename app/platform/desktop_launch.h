#pragma once
// Starting things on the desktop for the PC-side key actions: programs in
// their own session, documents, folders and addresses with the desktop's
// default handler (xdg-open). Nothing goes through a shell.
#include <functional>
#include <string>
#include <vector>

namespace brumkey::os {

// Splits a command line into words the way a POSIX shell does, without any
// expansion: blanks separate words, single quotes keep everything, double
// quotes keep all but \" \\ \$ \` , a backslash outside quotes keeps the next
// character. False for an unterminated quote or a trailing backslash.
bool SplitShellWords(const std::string& text, std::vector<std::string>& words);

// Runs `program` (a path, or a name looked up in PATH) with `args` in its
// own session, standard streams on /dev/null. False when it could not be
// started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args = {});
// xdg-open TARGET, detached.
bool OpenWithDesktop(const std::string& target);
// The same, and `failed` runs when xdg-open cannot be started (before this
// returns false) or ends with a failure (later, on a thread of its own).
bool OpenWithDesktop(const std::string& target, std::function<void()> failed);

// How the run-program text of a key is started.
struct LaunchPlan {
  enum Kind { kNone, kExecute, kOpen } kind = kNone;
  std::string program;             // kExecute: what is spawned; kOpen: the target
  std::vector<std::string> args;   // kExecute only
};
// An existing executable file runs as it stands (blanks in its path
// included); any other existing path, or an address with a scheme, is
// opened; otherwise the text is split into words and its first word must be
// an executable file or a program found in PATH.
LaunchPlan PlanRunProgram(const std::string& text);
bool RunProgram(const std::string& text);

}  // namespace brumkey::os

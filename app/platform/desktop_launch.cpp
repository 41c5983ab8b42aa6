/*
 * Starts programs and desktop handlers without a shell. Spawn builds an argv, points descriptors 0
 * to 2 at /dev/null, closes every other descriptor from 3 up and puts the child in a new session.
 * Started children are recorded in g_children and reaped without blocking at the next Spawn.
 * PlanRunProgram chooses between running and opening a key's text, using a path test, a URL-scheme
 * check, SplitShellWords and a PATH lookup, and RunProgram carries out that plan.
 */
#include "app/platform/desktop_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

// The process environment, handed unchanged to every child.
extern char** environ;

namespace brumkey::os {
namespace {

// Children this process started and has not reaped yet. They are collected
// without blocking at the next start, so none lingers for long.
std::mutex g_childrenMu;
std::vector<pid_t> g_children;

// waitpid with WNOHANG returns the pid for a finished child and -1 for one that can no longer be
// waited for; both are dropped. Only a 0 result, a child still running, stays.
void ReapFinished() {
  std::lock_guard lock(g_childrenMu);
  g_children.erase(std::remove_if(g_children.begin(), g_children.end(),
                                  [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                   g_children.end());
}

// stat follows links, so a link to an executable regular file counts.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// An unset PATH falls back to /usr/local/bin:/usr/bin:/bin. An empty entry, as in "a::b" or a
// trailing ':', means the current folder.
bool InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing ':' produce one last empty entry. For "a:", the entries are "a" and
  // then ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + name)) return true;
    start = end + 1;
  }
  return false;
}

bool HasScheme(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return colon + 1 < text.size();
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

bool SplitShellWords(const std::string& text, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;
  enum { kPlain, kSingle, kDouble } mode = kPlain;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside single quotes every character is literal up to the next quote.
    if (mode == kSingle) {
      if (c == '\'') mode = kPlain;
      else word += c;
      continue;
    }
    if (mode == kDouble) {
      if (c == '"') {
        mode = kPlain;
      } else if (c == '\\' && i + 1 < text.size() &&
                 (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`')) {
        word += text[++i];
      } else {
        word += c;
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
        // A blank ends a word only if one was started, so runs of blanks give no empty words. ''
        // still gives an empty word, because the quote sets inWord.
        if (inWord) words.push_back(std::move(word));
        word.clear();
        inWord = false;
        break;
      case '\'':
        mode = kSingle;
        inWord = true;
        break;
      case '"':
        mode = kDouble;
        inWord = true;
        break;
      case '\\':
        // A lone trailing backslash has nothing to keep, so the whole text is refused.
        if (i + 1 >= text.size()) return false;
        word += text[++i];
        inWord = true;
        break;
      default:
        word += c;
        inWord = true;
    }
  }
  // Example: a 'b c'"d" gives the words a and "b cd", while 'x is refused.
  if (mode != kPlain) return false;
  if (inWord) words.push_back(std::move(word));
  return true;
}

namespace {

bool Spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid) {
  if (program.empty()) return false;
  ReapFinished();
  std::vector<std::string> owned;
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into owned, which holds the program as argv[0] and stays alive until the spawn
  // call returns.
  for (std::string& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // In the child, each of descriptors 0, 1 and 2 is opened on /dev/null.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  // Nothing of ours (the instance socket, the store) is handed on.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A new session separates the child from this process's terminal and process group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  // A program containing '/' is run as that path; a bare name is searched for in PATH by
  // posix_spawnp.
  const int rc = program.find('/') != std::string::npos
                     ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                     : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

}  // namespace

// Only a child that actually started is recorded for later reaping.
bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (!Spawn(program, args, pid)) return false;
  std::lock_guard lock(g_childrenMu);
  g_children.push_back(pid);
  return true;
}

bool OpenWithDesktop(const std::string& target) {
  if (target.empty()) return false;
  return StartDetached("xdg-open", {target});
}

bool OpenWithDesktop(const std::string& target, std::function<void()> failed) {
  pid_t pid = 0;
  if (target.empty() || !Spawn("xdg-open", {target}, pid)) {
    if (failed) failed();
    return false;
  }
  // xdg-open may stay until the handler it started ends; its exit status
  // is the only word of a target nothing could open, so it is waited for
  // aside (and kept out of ReapFinished's reach).
  std::thread([pid, failed = std::move(failed)] {
    int status = 0;
    pid_t got;
    // The wait is retried when a signal interrupts it.
    do got = waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    // Only a normal exit with status 0 counts as success. Death by a signal or a waitpid error
    // runs failed.
    const bool ok = got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && failed) failed();
  }).detach();
  return true;
}

LaunchPlan PlanRunProgram(const std::string& raw) {
  LaunchPlan plan;
  const std::string text = Trim(raw);
  if (text.empty()) return plan;
  // The whole trimmed text is tried as a path first, so "/opt/my app/run", blank included, runs
  // without being split.
  if (Exists(text)) {
    plan.kind = IsExecutableFile(text) ? LaunchPlan::kExecute : LaunchPlan::kOpen;
    plan.program = text;
    return plan;
  }
  // This check comes after the path test, so an existing file whose name holds ':' is not taken
  // for an address.
  if (HasScheme(text)) {
    plan.kind = LaunchPlan::kOpen;
    plan.program = text;
    return plan;
  }
  std::vector<std::string> words;
  if (!SplitShellWords(text, words) || words.empty()) return plan;
  const std::string& first = words.front();
  // A first word containing '/' must be an executable file, and a bare name must be executable in
  // some PATH folder. Example: "gedit notes.txt", with gedit in PATH, gives kExecute with program
  // gedit and args [notes.txt].
  const bool runnable = first.find('/') != std::string::npos ? IsExecutableFile(first) : InPath(first);
  if (runnable) {
    plan.kind = LaunchPlan::kExecute;
    plan.program = first;
    plan.args.assign(words.begin() + 1, words.end());
  } else if (words.size() == 1 && Exists(first)) {
    plan.kind = LaunchPlan::kOpen;  // a quoted document or folder
    plan.program = first;
  }
  // Anything else stays kNone, which RunProgram reports as false.
  return plan;
}

bool RunProgram(const std::string& text) {
  const LaunchPlan plan = PlanRunProgram(text);
  switch (plan.kind) {
    case LaunchPlan::kExecute: return StartDetached(plan.program, plan.args);
    case LaunchPlan::kOpen: return OpenWithDesktop(plan.program);
    default: return false;
  }
}

}  // namespace brumkey::os

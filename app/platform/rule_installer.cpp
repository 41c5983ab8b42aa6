/*
 * Finds the root helper and runs it through pkexec, keeping what it writes on standard error.
 * InstallUdevRule spawns pkexec with stdin and stdout on /dev/null and stderr on a pipe, reads the
 * pipe to its end, then reaps the child and maps its exit status to an outcome.
 */
#include "app/platform/rule_installer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/platform/os.h"

extern char** environ;

namespace brumkey::os {
namespace {

constexpr size_t kMaxError = 4096;

// No slash gives "."; "/usr/bin/brumkey" gives "/usr/bin".
std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string RuleHelperPath() {
  const std::string dir = DirOf(ExecutablePath());
  const std::string beside = dir + "/brumkey-udev-setup";
  if (FileExists(beside)) return beside;
  // An executable in /usr/bin with no helper beside it gives
  // /usr/libexec/brumkey/brumkey-udev-setup.
  return DirOf(dir) + "/libexec/brumkey/brumkey-udev-setup";
}

std::vector<std::string> RuleInstallCommandLine(const std::string& helper) {
  return {"pkexec", helper};
}

RuleInstallResult InstallUdevRule(const std::string& helper) {
  RuleInstallResult result;
  std::vector<std::string> words = RuleInstallCommandLine(helper);
  std::vector<char*> argv;
  // argv points into the buffers of words, so words must live until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Both pipe ends are close-on-exec; the dup2 onto descriptor 2 leaves the child a copy without
  // that flag, and closefrom drops every other inherited descriptor.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so read sees end of file once the child side closes its stderr.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    result.outcome = rc == ENOENT ? RuleInstallResult::Outcome::kUnavailable
                                  : RuleInstallResult::Outcome::kFailed;
    result.error = std::string("cannot start pkexec: ") + std::strerror(rc);
    return result;
  }
  char buf[512];
  for (;;) {
    // The pipe is drained before waitpid so a talkative child never blocks on a full pipe; bytes
    // past kMaxError are still read, then dropped.
    const ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (result.error.size() < kMaxError)
      result.error.append(buf, std::min(size_t(n), kMaxError - result.error.size()));
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == '\r'))
    result.error.pop_back();
  if (!WIFEXITED(status)) {
    result.outcome = RuleInstallResult::Outcome::kFailed;
    if (result.error.empty()) result.error = "pkexec was stopped by a signal";
    return result;
  }
  result.exitStatus = WEXITSTATUS(status);
  switch (result.exitStatus) {
    case 0: result.outcome = RuleInstallResult::Outcome::kDone; break;
    case 126: result.outcome = RuleInstallResult::Outcome::kRefused; break;
    case 127: result.outcome = RuleInstallResult::Outcome::kUnavailable; break;
    default: result.outcome = RuleInstallResult::Outcome::kFailed; break;
  }
  return result;
}

}  // namespace brumkey::os

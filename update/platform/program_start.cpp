/*
 * Wraps the POSIX calls that prepare and launch an unpacked update program: making it
 * owner-executable, checking its folder and spawning it detached. Each function uses lstat or
 * O_NOFOLLOW, so a symbolic link at the path is refused rather than followed.
 */
#include "update/platform/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace brumkey::os {

bool MakeOwnerExecutable(const std::string& path) {
  // Opened without following a link, then changed through the descriptor.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // fchmod acts on the file already opened, so renaming the path between the check and the change
  // cannot redirect it.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & S_IWOTH) == 0;
}

bool StartProgram(const std::string& path, int* pid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attr) != 0) return false;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The child starts with no blocked signals and every handler at its default, and SETSID gives it
  // a new session.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Descriptors from 3 up are closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // A writable copy, because argv takes non-const char*.
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  const int rc = posix_spawn(&child, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  if (pid) *pid = child;
  return true;
}

}  // namespace brumkey::os

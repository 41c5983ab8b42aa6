#include "util/file_write.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>

namespace brumkey {
namespace {

void SetError(std::string* error, const std::string& path, const std::string& why) {
  if (error) *error = "cannot write " + path + ": " + why;
}

std::string ErrnoText(int e) { return std::strerror(e); }

// Writes all bytes, retrying short writes and interrupts; errno on failure.
bool WriteAll(int fd, std::string_view bytes, int* err) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) {
      *err = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process umask, read without changing it (umask() would, for every
// thread at once).
mode_t CurrentUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 022;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 022;
  buf[n] = '\0';
  const char* at = std::strstr(buf, "\nUmask:");
  if (!at) return 022;
  return static_cast<mode_t>(std::strtoul(at + 7, nullptr, 8) & 0777);
}

}  // namespace

int CreateTemporaryBeside(const std::string& path, std::string* tmpPath, int* err) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const std::string folder = FolderOf(path);
  const std::string prefix = (folder == "/" ? "" : folder) + "/." + BaseOf(path) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string candidate = prefix + suffix + ".tmp";
    // Private until its owner and mode are set: nobody reads it half made.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *tmpPath = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) {
      *err = errno;
      return -1;
    }
  }
  *err = EEXIST;
  return -1;
}

bool CreatePrivateFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetError(error, path, ErrnoText(errno));
    return false;
  }
  ::close(fd);
  return true;
}

namespace {

// Rewrites `path` through a descriptor of its own: for a file whose owner
// a new file could not be given. Not atomic, but the file stays the user's.
bool RewriteInPlace(const std::string& path, std::string_view bytes, std::string* error,
                    const std::string& shownPath) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  int err = 0;
  bool ok = fd >= 0;
  if (!ok) err = errno;
  struct stat st {};
  if (ok && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    err = errno ? errno : EINVAL;
    ok = false;
  }
  if (ok && ::ftruncate(fd, 0) != 0) err = errno, ok = false;
  if (ok) ok = WriteAll(fd, bytes, &err);
  if (ok && ::fsync(fd) != 0) err = errno, ok = false;
  if (fd >= 0 && ::close(fd) != 0 && ok) err = errno, ok = false;
  if (!ok) SetError(error, shownPath, ErrnoText(err));
  return ok;
}

// The new file takes the old one's owner, group and mode before anyone can
// see it under the real name; a new name gets 0666 less the umask.
bool TakeOverAttributes(int fd, const struct stat* old, int* err, bool* ownerKept) {
  *ownerKept = true;
  if (!old) {
    if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) return *err = errno, false;
    return true;
  }
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return *err = errno, false;
  if (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) {
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      if (errno != EPERM) return *err = errno, false;
      *ownerKept = false;
      return true;
    }
  }
  // After the owner: a change of owner clears set-id bits.
  if (::fchmod(fd, old->st_mode & 07777) != 0) return *err = errno, false;
  return true;
}

bool ReplaceRegular(const std::string& path, std::string_view bytes, const struct stat* old, std::string* error,
                    const std::string& shownPath) {
  std::string tmp;
  int err = 0;
  const int fd = CreateTemporaryBeside(path, &tmp, &err);
  if (fd < 0) {
    SetError(error, shownPath, ErrnoText(err));
    return false;
  }
  bool ownerKept = true;
  bool ok = WriteAll(fd, bytes, &err);
  if (ok) ok = TakeOverAttributes(fd, old, &err, &ownerKept);
  if (ok && ownerKept && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (ok && !ownerKept) {
    // Another user's file we may write but not re-create as theirs.
    ::unlink(tmp.c_str());
    return RewriteInPlace(path, bytes, error, shownPath);
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    SetError(error, shownPath, ErrnoText(err));
    return false;
  }
  // The rename itself lasts only once the folder is synced.
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// A reader that goes away fails the write (EPIPE) instead of ending the
// program with SIGPIPE: the signal is held for this thread meanwhile, and
// one it raised is taken back.
bool WriteAllNoSigpipe(int fd, std::string_view bytes, int* err) {
  sigset_t sigpipeSet, old, pending;
  sigemptyset(&sigpipeSet);
  sigaddset(&sigpipeSet, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &sigpipeSet, &old);
  const bool ok = WriteAll(fd, bytes, err);
  if (!ok && *err == EPIPE && !wasPending) {
    const timespec now{0, 0};
    while (sigtimedwait(&sigpipeSet, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

bool WriteInto(int fd, std::string_view bytes, std::string* error, const std::string& shownPath) {
  int err = 0;
  if (!WriteAllNoSigpipe(fd, bytes, &err)) {
    SetError(error, shownPath, ErrnoText(err));
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  std::string target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A file the user keeps elsewhere (a dotfiles folder) stays there and
    // stays linked: its target is what gets replaced.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
      SetError(error, path, "it is a link to nothing (" + ErrnoText(errno) + ")");
      return false;
    }
    target = resolved;
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    SetError(error, path, "it is not a regular file");
    return false;
  }
  return ReplaceRegular(target, bytes, exists ? &st : nullptr, error, path);
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* error) {
  if (path == "-") return WriteInto(STDOUT_FILENO, bytes, error, "standard output");
  if (path.empty()) {
    SetError(error, "''", "no file name");
    return false;
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) {
      SetError(error, path, ErrnoText(errno));
      return false;
    }
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
      SetError(error, path, "the folder " + FolderOf(path) + " does not exist");
      return false;
    }
    return ReplaceRegular(path, bytes, nullptr, error, path);
  }
  std::string target = path;
  if (S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
      SetError(error, path, "it is a link to nothing (" + ErrnoText(errno) + ")");
      return false;
    }
    target = resolved;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    SetError(error, path, ErrnoText(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetError(error, path, "it is a folder");
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    // Replacing goes around the file's own permission: honour it first.
    if (::access(target.c_str(), W_OK) != 0) {
      SetError(error, path, ErrnoText(errno));
      return false;
    }
    return ReplaceRegular(target, bytes, &st, error, path);
  }
  // A device, pipe or socket: write into it, never replace it. Opened
  // without waiting: a pipe nobody reads would otherwise hang the caller.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO && S_ISFIFO(st.st_mode)) SetError(error, path, "it is a pipe that nobody is reading");
    else SetError(error, path, ErrnoText(errno));
    return false;
  }
  // A reader is there: from now on writes wait for it as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  bool ok = WriteInto(fd, bytes, error, path);
  if (::close(fd) != 0 && ok) {
    SetError(error, path, ErrnoText(errno));
    ok = false;
  }
  return ok;
}

}  // namespace brumkey

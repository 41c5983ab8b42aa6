#include "util/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

// A new file beside `path` that nobody else can have prepared: created with
// O_EXCL and O_NOFOLLOW under a random name.
int CreateTemporary(const std::string& path, std::string* tmpPath, int* err) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const std::string folder = FolderOf(path);
  const std::string prefix = (folder == "/" ? "" : folder) + "/." + BaseOf(path) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string candidate = prefix + suffix + ".tmp";
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

bool ReplaceRegular(const std::string& path, std::string_view bytes, const struct stat* old, std::string* error,
                    const std::string& shownPath) {
  std::string tmp;
  int err = 0;
  const int fd = CreateTemporary(path, &tmp, &err);
  if (fd < 0) {
    SetError(error, shownPath, ErrnoText(err));
    return false;
  }
  bool ok = WriteAll(fd, bytes, &err);
  if (ok && old && ::fchmod(fd, old->st_mode & 07777) != 0) {
    err = errno;
    ok = false;
  }
  if (ok && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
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

bool WriteInto(int fd, std::string_view bytes, std::string* error, const std::string& shownPath) {
  int err = 0;
  if (!WriteAll(fd, bytes, &err)) {
    SetError(error, shownPath, ErrnoText(err));
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return ReplaceRegular(path, bytes, exists ? &st : nullptr, error, path);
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
  // A device, pipe or socket: write into it, never replace it.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, path, ErrnoText(errno));
    return false;
  }
  bool ok = WriteInto(fd, bytes, error, path);
  if (::close(fd) != 0 && ok) {
    SetError(error, path, ErrnoText(errno));
    ok = false;
  }
  return ok;
}

}  // namespace brumkey

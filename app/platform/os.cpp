#include "app/platform/os.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/device_access.h"

namespace brumkey::os {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// $HOME, or without it the password database's home of this user; never
// a shared folder such as /tmp.
std::string Home() {
  if (const char* v = std::getenv("HOME"); v && *v) return v;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 1024) size = 16384;
  std::vector<char> buf(static_cast<size_t>(size));
  struct passwd pw {};
  struct passwd* found = nullptr;
  while (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  return {};
}

// XDG base folder `var` or its default under the home; relative values
// are ignored, as the XDG rules say.
std::string BaseDir(const char* var, const char* underHome) {
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  const std::string home = Home();
  return home.empty() ? std::string() : home + underHome;
}

struct LocaleId {
  const char* prefix;
  int lcid;
};
// Longest prefixes first: a region-specific entry wins over the language.
constexpr LocaleId kLocales[] = {
    {"pt_BR", 1046}, {"pt_PT", 2070}, {"en_US", 1033}, {"en_GB", 2057}, {"es_ES", 3082},
    {"es_MX", 2058}, {"zh_CN", 2052}, {"zh_TW", 1028}, {"pt", 2070},    {"en", 1033},
    {"de", 1031},    {"fr", 1036},    {"es", 3082},    {"it", 1040},    {"ja", 1041},
    {"ko", 1042},    {"ru", 1049},    {"pl", 1045},    {"nl", 1043},    {"tr", 1055},
    {"zh", 2052},
};

}  // namespace

std::string ExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

int ProcessId() { return static_cast<int>(getpid()); }

std::string DataHome() { return BaseDir("XDG_DATA_HOME", "/.local/share"); }
std::string ConfigHome() { return BaseDir("XDG_CONFIG_HOME", "/.config"); }
std::string StateHome() { return BaseDir("XDG_STATE_HOME", "/.local/state"); }

bool IsOwnFolder(const std::string& path, std::string* why) {
  const auto fail = [&](const std::string& reason) {
    if (why) *why = path + ": " + reason;
    return false;
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("not a folder");
  if (st.st_uid != geteuid()) return fail("owned by another user");
  if ((st.st_mode & S_IWOTH) != 0) return fail("other users may write in it");
  return true;
}
std::string RuntimeDir(std::string* why) {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return v;
  // /tmp is shared: another user may have made the name first, or left a link.
  const std::string fallback = "/tmp/brumkey-runtime-" + std::to_string(getuid());
  return EnsurePrivateDirectory(fallback, why) ? fallback : std::string();
}

bool EnsurePrivateDirectory(const std::string& path, std::string* why) {
  const auto fail = [&](const std::string& reason) {
    if (why) *why = path + ": " + reason;
    return false;
  };
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  // Opened without following a link, then checked through the descriptor,
  // so what is checked is what is used.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP || errno == ENOTDIR ? "not a directory of its own (a link or a file)"
                                                               : std::strerror(errno));
  struct stat st {};
  const bool statted = fstat(fd, &st) == 0;
  bool ok = statted && S_ISDIR(st.st_mode) && st.st_uid == getuid();
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, 0700) == 0;
  close(fd);
  if (!statted) return fail("cannot be examined");
  if (st.st_uid != getuid()) return fail("owned by another user");
  return ok ? true : fail("cannot be made private");
}

int UserUiLanguage() {
  std::string loc;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    loc = EnvOr(var, "");
    if (!loc.empty()) break;
  }
  for (const auto& l : kLocales)
    if (std::string_view(loc).substr(0, std::strlen(l.prefix)) == l.prefix) return l.lcid;
  return 1033;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path, bool& alreadyExists) {
  alreadyExists = false;
  if (mkdir(path.c_str(), 0700) == 0) return true;
  alreadyExists = errno == EEXIST;
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string DescribeOwnership(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return {};
  char buf[1024];
  passwd pw{}, *pres = nullptr;
  group gr{}, *gres = nullptr;
  const std::string owner = getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &pres) == 0 && pres
                                ? pres->pw_name : std::to_string(st.st_uid);
  const std::string grp = getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &gres) == 0 && gres
                              ? gres->gr_name : std::to_string(st.st_gid);
  return "owner " + owner + ", group " + grp + ", mode " + ModeText(st.st_mode & 0777);
}

}  // namespace brumkey::os

#pragma once
// Operating-system facts the program's path and settings helpers need.
#include <string>

namespace brumkey::os {

// Absolute path of the running executable, UTF-8; empty if unknown.
std::string ExecutablePath();
// This process's id.
int ProcessId();
// XDG base directories with their documented defaults, no trailing '/'.
// The home is $HOME, or the password database's when that is unset or
// empty; empty when neither knows one.
std::string DataHome();
std::string ConfigHome();
std::string StateHome();
// True when `path` is a folder owned by this user that other users cannot
// write in; otherwise false and `why` ("<path>: <reason>").
bool IsOwnFolder(const std::string& path, std::string* why = nullptr);
// $XDG_RUNTIME_DIR; without it a folder of this user's own under /tmp
// (see EnsurePrivateDirectory), or empty with `why` when that cannot be had.
std::string RuntimeDir(std::string* why = nullptr);
// Creates `path` with mode 0700 when missing. True only when it is then a
// directory itself (not a link to one) owned by this user; its group and
// other access bits are cleared. False with `why` otherwise.
bool EnsurePrivateDirectory(const std::string& path, std::string* why = nullptr);
// The user's interface language as a Windows language identifier, from
// LC_ALL / LC_MESSAGES / LANG (1033 when unset or "C").
int UserUiLanguage();
bool IsDirectory(const std::string& path);
bool MakeDirectory(const std::string& path, bool& alreadyExists);
bool FileExists(const std::string& path);
// "owner NAME, group NAME, mode rwx------" of an existing path; empty when
// it cannot be read.
std::string DescribeOwnership(const std::string& path);

}  // namespace brumkey::os

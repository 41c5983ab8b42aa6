#pragma once
// Starting an unpacked update program: the only operating-system calls the
// update service makes.
#include <string>

namespace brumkey::os {

// Gives a regular file (not a link) exactly the mode 0700.
bool MakeOwnerExecutable(const std::string& path);
// True when `path` is a folder itself (not a link) owned by this user that
// other users cannot write in: only then may a program be unpacked there.
bool IsPrivateFolder(const std::string& path);
// Starts the program at `path` without a shell, no arguments, in its own
// session, with only the standard streams inherited. False when it could
// not be started. `pid` (optional) receives the child's id.
bool StartProgram(const std::string& path, int* pid = nullptr);

}  // namespace brumkey::os

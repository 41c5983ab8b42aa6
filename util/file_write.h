#pragma once
// Writing files so that a reader never sees half of one and a planted link
// or a special file is never replaced by accident.
#include <string>
#include <string_view>

namespace brumkey {

// Replaces the file at `path` as a whole: a fresh temporary (0600, O_EXCL,
// never following a link) in the same folder is written, given the old
// file's owner, group and mode (a new file: 0666 less the umask), synced
// and renamed over it. A link is followed and its target replaced. When
// the owner cannot be kept (another user's file, not running as root) the
// file is rewritten in place instead. On failure the old file is untouched
// and `error` (when given) says why.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// A new, empty file only its owner may read and write; false (and `error`)
// when the name exists, even as a link.
bool CreatePrivateFile(const std::string& path, std::string* error = nullptr);

// A new file beside `path` (".<name>.<random>.tmp"), created 0600 with
// O_EXCL|O_NOFOLLOW so a name somebody planted is never used. Returns the
// open descriptor and sets `tmpPath`; -1 with `err` set otherwise.
int CreateTemporaryBeside(const std::string& path, std::string* tmpPath, int* err);

// Writes what the user named as an output file:
//   "-"                            standard output;
//   a device, pipe or socket       written into, every write error reported
//                                  (a pipe nobody reads is refused at once);
//   a regular file, or a link to one   replaced atomically where it really is;
//   a name that does not exist     created (its folder must exist);
// anything else (a folder, a link to nothing) is refused.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace brumkey

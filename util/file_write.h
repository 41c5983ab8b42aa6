#pragma once
// Writing files so that a reader never sees half of one and a planted link
// or a special file is never replaced by accident.
#include <string>
#include <string_view>

namespace brumkey {

// Replaces the file at `path` as a whole: a fresh temporary (O_EXCL, never
// following a link) in the same folder is written, synced and renamed over
// it. An existing file keeps its permission bits. On failure the old file
// is untouched and `error` (when given) says why.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Writes what the user named as an output file:
//   "-"                            standard output;
//   a device, pipe or socket       written into, every write error reported;
//   a regular file, or a link to one   replaced atomically where it really is;
//   a name that does not exist     created (its folder must exist);
// anything else (a folder, a link to nothing) is refused.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace brumkey

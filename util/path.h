#pragma once
// File-system paths: wide program paths to UTF-8, with '\' and doubled
// separators normalised (never use this on URLs).
#include <string>
#include <string_view>

#include "util/file_write.h"

namespace brumkey {

std::string ToNativePath(std::wstring_view path);

// True when `name`, put into a path, stays one file name in its folder:
// no '/' or '\\', no "..", not ".", no NUL or other control character.
// Empty passes (it adds nothing to the path).
bool IsSinglePathComponent(std::wstring_view name);

// Reads a whole file; false when it cannot be opened or exceeds maxBytes.
bool ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes);

}  // namespace brumkey

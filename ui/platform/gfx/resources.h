#pragma once
// Where the toolkit's files are on this system.
#include <string>

namespace kelvo::gfx {

// Directory of the running executable (trailing '/'); the program may name
// another one.
std::string ProgramDirectory();
// Installed font file of a family and style ("" when none matches exactly).
std::string FindFontFile(const std::string& family, const std::string& style);

}  // namespace kelvo::gfx

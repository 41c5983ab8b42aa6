#pragma once
// Where the toolkit's files are on this system.
#include <string>

namespace kelvo::gfx {

// Directory of the running executable (trailing '/'); the program may name
// another one.
std::string ProgramDirectory();
// Installed font file of a family and style ("" when none matches exactly).
std::string FindFontFile(const std::string& family, const std::string& style);

// Whether a file name passes a file filter: shell patterns separated by ';'
// ("*.xml;*.zip"), blanks around them ignored, letters compared without
// regard to case. A filter without a pattern is "*". Hidden names (a
// leading '.') pass only a pattern that starts with the dot.
bool MatchesFileFilter(const std::string& filter, const std::string& name);

}  // namespace kelvo::gfx

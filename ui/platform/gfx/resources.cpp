/*
 * Locates the running program's directory and installed font files, and matches file names against
 * ';'-separated shell-pattern filters.
 */
#include "ui/platform/gfx/resources.h"

#include <fnmatch.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kelvo::gfx {

std::string ProgramDirectory() {
  char buf[4096];
  // readlink does not write a terminating zero, so one byte is kept free for it; on failure the
  // current directory stands in.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "./";
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().string() + "/";
}

std::string FindFontFile(const std::string& family, const std::string& style) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (!style.empty()) FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
  // Applies the usual substitutions and defaults before matching. FcFontMatch returns the nearest
  // font even when nothing fits, so the family and style are checked below.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!m) return "";
  std::string out;
  FcChar8* fam = nullptr;
  FcChar8* sty = nullptr;
  FcChar8* file = nullptr;
  const bool famOk = FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch &&
                     strcasecmp(reinterpret_cast<char*>(fam), family.c_str()) == 0;
  bool styOk = style.empty();
  // A font may list several style names; a match on any of them passes.
  for (int i = 0; !styOk && FcPatternGetString(m, FC_STYLE, i, &sty) == FcResultMatch; ++i)
    styOk = strcasecmp(reinterpret_cast<char*>(sty), style.c_str()) == 0;
  if (famOk && styOk && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<char*>(file);
  FcPatternDestroy(m);
  return out;
}

bool MatchesFileFilter(const std::string& filter, const std::string& name) {
  bool anyPattern = false;
  // Running up to and including the size keeps the segment after the last ';'. For example "*.xml;
  // *.zip" yields "*.xml" and "*.zip", while empty or blank segments are skipped.
  for (size_t from = 0; from <= filter.size();) {
    const size_t end = std::min(filter.find(';', from), filter.size());
    std::string pattern = filter.substr(from, end - from);
    from = end + 1;
    const size_t first = pattern.find_first_not_of(" \t"), last = pattern.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    pattern = pattern.substr(first, last - first + 1);
    anyPattern = true;
    // FNM_PERIOD makes a leading dot match only a literal dot in the pattern.
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
  }
  // With no pattern at all, the filter acts as "*", which still rejects hidden names.
  return !anyPattern && fnmatch("*", name.c_str(), FNM_PERIOD) == 0;
}

}  // namespace kelvo::gfx

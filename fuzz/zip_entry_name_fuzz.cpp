// Any byte sequence as a zip entry name: what normalisation lets through is
// a plain relative path that cannot leave the folder, and stays as it is
// when normalised again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/zip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> clean = brumkey::NormaliseEntryName(raw);
  if (!clean) return 0;
  const std::string& s = *clean;
  if (s.empty() || s.front() == '/' || s.back() == '/') std::abort();
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':' || c == '\\') std::abort();
  }
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string_view part(s.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") std::abort();
    start = end + 1;
  }
  if (brumkey::NormaliseEntryName(s) != clean) std::abort();
  return 0;
}

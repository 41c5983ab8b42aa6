// Any byte sequence as a version file: an accepted version is 1 to 10
// digits-and-dots characters that parse to themselves and compare equal
// to themselves; comparing it with anything never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Both halves also go through the comparison as raw text, as the local
  // version from config.xml does.
  const std::string_view a = bytes.substr(0, size / 2), b = bytes.substr(size / 2);
  const int c = brumkey::CompareVersions(a, b);
  if (c < -1 || c > 2) std::abort();
  if (brumkey::IsRemoteNewer(a, b) && brumkey::IsRemoteNewer(b, a)) std::abort();
  (void)brumkey::FirmwareTextNumber(bytes);

  const std::optional<std::string> v = brumkey::ParseVersionText(bytes);
  if (!v) return 0;
  const std::string& s = *v;
  if (s.empty() || s.size() > brumkey::kMaxVersionLength) std::abort();
  if (s.front() == '.' || s.back() == '.' || s.find("..") != std::string::npos) std::abort();
  for (char ch : s) {
    if (ch != '.' && (ch < '0' || ch > '9')) std::abort();
  }
  if (brumkey::ParseVersionText(s) != v) std::abort();
  if (brumkey::CompareVersions(s, s) != 0 || brumkey::IsRemoteNewer(s, s)) std::abort();
  return 0;
}

/*
 * Converts wide program paths to UTF-8 with forward slashes, checks that a name stays one file
 * name in its folder, and reads a whole file under a size cap.
 */
#include "util/path.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "util/text.h"

namespace brumkey {

std::string ToNativePath(std::wstring_view path) {
  std::string s = WideToUtf8(path);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\') c = '/';
    // A separator after one already written is dropped, so L"a\\\\b//c" becomes "a/b/c"; a leading
    // "//" also shrinks to "/".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool IsSinglePathComponent(std::wstring_view name) {
  // Any ".." anywhere is refused, so "a..b" fails as well.
  if (name == L"." || name.find(L"..") != std::wstring_view::npos) return false;
  for (wchar_t c : name) {
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  out.clear();
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<size_t>(in.gcount());
    // Checked before appending, so `out` never grows past maxBytes; a file of exactly maxBytes
    // passes, and on false `out` keeps what was read so far.
    if (out.size() + n > maxBytes) return false;
    out.append(buf, n);
  }
  // The loop also stops on a read error; only reaching end-of-file counts as success.
  return in.eof();
}

}  // namespace brumkey

/*
 * Looks up user-interface texts by number in per-language INI-style files in the program's
 * language directory. The active language is a process-wide atomic. Each GetLangString call reads
 * the whole file again, decodes it as UTF-16LE after a byte-order mark or else as UTF-8, and scans
 * it with ReadProfileString. When the active file cannot be read, the fallback language's file is
 * used instead, and a notice is sent once per language to a settable sink or to standard error.
 */
#include "app/language.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "app/paths.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {
namespace {

std::atomic<int> g_language{1033};

// 4 << 20 is 4194304 bytes, the limit handed to ReadFileBytes.
constexpr size_t kMaxLanguageFileBytes = 4 << 20;

std::mutex g_noticeMutex;
std::function<void(const std::string&)> g_noticeSink;
std::set<int> g_noticed;

std::wstring LanguageFilePath(int language) {
  return GetProgramDirectory() + L"language/" + std::to_wstring(language) + L".lan";
}

bool ReadLanguageFile(int language, std::string& bytes) {
  return ReadFileBytes(ToNativePath(LanguageFilePath(language)), bytes, kMaxLanguageFileBytes);
}

void NoticeOnce(int language, const std::string& text) {
  std::lock_guard lock(g_noticeMutex);
  // Only the first failure for each language is reported, until ResetLanguageNotices clears the
  // set.
  if (!g_noticed.insert(language).second) return;
  if (g_noticeSink)
    g_noticeSink(text);
  else
    std::fprintf(stderr, "Brumkey: %s\n", text.c_str());
}

std::wstring Decode(std::string_view bytes) {
  // A leading FF FE marks little-endian UTF-16; the i + 1 bound drops an odd trailing byte.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      // A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives 0x10000
      // + (0x3D << 10) + 0x200 = 0x1F600; an unpaired surrogate of either kind becomes U+FFFD.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
        char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
          i += 2;
          continue;
        }
      }
      out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? L'\uFFFD' : static_cast<wchar_t>(unit));
    }
    return out;
  }
  // Without the UTF-16 mark the bytes are read as UTF-8, after dropping a UTF-8 byte-order mark.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Utf8ToWide(bytes);
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == L'\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void SetActiveLanguage(int langId) { g_language = langId; }
int GetActiveLanguage() { return g_language; }

std::wstring ReadProfileString(std::string_view fileBytes, std::wstring_view section, std::wstring_view key) {
  const std::wstring text = Decode(fileBytes);
  const std::wstring wantSection = ToLowerAscii(section);
  const std::wstring wantKey = ToLowerAscii(key);
  bool inSection = false;
  size_t pos = 0;
  // The <= bound lets a last line without a newline be read; text ending in a newline yields one
  // final empty line, and then pos passes the end.
  while (pos <= text.size()) {
    size_t end = text.find(L'\n', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring_view line = Trim(std::wstring_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == L';') continue;
    // A header without ']' is skipped and leaves the current section unchanged; a repeated section
    // is searched again, and the first matching key wins.
    if (line.front() == L'[') {
      size_t close = line.find(L']');
      if (close == std::wstring_view::npos) continue;
      inSection = ToLowerAscii(Trim(line.substr(1, close - 1))) == wantSection;
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) continue;
    if (ToLowerAscii(Trim(line.substr(0, eq))) != wantKey) continue;
    std::wstring_view value = Trim(line.substr(eq + 1));
    // Matching single or double quotes around the value are removed, so "abc" gives abc; a lone
    // quote stays.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::wstring(value.substr(0, kMaxLangStringChars));
  }
  return {};
}

std::wstring GetLangString(int number, std::wstring_view section) {
  const int language = GetActiveLanguage();
  std::string bytes;
  // The file is read on every call, so a language change takes effect on the next lookup.
  if (!ReadLanguageFile(language, bytes)) {
    // Empty texts would make names like " 1" and blank buttons.
    const bool fallback = language != kFallbackLanguage && ReadLanguageFile(kFallbackLanguage, bytes);
    NoticeOnce(language, WideToUtf8(LanguageFilePath(language)) + " cannot be read; " +
                             (fallback ? "using " + std::to_string(kFallbackLanguage) + " instead"
                                       : std::string("texts are empty")));
    // When the active language is the fallback itself, or the fallback file fails too, every text
    // comes back empty.
    if (!fallback) return {};
  }
  return ReadProfileString(bytes, section, std::to_wstring(number));
}

void SetLanguageNoticeSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(g_noticeMutex);
  g_noticeSink = std::move(sink);
}

void ResetLanguageNotices() {
  std::lock_guard lock(g_noticeMutex);
  g_noticed.clear();
}

}  // namespace brumkey

/*
 * Forwards the wide/UTF-8 conversions and two helpers to wide_text, and adds UTF-8 checking, ASCII
 * case mapping, escaping for terminals and hex parsing. IsValidUtf8 and PrintableText both walk
 * bytes with DecodeOne, which gives the length of the sequence at an offset.
 */
#include "util/text.h"

#include <climits>
#include <cwctype>

#include "textcodec/wide_text.h"

// The conversions themselves live in textcodec/, shared with KelvoUI.
namespace brumkey {

using wide_text::DecodeOne;

std::wstring Utf8ToWide(std::string_view utf8, bool* lossy) { return wide_text::Utf8ToWide(utf8, lossy); }

std::string WideToUtf8(std::wstring_view wide) { return wide_text::WideToUtf8(wide); }

std::wstring ToUpperAscii(std::wstring_view s) { return wide_text::ToUpperAscii(s); }

int ParseDecimal(std::wstring_view s) { return wide_text::ParseDecimal(s); }

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    bool ok;
    // The first sequence DecodeOne rejects ends the check.
    i += DecodeOne(bytes, i, cp, ok);
    if (!ok) return false;
  }
  return true;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  // Only a-z change; bytes of 0x80 and above stay as they are, so multibyte UTF-8 survives.
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::wstring ToLowerAscii(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return out;
}

std::string PrintableText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    const size_t n = DecodeOne(text, i, cp, ok);
    // Only one byte is escaped, and decoding resumes at the next byte; ESC (0x1B) becomes "\x1b".
    if (!ok || cp < 0x20 || cp == 0x7F) {
      // A stray byte may be a C1 control to a terminal in 8-bit mode.
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      i += 1;
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9F) {
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string PrintableText(std::wstring_view text) { return PrintableText(WideToUtf8(text)); }

int ParseHex(std::wstring_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
  bool neg = false;
  // The sign comes before any "0x", so "-0x1A" gives -26.
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
  if (i + 1 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) i += 2;
  long long v = 0;
  for (; i < s.size(); ++i) {
    int d;
    wchar_t c = s[i];
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
    else break;
    v = v * 16 + d;
    // Clamping at each step keeps v*16 from overflowing; "-FFFFFFFF" yields -2147483647, not
    // INT_MIN.
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(neg ? -v : v);
}

}  // namespace brumkey

/*
 * Converts between UTF-8 and wide strings one code point at a time and parses small wide-text
 * values. Utf8ToWide walks the input with DecodeOne, which reports the bytes a sequence took and
 * whether it was valid, and writes U+FFFD for each invalid piece; WideToUtf8 goes the other way,
 * writing U+FFFD for values UTF-8 cannot encode.
 */
#include "textcodec/wide_text.h"

#include <climits>

namespace wide_text {

// U+FFFD, written for undecodable input and unencodable values.
constexpr char32_t kReplacement = 0xFFFD;

// For E2 82 AC the lead byte gives length 3 and cp 0x2, the next bytes make 0x82 and then 0x20AC,
// which is at least 0x800, so ok and 3 bytes. C0 80 decodes to 0, below the minimum 0x80, so it is
// overlong: ok false, 2 bytes. Lead bytes F5 to F7 pass the mask but land above U+10FFFF.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp, bool& ok) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  ok = true;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ok = false;
    return 1;
  }
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      ok = false;
      // A missing or wrong continuation returns only the bytes before it, so that byte is read
      // again as the start of the next sequence.
      return k;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ok = false;
      return k;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
  return static_cast<size_t>(len);
}

std::wstring Utf8ToWide(std::string_view utf8, bool* lossy) {
  std::wstring out;
  // Each code point takes at least one byte, so the input size bounds the output.
  out.reserve(utf8.size());
  if (lossy) *lossy = false;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    bool ok;
    i += DecodeOne(utf8, i, cp, ok);
    if (!ok && lossy) *lossy = true;
    // One U+FFFD per DecodeOne call: a cut E2 82 at the end takes 2 bytes and gives one
    // replacement.
    out.push_back(static_cast<wchar_t>(ok ? cp : kReplacement));
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    auto cp = static_cast<char32_t>(wc);
    // Encoding by ranges: U+20AC falls below 0x10000 and becomes E2 82 AC.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::wstring ToUpperAscii(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return out;
}

int ParseDecimal(std::wstring_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
  long long v = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    v = v * 10 + (s[i] - L'0');
    // Capping at INT_MAX + 1 keeps long long from overflowing on long digit runs and still lets
    // "-2147483648" reach INT_MIN when int is 32 bits; "99999999999" ends at INT_MAX.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

}  // namespace wide_text

#pragma once
// UTF-8 <-> wide conversion and the small wide-text parsers, the one copy
// behind both the program's helpers (util/text.h) and the toolkit's
// (kelvo::Utf8ToWide). It includes nothing of either. Wide strings are UTF-32.
#include <cstddef>
#include <string>
#include <string_view>

namespace wide_text {

// One code point at s[i]: the bytes it takes (at least 1); ok = false for a
// malformed sequence (overlong, surrogate, beyond U+10FFFF, cut short).
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp, bool& ok);

// Invalid sequences become U+FFFD; `lossy` (when given) tells that it
// happened, for callers that must not pass altered text on.
std::wstring Utf8ToWide(std::string_view utf8, bool* lossy = nullptr);
// Surrogates and values above U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

std::wstring ToUpperAscii(std::wstring_view s);
// Decimal with leading blanks and a sign, stopping at the first non-digit;
// 0 when there is none. Saturates instead of overflowing.
int ParseDecimal(std::wstring_view s);

}  // namespace wide_text

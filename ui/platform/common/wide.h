#pragma once
// Text conversions of the toolkit. Wide strings are UTF-32 here; files,
// fonts and the window system take UTF-8.
#include <string>
#include <string_view>

namespace kelvo {

// Invalid sequences become U+FFFD; `lossy` (when given) tells that it
// happened, for callers that must not pass altered text on.
std::wstring Utf8ToWide(std::string_view utf8, bool* lossy = nullptr);
// Surrogates and values above U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
std::wstring ToUpperAscii(std::wstring_view s);
// Decimal with leading blanks and a sign, stopping at the first non-digit;
// 0 when there is none. Saturates instead of overflowing.
int ParseDecimal(std::wstring_view s);

}  // namespace kelvo

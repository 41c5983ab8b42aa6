#pragma once
// Text helpers shared by the program and the toolkit. Wide strings are
// std::wstring (UTF-32 on Linux); files and system calls use UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace brumkey {

// Invalid sequences become U+FFFD; never throws. `lossy` (when given) is
// set when that happened, so a caller can refuse text it would alter.
std::wstring Utf8ToWide(std::string_view utf8, bool* lossy = nullptr);
// Surrogates and values above U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// For everything printed to a terminal that came from outside (a name, a
// description, a path): C0 controls, DEL and bytes that are not UTF-8
// written as \xNN, C1 controls (U+0080-U+009F) as \u0080, so a terminal
// shows them instead of acting on them.
std::string PrintableText(std::string_view text);
std::string PrintableText(std::wstring_view text);

// ASCII upper case, the way device paths are compared.
std::wstring ToUpperAscii(std::wstring_view s);
std::string ToUpperAscii(std::string_view s);
std::wstring ToLowerAscii(std::wstring_view s);

// Decimal with leading blanks and a sign, stopping at the first non-digit;
// 0 when there is no number. Saturates instead of overflowing.
int ParseDecimal(std::wstring_view s);
// Base 16 with an optional "0x", either case, stopping at the first
// non-hex character; 0 when there is none. Saturates at INT32_MAX.
int ParseHex(std::wstring_view s);

}  // namespace brumkey

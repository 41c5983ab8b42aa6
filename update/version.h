#pragma once
// Version texts from the update server and how two versions compare.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brumkey {

// The longest version text the server may publish.
constexpr size_t kMaxVersionLength = 10;

// A version file's content as a version: blanks and CR/LF around it are
// trimmed; what remains must be 1 to 10 characters of digits separated by
// single dots. Anything else (an error page, a path, an empty file) is no
// version. The text also ends up in file names, so nothing else may pass.
std::optional<std::string> ParseVersionText(std::string_view bytes);

// 0 equal, 1 remote newer, -1 local newer, 2 different part counts. Each
// part is read as a decimal number.
int CompareVersions(std::string_view local, std::string_view remote);

// True only when the remote is really newer, reading missing trailing parts
// as 0: "1.2" against "1.2.0" is not newer, "1.0" against "2.0.0" is.
bool IsRemoteNewer(std::string_view local, std::string_view remote);

// The keyboard's firmware version compared the way the tool's version file
// is written: its hexadecimal digits read as a decimal number (0x0210 is
// 210; reading stops at the first letter).
int FirmwareVersionNumber(uint16_t version);
// The remote firmware text read as a decimal number (up to the first dot).
int FirmwareTextNumber(std::string_view text);

}  // namespace brumkey

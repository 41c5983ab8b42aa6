#pragma once
// SHA-256 of downloaded packages and the digest files published beside them.
#include <optional>
#include <string>
#include <string_view>

namespace brumkey {

// Lower-case hex digest of a file's bytes; nothing when it cannot be read.
std::optional<std::string> Sha256FileHex(const std::string& path);
// Lower-case hex digest of bytes.
std::string Sha256Hex(std::string_view bytes);

// The digest of a "<package>.sha256" file: its first blank-separated token,
// which must be 64 hex digits (either case). Returned in lower case.
std::optional<std::string> ParseSha256Text(std::string_view text);

}  // namespace brumkey

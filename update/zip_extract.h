#pragma once
// Unpacking a downloaded package. Every write stays inside the destination
// folder: entry names are normalised lexically and anything that could lead
// elsewhere (absolute names, "..", drive letters, NUL, symbolic links) is
// skipped and counted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brumkey {

struct ExtractLimits {
  // Total bytes unpacked from one archive; beyond it the archive is a bomb
  // and extraction stops.
  uint64_t maxTotalBytes = uint64_t{256} * 1024 * 1024;
  uint64_t maxEntries = 4096;
};

struct ExtractResult {
  bool opened = false;   // the archive could be read as a zip
  int written = 0;       // files written whole, CRC checked
  int refused = 0;       // names or kinds of entry that were not written
  int failed = 0;        // entries that could not be written whole
  uint64_t bytes = 0;
  bool Clean() const { return opened && refused == 0 && failed == 0; }
};

// An entry name as a relative path of plain components joined with '/'
// ('\' counts as a separator, "." and empty components drop out). Nothing
// when the name is empty, absolute, holds "..", ':', NUL or another control
// character.
std::optional<std::string> NormaliseEntryName(std::string_view raw);

// Extracts every acceptable entry under `destination` (which must exist),
// creating the folders entries name and replacing files. A file whose CRC
// or length does not match is removed again. No mode bits are taken from
// the archive.
ExtractResult ExtractZip(const std::string& zipPath, const std::string& destination,
                         const ExtractLimits& limits = {});

}  // namespace brumkey

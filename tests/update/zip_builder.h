/*
 * Builds a zip archive in memory, so tests can write entries that no real archiver would produce.
 * For each ZipEntry, BuildZip appends a local header and the stored bytes to the archive. At the
 * same time it collects a matching central directory record in a second string, which points back
 * at the header's offset. After the last entry, the central directory and an end record that
 * locates it are appended. The CRC, the flags and the Unix mode come straight from the entry, so
 * the headers can disagree with the data on purpose.
 */
#pragma once
// Writes zip archives byte by byte, so tests can craft what no archiver
// would: names with "..", drive letters or NUL, link entries, wrong CRCs.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brumkey::test {

// The same flags value goes into both headers; the extract tests set bit 0, the zip flag for an
// encrypted entry. A set crc replaces the one computed from the data.
struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  uint32_t unixMode = 0;  // written as a Unix entry when not 0 (0120777: a link)
  std::optional<uint32_t> crc;  // a wrong one, to test the check
  uint16_t flags = 0;
};

// Raw deflate (window bits -15) omits the zlib header and trailer, which is what zip method 8
// stores. The buffer is sized with deflateBound, so one Z_FINISH call has room for everything. The
// string is then trimmed to total_out.
inline std::string Deflate(const std::string& data) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline std::string BuildZip(const std::vector<ZipEntry>& entries) {
  std::string zip, central;
  // Zip fields are little-endian: u16 writes the low byte first. u32 writes the low half first, so
  // 0x04034b50 becomes the bytes 50 4b 03 04.
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const ZipEntry& e : entries) {
    const std::string stored = e.deflate ? Deflate(e.data) : e.data;
    // The CRC is taken over the uncompressed data, not over the stored bytes.
    const uint32_t crc = e.crc.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    // This offset is taken before the local header is written, because the central record must
    // point at the header itself.
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    const uint16_t method = e.deflate ? 8 : 0;
    u32(zip, 0x04034b50);
    u16(zip, 20);
    u16(zip, e.flags);
    u16(zip, method);
    u16(zip, 0);
    u16(zip, 0x21);
    u32(zip, crc);
    // The compressed size comes first, then the uncompressed size; for stored entries the two are
    // equal.
    u32(zip, static_cast<uint32_t>(stored.size()));
    u32(zip, static_cast<uint32_t>(e.data.size()));
    u16(zip, static_cast<uint32_t>(e.name.size()));
    u16(zip, 0);
    zip += e.name;
    zip += stored;

    u32(central, 0x02014b50);
    // A high byte of 3 marks the entry as made on Unix, so readers take the upper 16 bits of the
    // external attributes as a file mode.
    u16(central, e.unixMode ? (3u << 8) | 20 : 20);
    u16(central, 20);
    u16(central, e.flags);
    u16(central, method);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, crc);
    u32(central, static_cast<uint32_t>(stored.size()));
    u32(central, static_cast<uint32_t>(e.data.size()));
    u16(central, static_cast<uint32_t>(e.name.size()));
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    // The mode goes in the upper half. A mode of 0 leaves the attributes all zero.
    u32(central, e.unixMode << 16);
    u32(central, offset);
    central += e.name;
  }
  // The directory offset must be read before the central records are appended, since it marks
  // where they begin.
  const uint32_t cdOffset = static_cast<uint32_t>(zip.size());
  zip += central;
  u32(zip, 0x06054b50);
  u16(zip, 0);
  u16(zip, 0);
  // The entry count is written twice: once for this disk and once in total.
  u16(zip, static_cast<uint32_t>(entries.size()));
  u16(zip, static_cast<uint32_t>(entries.size()));
  u32(zip, static_cast<uint32_t>(central.size()));
  u32(zip, cdOffset);
  u16(zip, 0);
  return zip;
}

}  // namespace brumkey::test

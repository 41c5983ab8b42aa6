/*
 * Extracts a zip archive with minizip into an existing folder and keeps every write beneath it.
 * ExtractZip walks the archive's directory and filters each entry by its normalised name, Unix
 * type bits and encryption flag. It builds parent folders with MakeFolders, which will not pass
 * through links or files, and streams file data through WriteEntry, which enforces the
 * archive-wide byte limit, the declared length and the CRC. Counts go into ExtractResult. Too many
 * entries, an unreadable entry header or the byte limit stop the walk, while other refused or
 * failed entries are counted and skipped.
 */
#include "update/zip_extract.h"

#include <unzip.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace brumkey {

namespace fs = std::filesystem;

namespace {

// The file-type bits a Unix zip keeps in the upper half of the external
// attributes.
constexpr uint32_t kTypeMask = 0170000;
// Any other type, symbolic links included, is refused by ExtractZip; a type of 0, from an archive
// without Unix modes, passes as a plain file or folder.
constexpr uint32_t kTypeRegular = 0100000;
constexpr uint32_t kTypeDirectory = 0040000;

struct UnzClose {
  void operator()(void* z) const { unzClose(z); }
};

// Creates each folder of `relative` under `root`; refuses to pass through
// anything that is not a real folder (a link planted there, a file).
bool MakeFolders(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  // Each component is checked with symlink_status, so a link at any level is refused rather than
  // followed. An empty relative path creates nothing and succeeds.
  for (const fs::path& part : relative) {
    at /= part;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (st.type() == fs::file_type::not_found) {
      // create_directory returns false with no error when the folder already exists, so only a
      // real error fails.
      if (!fs::create_directory(at, ec) && ec) return false;
    } else if (st.type() != fs::file_type::directory) {
      return false;
    }
  }
  return true;
}

enum class EntryOutcome { Written, Folder, Failed, TooLarge };

EntryOutcome WriteEntry(unzFile zip, const fs::path& target, uint64_t declared, uint64_t& total,
                        uint64_t maxTotal) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  // A folder at the target is not replaced; anything else there is removed first, so the exclusive
  // open below can create the file.
  if (st.type() == fs::file_type::directory) return EntryOutcome::Failed;
  if (st.type() != fs::file_type::not_found) fs::remove(target, ec);  // a link goes, not its target
  if (unzOpenCurrentFile(zip) != UNZ_OK) return EntryOutcome::Failed;
  // The "x" mode opens exclusively: if something reappears at the path after the removal, the open
  // fails instead of writing through it.
  FILE* out = std::fopen(target.c_str(), "wbx");
  if (!out) {
    unzCloseCurrentFile(zip);
    return EntryOutcome::Failed;
  }
  std::vector<char> buf(65536);
  uint64_t written = 0;
  EntryOutcome outcome = EntryOutcome::Written;
  while (true) {
    const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n == 0) break;
    if (n < 0) {
      outcome = EntryOutcome::Failed;
      break;
    }
    // The check comes before adding and uses the total shared across entries. Example: with 256
    // MiB allowed and 10 bytes less already written, the next full 64 KiB chunk stops the archive
    // as TooLarge.
    if (total + static_cast<uint64_t>(n) > maxTotal) {
      outcome = EntryOutcome::TooLarge;
      break;
    }
    total += static_cast<uint64_t>(n);
    written += static_cast<uint64_t>(n);
    if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      outcome = EntryOutcome::Failed;
      break;
    }
  }
  // The CRC is checked only when the whole declared length was read.
  const int closed = unzCloseCurrentFile(zip);
  if (std::fclose(out) != 0 && outcome == EntryOutcome::Written) outcome = EntryOutcome::Failed;
  // A short entry fails even when minizip reports no error, because its CRC was not checked.
  if (outcome == EntryOutcome::Written && (closed != UNZ_OK || written != declared))
    outcome = EntryOutcome::Failed;
  // Any unfinished or bad file is deleted, so the only files kept are those that passed every
  // check.
  if (outcome != EntryOutcome::Written) fs::remove(target, ec);
  return outcome;
}

}  // namespace

std::optional<std::string> NormaliseEntryName(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  for (char c : raw) {
    const unsigned char u = static_cast<unsigned char>(c);
    // ':' rules out drive-letter names, and the control-character test also catches NUL.
    if (u < 0x20 || u == 0x7F || c == ':') return std::nullopt;
  }
  if (raw[0] == '/' || raw[0] == '\\') return std::nullopt;
  std::string out;
  size_t start = 0;
  // Using "<=" lets the component after the last separator be read. Example: "a//./b/" splits into
  // "a", "", ".", "b" and "", and gives "a/b".
  while (start <= raw.size()) {
    size_t end = raw.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view part = raw.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = end + 1;
  }
  // A name made only of dots and separators, such as "./", normalises to nothing and is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

ExtractResult ExtractZip(const std::string& zipPath, const std::string& destination,
                         const ExtractLimits& limits) {
  ExtractResult r;
  std::unique_ptr<void, UnzClose> zip(unzOpen64(zipPath.c_str()));
  if (!zip) return r;
  std::error_code ec;
  // opened stays false when the archive or the destination cannot be used, so Clean reports
  // failure.
  if (!fs::is_directory(destination, ec)) return r;
  r.opened = true;
  const fs::path root(destination);

  uint64_t entries = 0;
  int step = unzGoToFirstFile(zip.get());
  for (; step == UNZ_OK; step = unzGoToNextFile(zip.get())) {
    // Counting before any entry is read caps the work a huge directory can cause; with the default
    // limit, entry 4097 fails and ends the walk.
    if (++entries > limits.maxEntries) {
      ++r.failed;
      break;
    }
    unz_file_info64 info;
    // The first call only learns the length of the name; the second fills a buffer of that size,
    // with one more byte allowed for minizip's terminator.
    if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ++r.failed;
      break;
    }
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), static_cast<uLong>(name.size() + 1),
                                nullptr, 0, nullptr, 0) != UNZ_OK) {
      ++r.failed;
      break;
    }
    // The stored length stands; an embedded NUL stays in `name` and is refused.
    const std::optional<std::string> clean = NormaliseEntryName(name);
    const uint32_t type = static_cast<uint32_t>(info.external_fa >> 16) & kTypeMask;
    // A trailing separator marks a folder even without type bits, as stored by tools that keep no
    // Unix mode.
    const bool folder = type == kTypeDirectory ||
                        (!name.empty() && (name.back() == '/' || name.back() == '\\'));
    // Bit 0 of the general-purpose flag marks an encrypted entry, which is refused rather than
    // read.
    const bool encrypted = (info.flag & 1) != 0;
    if (!clean || (type != 0 && type != kTypeRegular && type != kTypeDirectory) || encrypted) {
      ++r.refused;
      continue;
    }
    const fs::path relative(*clean);
    if (folder) {
      if (!MakeFolders(root, relative)) ++r.failed;
      continue;
    }
    if (!MakeFolders(root, relative.parent_path())) {
      ++r.failed;
      continue;
    }
    // The declared uncompressed size goes along so that WriteEntry can reject a stream that ends
    // short.
    const EntryOutcome o = WriteEntry(zip.get(), root / relative, info.uncompressed_size, r.bytes,
                                      limits.maxTotalBytes);
    if (o == EntryOutcome::Written) {
      ++r.written;
    } else {
      ++r.failed;
      // TooLarge ends extraction at once; files written earlier stay in place, and the result is
      // not clean.
      if (o == EntryOutcome::TooLarge) return r;
    }
  }
  // A damaged directory ends the walk early.
  if (step != UNZ_OK && step != UNZ_END_OF_LIST_OF_FILE) ++r.failed;
  return r;
}

}  // namespace brumkey

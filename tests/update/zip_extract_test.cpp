// Unpacking crafted archives: only safe entries are written, nothing lands
// above the destination folder, and damaged entries leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "loopback_server.h"
#include "support/temp_dir.h"
#include "update/zip_extract.h"
#include "zip_builder.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;
using test::BuildZip;
using test::ZipEntry;

// The rows show backslashes turned into slashes and "." or empty parts dropped, along with any
// trailing slash. Any ".." part refuses the name, even "a/../b", which would stay inside. Names
// such as "..x" that only contain dots are kept. A leading slash or backslash is refused, as is a
// drive colon in any part ("a/C:/x"), a NUL or newline, or a result with nothing left.
TEST(NormaliseEntryName, KeepsEveryNameInsideTheFolder) {
  struct Row {
    std::string raw;
    std::optional<std::string> clean;
  } rows[] = {
      {"x", "x"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"./a//b/", "a/b"},
      {"dir/", "dir"},
      {"..x/y..", "..x/y.."},
      {"../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/b/..", std::nullopt},
      {"a/../b", std::nullopt},  // stays inside, but ".." is never needed
      {"/etc/x", std::nullopt},
      {"\\etc\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"a/C:/x", std::nullopt},
      {std::string("ok\0/../../x", 11), std::nullopt},
      {"a\nb", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(NormaliseEntryName(r.raw), r.clean) << r.raw;
}

// Every regular file or link under `root`, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Directories are left out unless they are links. The iterator does not follow links, so a
    // linked folder shows up as one entry and its contents are not listed.
    if (!e.is_directory() || e.is_symlink()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

// The destination sits two levels below the sandbox root. Escapes such as "../x" or "a/../../x"
// would therefore still land inside the temporary folder, where the test can count them. The
// archive itself is written into the destination, so every listing also holds package.zip.
struct ZipRig {
  test::TempDir dir;
  fs::path dest = dir.path() / "a" / "b" / "temp";
  fs::path zip = dest / "package.zip";
  ZipRig() { fs::create_directories(dest); }
  // Each call rewrites the archive at the same path before extracting it.
  ExtractResult Extract(const std::vector<ZipEntry>& entries, const ExtractLimits& limits = {}) {
    test::WriteFile(zip, BuildZip(entries));
    return ExtractZip(zip.string(), dest.string(), limits);
  }
};

// Ten entries are refused: two climb with "..", two are absolute, two carry drive letters, one has
// a NUL, one is a link, one is a FIFO and one is flagged as encrypted. The other three are
// written.
TEST(ExtractZip, CraftedNamesAndKindsAreRefusedAndCounted) {
  ZipRig rig;
  const std::string outside = (rig.dir.path() / "outside").string();
  const ExtractResult r = rig.Extract({
      {.name = "../x", .data = "up one"},
      {.name = "a/../../x", .data = "up two"},
      {.name = outside, .data = "absolute"},
      {.name = "/etc/brumkey-test-x", .data = "absolute"},
      {.name = "C:x", .data = "drive"},
      {.name = "C:\\x", .data = "drive"},
      {.name = std::string("n\0/../../x", 10), .data = "nul"},
      {.name = "link", .data = "..", .unixMode = 0120777},
      {.name = "fifo", .data = "", .unixMode = 0010644},
      {.name = "secret", .data = "enc", .flags = 1},
      {.name = "good.txt", .data = "kept"},
      {.name = "sub\\dir\\deep.txt", .data = "kept too", .deflate = true, .unixMode = 0100755},
      {.name = "link/y", .data = "under a real folder"},
  });
  EXPECT_TRUE(r.opened);
  // Every refusal is counted, and none of them counts as a failure.
  EXPECT_EQ(r.refused, 10);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.written, 3);
  // Clean() is false as soon as anything is refused, even though all the writes succeeded.
  EXPECT_FALSE(r.Clean());
  EXPECT_EQ(FilesUnder(rig.dest),
            (std::set<std::string>{"package.zip", "good.txt", "sub/dir/deep.txt", "link/y"}));
  // "link/y" made an ordinary folder, because the link entry of the same name was refused;
  // symlink_status shows that this folder is not a link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(rig.dest / "link")));
  // Nothing above the folder: the sandbox holds only what is under it.
  EXPECT_EQ(FilesUnder(rig.dir.path()).size(), 4u);
  EXPECT_FALSE(fs::exists("/etc/brumkey-test-x"));
  EXPECT_EQ(test::ReadFile(rig.dest / "sub/dir/deep.txt"), "kept too");
  // No mode bits come from the archive.
  const fs::perms p = fs::status(rig.dest / "sub/dir/deep.txt").permissions();
  // The entry carried mode 0100755, but the written file still has no owner execute bit.
  EXPECT_EQ(p & fs::perms::owner_exec, fs::perms::none);
}

// Both a stored entry and a deflated entry with a wrong CRC count as failed, and both files are
// deleted. The good entry after them is still written.
TEST(ExtractZip, EntriesFailingTheirCrcAreRemoved) {
  ZipRig rig;
  const ExtractResult r = rig.Extract({
      {.name = "bad.bin", .data = std::string(3000, 'z'), .crc = 0x12345678u},
      {.name = "bad-deflated.bin", .data = std::string(3000, 'y'), .deflate = true, .crc = 1u},
      {.name = "ok.bin", .data = "fine"},
  });
  EXPECT_EQ(r.written, 1);
  EXPECT_EQ(r.failed, 2);
  EXPECT_FALSE(r.Clean());
  EXPECT_EQ(FilesUnder(rig.dest), (std::set<std::string>{"package.zip", "ok.bin"}));
}

// The cap is 1 MiB against 8 MiB of zeros. first.txt fits, and bomb.bin fails once the running
// total would pass the cap, and its partial file is gone. written stays at 1 with a single
// failure, so after.txt was never extracted.
TEST(ExtractZip, TotalSizeCapStopsABomb) {
  ZipRig rig;
  ExtractLimits limits;
  limits.maxTotalBytes = 1 << 20;
  const std::string zeros(8 << 20, '\0');
  const ExtractResult r = rig.Extract({{.name = "first.txt", .data = "small"},
                                       {.name = "bomb.bin", .data = zeros, .deflate = true},
                                       {.name = "after.txt", .data = "never reached"}},
                                      limits);
  // 8 << 20 is 8388608 bytes. Below 20000 bytes of archive, that is more than 419 to 1.
  EXPECT_LT(fs::file_size(rig.zip), 20000u);  // a ratio above 400:1
  EXPECT_EQ(r.written, 1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_LE(r.bytes, limits.maxTotalBytes);
  EXPECT_EQ(FilesUnder(rig.dest), (std::set<std::string>{"package.zip", "first.txt"}));
  // The default cap is the one the README states.
  EXPECT_EQ(ExtractLimits{}.maxTotalBytes, 256u << 20);
}

// A link named "tool" points outside the destination. After extraction the outside file still
// reads "original", and "tool" is a regular file with the new data. So the entry replaced the link
// rather than writing through it.
TEST(ExtractZip, ReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  ZipRig rig;
  const fs::path victim = rig.dir.path() / "victim";
  test::WriteFile(victim, "original");
  fs::create_symlink(victim, rig.dest / "tool");
  const ExtractResult r = rig.Extract({{.name = "tool", .data = "new"}});
  EXPECT_TRUE(r.Clean());
  EXPECT_EQ(test::ReadFile(victim), "original");
  EXPECT_FALSE(fs::is_symlink(rig.dest / "tool"));
  EXPECT_EQ(test::ReadFile(rig.dest / "tool"), "new");
}

TEST(ExtractZip, NotAZipIsNotOpened) {
  ZipRig rig;
  // The text starts with the local header signature bytes but has no valid archive after them. The
  // second call shows that a missing file is not opened either.
  test::WriteFile(rig.zip, "PK\x03\x04 but nothing more");
  EXPECT_FALSE(ExtractZip(rig.zip.string(), rig.dest.string()).opened);
  EXPECT_FALSE(ExtractZip((rig.dest / "missing.zip").string(), rig.dest.string()).opened);
}

}  // namespace
}  // namespace brumkey

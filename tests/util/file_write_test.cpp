// Replacing a file keeps what the user set on it; a destination that would
// make the writer wait forever is refused at once.
#include "util/file_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Writer {
  const char* name;
  std::function<bool(const std::string&, const std::string&, std::string*)> write;
};

// Each test loops over this table, so both writers must meet the same expectations.
const Writer kWriters[] = {
    {"WriteFileAtomic", [](const std::string& p, const std::string& b, std::string* e) { return WriteFileAtomic(p, b, e); }},
    {"WriteOutputFile", [](const std::string& p, const std::string& b, std::string* e) { return WriteOutputFile(p, b, e); }},
};

// Giving a file to another owner needs root, so the test is skipped otherwise. Whatever way a
// writer replaces the file, the result must keep the original owner, group and 0640 mode.
TEST(FileWrite, AnotherUsersFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  test::TempDir dir;
  for (const Writer& w : kWriters) {
    const std::string path = dir.File(std::string(w.name) + ".ini");
    std::ofstream(path) << "old";
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(w.write(path, "new", &error)) << w.name << ": " << error;
    struct stat st {};
    // lstat checks the path itself, not a target it might link to.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << w.name;
    EXPECT_EQ(st.st_gid, 65534u) << w.name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << w.name;
    EXPECT_EQ(ReadAll(path), "new") << w.name;
  }
  // No temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// After the write, the link still points at the same target, and the target holds the new text.
// The target keeps its 0600 mode.
TEST(FileWrite, ALinkedFileStaysALinkAndItsTargetGetsTheContent) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "dotfiles");
  for (const Writer& w : kWriters) {
    const std::string target = (dir.path() / "dotfiles" / w.name).string();
    const std::string link = dir.File(std::string(w.name) + ".ini");
    std::ofstream(target) << "[old]\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    fs::create_symlink(target, link);
    std::string error;
    ASSERT_TRUE(w.write(link, "[new]\n", &error)) << w.name << ": " << error;
    EXPECT_TRUE(fs::is_symlink(link)) << w.name;
    EXPECT_EQ(fs::read_symlink(link), target) << w.name;
    EXPECT_EQ(ReadAll(target), "[new]\n") << w.name;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << w.name;
  }
}

// A blocking open for writing on a FIFO with no reader would wait forever. The writer must fail at
// once, with "nobody is reading" in its message, and leave the FIFO in place.
TEST(FileWrite, APipeNobodyReadsIsRefusedAtOnce) {
  test::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  auto done = std::async(std::launch::async, [&] { return WriteOutputFile(fifo, "<macro/>", &error); });
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the stuck writer go before failing.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    done.wait();
    if (fd >= 0) close(fd);
    FAIL() << "the write waited for a reader";
  }
  EXPECT_FALSE(done.get());
  EXPECT_NE(error.find("nobody is reading"), std::string::npos) << error;
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// The reader opens first, without blocking, so the writer's open succeeds. 4 MiB exceeds what the
// pipe buffers, so after 200 ms the writer must still be blocked. Closing the reader then makes
// the next write fail with EPIPE. That the test finishes at all shows the process was not ended by
// SIGPIPE.
TEST(FileWrite, APipeWhoseReaderLeavesFailsTheWriteWithoutEndingTheProgram) {
  test::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string error;
  // More than a pipe holds: the writer is still writing when the reader goes.
  auto done = std::async(std::launch::async,
                         [&] { return WriteOutputFile(fifo, std::string(4 << 20, 'x'), &error); });
  ASSERT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  close(reader);
  EXPECT_FALSE(done.get());
  EXPECT_NE(error.find(std::strerror(EPIPE)), std::string::npos) << error;
}

}  // namespace
}  // namespace brumkey

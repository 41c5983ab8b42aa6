// Files and folders brumkeyctl did not make: escapes in shared macro files,
// control characters already in a store, a data folder another user holds,
// and a run without $HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli_fixture.h"
#include "support/build_tree.h"
#include "support/temp_dir.h"

namespace brumkey::cli {
namespace {

namespace fs = std::filesystem;

const std::string kConfig = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/config.xml";

// A byte a terminal acts on: C0 other than tab and line end, DEL, and C1
// (as UTF-8 or as a lone byte).
bool HoldsRawControl(const std::string& text) {
  // Each byte is checked on its own, except that a 0xC2 lead followed by 0x80 to 0x9F counts as a
  // two-byte C1 character; for "\xC2\x9B" the test is true at the 0xC2. Carriage return (0x0D) is
  // flagged, and tab and line feed pass.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// Reads the whole file as bytes, so carriage returns and any control bytes in it reach the caller
// unchanged.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class OutsideText : public CliTest {
 protected:
  // The store only exists once a command has run under the fixture's folder, so a test must run
  // one before calling Exec.
  std::string Store() { return (dir_.path() / "db" / "Brumkey K201_data_v1.db").string(); }
  // Writes text straight into the store, as another program (or an older
  // version) may have.
  void Exec(const std::string& sql) {
    // sqlite3_open makes an empty database if the file is missing, and the UPDATEs would then fail
    // on missing tables, so callers create the store first.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Store().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

TEST_F(OutsideText, AMacroFileWithTerminalEscapesIsRefusedNamingTheField) {
  // The XML prolog ends in CRLF, so each file also exercises line-end handling, and every file
  // differs only in its one item.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<macro><macroinfo times='1' type='1' "
                           "delaytime='0'/><macroitems>";
  // Three routes to the same refusal: raw control bytes in an attribute, a line feed written as
  // the XML reference &#10; (caught after decoding), and a C1 character as two UTF-8 bytes.
  const std::pair<std::string, std::string> files[] = {
      {"Title.xml", "<item desc='\x1b]0;owned\x07\x1b[2J' type='2' value='65'/>"},
      {"Forged.xml", "<item desc='A&#10;2\tpress\t66' type='2' value='65'/>"},
      {"Csi.xml", "<item desc='\xC2\x9B" "2J' type='2' value='65'/>"},
  };
  // Taken before any import so the final check proves a refused file adds no macro.
  const std::string before = Run({"macros", "list"}).out;
  for (const auto& [name, item] : files) {
    std::ofstream(File(name), std::ios::binary) << head << item << "</macroitems></macro>";
    const Result r = Run({"macros", "import", File(name)});
    EXPECT_EQ(r.rc, 1) << name;
    EXPECT_NE(r.err.find("the macro, event 1: its desc holds a control character"), std::string::npos) << r.err;
    // The refusal must describe the bad field without echoing its bytes on either stream.
    EXPECT_FALSE(HoldsRawControl(r.out + r.err)) << name;
  }
  EXPECT_EQ(Run({"macros", "list"}).out, before);
}

TEST_F(OutsideText, TextAlreadyInTheStoreIsPrintedEscapedAndAsValidJson) {
  // Builds a macro, an event, a profile and a key bound to the macro so that each command in the
  // loop below has a row to print.
  ASSERT_EQ(Run({"macros", "new", "M"}).rc, 0);
  ASSERT_EQ(Run({"macros", "add-event", "1", "press", "65"}).rc, 0);
  ASSERT_EQ(Run({"profiles", "add", "P"}).rc, 0);
  ASSERT_EQ(Run({"keys", "set", "4", "macro", "1"}).rc, 0);
  // Written through SQL because the CLI refuses such text; SQLite's char() takes code points, so
  // char(155) is stored as the UTF-8 pair C2 9B.
  Exec("UPDATE t_macrorecord SET desc = char(27) || ']0;owned' || char(7) || char(27) || '[2J';"
       "UPDATE t_macro_data SET name = 'M' || char(10) || '2' || char(9) || 'forged' || char(155);"
       "UPDATE t_profile_data SET name = 'P' || char(27) || '[31m' WHERE name = 'P';"
       "UPDATE t_key_macro_data SET macro_desc = char(27) || 'c';");
  const std::vector<std::vector<std::string>> commands = {
      {"macros", "show", "1"}, {"macros", "list"}, {"profiles", "list"}, {"keys", "show"},
  };
  for (const auto& args : commands) {
    for (bool json : {false, true}) {
      std::vector<std::string> a = args;
      // --json goes before the subcommand, as a global option.
      if (json) a.insert(a.begin(), "--json");
      std::string shown;
      for (const auto& word : a) shown += word + " ";
      const Result r = Run(a);
      ASSERT_EQ(r.rc, 0) << shown << r.err;
      EXPECT_FALSE(HoldsRawControl(r.out)) << shown << ":\n" << r.out;
      if (!json) continue;
      const std::string file = File("out.json");
      std::ofstream(file, std::ios::binary) << r.out;
      // The output is parsed by python3's json module; std::system returns 0 only when that parse
      // succeeds, and python3 must be on PATH.
      EXPECT_EQ(std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " +
                             file).c_str()),
                0)
          << r.out;
    }
  }
  const Result show = Run({"macros", "show", "1"});
  EXPECT_NE(show.out.find("\\x1b]0;owned\\x07\\x1b[2J"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("M\\x0a2\\x09forged\\u009b"), std::string::npos) << show.out;
  const Result json = Run({"--json", "macros", "show", "1"});
  EXPECT_NE(json.out.find("\\u001b]0;owned\\u0007\\u001b[2J"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("forged\\u009b"), std::string::npos) << json.out;
}

TEST_F(OutsideText, ADataFolderAnotherUserHoldsOrOthersMayWriteIsRefused) {
  // chown to another owner needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  // A folder of our own works, and its store is private.
  ASSERT_EQ(Run({"profiles", "list"}).rc, 0);
  struct stat st {};
  ASSERT_EQ(stat(Store().c_str(), &st), 0);
  // No group or other permission bits may be set on the store a run creates.
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* message;
  };
  // Both a folder owned by uid 65534 with 0755 and a root-owned, world-writable 01777 folder (the
  // sticky bit does not help) must be refused.
  const Case cases[] = {
      {"another user's", 65534, 0755, "owned by another user"},
      {"world-writable", 0, 01777, "other users may write in it"},
  };
  for (const Case& c : cases) {
    test::TempDir other;
    const fs::path root = other.path() / "data";
    fs::create_directories(root);
    ASSERT_EQ(chown(root.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(root.c_str(), c.mode), 0);
    std::ostringstream out, err;
    // Main runs in this process with the folder given by --data-root, so output is captured from
    // the two streams.
    const int rc = Main({"brumkeyctl", "--config", kConfig, "--data-root", root.string(), "profiles", "list"}, out, err);
    EXPECT_EQ(rc, 1) << c.what;
    // The folder is named with a trailing slash before the reason.
    EXPECT_NE(err.str().find("refusing the data folder " + root.string() + "/: " + c.message), std::string::npos)
        << err.str();
    // The refusal comes before anything is written into the folder.
    EXPECT_FALSE(fs::exists(root / "db")) << c.what;
  }
}

// The real program with an empty environment, as a user whose password
// entry names a home that does not exist.
TEST(CliWithoutHome, TheHomeComesFromThePasswordDatabaseNeverFromTmp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string bin = test::BuildTreeBinDir() + "/brumkeyctl";
  ASSERT_TRUE(fs::exists(bin)) << bin;
  // A device name of its own, so the folder it would make is known.
  const std::string name = "BrumkeyNoHome" + std::to_string(std::random_device{}());
  test::TempDir dir;
  std::string config = ReadAll(kConfig);
  const size_t at = config.find("<software name=\"Brumkey\"");
  ASSERT_NE(at, std::string::npos);
  // 24 is the length of `<software name="Brumkey"`, so exactly that text is swapped for the new
  // name and the rest of the tag is kept.
  config.replace(at, 24, "<software name=\"" + name + "\"");
  fs::create_directories(dir.path() / "program");
  std::ofstream(dir.path() / "program" / "config.xml") << config;
  const std::string configPath = (dir.path() / "program" / "config.xml").string();
  const std::string errPath = dir.File("err.txt");
  // Where the store would land if /tmp were taken as the home.
  const std::string misplaced = "/tmp/.local/share/" + name + " Files";

  // O_CLOEXEC closes this descriptor at execve, but dup2 onto 2 gives a copy without that flag, so
  // only stderr reaches the program.
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(errFd, 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(errFd, 2);
    if (chdir("/") != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
    const char* argv[] = {bin.c_str(), "--config", configPath.c_str(), "profiles", "list", nullptr};
    // An empty environment, so HOME is unset.
    char* const envp[] = {nullptr};
    execve(bin.c_str(), const_cast<char* const*>(argv), envp);
    _exit(121);
  }
  close(errFd);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string err = ReadAll(errPath);
  // Checked before removal so the folder is cleaned up even when the test fails.
  const bool litter = fs::exists(misplaced);
  std::error_code ec;
  fs::remove_all(misplaced, ec);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_LT(WEXITSTATUS(status), 120) << err;
  EXPECT_FALSE(litter) << "the store went to " << misplaced;
  // The run is expected to fail, since that home does not exist, and to name the path it took from
  // the password entry.
  EXPECT_NE(WEXITSTATUS(status), 0) << err;
  // nobody's home, from /etc/passwd.
  EXPECT_NE(err.find("/nonexistent/.local/share/" + name + " Files/"), std::string::npos) << err;
}

}  // namespace
}  // namespace brumkey::cli

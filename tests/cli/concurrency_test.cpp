// Several brumkeyctl processes on one fresh data folder at once: one set of
// first-run defaults, limits that hold, and every reported success stored.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace brumkey::cli {
namespace {

constexpr int kProcesses = 3;
constexpr int kRounds = 100;
constexpr int kKeysPerProcess = 4;  // 12 attempts against a limit of 10

int CountRows(const std::string& db, const char* sql) {
  sqlite3* h = nullptr;
  int n = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return n;
}

// The child: a first run, then remaps of its own keys; the keys it was told
// were saved go to `okFile`. Never returns.
[[noreturn]] void Child(const std::string& root, int index, const std::string& okFile) {
  static const std::string config = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/config.xml";
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"brumkeyctl", "--config", config, "--data-root", root});
    std::ostringstream out, err;
    return Main(args, out, err);
  };
  std::ofstream ok(okFile);
  int status = run({"profiles", "list"}) == kExitOk ? 0 : 10;
  for (int k = 0; k < kKeysPerProcess; ++k) {
    const int key = 4 + index * kKeysPerProcess + k;
    const int rc = run({"keys", "set", std::to_string(key), "key", "41"});
    if (rc == kExitOk) ok << key << "\n";
    else if (rc != kExitFailure) status = 20;
  }
  ok.close();
  _exit(status);
}

TEST(CliConcurrency, FirstRunsAndLimitsHoldAcrossProcesses) {
  test::TempDir dir;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string root = (dir.path() / std::to_string(round)).string();
    std::filesystem::create_directories(root);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) Child(root, i, root + "/ok" + std::to_string(i));
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "a command failed for another reason than the limit";
    }
    const std::string db = root + "/db/Brumkey K201_data_v1.db";
    EXPECT_EQ(CountRows(db, "SELECT count(*) FROM t_profile_data"), 3);
    // The defaults written once, and the key map marked once: the keys
    // were written and never sent.
    EXPECT_EQ(CountRows(db, "SELECT count(*) FROM t_configdata WHERE profile = 1"), 11);
    EXPECT_EQ(CountRows(db, "SELECT count(*) FROM t_configdata WHERE key = 'keymap_unconfirmed'"), 1);
    EXPECT_EQ(CountRows(db, "SELECT count(*) FROM t_profile_data WHERE status = 1"), 1);
    const int remapped = CountRows(db, "SELECT count(*) FROM t_key_macro_data WHERE macro_type = 2");
    EXPECT_EQ(remapped, 10) << "the limit was passed or a key was refused below it";
    std::set<int> reported;
    for (int i = 0; i < kProcesses; ++i) {
      std::ifstream in(root + "/ok" + std::to_string(i));
      for (int key; in >> key;) reported.insert(key);
    }
    EXPECT_EQ(static_cast<int>(reported.size()), remapped) << "a reported success is missing";
    for (int key : reported) {
      const std::string sql =
          "SELECT count(*) FROM t_key_macro_data WHERE macro_value = 41 AND key_code = " + std::to_string(key);
      EXPECT_EQ(CountRows(db, sql.c_str()), 1) << "key " << key;
    }
    if (HasFailure()) break;
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace brumkey::cli

// A process writing the store is killed at random moments, round after
// round on the same file: the file stays intact and every change the writer
// saw committed is there afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/profile_store.h"
#include "support/sqlite_rows.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

constexpr int kRounds = 200;
constexpr int kLights = 104;
constexpr int kEvents = 40;
constexpr int kKeys = 50;
// Round r numbers its changes from (r + 1) x kSpan, so numbers only grow and
// a later change is always the larger one; each round starts a cycle.
constexpr int64_t kSpan = 1000000;
static_assert(kSpan % 5 == 0);

// What the writer tells the parent after each commit returned.
struct Committed {
  int64_t seq = 0;  // 0: the store is open, nothing changed yet
  int32_t macro = 0;
  int32_t pad = 0;
};
static_assert(sizeof(Committed) <= PIPE_BUF, "one write, one message");

// The change numbered seq, in a cycle of five: add a macro, replace its
// events, replace the custom key colours, save one key, delete the macro.
// Each carries seq in what it writes.
enum Op { kAddMacro, kMacroEvents, kKeyColours, kKeySave, kDeleteMacro };
Op OpOf(int64_t seq) { return static_cast<Op>(seq % 5); }
int KeyOf(int64_t seq) { return 4 + static_cast<int>((seq / 5) % kKeys); }

std::vector<MacroEvent> Events(int64_t seq) {
  std::vector<MacroEvent> out(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    out[i].type = i % 2 == 0 ? 2 : 3;
    out[i].value = static_cast<int>(seq);
    out[i].record_index = i;
    out[i].delay_time = 10;
  }
  return out;
}

std::vector<KeyLight> Lights(int64_t seq) {
  std::vector<KeyLight> out;
  for (int code = 0; code < kLights; ++code)
    out.push_back({0, 1, kCustomLightMode, code, static_cast<int>(seq)});
  return out;
}

void Tell(int fd, const Committed& c) {
  while (write(fd, &c, sizeof c) < 0 && errno == EINTR) {
  }
}

// The child: opens the store, then commits change after change until killed.
[[noreturn]] void Writer(const std::wstring& root, int64_t first, int fd) {
  ProfileStore store;
  if (!store.Open(root, L"K")) _exit(2);
  Tell(fd, {});
  int macro = 0;
  for (int64_t seq = first;; ++seq) {
    bool ok = false;
    switch (OpOf(seq)) {
      case kAddMacro:
        macro = store.AddMacro(L"m" + std::to_wstring(seq));
        ok = macro > 0;
        break;
      case kMacroEvents: ok = store.ReplaceMacroEvents(macro, Events(seq)); break;
      case kKeyColours: ok = store.ReplaceCustomKeyLights(Lights(seq)); break;
      case kKeySave: {
        KeyFunction k;
        k.profile = 1;
        k.key_code = KeyOf(seq);
        k.macro_type = 2;
        k.macro_value = static_cast<int>(seq);
        ok = store.SaveKeyFunction(k) > 0;
        break;
      }
      case kDeleteMacro: ok = store.DeleteMacro(macro); break;
    }
    if (!ok) _exit(3);
    Tell(fd, {seq, macro, 0});
  }
}

using test::Query;
using test::QueryOne;

// The newest change of each kind the parent was told of, across rounds.
struct Reported {
  std::map<int, int64_t> macros;       // macro id -> seq of its add
  std::map<int, int64_t> macroEvents;  // macro id -> seq of its last events
  std::set<int> deleted;               // macro ids
  int64_t colours = -1;
  std::map<int, int64_t> keys;  // key code -> seq
  void Take(const Committed& c) {
    switch (OpOf(c.seq)) {
      case kAddMacro: macros[c.macro] = c.seq; break;
      case kMacroEvents: macroEvents[c.macro] = c.seq; break;
      case kKeyColours: colours = c.seq; break;
      case kKeySave: keys[KeyOf(c.seq)] = c.seq; break;
      case kDeleteMacro:
        macros.erase(c.macro);
        macroEvents.erase(c.macro);
        deleted.insert(c.macro);
        break;
    }
  }
};

// Rows of `sql` by their first column.
std::map<std::string, std::vector<std::string>> ByFirst(sqlite3* db, const std::string& sql) {
  std::map<std::string, std::vector<std::string>> out;
  for (auto& row : Query(db, sql)) out[row[0]] = row;
  return out;
}

// Every reported change is there, whole; a later one may have replaced it
// (committed before the kill, not yet told), never an earlier or a torn one.
// `lastTold` is the newest change the killed writer reported: the change
// after it may have committed untold, so a macro whose delete would be that
// change may be gone (and counts as deleted from then on).
void CheckFile(const std::string& path, Reported& r, int64_t lastTold, const std::string& where) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << where;
  // The next writer finds the log the killed one left, not a file this
  // check tidied up (and the round skips a checkpoint's syncs).
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  EXPECT_EQ(QueryOne(db, "PRAGMA integrity_check"), "ok") << where;
  // One pass per table: the events table has no index on its macro.
  const auto names = ByFirst(db, "SELECT macro_id, name FROM t_macro_data");
  const auto events =
      ByFirst(db, "SELECT macro_id, count(*), min(value), max(value) FROM t_macrorecord GROUP BY macro_id");
  const auto keys = ByFirst(db, "SELECT key_code, count(*), max(macro_value) FROM t_key_macro_data "
                                "WHERE profile = 1 AND fn_layer = 0 GROUP BY key_code");
  for (auto m = r.macros.begin(); m != r.macros.end();) {
    const auto [id, seq] = *m;
    const auto it = names.find(std::to_string(id));
    if (it == names.end() && seq + kDeleteMacro == lastTold + 1) {
      r.deleted.insert(id);
      r.macroEvents.erase(id);
      m = r.macros.erase(m);
      continue;
    }
    ASSERT_NE(it, names.end()) << where << ": macro " << id << " (change " << seq << ") is lost";
    EXPECT_EQ(it->second[1], "m" + std::to_string(seq)) << where;
    ++m;
  }
  for (const auto& [id, seq] : r.macroEvents) {
    const auto it = events.find(std::to_string(id));
    ASSERT_NE(it, events.end()) << where << ": events of macro " << id << " (change " << seq << ") are lost";
    EXPECT_EQ(it->second[1], std::to_string(kEvents)) << where << ", macro " << id;
    EXPECT_EQ(it->second[2], it->second[3]) << where << ", macro " << id << ": events of two saves";
    EXPECT_GE(std::atoll(it->second[2].c_str()), seq) << where << ", macro " << id;
  }
  for (int id : r.deleted) {
    EXPECT_EQ(names.count(std::to_string(id)), 0u) << where << ": deleted macro " << id << " is back";
    EXPECT_EQ(events.count(std::to_string(id)), 0u) << where << ": events of deleted macro " << id;
  }
  if (r.colours >= 0) {
    const auto rows = Query(db, "SELECT count(*), min(key_rgb), max(key_rgb) FROM t_key_light_data WHERE light_id = " +
                                    std::to_string(kCustomLightMode));
    ASSERT_EQ(rows.size(), 1u) << where;
    EXPECT_EQ(rows[0][0], std::to_string(kLights)) << where;
    EXPECT_EQ(rows[0][1], rows[0][2]) << where << ": colours of two saves";
    EXPECT_GE(std::atoll(rows[0][1].c_str()), r.colours) << where;
  }
  for (const auto& [key, seq] : r.keys) {
    const auto it = keys.find(std::to_string(key));
    ASSERT_NE(it, keys.end()) << where << ": key " << key << " (change " << seq << ") is lost";
    EXPECT_EQ(it->second[1], "1") << where << ", key " << key;
    EXPECT_GE(std::atoll(it->second[2].c_str()), seq) << where << ", key " << key;
  }
  sqlite3_close(db);
}

uint32_t Seed() {
  if (const char* s = std::getenv("BRUMKEY_CRASH_SEED")) return static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
  return 20261213u;
}

TEST(KilledWriter, TwoHundredKillsLoseNoCommittedChange) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "db");
  const std::wstring root = dir.path().wstring() + L"/";
  const std::string path = (dir.path() / "db" / "K_data_v1.db").string();
  const uint32_t seed = Seed();
  std::mt19937 rng(seed);
  std::printf("kill seed %u (BRUMKEY_CRASH_SEED=%u repeats this run)\n", seed, seed);

  Reported reported;
  int roundsWithCommits = 0, killedBeforeOpen = 0;
  int64_t commits = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Every tenth kill lands while the store opens (the first one while the
    // file is created); the others a random time after the open or after
    // the first commit, whose write ahead log may take a while to start.
    const bool early = round % 10 == 0;
    const bool afterCommit = !early && round % 2 == 0;
    const int delayUs = early ? static_cast<int>(rng() % 3000) : static_cast<int>(rng() % 20001);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Writer(root, (round + 1) * kSpan, fds[1]);
    }
    close(fds[1]);
    Committed c;
    bool opened = false;
    int told = 0;
    int64_t lastTold = -1;
    if (!early) {
      opened = read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
      ASSERT_TRUE(opened) << "round " << round << ": the writer could not open the store";
    }
    if (afterCommit) {
      ASSERT_EQ(read(fds[0], &c, sizeof c), static_cast<ssize_t>(sizeof c))
          << "round " << round << ": the writer stopped before its first commit";
      reported.Take(c);
      lastTold = c.seq;
      ++told;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // What it wrote before it died is all in the pipe now.
    while (read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c)) {
      if (c.seq == 0) {
        opened = true;
        continue;
      }
      reported.Take(c);
      lastTold = c.seq;
      ++told;
    }
    close(fds[0]);
    const std::string where = "round " + std::to_string(round) + " (killed after " +
                              std::to_string(delayUs) + " us, " + std::to_string(told) +
                              " commits told, seed " + std::to_string(seed) + ")";
    ASSERT_TRUE(WIFSIGNALED(status)) << where << ": the writer stopped by itself, status " << status;
    if (!opened) ++killedBeforeOpen;
    if (told > 0) ++roundsWithCommits;
    commits += told;
    if (!std::filesystem::exists(path)) {
      // Killed before the file was created: nothing can have been committed.
      ASSERT_EQ(commits, 0) << where << ": the store file is gone";
      continue;
    }
    CheckFile(path, reported, lastTold, where);
    if (HasFailure()) return;
  }
  std::printf("%d rounds: %lld commits told, %d rounds with commits, %d killed before the store was open\n",
              kRounds, static_cast<long long>(commits), roundsWithCommits, killedBeforeOpen);
  // The kills must have landed among commits, or nothing was tested.
  EXPECT_GE(roundsWithCommits, kRounds / 3);
  EXPECT_GT(commits, kRounds);
  // And the file still opens for the program.
  ProfileStore store;
  EXPECT_TRUE(store.Open(root, L"K"));
}

}  // namespace
}  // namespace brumkey

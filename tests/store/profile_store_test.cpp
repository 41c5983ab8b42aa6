/*
 * Tests ProfileStore and its SQLite wrappers on real files in a temporary directory. It checks the
 * exact schema a new file gets, how model names map to files, the connection's journal settings,
 * and what happens with no database. It also covers profile, key, macro, light and music-layer
 * operations. Triggers force failures to show that multi-row replaces and deletes leave the old
 * rows when they fail. Concurrency is tested twice: with a reader thread racing replacements, and
 * with a forked writer killed by SIGKILL followed by an integrity check.
 */
#include "store/profile_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

using test::Query;
using test::QueryOne;

// SetUp opens model K1, so each test starts with a newly created db/K1_data_v1.db under its own
// temp directory.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "db");
    root_ = dir_.path().wstring() + L"/";
    ASSERT_TRUE(store_.Open(root_, L"K1"));
  }
  // The store's own connection, for direct SQL checks and for installing triggers.
  sqlite3* Db() { return store_.Database().Handle(); }
  std::string DbFile(const std::string& model) { return (dir_.path() / "db" / (model + "_data_v1.db")).string(); }

  // fn_layer keeps its default, which these tests read as layer 0; the layer tests set it by hand.
  KeyFunction Key(int profile, int code, int type, int value, int value2 = 0) {
    KeyFunction k;
    k.profile = profile;
    k.key_code = code;
    k.macro_type = type;
    k.macro_value = value;
    k.macro_value2 = value2;
    return k;
  }

  test::TempDir dir_;
  std::wstring root_;
  ProfileStore store_;
};

TEST_F(StoreTest, NewDatabaseHasTheNineTablesAndEightIndexesInCreationOrderThenTheRulesTable) {
  EXPECT_TRUE(fs::exists(DbFile("K1")));
  // Creation order as sqlite_master records it (sqlite_sequence appears with
  // the first AUTOINCREMENT table).
  auto objects = Query(Db(), "SELECT type, name, tbl_name FROM sqlite_master ORDER BY rowid");
  // Nine tables and eight indexes, then the rules table and its index.
  std::vector<std::vector<std::string>> expected = {
      {"table", "t_configdata", "t_configdata"},
      {"table", "sqlite_sequence", "sqlite_sequence"},
      {"table", "t_profile_data", "t_profile_data"},
      {"index", "profileindex", "t_profile_data"},
      {"table", "t_key_macro_data", "t_key_macro_data"},
      {"index", "keyindex", "t_key_macro_data"},
      {"table", "t_key_otherdata", "t_key_otherdata"},
      {"index", "otheridindex", "t_key_otherdata"},
      {"table", "t_macro_data", "t_macro_data"},
      {"index", "macroidindex", "t_macro_data"},
      {"table", "t_macrorecord", "t_macrorecord"},
      {"index", "macrorecordindex", "t_macrorecord"},
      {"table", "t_light_data", "t_light_data"},
      {"index", "lightindex", "t_light_data"},
      {"table", "t_key_light_data", "t_key_light_data"},
      {"index", "keylightindex", "t_key_light_data"},
      {"table", "t_musiclayer_data", "t_musiclayer_data"},
      {"index", "musiclayerindex", "t_musiclayer_data"},
      // Added by this program, after the earlier schema.
      {"table", "t_focus_rule", "t_focus_rule"},
      {"index", "focusruleprofile", "t_focus_rule"},
  };
  EXPECT_EQ(objects, expected);
  // 17 = 9 tables + 8 indexes: SchemaStatements covers only the earlier schema, and the rules
  // table and its index come from elsewhere.
  EXPECT_EQ(ProfileStore::SchemaStatements().size(), 17u);
}

TEST_F(StoreTest, ColumnsTypesAndIndexedColumnsAreAsDeclared) {
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"t_configdata", "config_id:INTEGER profile:INTEGER key:TEXT value:TEXT"},
      {"t_profile_data", "profile:INTEGER name:TEXT status:INTEGER app:TEXT type:INTEGER"},
      {"t_key_macro_data",
       "key_id:INTEGER profile:INTEGER fn_layer:INTEGER key_code:INTEGER layout_value:INTEGER "
       "layout_desc:TEXT macro_type:INTEGER macro_value:INTEGER macro_value2:INTEGER "
       "macro_value3:INTEGER macro_desc:TEXT"},
      {"t_key_otherdata", "macro_value:INTEGER macro_desc:TEXT param:TEXT type:INTEGER"},
      {"t_macro_data",
       "macro_id:INTEGER play_times:INTEGER delay_type:INTEGER delay_time:INTEGER link_count:INTEGER "
       "name:TEXT"},
      {"t_macrorecord",
       "record_id:INTEGER macro_id:INTEGER type:INTEGER record_index:INTEGER desc:TEXT value:INTEGER "
       "delay_time:INTEGER"},
      {"t_light_data",
       "light_id:INTEGER profile:INTEGER name:TEXT mode:INTEGER brightness:INTEGER speed:INTEGER "
       "direction:INTEGER colorful:INTEGER colorindex:INTEGER color_value:INTEGER "
       "config_func:INTEGER reserved:INTEGER status:INTEGER"},
      {"t_key_light_data",
       "keylight_id:INTEGER profile:INTEGER light_id:INTEGER key_code:INTEGER key_rgb:INTEGER"},
      {"t_musiclayer_data",
       "layer_id:INTEGER profile:INTEGER name:TEXT deviceindex:INTEGER foremode:INTEGER "
       "fore_amplitude:INTEGER backmode:INTEGER backb_right:INTEGER sel:INTEGER"},
  };
  // Columns joined as name:TYPE in declared order must match exactly.
  for (const auto& [table, columns] : tables) {
    std::string got;
    auto info = Query(Db(), "PRAGMA table_info(" + table + ")");
    for (const auto& col : info) {
      // cid, name, type, notnull, dflt_value, pk: nothing but the first
      // column may be a key, and no constraint or default is declared.
      got += (got.empty() ? "" : " ") + col[1] + ":" + col[2];
      EXPECT_EQ(col[3], "0") << table << "." << col[1];
      EXPECT_EQ(col[4], "<null>") << table << "." << col[1];
      EXPECT_EQ(col[5], col[0] == "0" ? "1" : "0") << table << "." << col[1];
    }
    EXPECT_EQ(got, columns) << table;
    // A new file holds no rows, not even in t_configdata.
    EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM " + table), "0") << table;
    std::string sql = QueryOne(Db(), "SELECT sql FROM sqlite_master WHERE name='" + table + "'");
    // AUTOINCREMENT in each table is what makes SQLite create sqlite_sequence, and keeps deleted
    // ids from being reused.
    EXPECT_NE(sql.find("PRIMARY KEY AUTOINCREMENT"), std::string::npos) << sql;
  }
  const std::vector<std::pair<std::string, std::string>> indexes = {
      {"profileindex", "profile"},    {"keyindex", "key_id"},     {"otheridindex", "macro_value"},
      {"macroidindex", "macro_id"},   {"macrorecordindex", "record_id"},
      {"lightindex", "light_id"},     {"keylightindex", "keylight_id"},
      {"musiclayerindex", "layer_id"},
  };
  // Each index covers one column, and in every case that is the first column of its table.
  for (const auto& [index, column] : indexes) {
    auto cols = Query(Db(), "PRAGMA index_info(" + index + ")");
    ASSERT_EQ(cols.size(), 1u) << index;
    EXPECT_EQ(cols[0][2], column) << index;
  }
}

TEST_F(StoreTest, AModelNameThatIsNotOneFileNameOpensAndDeletesNothing) {
  // A file outside the data root that a crafted name would reach.
  fs::create_directories(dir_.path() / "root" / "db");
  const std::wstring root = (dir_.path() / "root").wstring() + L"/";
  std::ofstream(dir_.path() / "victim_data_v1.db") << "keep";
  // Names with a separator, a parent reference or an ESC character are refused by Open and ignored
  // by DeleteDatabaseFile.
  for (const wchar_t* name : {L"../../victim", L"../../escaped", L"a/b", L"..", L"x\\y", L"esc\x1b"}) {
    ProfileStore other;
    EXPECT_FALSE(other.Open(root, name)) << WideToUtf8(name);
    other.DeleteDatabaseFile(root, name);
  }
  // The file a traversal name would reach stays, nothing is created outside the root, and the
  // root's db folder stays empty.
  EXPECT_TRUE(fs::exists(dir_.path() / "victim_data_v1.db"));
  EXPECT_FALSE(fs::exists(dir_.path() / "escaped_data_v1.db"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "root" / "db"));
}

TEST_F(StoreTest, ExistingFileIsOpenedWithoutRunningTheSchema) {
  // Dropping an index and reopening shows Open does not rerun the schema on an existing file: the
  // index stays gone.
  ASSERT_EQ(sqlite3_exec(Db(), "DROP INDEX keyindex", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(store_.Close());
  ASSERT_TRUE(store_.Open(root_, L"K1"));
  EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM sqlite_master WHERE name='keyindex'"), "0");
}

TEST_F(StoreTest, ConnectionIsDurableWal) {
  EXPECT_EQ(QueryOne(Db(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(QueryOne(Db(), "PRAGMA synchronous"), "1");  // NORMAL
}

TEST_F(StoreTest, MissingDirectoryFailsEveryOperationQuietly) {
  ProfileStore other;
  test::TempDir empty;
  // The empty temp directory has no db/ folder, so Open fails.
  EXPECT_FALSE(other.Open(empty.path().wstring() + L"/", L"K1"));
  EXPECT_FALSE(other.IsOpen());
  ProfileInfo p;
  p.name = L"x";
  EXPECT_EQ(other.AddProfile(p), 0);
  // Pre-sized to 2 so the test can see LoadProfiles empty it on failure.
  std::vector<ProfileInfo> profiles(2);
  EXPECT_EQ(other.LoadProfiles(profiles), -1) << "no database is a failed read";
  EXPECT_TRUE(profiles.empty());
  EXPECT_FALSE(other.SetActiveProfile(1));
  // Every call on the unopened store returns its failure value: 0 for ids, false, or -1 from
  // LoadProfiles.
  EXPECT_EQ(other.SaveKeyFunction(Key(1, 4, 2, 5)), 0);
  EXPECT_FALSE(other.DeleteMacro(1));
  EXPECT_FALSE(other.ReplaceMacroEvents(1, {}));
  EXPECT_EQ(other.GetActiveProfile(), 0);
}

TEST_F(StoreTest, ModelsHaveSeparateFilesAndASwitchNeverWritesIntoTheOldOne) {
  ProfileInfo p;
  p.name = L"in K1";
  ASSERT_GT(store_.AddProfile(p), 0);
  // No Close in between: the connection to K1 must still be replaced.
  ASSERT_TRUE(store_.Open(root_, L"Teclado ção"));
  // A non-ASCII model name becomes its own file name.
  EXPECT_TRUE(fs::exists(DbFile("Teclado ção")));
  p.name = L"in K2";
  ASSERT_GT(store_.AddProfile(p), 0);
  std::vector<ProfileInfo> list;
  // Each model's file holds only its own profile, both after the switch and after switching back.
  ASSERT_EQ(store_.LoadProfiles(list), 1);
  EXPECT_EQ(list[0].name, L"in K2");
  ASSERT_TRUE(store_.Open(root_, L"K1"));
  ASSERT_EQ(store_.LoadProfiles(list), 1);
  EXPECT_EQ(list[0].name, L"in K1");
}

TEST_F(StoreTest, FactoryResetLeavesAFreshEmptyDatabase) {
  ProfileInfo p;
  p.name = L"old";
  // The first profile in a new file gets id 1.
  ASSERT_EQ(store_.AddProfile(p), 1);
  ASSERT_TRUE(store_.Close());
  // Removes the -wal file along with the database, as checked below.
  store_.DeleteDatabaseFile(root_, L"K1");
  EXPECT_FALSE(fs::exists(DbFile("K1")));
  EXPECT_FALSE(fs::exists(DbFile("K1") + "-wal"));
  ASSERT_TRUE(store_.Open(root_, L"K1"));
  std::vector<ProfileInfo> list;
  EXPECT_EQ(store_.LoadProfiles(list), 0);
  // A new file starts AUTOINCREMENT over, so the first id is 1 again.
  EXPECT_EQ(store_.AddProfile(p), 1) << "ids restart in a new file";
}

TEST_F(StoreTest, EmptyFileLeftByACrashGetsItsSchema) {
  ASSERT_TRUE(store_.Close());
  store_.DeleteDatabaseFile(root_, L"K1");
  { std::ofstream(DbFile("K1")); }
  ASSERT_TRUE(store_.Open(root_, L"K1"));
  ProfileInfo p;
  p.name = L"a";
  EXPECT_EQ(store_.AddProfile(p), 1);
}

TEST_F(StoreTest, FileThatIsNotADatabaseDoesNotOpen) {
  ASSERT_TRUE(store_.Close());
  store_.DeleteDatabaseFile(root_, L"K1");
  { std::ofstream(DbFile("K1")) << std::string(4096, 'x'); }
  EXPECT_FALSE(store_.Open(root_, L"K1"));
}

TEST(SQLiteWrappers, PrepareFinalisesThePreviousStatementAndMisuseIs21) {
  SQLiteDB db;
  SQLiteStatement st;
  // Before Open, every wrapper call returns SQLITE_MISUSE (21) or an empty value, and
  // LastInsertRowId returns -1.
  EXPECT_EQ(db.Prepare(st, "SELECT 1"), SQLITE_MISUSE);
  EXPECT_EQ(st.BindInt(1, 1), SQLITE_MISUSE);
  EXPECT_EQ(st.Step(), SQLITE_MISUSE);
  EXPECT_EQ(st.ColumnInt(0), 0);
  EXPECT_STREQ(st.ColumnText(0), "");
  EXPECT_EQ(db.LastInsertRowId(), -1);
  ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  ASSERT_EQ(db.Prepare(st, "SELECT ?"), SQLITE_OK);
  // After a failed Prepare the statement is unprepared: the earlier "SELECT ?" is not kept.
  EXPECT_NE(db.Prepare(st, "SELEC nonsense"), SQLITE_OK);
  EXPECT_FALSE(st.IsPrepared());
  EXPECT_EQ(st.BindInt(1, 1), SQLITE_MISUSE);
  // Text is copied at bind time: the buffer may change before the step.
  ASSERT_EQ(db.Prepare(st, "SELECT ?, NULL"), SQLITE_OK);
  {
    std::string temp = "copied";
    st.BindText(1, temp.data(), static_cast<int>(temp.size()));
    temp.assign("XXXXXX");
  }
  ASSERT_EQ(st.Step(), SQLITE_ROW);
  EXPECT_STREQ(st.ColumnText(0), "copied");
  // NULL reads back as an empty string, narrow or wide.
  EXPECT_STREQ(st.ColumnText(1), "");
  EXPECT_EQ(st.ColumnWide(1), L"");
  EXPECT_EQ(st.Step(), SQLITE_DONE);
  EXPECT_EQ(st.ResetFlag(), 1);
}

TEST(SQLiteWrappers, AutoTransactionEndsOnceAndNeverEndsAnOuterOne) {
  SQLiteDB db;
  ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  ASSERT_EQ(db.Exec("CREATE TABLE t(x)"), SQLITE_OK);
  ASSERT_EQ(db.Exec("BEGIN"), SQLITE_OK);
  {
    SQLiteAutoTransaction inner(&db);  // BEGIN fails inside a transaction
    EXPECT_FALSE(inner.IsBegun());
    // End on a transaction that never began returns false and must neither commit nor roll back
    // the outer BEGIN.
    EXPECT_FALSE(inner.End());
  }
  EXPECT_EQ(sqlite3_get_autocommit(db.Handle()), 0) << "the outer transaction is still open";
  ASSERT_EQ(db.Exec("ROLLBACK"), SQLITE_OK);
  {
    SQLiteAutoTransaction t(&db);
    EXPECT_TRUE(t.IsBegun());
    // A second Begin on a transaction already begun fails.
    EXPECT_FALSE(t.Begin());
    db.Exec("INSERT INTO t VALUES(1)");
    EXPECT_TRUE(t.End());
    // End succeeds once; a second call returns false.
    EXPECT_FALSE(t.End());
  }
  // A null database makes Begin return false.
  SQLiteAutoTransaction none(nullptr);
  EXPECT_FALSE(none.Begin());
}

TEST_F(StoreTest, ProfilesAddRenameAndExactlyOneActive) {
  ProfileInfo p;
  // Quotes, ampersand and angle brackets in names are stored as given.
  for (const wchar_t* name : {L"Perfil 1", L"Jogo \"ação\" & <x>", L"Três"}) {
    p.name = name;
    p.app = L"ignored?";
    ASSERT_GT(store_.AddProfile(p), 0);
  }
  EXPECT_TRUE(store_.SetActiveProfile(2));
  EXPECT_TRUE(store_.SetActiveProfile(3));
  EXPECT_EQ(store_.GetActiveProfile(), 3);
  // Making profile 3 active clears profile 2, so exactly one row has status 1.
  EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM t_profile_data WHERE status=1"), "1");
  EXPECT_TRUE(store_.RenameProfile(2, L"Renamed"));
  std::wstring name = L"untouched";
  // A missing id returns false and leaves the output untouched.
  EXPECT_FALSE(store_.GetProfileName(99, name));
  EXPECT_EQ(name, L"untouched");
  ASSERT_TRUE(store_.GetProfileName(2, name));
  EXPECT_EQ(name, L"Renamed");
  std::vector<ProfileInfo> list;
  // Profiles are listed in id order, so list[0] is 'Perfil 1' and list[2] is the active 'Três'.
  ASSERT_EQ(store_.LoadProfiles(list), 3);
  EXPECT_EQ(list[0].name, L"Perfil 1");
  EXPECT_EQ(list[2].name, L"Três");
  EXPECT_EQ(list[2].status, 1);
  EXPECT_EQ(list[0].app, L"ignored?");
  EXPECT_TRUE(store_.DeleteProfile(2));
  ASSERT_EQ(store_.LoadProfiles(list), 2);
  // Ids are not renumbered after a delete: the second entry is still id 3.
  EXPECT_EQ(list[1].profile, 3);
}

TEST_F(StoreTest, SaveKeyFunctionEdgeCases) {
  // Key code 0 is refused: 0 is returned and nothing is stored.
  EXPECT_EQ(store_.SaveKeyFunction(Key(1, 0, 2, 5)), 0) << "key code 0";
  EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM t_key_macro_data"), "0");
  int first = store_.SaveKeyFunction(Key(1, 4, 2, 5));
  ASSERT_GT(first, 0);
  KeyFunction again = Key(1, 4, 2, 6);
  again.layout_desc = L"a\"b";
  again.macro_desc = L"ç";
  int second = store_.SaveKeyFunction(again);
  // Saving the same profile, layer and key replaces the row, giving a new and larger key_id.
  EXPECT_GT(second, first) << "delete then insert gives a new key_id";
  EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM t_key_macro_data WHERE profile=1 AND key_code=4"), "1");
  KeyFunction out;
  ASSERT_TRUE(store_.GetKeyFunction(1, 0, 4, out));
  EXPECT_EQ(out.key_id, second);
  EXPECT_EQ(out.macro_value, 6);
  EXPECT_EQ(out.layout_desc, L"a\"b");
  EXPECT_EQ(out.macro_desc, L"ç");
  // Another layer and another profile are separate keys.
  EXPECT_GT(store_.SaveKeyFunction(Key(2, 4, 2, 7)), 0);
  KeyFunction fn = Key(1, 4, 2, 8);
  fn.fn_layer = 1;
  EXPECT_GT(store_.SaveKeyFunction(fn), 0);
  // Both values 0: back to default, twice harmlessly.
  EXPECT_EQ(store_.SaveKeyFunction(Key(1, 4, 2, 0, 0)), 0);
  EXPECT_EQ(store_.SaveKeyFunction(Key(1, 4, 2, 0, 0)), 0);
  EXPECT_FALSE(store_.GetKeyFunction(1, 0, 4, out));
  std::vector<KeyFunction> keys;
  EXPECT_EQ(store_.LoadKeyFunctions(2, 0, keys), 1);
  EXPECT_EQ(store_.LoadKeyFunctions(1, 1, keys), 1);
  // macro_value2 alone keeps the row (a shortcut's second value).
  EXPECT_GT(store_.SaveKeyFunction(Key(1, 5, 7, 0, 3)), 0);
  // Clears every layer of profile 1 but leaves profile 2.
  store_.DeleteProfileKeyFunctions(1);
  EXPECT_EQ(store_.LoadKeyFunctions(1, 0, keys), 0);
  EXPECT_EQ(store_.LoadKeyFunctions(1, 1, keys), 0);
  EXPECT_EQ(store_.LoadKeyFunctions(2, 0, keys), 1);
}

TEST_F(StoreTest, DeleteMacroRemovesItsEventsAndItsKeysInEveryProfile) {
  int m = store_.AddMacro(L"Macro 1");
  int other = store_.AddMacro(L"Macro 2");
  ASSERT_GT(m, 0);
  MacroEvent e;
  e.macro_id = m;
  e.type = 2;
  store_.AddMacroEvents({e, e});
  e.macro_id = other;
  store_.AddMacroEvent(e);
  // Keys of macro_type 3 refer to a macro through macro_value.
  store_.SaveKeyFunction(Key(1, 4, 3, m));
  store_.SaveKeyFunction(Key(2, 5, 3, m));
  store_.SaveKeyFunction(Key(2, 6, 3, other));
  store_.SaveKeyFunction(Key(2, 7, 2, m));  // a plain key whose value happens to equal the id
  ASSERT_TRUE(store_.DeleteMacro(m));
  MacroInfo info;
  EXPECT_FALSE(store_.GetMacro(m, info));
  std::vector<MacroEvent> events;
  EXPECT_EQ(store_.LoadMacroEvents(m, events), 0);
  EXPECT_EQ(store_.LoadMacroEvents(other, events), 1);
  auto rows = Query(Db(), "SELECT profile, key_code FROM t_key_macro_data ORDER BY key_code");
  // Only the type 3 keys pointing at m are gone, in both profiles; the other macro's key and the
  // plain key stay.
  std::vector<std::vector<std::string>> expected = {{"2", "6"}, {"2", "7"}};
  EXPECT_EQ(rows, expected);
}

// A delete that cannot remove the events must not leave them behind a
// macro that is gone: the whole delete fails and the macro stays whole.
TEST_F(StoreTest, DeleteMacroThatCannotRemoveItsEventsChangesNothing) {
  int m = store_.AddMacro(L"Macro 1");
  ASSERT_GT(m, 0);
  MacroEvent e;
  e.macro_id = m;
  e.type = 2;
  store_.AddMacroEvents({e, e});
  store_.SaveKeyFunction(Key(1, 4, 3, m));
  // The TEMP trigger aborts any delete from t_macrorecord, so the events cannot be removed.
  ASSERT_EQ(sqlite3_exec(Db(), "CREATE TEMP TRIGGER keep BEFORE DELETE ON t_macrorecord "
                               "BEGIN SELECT RAISE(ABORT, 'kept'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(store_.DeleteMacro(m));
  MacroInfo info;
  EXPECT_TRUE(store_.GetMacro(m, info));
  std::vector<MacroEvent> events;
  EXPECT_EQ(store_.LoadMacroEvents(m, events), 2);
  // The key bound to the macro survives too, so nothing of the delete took effect.
  EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM t_key_macro_data WHERE key_code = 4"), "1");
}

TEST_F(StoreTest, SetActiveLightClearsEveryProfile) {
  for (int profile : {1, 2}) {
    for (int mode : {1, 2}) {
      LightSetting l;
      l.profile = profile;
      l.mode = mode;
      l.name = L"m";
      ASSERT_GT(store_.AddLight(l), 0);
    }
  }
  // Activating profile 2's mode 1 clears profile 1's active light, so profile 1 reports no active
  // mode (0).
  ASSERT_TRUE(store_.SetActiveLight(1, 2));
  ASSERT_TRUE(store_.SetActiveLight(2, 1));
  EXPECT_EQ(store_.GetActiveLightMode(1), 0);
  EXPECT_EQ(store_.GetActiveLightMode(2), 1);
  EXPECT_EQ(store_.CountLights(1), 2);
  LightSetting update;
  update.brightness = 4;
  update.color_value = 0x00FF8040;
  update.config_func = 65;
  // The name is not taken from update, and the status set by SetActiveLight remains.
  ASSERT_TRUE(store_.UpdateLight(2, 1, update));
  LightSetting got;
  ASSERT_TRUE(store_.GetLight(2, 1, got));
  EXPECT_EQ(got.brightness, 4);
  EXPECT_EQ(got.color_value, 0x00FF8040);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.name, L"m");
  std::vector<LightSetting> lights;
  EXPECT_EQ(store_.LoadLights(1, lights), 2);
}

TEST_F(StoreTest, MacroEventsComeBackInRecordOrderAndDelaysAreNotCounted) {
  int m = store_.AddMacro(L"M");
  // (type, record_index): two delay entries among three key events.
  const std::vector<std::pair<int, int>> rows = {{2, 3}, {1, 1}, {3, 0}, {1, 4}, {2, 2}};
  for (auto [type, index] : rows) {
    MacroEvent e;
    e.macro_id = m;
    e.type = type;
    e.record_index = index;
    e.value = 100 + index;
    e.desc = L"d" + std::to_wstring(index);
    ASSERT_GT(store_.AddMacroEvent(e), 0);
  }
  std::vector<MacroEvent> events;
  // Events come back sorted by record_index, whatever order they were added in.
  ASSERT_EQ(store_.LoadMacroEvents(m, events), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].record_index, i);
    EXPECT_EQ(events[i].value, 100 + i);
    EXPECT_EQ(events[i].desc, L"d" + std::to_wstring(i));
  }
  // Type 1 rows are the delays: 5 rows minus 2 delays gives 3 key events.
  EXPECT_EQ(store_.CountMacroKeyEvents(m), 3);
  MacroInfo info;
  ASSERT_TRUE(store_.GetMacro(m, info));
  // A new macro plays once, with delay type 1, no delay and no links.
  EXPECT_EQ(std::tie(info.play_times, info.delay_type, info.delay_time, info.link_count),
            std::make_tuple(1, 1, 0, 0));
  info.play_times = 5;
  info.delay_type = 3;
  info.delay_time = 40;
  ASSERT_TRUE(store_.UpdateMacroPlayback(info));
  int times = 0;
  ASSERT_TRUE(store_.GetMacroPlayTimes(m, times));
  EXPECT_EQ(times, 5);
  ASSERT_TRUE(store_.RenameMacro(m, L"N"));
  std::vector<MacroInfo> macros;
  ASSERT_EQ(store_.LoadMacros(macros), 1);
  EXPECT_EQ(macros[0].name, L"N");
  EXPECT_EQ(macros[0].delay_time, 40);
}

// A trigger makes one particular insert fail the way a full disk or a
// constraint would.
void FailInsertsOf(sqlite3* db, const std::string& table, const std::string& condition) {
  // The trigger fires only for rows that match the condition, so other inserts in the same call go
  // through first.
  std::string sql = "CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " WHEN " + condition +
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST_F(StoreTest, FailedInsertInsideAReplaceKeepsTheOldRows) {
  std::vector<KeyLight> old;
  for (int code = 4; code < 8; ++code) old.push_back({0, 1, kCustomLightMode, code, 0x0000FF});
  ASSERT_TRUE(store_.ReplaceCustomKeyLights(old));
  int m = store_.AddMacro(L"M");
  std::vector<MacroEvent> oldEvents(3);
  for (auto& e : oldEvents) e.type = 2;
  ASSERT_TRUE(store_.ReplaceMacroEvents(m, oldEvents));
  ASSERT_GT(store_.SaveKeyFunction(Key(1, 4, 2, 5)), 0);

  FailInsertsOf(Db(), "t_key_light_data", "NEW.key_code = 99");
  FailInsertsOf(Db(), "t_macrorecord", "NEW.value = 99");
  FailInsertsOf(Db(), "t_key_macro_data", "NEW.macro_value = 99");

  // The row with code 99 comes second, so the failure strikes after one new row is in; the old
  // four must remain.
  std::vector<KeyLight> fresh = {{0, 1, kCustomLightMode, 10, 1}, {0, 1, kCustomLightMode, 99, 2}};
  EXPECT_FALSE(store_.ReplaceCustomKeyLights(fresh));
  std::vector<KeyLight> lights;
  ASSERT_EQ(store_.LoadKeyLights(kCustomLightMode, lights), 4);
  EXPECT_EQ(lights[0].key_code, 4);

  std::vector<MacroEvent> freshEvents(2);
  freshEvents[1].value = 99;
  // The second event carries value 99, failing partway through the replace; the three old events
  // must remain.
  EXPECT_FALSE(store_.ReplaceMacroEvents(m, freshEvents));
  std::vector<MacroEvent> events;
  EXPECT_EQ(store_.LoadMacroEvents(m, events), 3);

  // SaveKeyFunction deletes, then inserts; when the insert fails, the row with the old value 5
  // must still be there.
  EXPECT_EQ(store_.SaveKeyFunction(Key(1, 4, 2, 99)), 0);
  KeyFunction kept;
  ASSERT_TRUE(store_.GetKeyFunction(1, 0, 4, kept));
  EXPECT_EQ(kept.macro_value, 5);

  // The store is still usable afterwards: no transaction was left open.
  EXPECT_EQ(sqlite3_get_autocommit(Db()), 1);
  // The replace removes the custom rows of every profile: only the new profile 2 row is left.
  EXPECT_TRUE(store_.ReplaceCustomKeyLights({{0, 2, kCustomLightMode, 11, 3}}));
  EXPECT_EQ(store_.LoadKeyLights(kCustomLightMode, lights), 1);
  EXPECT_EQ(lights[0].profile, 2);
}

TEST_F(StoreTest, ReplacedEventsAreClampedAndBelongToTheMacro) {
  int m = store_.AddMacro(L"M");
  std::vector<MacroEvent> events(3);
  events[0].delay_time = -5;
  events[1].delay_time = 31000;
  events[2].delay_time = 40000;
  for (auto& e : events) e.macro_id = 777;
  // Delays are clamped to 0..31000, and every event is stored under m whatever macro_id it
  // carried.
  ASSERT_TRUE(store_.ReplaceMacroEvents(m, events));
  std::vector<MacroEvent> got;
  ASSERT_EQ(store_.LoadMacroEvents(m, got), 3);
  EXPECT_EQ(got[0].delay_time, 0);
  EXPECT_EQ(got[1].delay_time, 31000);
  EXPECT_EQ(got[2].delay_time, 31000);
}

TEST_F(StoreTest, OtherDataAndMusicLayer) {
  KeyOtherData d{L"Calc", L"/usr/bin/gnome-calculator --x \"y\"", 8};
  int id = store_.AddKeyOtherData(d);
  ASSERT_GT(id, 0);
  std::wstring desc = L"keep", param = L"keep";
  int type = -1;
  // An unknown id still returns true but leaves the outputs as they were.
  EXPECT_TRUE(store_.GetKeyOtherData(id + 1, desc, param, type));
  EXPECT_EQ(std::tie(desc, param, type), std::make_tuple(std::wstring(L"keep"), std::wstring(L"keep"), -1));
  EXPECT_TRUE(store_.GetKeyOtherData(id, desc, param, type));
  EXPECT_EQ(param, d.param);
  EXPECT_EQ(type, 8);

  EXPECT_EQ(store_.CountMusicLayers(), 0);
  // The first music layer gets id 1 and is not selected until SelectMusicLayer is called.
  ASSERT_EQ(store_.AddMusicLayer(L"layer", 2), 1);
  EXPECT_EQ(store_.GetSelectedMusicLayer(), 0);
  ASSERT_TRUE(store_.SelectMusicLayer());
  EXPECT_EQ(store_.GetSelectedMusicLayer(), 1);
  MusicLayer layer;
  ASSERT_TRUE(store_.GetMusicLayer(1, layer));
  // AddMusicLayer(name, 2) stores foremode 2 for profile 1, with fore_amplitude 300 and
  // backb_right 100.
  EXPECT_EQ(std::tie(layer.profile, layer.foremode, layer.fore_amplitude, layer.backb_right),
            std::make_tuple(1, 2, 300, 100));
  layer.layer_id = 55;  // ignored: the layer is always 1
  layer.backmode = 7;
  ASSERT_TRUE(store_.UpdateMusicLayer(layer));
  ASSERT_TRUE(store_.GetMusicLayer(1, layer));
  EXPECT_EQ(layer.backmode, 7);
}

TEST_F(StoreTest, DefaultConfigRows) {
  // Eleven rows, all for profile 1, in this order.
  store_.WriteDefaultConfig();
  auto rows = Query(Db(), "SELECT profile, key, value FROM t_configdata ORDER BY config_id");
  std::vector<std::vector<std::string>> expected = {
      {"1", "version", "1.0.1"},       {"1", "keyboard_layout", "1"}, {"1", "fn_layer", "0"},
      {"1", "lightmode", "1"},         {"1", "sleep_light", "1"},     {"1", "userlight", "0"},
      {"1", "customlight_run", "0"},   {"1", "gamemode", "0"},        {"1", "disable_alttab", "0"},
      {"1", "disable_altf4", "0"},     {"1", "disable_win", "0"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(StoreTest, ReaderNeverSeesAHalfReplacedSet) {
  std::vector<KeyLight> a, b;
  for (int code = 0; code < 104; ++code) {
    a.push_back({0, 1, kCustomLightMode, code, 1});
    b.push_back({0, 1, kCustomLightMode, code, 2});
  }
  ASSERT_TRUE(store_.ReplaceCustomKeyLights(a));
  // The reader thread shares store_ with the replacement loop below.
  std::atomic<bool> stop{false}, replacing{false};
  // A read only proves something if it was asked for while a replacement
  // was under way; those are counted apart from the rest.
  std::atomic<int> torn{0}, reads{0}, overlapped{0};
  std::thread reader([&] {
    std::vector<KeyLight> got;
    while (!stop) {
      bool during = replacing;
      int n = store_.LoadKeyLights(kCustomLightMode, got);
      // replacing is sampled before and after the load, so a read counts as overlapped if a
      // replacement ran at either end.
      during = during || replacing;
      bool mixed = false;
      for (const KeyLight& k : got) mixed |= k.key_rgb != got[0].key_rgb;
      // A torn read is a count other than 104, or colours from both sets.
      if (n != 104 || mixed) ++torn;
      if (during) ++overlapped;
      ++reads;
    }
  });
  while (reads == 0) std::this_thread::yield();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // At least 200 replacements, and more until 50 overlapped reads or 30 seconds.
  for (int i = 0; i < 200 || (overlapped < 50 && std::chrono::steady_clock::now() < deadline); ++i) {
    replacing = true;
    // The loop alternates b and a, so each replacement changes every colour.
    bool ok = store_.ReplaceCustomKeyLights(i % 2 ? a : b);
    replacing = false;
    if (!ok) {
      ADD_FAILURE() << "replacement " << i << " failed";
      break;
    }
  }
  stop = true;
  reader.join();
  EXPECT_GE(overlapped.load(), 50) << "of " << reads.load() << " reads";
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(StoreTest, KilledWriterLeavesAnIntactDatabase) {
  // The parent's connection is closed so that only the child works on the file.
  ASSERT_TRUE(store_.Close());
  const std::string path = DbFile("K1");
  std::string ready = (dir_.path() / "ready").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child loops until killed, each round replacing all 104 lights and 80 events and saving one
  // key.
  if (child == 0) {
    ProfileStore writer;
    if (!writer.Open(root_, L"K1")) _exit(2);
    int m = writer.AddMacro(L"M");
    std::vector<KeyLight> lights;
    for (int code = 0; code < 104; ++code) lights.push_back({0, 1, kCustomLightMode, code, code});
    std::vector<MacroEvent> events(80);
    for (int i = 0;; ++i) {
      writer.ReplaceCustomKeyLights(lights);
      writer.ReplaceMacroEvents(m, events);
      writer.SaveKeyFunction(Key(1, 4 + i % 50, 2, i + 1));
      // The marker appears after 21 rounds, so every table has committed rows before the kill.
      if (i == 20) std::ofstream{ready};
    }
  }
  // Waits up to 500 x 10 ms = 5 s for the marker, then 150 ms more so the kill lands while the
  // loop runs.
  for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Exit by signal shows the child was still looping, not stopped by a failed Open.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was still writing";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(QueryOne(db, "PRAGMA integrity_check"), "ok");
  // Each replace lands whole, so exactly one set is present: 104 lights and 80 events.
  EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM t_key_light_data"), "104");
  EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM t_macrorecord"), "80");
  sqlite3_close(db);
}

}  // namespace
}  // namespace brumkey

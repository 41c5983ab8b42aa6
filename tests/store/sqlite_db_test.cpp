// The one-line statement helpers: arguments bind in order, ints as
// integers and text (narrow or wide) as UTF-8, and reads say when a row was
// missing or a read was cut short.
#include "store/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brumkey {
namespace {

// Each test gets a fresh database file in its own temporary folder, holding one four-column table,
// so rows never carry over between tests.
class SQLiteHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open(dir_.File("t.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_EQ(db_.Exec("CREATE TABLE t(a INTEGER, b TEXT, c INTEGER, d TEXT)"), SQLITE_OK);
  }
  // Flattens each row into one string "type:a type:b c d". Concatenating a NULL in SQLite makes
  // the whole string NULL, so a text bound as NULL would not show up here. The ?1 bound to 0 keeps
  // every row with c >= 0, in insertion order.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    const int rc = db_.QueryRows(
        "SELECT typeof(a) || ':' || a || ' ' || typeof(b) || ':' || b || ' ' || c || ' ' || d "
        "FROM t WHERE c >= ?1 ORDER BY rowid",
        [&](const SQLiteStatement& st) { out.push_back(st.ColumnText(0)); }, 0);
    // QueryRows returns SQLITE_DONE only when stepping reached the end of the result.
    EXPECT_EQ(rc, SQLITE_DONE);
    return out;
  }
  test::TempDir dir_;
  SQLiteDB db_;
};

TEST_F(SQLiteHelpersTest, ArgumentsBindInOrderAsIntsAndText) {
  // The expectation below holds these three characters as their UTF-8 bytes, which shows that wide
  // text is converted before it is stored.
  const std::wstring wide = L"\u00e7\u00e3o";
  const std::string narrow = "key";
  ASSERT_TRUE(db_.Write("INSERT INTO t VALUES(?1, ?2, ?3, ?4)", 7, wide, 9, narrow));
  // The empty wide string comes back as the trailing empty field "10 " rather than a missing row,
  // so it was bound as empty text and not as NULL.
  ASSERT_TRUE(db_.Write("INSERT INTO t VALUES(?1, ?2, ?3, ?4)", -1, "lit", 10, L""));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"integer:7 text:\xc3\xa7\xc3\xa3o 9 key",
                                              "integer:-1 text:lit 10 "}));
}

// QueryInt cannot tell a missing row from a stored 0, but QueryRow can: it returns false and never
// calls the callback.
TEST_F(SQLiteHelpersTest, ReadsTellAMissingRowFromAValue) {
  ASSERT_TRUE(db_.Write("INSERT INTO t VALUES(?1, ?2, ?3, ?4)", 5, "x", 1, "y"));
  EXPECT_EQ(db_.QueryInt("SELECT a FROM t WHERE c = ?1", 1), 5);
  EXPECT_EQ(db_.QueryInt("SELECT a FROM t WHERE c = ?1", 2), 0);
  int calls = 0;
  EXPECT_FALSE(db_.QueryRow("SELECT a FROM t WHERE b = ?1", [&](const SQLiteStatement&) { ++calls; }, "z"));
  EXPECT_TRUE(db_.QueryRow("SELECT a FROM t WHERE b = ?1", [&](const SQLiteStatement&) { ++calls; }, "x"));
  // Only the match on "x" ran the callback.
  EXPECT_EQ(calls, 1);
}

// A missing table is an error, not an empty result: Write returns false, QueryRows returns some
// code other than SQLITE_DONE, and the callback never runs.
TEST_F(SQLiteHelpersTest, FailuresAreReportedNotPassedForEmpty) {
  EXPECT_FALSE(db_.Write("INSERT INTO missing VALUES(?1)", 1));
  int rows = 0;
  EXPECT_NE(db_.QueryRows("SELECT * FROM missing", [&](const SQLiteStatement&) { ++rows; }), SQLITE_DONE);
  EXPECT_EQ(rows, 0);
}

}  // namespace
}  // namespace brumkey

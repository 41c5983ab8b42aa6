#pragma once
// Thin wrappers over one SQLite connection, one prepared statement and one
// transaction. Every failure is a result code or false; nothing throws.
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brumkey {

class SQLiteStatement;

class SQLiteDB {
 public:
  SQLiteDB() = default;
  virtual ~SQLiteDB();
  SQLiteDB(const SQLiteDB&) = delete;
  SQLiteDB& operator=(const SQLiteDB&) = delete;

  // Replaces any held connection. The connection runs in WAL mode with
  // synchronous = NORMAL so that a crash or power loss cannot corrupt it.
  bool Open(const char* path, int flags);
  // False (handle kept) while statements are still alive.
  bool Close();
  // Closes even with statements alive; SQLite frees it when they finish.
  void CloseDeferred();

  // Finalises what the statement held, then prepares sql into it.
  // A negative length means the whole zero-terminated text.
  int Prepare(SQLiteStatement& statement, const char* sql, int length = -1);
  int Exec(const char* sql);

  // One statement in one line: `args` (ints and text) bind to ?1, ?2, ...
  // in order. Prepares `sql` into `statement` and binds.
  template <typename... Args>
  int PrepareBound(SQLiteStatement& statement, const char* sql, const Args&... args);
  // Steps once; true when the step succeeded (see IsStepSuccess).
  template <typename... Args>
  bool Write(const char* sql, const Args&... args);
  // Calls `read(statement)` with the first row; false when there is none.
  template <typename Read, typename... Args>
  bool QueryRow(const char* sql, Read read, const Args&... args);
  // The first row's first column; 0 when there is no row.
  template <typename... Args>
  int QueryInt(const char* sql, const Args&... args);
  // Calls `read(statement)` for every row; returns the last step's result,
  // SQLITE_DONE when every row was read.
  template <typename Read, typename... Args>
  int QueryRows(const char* sql, Read read, const Args&... args);
  int64_t LastInsertRowId() const;
  bool IsOpen() const { return handle_ != nullptr; }
  sqlite3* Handle() const { return handle_; }
  // SQLite's words for why the last Open failed; empty after a success.
  const std::string& OpenError() const { return openError_; }
  // SQLite's words for the last failed statement on this thread, even after
  // a rollback has run since.
  std::string LastFailure() const;
  static void NoteFailure(sqlite3* handle);

 private:
  sqlite3* handle_ = nullptr;
  std::string openError_;
};

class SQLiteStatement {
 public:
  SQLiteStatement() = default;
  virtual ~SQLiteStatement();
  SQLiteStatement(const SQLiteStatement&) = delete;
  SQLiteStatement& operator=(const SQLiteStatement&) = delete;

  int BindInt(int index, int value);
  // The bytes are copied, so they need not outlive the step.
  int BindText(int index, const char* bytes, int length);
  int BindText(int index, std::wstring_view text);
  int Bind(int index, int value) { return BindInt(index, value); }
  int Bind(int index, std::string_view bytes) {
    return BindText(index, bytes.data(), static_cast<int>(bytes.size()));
  }
  int Bind(int index, std::wstring_view text) { return BindText(index, text); }
  // `args` to ?1, ?2, ... in order.
  template <typename... Args>
  void BindAll(const Args&... args) {
    [[maybe_unused]] int index = 1;
    (Bind(index++, args), ...);
  }
  int Step();
  // Makes the statement ready for the next set of parameters.
  int Reset();
  int ColumnInt(int index) const;
  // Never null: a NULL column or no statement reads as "".
  const char* ColumnText(int index) const;
  std::wstring ColumnWide(int index) const;

  bool IsPrepared() const { return stmt_ != nullptr; }
  int ResetFlag() const { return reset_; }

 private:
  friend class SQLiteDB;
  int Finalize();

  int reset_ = 1;
  sqlite3_stmt* stmt_ = nullptr;
};

class SQLiteAutoTransaction {
 public:
  explicit SQLiteAutoTransaction(SQLiteDB* db);
  virtual ~SQLiteAutoTransaction();
  SQLiteAutoTransaction(const SQLiteAutoTransaction&) = delete;
  SQLiteAutoTransaction& operator=(const SQLiteAutoTransaction&) = delete;

  bool Begin();
  bool End();
  // Undoes everything since BEGIN; the destructor then has nothing to end.
  bool Rollback();
  bool IsBegun() const { return begun_; }

 private:
  SQLiteDB* db_ = nullptr;
  bool begun_ = false;
};

// A check-then-write that must hold across processes: BEGIN IMMEDIATE takes
// the database's write lock before anything is read, so no other connection
// can pass the same check until this one commits. Inside a transaction that
// is already open it nests as a savepoint. Rolled back unless committed.
class SQLiteWriteTransaction {
 public:
  explicit SQLiteWriteTransaction(SQLiteDB& db);
  ~SQLiteWriteTransaction();
  SQLiteWriteTransaction(const SQLiteWriteTransaction&) = delete;
  SQLiteWriteTransaction& operator=(const SQLiteWriteTransaction&) = delete;

  bool IsBegun() const { return begun_; }
  bool Commit();

 private:
  SQLiteDB& db_;
  bool begun_ = false;
  bool nested_ = false;
};

// True for the results a write counts as success: OK, ROW, DONE.
bool IsStepSuccess(int result);
// True for a step that produced a row.
bool IsStepRow(int result);

template <typename... Args>
int SQLiteDB::PrepareBound(SQLiteStatement& statement, const char* sql, const Args&... args) {
  const int rc = Prepare(statement, sql);
  statement.BindAll(args...);
  return rc;
}

template <typename... Args>
bool SQLiteDB::Write(const char* sql, const Args&... args) {
  SQLiteStatement st;
  PrepareBound(st, sql, args...);
  return IsStepSuccess(st.Step());
}

template <typename Read, typename... Args>
bool SQLiteDB::QueryRow(const char* sql, Read read, const Args&... args) {
  SQLiteStatement st;
  PrepareBound(st, sql, args...);
  if (!IsStepRow(st.Step())) return false;
  read(static_cast<const SQLiteStatement&>(st));
  return true;
}

template <typename... Args>
int SQLiteDB::QueryInt(const char* sql, const Args&... args) {
  int value = 0;
  QueryRow(sql, [&](const SQLiteStatement& st) { value = st.ColumnInt(0); }, args...);
  return value;
}

template <typename Read, typename... Args>
int SQLiteDB::QueryRows(const char* sql, Read read, const Args&... args) {
  SQLiteStatement st;
  PrepareBound(st, sql, args...);
  int rc;
  while (IsStepRow(rc = st.Step())) read(static_cast<const SQLiteStatement&>(st));
  return rc;
}

}  // namespace brumkey

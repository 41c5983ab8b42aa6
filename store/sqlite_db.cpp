/*
 * Wraps the SQLite C API as one owned connection (SQLiteDB), one prepared statement
 * (SQLiteStatement) and two scoped transaction types. Prepare fills a statement from the
 * connection; the statement's Bind, Step and Column calls then act on its own handle. When Exec or
 * Step fails, the connection's error text is copied into a per-thread string so LastFailure can
 * still report it after a later rollback resets SQLite's own message. Both transaction classes
 * send their BEGIN/COMMIT/ROLLBACK or savepoint SQL through Exec, and use begun_ to track whether
 * they still have a transaction to close.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include "util/text.h"

namespace brumkey {

// OK is listed because Exec returns it on success, while ROW and DONE are the success results of
// Step.
bool IsStepSuccess(int result) {
  return result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE;
}

bool IsStepRow(int result) { return result == SQLITE_ROW; }

// The interrupt makes any statement still running abort first; close_v2 then lets SQLite free the
// connection once the remaining statements are finalised.
SQLiteDB::~SQLiteDB() {
  if (handle_) {
    sqlite3_interrupt(handle_);
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
  }
}

bool SQLiteDB::Open(const char* path, int flags) {
  if (handle_) {
    // Reopening drops the old connection even if statements are still alive, because CloseDeferred
    // never refuses.
    sqlite3_interrupt(handle_);
    CloseDeferred();
  }
  openError_.clear();
  if (!path) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
    // A failed open can still hand back a handle that carries the message; a null handle means
    // SQLite could not allocate one.
    openError_ = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return false;
  }
  // The editing pages and the worker may briefly overlap with another
  // process (brumkeyctl) on the same file.
  sqlite3_busy_timeout(db, 2000);
  // A file that is not a database fails here rather than on every later call.
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr) == SQLITE_NOTADB) {
    openError_ = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
  handle_ = db;
  return true;
}

bool SQLiteDB::Close() {
  if (!handle_) return true;
  // sqlite3_close refuses (SQLITE_BUSY) while unfinalised statements exist, so the handle is kept
  // and the caller can finalise them and retry.
  if (sqlite3_close(handle_) != SQLITE_OK) return false;
  handle_ = nullptr;
  return true;
}

void SQLiteDB::CloseDeferred() {
  if (!handle_) return;
  sqlite3_close_v2(handle_);
  handle_ = nullptr;
}

// Finalising first lets one statement object be reused without leaking its previous handle. On a
// failed prepare stmt_ stays null, so IsPrepared is false and every later Step returns
// SQLITE_MISUSE.
int SQLiteDB::Prepare(SQLiteStatement& statement, const char* sql, int length) {
  statement.Finalize();
  if (!handle_ || !sql) return SQLITE_MISUSE;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle_, sql, length, &stmt, nullptr);
  statement.stmt_ = stmt;
  statement.reset_ = 1;
  return rc;
}

int SQLiteDB::Exec(const char* sql) {
  if (!handle_ || !sql) return SQLITE_MISUSE;
  const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
  if (!IsStepSuccess(rc)) NoteFailure(handle_);
  return rc;
}

// The words of a failure outlive the rollback that follows it (which
// leaves "not an error" behind); kept per thread, as a store is used by
// one thread at a time under its lock.
thread_local std::string t_lastFailure;

void SQLiteDB::NoteFailure(sqlite3* handle) {
  if (handle) t_lastFailure = sqlite3_errmsg(handle);
}

// A live error code on the connection wins; once a success has reset it, the text saved by
// NoteFailure on this thread is returned instead.
std::string SQLiteDB::LastFailure() const {
  if (handle_ && sqlite3_errcode(handle_) != SQLITE_OK && sqlite3_errcode(handle_) != SQLITE_ROW &&
      sqlite3_errcode(handle_) != SQLITE_DONE)
    return sqlite3_errmsg(handle_);
  return t_lastFailure;
}

// -1 marks a closed connection, since SQLite row ids of inserted rows are never negative.
int64_t SQLiteDB::LastInsertRowId() const {
  if (!handle_) return -1;
  return sqlite3_last_insert_rowid(handle_);
}

SQLiteStatement::~SQLiteStatement() { Finalize(); }

int SQLiteStatement::Finalize() {
  if (!stmt_) return SQLITE_OK;
  int rc = sqlite3_finalize(stmt_);
  // finalize always frees the statement; its result repeats the last error.
  stmt_ = nullptr;
  reset_ = 1;
  return rc;
}

int SQLiteStatement::BindInt(int index, int value) {
  if (!stmt_) return SQLITE_MISUSE;
  return sqlite3_bind_int(stmt_, index, value);
}

// A null pointer binds as empty text, not SQL NULL, so ColumnText later reads "" for it.
// SQLITE_TRANSIENT makes SQLite copy the bytes before returning.
int SQLiteStatement::BindText(int index, const char* bytes, int length) {
  if (!stmt_) return SQLITE_MISUSE;
  if (!bytes) {
    bytes = "";
    length = 0;
  }
  return sqlite3_bind_text(stmt_, index, bytes, length, SQLITE_TRANSIENT);
}

// The temporary UTF-8 string dies on return, which works only because the narrow overload binds
// with a copy.
int SQLiteStatement::BindText(int index, std::wstring_view text) {
  std::string utf8 = WideToUtf8(text);
  return BindText(index, utf8.data(), static_cast<int>(utf8.size()));
}

int SQLiteStatement::Step() {
  if (!stmt_) return SQLITE_MISUSE;
  int rc = sqlite3_step(stmt_);
  // DONE marks the statement as run to completion; ROW leaves reset_ alone.
  if (rc == SQLITE_DONE) reset_ = 1;
  if (!IsStepSuccess(rc)) SQLiteDB::NoteFailure(sqlite3_db_handle(stmt_));
  return rc;
}

int SQLiteStatement::Reset() {
  if (!stmt_) return SQLITE_MISUSE;
  int rc = sqlite3_reset(stmt_);
  // Clearing the bindings sets every parameter back to NULL, so a value left over from the
  // previous run cannot slip into the next one.
  sqlite3_clear_bindings(stmt_);
  reset_ = 1;
  return rc;
}

int SQLiteStatement::ColumnInt(int index) const {
  if (!stmt_) return 0;
  return sqlite3_column_int(stmt_, index);
}

const char* SQLiteStatement::ColumnText(int index) const {
  if (!stmt_) return "";
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  return text ? reinterpret_cast<const char*>(text) : "";
}

std::wstring SQLiteStatement::ColumnWide(int index) const {
  if (!stmt_) return {};
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (!text) return {};
  // The byte count is read after sqlite3_column_text, so it is the length of the UTF-8 form just
  // produced.
  int bytes = sqlite3_column_bytes(stmt_, index);
  return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)));
}

// This is a plain (deferred) BEGIN, and the destructor commits it with END. A caller must call
// Rollback to discard the work.
SQLiteAutoTransaction::SQLiteAutoTransaction(SQLiteDB* db) : db_(db) {
  if (db_ && db_->IsOpen()) begun_ = db_->Exec("BEGIN") == SQLITE_OK;
}

SQLiteAutoTransaction::~SQLiteAutoTransaction() {
  if (begun_ && db_ && db_->IsOpen()) db_->Exec("END");
  begun_ = false;
}

bool SQLiteAutoTransaction::Begin() {
  if (!db_ || begun_) return false;
  if (!db_->IsOpen()) return false;
  begun_ = db_->Exec("BEGIN") == SQLITE_OK;
  return begun_;
}

bool SQLiteAutoTransaction::End() {
  if (!db_ || !db_->IsOpen() || !begun_) return false;
  begun_ = false;
  // begun_ is cleared before END, so even a failed commit leaves nothing for the destructor to
  // end.
  if (db_->Exec("END") == SQLITE_OK) return true;
  // A commit that failed (busy) must not leave the transaction open.
  db_->Exec("ROLLBACK");
  return false;
}

bool SQLiteAutoTransaction::Rollback() {
  if (!db_ || !db_->IsOpen() || !begun_) return false;
  begun_ = false;
  return db_->Exec("ROLLBACK") == SQLITE_OK;
}

SQLiteWriteTransaction::SQLiteWriteTransaction(SQLiteDB& db) : db_(db) {
  if (!db_.IsOpen()) return;
  // sqlite3_get_autocommit returns 0 when a transaction is already open. In that case a savepoint
  // nests inside it, and BEGIN IMMEDIATE would fail.
  nested_ = sqlite3_get_autocommit(db_.Handle()) == 0;
  begun_ = db_.Exec(nested_ ? "SAVEPOINT write_scope" : "BEGIN IMMEDIATE") == SQLITE_OK;
}

SQLiteWriteTransaction::~SQLiteWriteTransaction() {
  if (!begun_ || !db_.IsOpen()) return;
  // Rolling back to the savepoint and then releasing it undoes only this scope and leaves the
  // outer transaction open.
  db_.Exec(nested_ ? "ROLLBACK TO write_scope; RELEASE write_scope" : "ROLLBACK");
}

bool SQLiteWriteTransaction::Commit() {
  if (!begun_ || !db_.IsOpen()) return false;
  begun_ = false;
  if (db_.Exec(nested_ ? "RELEASE write_scope" : "COMMIT") == SQLITE_OK) return true;
  db_.Exec(nested_ ? "ROLLBACK TO write_scope; RELEASE write_scope" : "ROLLBACK");
  return false;
}

}  // namespace brumkey

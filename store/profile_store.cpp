/*
 * Keeps one SQLite database per keyboard model, holding profiles, key functions, lights, per-key
 * colours, macros and their events, music layers, focused-window rules and config rows. A single
 * process-wide ProfileStore guards its connection with a lock that its methods take, and the lock
 * nests: Open calls CreateSchema while holding it. Open must come first, since it opens or creates
 * the file, rebuilds an empty one and adds tables an existing file lacks. Multi-row changes run in
 * a Savepoint or a write transaction, so they land whole or not at all. Key-function changes also
 * write a random key-map mark that ConfirmKeyMap clears only if it still holds the value a caller
 * saw.
 */
#include "store/profile_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "store/store_sql.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {

namespace {

// Existing files are opened without CREATE, so this path never makes a missing file. FULLMUTEX has
// SQLite serialize use of the connection.
constexpr int kOpenExisting = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
constexpr int kOpenCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;

// Nestable all-or-nothing scope: released on Commit, rolled back otherwise.
class Savepoint {
 public:
  // SAVEPOINT begins a transaction when none is open and nests inside one otherwise. A failed
  // SAVEPOINT leaves the object inactive, so neither rollback nor release runs.
  explicit Savepoint(SQLiteDB& db) : db_(db) {
    active_ = db_.Exec("SAVEPOINT store_op") == SQLITE_OK;
  }
  ~Savepoint() {
    // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow to end
    // it.
    if (active_) db_.Exec("ROLLBACK TO store_op; RELEASE store_op");
  }
  // Without a savepoint (no database) there is nothing to commit.
  bool Commit() {
    if (!active_) return true;
    active_ = false;
    // Releasing the outermost savepoint commits. If that fails, the changes are undone and false
    // is returned.
    if (db_.Exec("RELEASE store_op") == SQLITE_OK) return true;
    db_.Exec("ROLLBACK TO store_op; RELEASE store_op");
    return false;
  }
  bool Active() const { return active_; }

 private:
  SQLiteDB& db_;
  bool active_ = false;
};

// Keeps the low 32 bits of a rowid as an int, so ids up to 2147483647 pass unchanged.
int LowBits(int64_t id) { return static_cast<int>(static_cast<uint32_t>(id)); }

// For example, -5 becomes 0, and anything above kMaxEventDelayMs becomes that limit.
int ClampDelay(int ms) { return std::clamp(ms, 0, kMaxEventDelayMs); }

// Reads by column position, so the select feeding it must list columns in this order. The same
// holds for each Read function below.
void ReadProfile(const SQLiteStatement& st, ProfileInfo& p) {
  p.profile = st.ColumnInt(0);
  p.name = st.ColumnWide(1);
  p.status = st.ColumnInt(2);
  p.app = st.ColumnWide(3);
  p.type = st.ColumnInt(4);
}

void ReadKeyFunction(const SQLiteStatement& st, KeyFunction& k) {
  k.key_id = st.ColumnInt(0);
  k.profile = st.ColumnInt(1);
  k.fn_layer = st.ColumnInt(2);
  k.key_code = st.ColumnInt(3);
  k.layout_value = st.ColumnInt(4);
  k.layout_desc = st.ColumnWide(5);
  k.macro_type = st.ColumnInt(6);
  k.macro_value = st.ColumnInt(7);
  k.macro_value2 = st.ColumnInt(8);
  k.macro_value3 = st.ColumnInt(9);
  k.macro_desc = st.ColumnWide(10);
}

void ReadLight(const SQLiteStatement& st, LightSetting& l) {
  l.light_id = st.ColumnInt(0);
  l.profile = st.ColumnInt(1);
  l.name = st.ColumnWide(2);
  l.mode = st.ColumnInt(3);
  l.brightness = st.ColumnInt(4);
  l.speed = st.ColumnInt(5);
  l.direction = st.ColumnInt(6);
  l.colorful = st.ColumnInt(7);
  l.colorindex = st.ColumnInt(8);
  l.color_value = st.ColumnInt(9);
  l.config_func = st.ColumnInt(10);
  l.reserved = st.ColumnInt(11);
  l.status = st.ColumnInt(12);
}

void ReadKeyLight(const SQLiteStatement& st, KeyLight& k) {
  k.keylight_id = st.ColumnInt(0);
  k.profile = st.ColumnInt(1);
  k.light_id = st.ColumnInt(2);
  k.key_code = st.ColumnInt(3);
  k.key_rgb = st.ColumnInt(4);
}

void ReadMacro(const SQLiteStatement& st, MacroInfo& m) {
  m.macro_id = st.ColumnInt(0);
  m.play_times = st.ColumnInt(1);
  m.delay_type = st.ColumnInt(2);
  m.delay_time = st.ColumnInt(3);
  m.link_count = st.ColumnInt(4);
  m.name = st.ColumnWide(5);
}

void ReadMacroEvent(const SQLiteStatement& st, MacroEvent& e) {
  e.record_id = st.ColumnInt(0);
  e.macro_id = st.ColumnInt(1);
  e.type = st.ColumnInt(2);
  e.record_index = st.ColumnInt(3);
  e.desc = st.ColumnWide(4);
  e.value = st.ColumnInt(5);
  e.delay_time = st.ColumnInt(6);
}

// Runs sql with args, building one Record per row through read. Returns the row count, or -1 with
// out empty when the query does not finish.
template <typename Record, typename Reader, typename... Args>
int ReadAll(SQLiteDB& db, std::vector<Record>& out, Reader read, const char* sql,
            const Args&... args) {
  // Cleared first, so rows from an earlier call never mix in.
  out.clear();
  const int rc = db.QueryRows(
      sql,
      [&](const SQLiteStatement& st) {
        Record r;
        read(st, r);
        out.push_back(std::move(r));
      },
      args...);
  // A read cut short (a missing table, a temporary file that cannot grow)
  // must not pass for a shorter list.
  if (rc != SQLITE_DONE) {
    out.clear();
    return -1;
  }
  // An empty table gives 0, which is distinct from the -1 of a failed read.
  return static_cast<int>(out.size());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw. An error or a directory counts as absent.
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

}  // namespace

ProfileStore& ProfileStore::GetInstance() {
  // Built once, on first use, with thread-safe initialization of a function-local static.
  static ProfileStore instance;
  return instance;
}

ProfileStore::ProfileStore() = default;

ProfileStore::~ProfileStore() {
  // Held so no other thread uses the connection while it closes.
  Lock lock = Hold();
  if (!db_.Close()) db_.CloseDeferred();
  path_.clear();
  openedPath_.clear();
}

// Every statement uses IF NOT EXISTS, so running the list on a file another process already built
// changes nothing.
const std::vector<std::string>& ProfileStore::SchemaStatements() {
  static const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS t_configdata(config_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "profile INTEGER, key TEXT, value TEXT)",
      "CREATE TABLE IF NOT EXISTS t_profile_data(profile INTEGER PRIMARY KEY AUTOINCREMENT, "
      "name TEXT, status INTEGER, app TEXT, type INTEGER)",
      "CREATE INDEX IF NOT EXISTS profileindex ON t_profile_data(profile)",
      "CREATE TABLE IF NOT EXISTS t_key_macro_data(key_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "profile INTEGER, fn_layer INTEGER, key_code INTEGER, layout_value INTEGER, layout_desc TEXT, "
      "macro_type INTEGER, macro_value INTEGER, macro_value2 INTEGER, macro_value3 INTEGER, "
      "macro_desc TEXT)",
      "CREATE INDEX IF NOT EXISTS keyindex ON t_key_macro_data(key_id)",
      "CREATE TABLE IF NOT EXISTS t_key_otherdata(macro_value INTEGER PRIMARY KEY AUTOINCREMENT, "
      "macro_desc TEXT, param TEXT, type INTEGER)",
      "CREATE INDEX IF NOT EXISTS otheridindex ON t_key_otherdata(macro_value)",
      "CREATE TABLE IF NOT EXISTS t_macro_data(macro_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "play_times INTEGER, delay_type INTEGER, delay_time INTEGER, link_count INTEGER, name TEXT)",
      "CREATE INDEX IF NOT EXISTS macroidindex ON t_macro_data(macro_id)",
      "CREATE TABLE IF NOT EXISTS t_macrorecord(record_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "macro_id INTEGER, type INTEGER, record_index INTEGER, desc TEXT, value INTEGER, "
      "delay_time INTEGER)",
      "CREATE INDEX IF NOT EXISTS macrorecordindex ON t_macrorecord(record_id)",
      "CREATE TABLE IF NOT EXISTS t_light_data(light_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "profile INTEGER, name TEXT, mode INTEGER, brightness INTEGER, speed INTEGER, "
      "direction INTEGER, colorful INTEGER, colorindex INTEGER, color_value INTEGER, "
      "config_func INTEGER, reserved INTEGER, status INTEGER)",
      "CREATE INDEX IF NOT EXISTS lightindex ON t_light_data(light_id)",
      "CREATE TABLE IF NOT EXISTS t_key_light_data(keylight_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "profile INTEGER, light_id INTEGER, key_code INTEGER, key_rgb INTEGER)",
      "CREATE INDEX IF NOT EXISTS keylightindex ON t_key_light_data(keylight_id)",
      "CREATE TABLE IF NOT EXISTS t_musiclayer_data(layer_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "profile INTEGER, name TEXT, deviceindex INTEGER, foremode INTEGER, fore_amplitude INTEGER, "
      "backmode INTEGER, backb_right INTEGER, sel INTEGER)",
      "CREATE INDEX IF NOT EXISTS musiclayerindex ON t_musiclayer_data(layer_id)",
  };
  return statements;
}

// Run by CreateSchema after SchemaStatements, and by AddTables on a file that lacks t_focus_rule,
// so each new file gets these tables too.
const std::vector<std::string>& ProfileStore::AddedStatements() {
  static const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS t_focus_rule(rule_id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "profile INTEGER, kind INTEGER, match INTEGER, pattern TEXT)",
      "CREATE INDEX IF NOT EXISTS focusruleprofile ON t_focus_rule(profile)",
  };
  return statements;
}

// For example, root "/data" and model "K1" give "/data/db/K1_data_v1.db". An empty root gives the
// relative "db/K1_data_v1.db", and a trailing '/' is not doubled.
std::wstring ProfileStore::DatabasePath(const std::wstring& dataRoot, const std::wstring& modelName) {
  std::wstring path = dataRoot;
  if (!path.empty() && path.back() != L'/') path += L'/';
  return path + L"db/" + modelName + L"_data_v1.db";
}

bool ProfileStore::OpenLocked(const std::string& path, int flags) {
  // Cleared before anything else, so a failed open never leaves a path that claims a live
  // connection.
  openedPath_.clear();
  // Any connection to another file goes first, so no write of one model can
  // land in another model's database.
  if (!db_.Close()) db_.CloseDeferred();
  if (!db_.Open(path.c_str(), flags)) return false;
  openedPath_ = path;
  return true;
}

bool ProfileStore::Open(const std::wstring& dataRoot, const std::wstring& modelName) {
  Lock lock = Hold();
  // Recorded before the check below, so GetPath reports it even when Open refuses.
  path_ = WideToUtf8(DatabasePath(dataRoot, modelName));
  // The model name is one file name under db/; anything else would open
  // (or create) a file outside the data root.
  if (!IsSinglePathComponent(modelName)) return false;
  bool result;
  if (FileExists(path_)) {
    // An open connection to this same file is reused. Otherwise the file is opened without create.
    result = (db_.IsOpen() && openedPath_ == path_) || OpenLocked(path_, kOpenExisting);
    // A file left empty by a crash before its schema committed is treated
    // as new; a file with any schema is used as it is.
    if (result && db_.QueryInt("SELECT count(*) FROM sqlite_master") == 0) {
      // Closing and clearing openedPath_ makes CreateSchema skip its early return and reopen the
      // file with create.
      db_.CloseDeferred();
      openedPath_.clear();
      result = CreateSchema();
    } else if (result) {
      // A file that cannot take them (read-only) still opens: only the
      // rules are missing then, and their reads and writes fail.
      AddTables();
    }
  } else {
    result = CreateSchema();
  }
  // Kept for IsOpened. Close leaves it as it is, and only Open and SetOpened change it.
  opened_ = result;
  return result;
}

bool ProfileStore::CreateSchema() {
  Lock lock = Hold();
  // Open calls this with the lock already held. An open connection to path_ means the schema is
  // already there.
  if (db_.IsOpen() && openedPath_ == path_) return true;
  // Made by us first, private: SQLite would create it readable by all, and
  // its journal files take the database file's mode.
  CreatePrivateFile(path_);
  // A failed open returns false before any statement runs.
  if (!OpenLocked(path_, kOpenCreate)) return false;
  // Another process may be creating the same file: the write lock first,
  // then statements that skip what it already made.
  SQLiteWriteTransaction transaction(db_);
  if (!transaction.IsBegun()) return false;
  // A failing statement returns false before Commit, so the transaction ends without committing.
  for (const std::string& statement : SchemaStatements()) {
    if (db_.Exec(statement.c_str()) != SQLITE_OK) return false;
  }
  for (const std::string& statement : AddedStatements()) {
    if (db_.Exec(statement.c_str()) != SQLITE_OK) return false;
  }
  return transaction.Commit();
}

bool ProfileStore::AddTables() {
  // Present already in all but the first open of an older file: that
  // costs a look at the schema, not a write.
  bool missing = false;
  // The list holds one name. A table added here needs its statements in AddedStatements too.
  for (const char* table : {"t_focus_rule"}) {
    SQLiteStatement st;
    db_.Prepare(st, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.BindText(1, table, static_cast<int>(std::char_traits<char>::length(table)));
    // A failed step counts as missing, so the repair path runs rather than being skipped.
    missing = missing || st.Step() != SQLITE_ROW || st.ColumnInt(0) == 0;
  }
  if (!missing) return true;
  // A damaged file is not written to: it is moved aside as it was.
  std::string check;
  // QueryRow reads the first row only. A sound file reports the single row "ok".
  db_.QueryRow("PRAGMA quick_check", [&](const SQLiteStatement& st) {
    if (const char* t = st.ColumnText(0)) check = t;
  });
  // When the check fails or reports any problem, this returns false without writing.
  if (check != "ok") return false;
  SQLiteWriteTransaction transaction(db_);
  if (!transaction.IsBegun()) return false;
  for (const std::string& statement : AddedStatements()) {
    if (db_.Exec(statement.c_str()) != SQLITE_OK) return false;
  }
  return transaction.Commit();
}

// body runs under the store lock inside one write transaction. A failed begin, or a false from
// body, returns false with nothing committed. body may call other store methods, since the lock
// nests.
bool ProfileStore::InWriteTransaction(const std::function<bool()>& body) {
  Lock lock = Hold();
  SQLiteWriteTransaction transaction(db_);
  if (!transaction.IsBegun()) return false;
  if (!body()) return false;
  return transaction.Commit();
}

void ProfileStore::DeleteDatabaseFile(const std::wstring& dataRoot, const std::wstring& modelName) {
  // Checked before the lock, so a model name with a separator never reaches a path.
  if (!IsSinglePathComponent(modelName)) return;
  Lock lock = Hold();
  std::string path = WideToUtf8(DatabasePath(dataRoot, modelName));
  // Only a connection to this file is closed. A connection to another model's file stays open.
  if (db_.IsOpen() && openedPath_ == path) {
    db_.CloseDeferred();
    openedPath_.clear();
  }
  std::error_code ec;
  // A WAL left beside a fresh file would be replayed into it.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    // Removal errors, such as a file that is not there, are absorbed by ec.
    std::filesystem::remove(std::filesystem::u8path(path + suffix), ec);
  }
}

bool ProfileStore::Close() {
  Lock lock = Hold();
  // openedPath_ is kept when closing fails, so the connection still counts as open on that file.
  if (!db_.Close()) return false;
  openedPath_.clear();
  return true;
}

bool ProfileStore::IsOpen() const {
  Lock lock(mutex_);
  return db_.IsOpen();
}

// Whether the last Open succeeded. IsOpen, by contrast, asks whether a connection exists now.
bool ProfileStore::IsOpened() const {
  Lock lock(mutex_);
  return opened_;
}

void ProfileStore::SetOpened(bool opened) {
  Lock lock(mutex_);
  opened_ = opened;
}

void ProfileStore::SetCurrentDeviceType(int deviceType) {
  Lock lock(mutex_);
  currentDeviceType_ = deviceType;
}

int ProfileStore::GetCurrentDeviceType() const {
  Lock lock(mutex_);
  return currentDeviceType_;
}

std::string ProfileStore::GetPath() const {
  Lock lock(mutex_);
  return path_;
}

std::string ProfileStore::LastError() const {
  Lock lock(mutex_);
  // With no connection, the open error is reported, or a fixed sentence when there is none.
  if (!db_.IsOpen()) return db_.OpenError().empty() ? "the database is not open" : db_.OpenError();
  return db_.LastFailure();
}

void ProfileStore::WriteDefaultConfig() {
  // These rows go under profile 1, the first bound value. The key-map mark, written through the
  // same statement, uses profile 0.
  static const char* const kRows[][2] = {
      {"version", "1.0.1"},  {"keyboard_layout", "1"}, {"fn_layer", "0"},       {"lightmode", "1"},
      {"sleep_light", "1"},  {"userlight", "0"},       {"customlight_run", "0"}, {"gamemode", "0"},
      {"disable_alttab", "0"}, {"disable_altf4", "0"}, {"disable_win", "0"},
  };
  Lock lock = Hold();
  SQLiteAutoTransaction transaction(&db_);
  SQLiteStatement st;
  db_.Prepare(st, sql::kInsertConfig);
  for (const auto& row : kRows) {
    // Resetting before each bind lets one prepared statement insert every row.
    st.Reset();
    st.BindAll(1, row[0], row[1]);
    st.Step();
  }
  transaction.End();
}

// --- profiles ------------------------------------------------------------

int ProfileStore::AddProfile(const ProfileInfo& info) {
  Lock lock = Hold();
  // A new profile starts with status 0 (not active) and type 0. The result is its id, or 0 when
  // the insert fails.
  return db_.Write(sql::kInsertProfile, info.name, 0, info.app, 0) ? LowBits(db_.LastInsertRowId()) : 0;
}

bool ProfileStore::DeleteProfile(int profile) {
  Lock lock = Hold();
  // Its rules go with it: none is left to match for a profile that is gone,
  // or for a later one given the same id.
  Savepoint sp(db_);
  // Rules are deleted first. If either delete fails, the savepoint undoes both.
  if (!db_.Write(sql::kDeleteProfileFocusRules, profile) || !db_.Write(sql::kDeleteProfile, profile)) return false;
  return sp.Commit();
}

// --- focused-window rules ------------------------------------------------

namespace {
// Columns are read as id, profile, kind, match, pattern. The pattern is read even when kind or
// match is unknown, and the false return tells the caller to drop the row.
bool ReadFocusRule(const SQLiteStatement& st, FocusRule& r) {
  r.rule_id = st.ColumnInt(0);
  r.profile = st.ColumnInt(1);
  r.pattern = st.ColumnWide(4);
  return FocusRuleKindFromNumber(st.ColumnInt(2), r.kind) && FocusMatchFromNumber(st.ColumnInt(3), r.match);
}

// Rules of a kind or match this program does not know are left out.
template <typename... Args>
int ReadFocusRules(SQLiteDB& db, std::vector<FocusRule>& out, const char* sql, const Args&... args) {
  std::vector<FocusRule> all;
  std::vector<bool> known;
  // The reader pushes one flag per row, just as ReadAll pushes one record, so known[i] belongs to
  // all[i].
  const int n = ReadAll(db, all, [&](const SQLiteStatement& s, FocusRule& r) { known.push_back(ReadFocusRule(s, r)); },
                        sql, args...);
  out.clear();
  // A failed read returns -1 with out empty.
  if (n < 0) return -1;
  for (size_t i = 0; i < all.size(); ++i)
    if (known[i]) out.push_back(std::move(all[i]));
  return static_cast<int>(out.size());
}
}  // namespace

int ProfileStore::AddFocusRule(const FocusRule& rule) {
  Lock lock = Hold();
  // Returns the new rule's id, or 0 on a failed insert. The pattern is stored as given;
  // CheckFocusPattern is not run here.
  return db_.Write(sql::kInsertFocusRule, rule.profile, static_cast<int>(rule.kind), static_cast<int>(rule.match),
                   rule.pattern)
             ? LowBits(db_.LastInsertRowId())
             : 0;
}

int ProfileStore::UpdateFocusRule(const FocusRule& rule) {
  Lock lock = Hold();
  if (!db_.Write(sql::kUpdateFocusRule, static_cast<int>(rule.kind), static_cast<int>(rule.match), rule.pattern,
                 rule.rule_id))
    return -1;
  // Read under the same lock, so it counts the rows of this update. It gives 0 when no rule has
  // rule_id, while a failed write gives -1 above.
  return sqlite3_changes(db_.Handle());
}

int ProfileStore::RemoveFocusRule(int ruleId) {
  Lock lock = Hold();
  if (!db_.Write(sql::kDeleteFocusRule, ruleId)) return -1;
  // As in UpdateFocusRule, 1 means removed, 0 means an unknown id and -1 means a failed write.
  return sqlite3_changes(db_.Handle());
}

int ProfileStore::LoadFocusRules(std::vector<FocusRule>& out) {
  Lock lock = Hold();
  return ReadFocusRules(db_, out, sql::kSelectFocusRules);
}

int ProfileStore::LoadFocusRules(int profile, std::vector<FocusRule>& out) {
  Lock lock = Hold();
  return ReadFocusRules(db_, out, sql::kSelectProfileFocusRules, profile);
}

bool ProfileStore::RenameProfile(int profile, const std::wstring& name) {
  Lock lock = Hold();
  return db_.Write(sql::kRenameProfile, name, profile);
}

bool ProfileStore::GetProfileName(int profile, std::wstring& name) {
  Lock lock = Hold();
  // name is left unchanged when no profile has the id. The result is QueryRow's.
  return db_.QueryRow(sql::kSelectProfileName, [&](const SQLiteStatement& st) { name = st.ColumnWide(0); },
                      profile);
}

int ProfileStore::LoadProfiles(std::vector<ProfileInfo>& out) {
  Lock lock = Hold();
  return ReadAll(db_, out, ReadProfile, sql::kSelectProfiles);
}

bool ProfileStore::SetActiveProfile(int profile) {
  Lock lock = Hold();
  // Both updates commit together: a crash never leaves no active profile.
  Savepoint sp(db_);
  // The keyboard holds the key map of the profile that was active; a store
  // that had none yet (its first profiles) says nothing of the keyboard.
  const int was = GetActiveProfile();
  // Switching to another profile marks the whole key map. Reselecting the active profile, or a
  // first selection, marks nothing.
  if (was != 0 && was != profile && !MarkKeyMapLocked()) return false;
  // The clear's result is not checked. If setting the new profile fails, the savepoint undoes the
  // clear as well.
  db_.Write(sql::kClearProfileStatus, 0);
  if (!db_.Write(sql::kSetProfileStatus, 1, profile)) return false;
  return sp.Commit();
}

int ProfileStore::GetActiveProfile() {
  Lock lock = Hold();
  return db_.QueryInt(sql::kSelectActiveProfile, 1);
}

// --- key functions ---------------------------------------------------------

int ProfileStore::SaveKeyFunction(const KeyFunction& kf) {
  // Key code 0 is refused before the lock, returning the same 0 as a cleared key.
  if (kf.key_code == 0) return 0;
  Lock lock = Hold();
  Savepoint sp(db_);
  // The mark is written before the row changes and in the same savepoint, so a failed mark leaves
  // the row as it was.
  if (!MarkKeyMapLocked(kf.profile, kf.fn_layer, kf.key_code)) return 0;
  db_.Write(sql::kDeleteKeyFunction, kf.profile, kf.fn_layer, kf.key_code);
  // Both values zero means the key is cleared. Only the delete commits, and 0 is returned, the
  // same value as for a failure.
  if (kf.macro_value == 0 && kf.macro_value2 == 0) {
    sp.Commit();
    return 0;
  }
  if (!db_.Write(sql::kInsertKeyFunction, kf.profile, kf.fn_layer, kf.key_code, kf.layout_value,
                 kf.layout_desc, kf.macro_type, kf.macro_value, kf.macro_value2, kf.macro_value3,
                 kf.macro_desc))
    return 0;  // rolls back: the old row stays
  int id = LowBits(db_.LastInsertRowId());
  // A failed commit gives 0 even though an id was assigned.
  return sp.Commit() ? id : 0;
}

namespace {
// Model-wide settings live in t_configdata under profile 0.
constexpr int kModelWide = 0;
// The t_configdata key under which the key-map mark is kept.
constexpr char kKeyMapUnconfirmed[] = "keymap_unconfirmed";
}  // namespace

ProfileStore::KeyMapMarkRow ProfileStore::ReadKeyMapMark() {
  // With no row, the callback never runs and the defaults of KeyMapMarkRow stand.
  KeyMapMarkRow mark;
  db_.QueryRow(
      sql::kSelectConfigValue,
      [&](const SQLiteStatement& st) {
        // "value profile key"; a mark of older stores is "1", and any other
        // text still marks the key map.
        const char* text = st.ColumnText(0);
        // For example, "123 2 30" reads value 123, profile 2 and key 30, while "1" reads value 1
        // with the other two left as they were. "x", "0 2 30" or a null text all become {1, 0, 0},
        // a mark for the whole map.
        if (!text || std::sscanf(text, "%lld %d %d", &mark.value, &mark.profile, &mark.keyCode) < 1 ||
            mark.value == 0)
          mark = {1, 0, 0};
      },
      kModelWide, kKeyMapUnconfirmed);
  return mark;
}

// Called with the lock held and inside the caller's savepoint. It writes a new mark and returns
// its value, or 0 when a write fails.
long long ProfileStore::MarkKeyMapLocked(int profile, int fnLayer, int keyCode) {
  // Random, so two processes marking at once never write the value a
  // download saw before either of them.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  long long value = 0;
  while (value == 0) value = static_cast<long long>(random() >> 1);
  const KeyMapMarkRow old = ReadKeyMapMark();
  // One key's change stays one key's only while nothing else changed.
  const bool one = keyCode != 0 && fnLayer == 0 &&
                   (old.value == 0 || (old.profile == profile && old.keyCode == keyCode));
  if (!one) profile = keyCode = 0;
  // Delete then insert keeps a single mark row.
  if (!db_.Write(sql::kDeleteConfigKey, kModelWide, kKeyMapUnconfirmed)) return 0;
  const std::string text =
      std::to_string(value) + " " + std::to_string(profile) + " " + std::to_string(keyCode);
  return db_.Write(sql::kInsertConfig, kModelWide, kKeyMapUnconfirmed, text) ? value : 0;
}

bool ProfileStore::SetKeyMapUnconfirmed(bool unconfirmed) {
  // Setting writes a fresh mark. Clearing deletes the mark whatever its value, unlike
  // ConfirmKeyMap.
  if (unconfirmed) return MarkKeyMapUnconfirmed() != 0;
  Lock lock = Hold();
  return db_.Write(sql::kDeleteConfigKey, kModelWide, kKeyMapUnconfirmed);
}

long long ProfileStore::MarkKeyMapUnconfirmed() {
  Lock lock = Hold();
  Savepoint sp(db_);
  const long long value = MarkKeyMapLocked();
  // Gives 0 when marking or committing fails.
  return value != 0 && sp.Commit() ? value : 0;
}

bool ProfileStore::KeyMapUnconfirmed() { return KeyMapMark() != 0; }

long long ProfileStore::KeyMapMark() {
  Lock lock = Hold();
  return ReadKeyMapMark().value;
}

bool ProfileStore::KeyMapChangedOnlyAt(int profile, int fnLayer, int keyCode) {
  Lock lock = Hold();
  const KeyMapMarkRow mark = ReadKeyMapMark();
  // True when there is no mark, or when the mark names exactly this profile and key on layer 0. A
  // whole-map mark (key 0) never matches a key.
  return mark.value == 0 ||
         (fnLayer == 0 && keyCode != 0 && mark.profile == profile && mark.keyCode == keyCode);
}

bool ProfileStore::ConfirmKeyMap(long long seen) {
  // 0 is never a mark value, so it cannot confirm anything.
  if (seen == 0) return false;
  Lock lock = Hold();
  Savepoint sp(db_);
  // The compare and the delete share one savepoint. If a change re-marked the map after the caller
  // read seen, the values differ and the mark stays; for example, seen 123 against a re-mark of
  // 456 returns false.
  if (ReadKeyMapMark().value != seen) return false;
  if (!db_.Write(sql::kDeleteConfigKey, kModelWide, kKeyMapUnconfirmed)) return false;
  return sp.Commit();
}

bool ProfileStore::GetKeyFunction(int profile, int fnLayer, int keyCode, KeyFunction& out) {
  Lock lock = Hold();
  return db_.QueryRow(sql::kSelectKeyFunction, [&](const SQLiteStatement& st) { ReadKeyFunction(st, out); },
                      profile, fnLayer, keyCode);
}

int ProfileStore::LoadKeyFunctions(int profile, int fnLayer, std::vector<KeyFunction>& out) {
  Lock lock = Hold();
  return ReadAll(db_, out, ReadKeyFunction, sql::kSelectKeyFunctions, profile, fnLayer);
}

void ProfileStore::DeleteProfileKeyFunctions(int profile) {
  Lock lock = Hold();
  Savepoint sp(db_);
  // The whole map is marked before the rows go. Nothing commits unless both writes succeed, and
  // the caller is not told which happened.
  if (MarkKeyMapLocked() && db_.Write(sql::kDeleteProfileKeys, profile)) sp.Commit();
}

bool ProfileStore::ForgetKeyFunction(int profile, int fnLayer, int keyCode) {
  Lock lock = Hold();
  // Unlike SaveKeyFunction, this delete writes no key-map mark.
  return db_.Write(sql::kDeleteKeyFunction, profile, fnLayer, keyCode);
}

// --- software key actions ----------------------------------------------------

int ProfileStore::AddKeyOtherData(const KeyOtherData& data) {
  Lock lock = Hold();
  // Returns the new row's id, or 0 when the insert fails.
  return db_.Write(sql::kInsertKeyOtherData, data.macro_desc, data.param, data.type)
             ? LowBits(db_.LastInsertRowId())
             : 0;
}

bool ProfileStore::GetKeyOtherData(int id, std::wstring& macroDesc, std::wstring& param, int& type) {
  Lock lock = Hold();
  // The outputs stay unchanged when no row has the id.
  db_.QueryRow(
      sql::kSelectKeyOtherData,
      [&](const SQLiteStatement& st) {
        macroDesc = st.ColumnWide(0);
        param = st.ColumnWide(1);
        type = st.ColumnInt(2);
      },
      id);
  return true;
}

// --- light settings ------------------------------------------------------------

int ProfileStore::CountLights(int profile) {
  Lock lock = Hold();
  return db_.QueryInt(sql::kCountLights, profile);
}

int ProfileStore::AddLight(const LightSetting& l) {
  Lock lock = Hold();
  return db_.Write(sql::kInsertLight, l.profile, l.name, l.mode, l.brightness, l.speed, l.direction,
                   l.colorful, l.colorindex, l.color_value, l.config_func, l.reserved, l.status)
             ? LowBits(db_.LastInsertRowId())
             : 0;
}

bool ProfileStore::UpdateLight(int profile, int mode, const LightSetting& l) {
  Lock lock = Hold();
  // The row is found by profile and mode. l.profile, l.name and l.status are not written.
  return db_.Write(sql::kUpdateLight, l.brightness, l.speed, l.direction, l.colorful, l.colorindex,
                   l.color_value, l.config_func, l.reserved, profile, mode);
}

bool ProfileStore::SetActiveLight(int profile, int mode) {
  Lock lock = Hold();
  Savepoint sp(db_);
  // The clear and the set commit together, so a failed set undoes the clear as well.
  db_.Write(sql::kClearLightStatus, 0);
  if (!db_.Write(sql::kSetLightStatus, 1, profile, mode)) return false;
  return sp.Commit();
}

int ProfileStore::GetActiveLightMode(int profile) {
  Lock lock = Hold();
  return db_.QueryInt(sql::kSelectActiveLightMode, profile, 1);
}

bool ProfileStore::GetLight(int profile, int mode, LightSetting& out) {
  Lock lock = Hold();
  return db_.QueryRow(sql::kSelectLight, [&](const SQLiteStatement& st) { ReadLight(st, out); }, profile, mode);
}

int ProfileStore::LoadLights(int profile, std::vector<LightSetting>& out) {
  Lock lock = Hold();
  return ReadAll(db_, out, ReadLight, sql::kSelectLights, profile);
}

// --- per-key colours -------------------------------------------------------------

int ProfileStore::InsertKeyLights(const std::vector<KeyLight>& lights, bool stopOnFailure, bool* ok) {
  // Takes no lock of its own; its callers hold it. With stopOnFailure, the first failed row sets
  // *ok to false and ends the loop. Otherwise failed rows are skipped and *ok is untouched.
  // Returns the number of rows inserted.
  SQLiteStatement st;
  db_.Prepare(st, sql::kInsertKeyLight);
  int inserted = 0;
  for (const KeyLight& k : lights) {
    st.Reset();
    st.BindAll(k.profile, k.light_id, k.key_code, k.key_rgb);
    if (IsStepSuccess(st.Step())) {
      ++inserted;
    } else if (stopOnFailure) {
      *ok = false;
      break;
    }
  }
  return inserted;
}

int ProfileStore::AddKeyLights(std::vector<KeyLight> lights) {
  Lock lock = Hold();
  SQLiteAutoTransaction transaction(&db_);
  transaction.Begin();
  bool ok = true;
  // Failed rows are skipped, so the rows that succeed are kept.
  InsertKeyLights(lights, false, &ok);
  transaction.End();
  return static_cast<int>(lights.size());
}

bool ProfileStore::DeleteCustomKeyLights() {
  Lock lock = Hold();
  // Deletes the key colours that belong to kCustomLightMode.
  return db_.Write(sql::kDeleteCustomKeyLights, kCustomLightMode);
}

int ProfileStore::LoadKeyLights(int lightId, std::vector<KeyLight>& out) {
  Lock lock = Hold();
  return ReadAll(db_, out, ReadKeyLight, sql::kSelectKeyLights, lightId);
}

bool ProfileStore::ReplaceCustomKeyLights(const std::vector<KeyLight>& lights) {
  Lock lock = Hold();
  Savepoint sp(db_);
  // Without an active savepoint the delete could not be undone, so nothing is tried.
  if (!sp.Active()) return false;
  if (!db_.Write(sql::kDeleteCustomKeyLights, kCustomLightMode)) return false;
  bool ok = true;
  InsertKeyLights(lights, true, &ok);
  // A failed row undoes the delete too, leaving the old colours in place.
  return ok && sp.Commit();
}

// --- macros ------------------------------------------------------------------------

int ProfileStore::AddMacro(const std::wstring& name) {
  MacroInfo info;
  info.name = name;
  // A new macro plays once with delay type 1. The other fields keep MacroInfo's defaults.
  info.play_times = 1;
  info.delay_type = 1;
  return AddMacroInfo(std::move(info));
}

int ProfileStore::AddMacroInfo(MacroInfo info) {
  Lock lock = Hold();
  // Returns the new macro's id, or 0 on failure.
  return db_.Write(sql::kInsertMacro, info.play_times, info.delay_type, info.delay_time, info.link_count,
                   info.name)
             ? LowBits(db_.LastInsertRowId())
             : 0;
}

bool ProfileStore::RenameMacro(int macroId, const std::wstring& name) {
  Lock lock = Hold();
  return db_.Write(sql::kRenameMacro, name, macroId);
}

bool ProfileStore::UpdateMacroPlayback(const MacroInfo& info) {
  Lock lock = Hold();
  return db_.Write(sql::kUpdateMacroPlayback, info.play_times, info.delay_type, info.delay_time,
                   info.macro_id);
}

bool ProfileStore::DeleteMacro(int macroId) {
  Lock lock = Hold();
  Savepoint sp(db_);
  // The macro, its events and its key rows go in one savepoint, so a failed delete undoes the
  // others.
  if (!db_.Write(sql::kDeleteMacro, macroId)) return false;
  if (!db_.Write(sql::kDeleteMacroEvents, macroId)) return false;
  if (!db_.Write(sql::kDeleteMacroKeys, 3, macroId)) return false;
  return sp.Commit();
}

bool ProfileStore::GetMacroPlayTimes(int macroId, int& count) {
  Lock lock = Hold();
  // count is left unchanged when no macro has the id.
  return db_.QueryRow(sql::kSelectMacroPlayTimes, [&](const SQLiteStatement& st) { count = st.ColumnInt(0); },
                      macroId);
}

bool ProfileStore::GetMacro(int macroId, MacroInfo& out) {
  Lock lock = Hold();
  return db_.QueryRow(sql::kSelectMacro, [&](const SQLiteStatement& st) { ReadMacro(st, out); }, macroId);
}

int ProfileStore::LoadMacros(std::vector<MacroInfo>& out) {
  Lock lock = Hold();
  return ReadAll(db_, out, ReadMacro, sql::kSelectMacros);
}

// Follows the rules of InsertKeyLights: no lock of its own, stopOnFailure ends at the first failed
// row and sets *ok to false, and the return is the count inserted.
int ProfileStore::InsertMacroEvents(const std::vector<MacroEvent>& events, bool stopOnFailure, bool* ok) {
  SQLiteStatement st;
  db_.Prepare(st, sql::kInsertMacroEvent);
  int inserted = 0;
  for (const MacroEvent& e : events) {
    st.Reset();
    st.BindAll(e.macro_id, e.type, e.record_index, e.desc, e.value, e.delay_time);
    if (IsStepSuccess(st.Step())) {
      ++inserted;
    } else if (stopOnFailure) {
      *ok = false;
      break;
    }
  }
  return inserted;
}

int ProfileStore::AddMacroEvent(MacroEvent e) {
  Lock lock = Hold();
  return db_.Write(sql::kInsertMacroEvent, e.macro_id, e.type, e.record_index, e.desc, e.value,
                   e.delay_time)
             ? LowBits(db_.LastInsertRowId())
             : 0;
}

void ProfileStore::AddMacroEvents(std::vector<MacroEvent> events) {
  Lock lock = Hold();
  SQLiteAutoTransaction transaction(&db_);
  transaction.Begin();
  bool ok = true;
  // Failed rows are skipped, and the caller is not told about them.
  InsertMacroEvents(events, false, &ok);
  transaction.End();
}

int ProfileStore::LoadMacroEvents(int macroId, std::vector<MacroEvent>& out) {
  Lock lock = Hold();
  return ReadAll(db_, out, ReadMacroEvent, sql::kSelectMacroEvents, macroId);
}

bool ProfileStore::DeleteMacroEvents(int macroId) {
  Lock lock = Hold();
  return db_.Write(sql::kDeleteMacroEvents, macroId);
}

int ProfileStore::CountMacroKeyEvents(int macroId) {
  Lock lock = Hold();
  int count = 0;
  // Counts rows whose type (column 2) is not 1, so types 2, 1 and 3 give 2. A failed query returns
  // the count reached so far.
  db_.QueryRows(sql::kSelectMacroEvents, [&](const SQLiteStatement& st) { count += st.ColumnInt(2) != 1; },
                macroId);
  return count;
}

bool ProfileStore::ReplaceMacroEvents(int macroId, const std::vector<MacroEvent>& events) {
  Lock lock = Hold();
  Savepoint sp(db_);
  if (!sp.Active()) return false;
  if (!db_.Write(sql::kDeleteMacroEvents, macroId)) return false;
  // Works on a copy, so the caller's events keep their own macro_id and delays.
  std::vector<MacroEvent> rows = events;
  for (MacroEvent& e : rows) {
    e.macro_id = macroId;
    // For example, a delay of -20 is stored as 0.
    e.delay_time = ClampDelay(e.delay_time);
  }
  bool ok = true;
  InsertMacroEvents(rows, true, &ok);
  // A failed row undoes the delete as well, keeping the old events.
  return ok && sp.Commit();
}

// --- music layer ---------------------------------------------------------------------

int ProfileStore::CountMusicLayers() {
  Lock lock = Hold();
  return db_.QueryInt(sql::kCountMusicLayers, 1);
}

int ProfileStore::AddMusicLayer(const std::wstring& name, int foremode) {
  Lock lock = Hold();
  // Only name and foremode come from the caller; every other bound value is fixed.
  return db_.Write(sql::kInsertMusicLayer, 1, name, 0, foremode, 300, 0, 100, 0)
             ? LowBits(db_.LastInsertRowId())
             : 0;
}

bool ProfileStore::GetMusicLayer(int layerId, MusicLayer& out) {
  Lock lock = Hold();
  return db_.QueryRow(
      sql::kSelectMusicLayer,
      [&](const SQLiteStatement& st) {
        out.layer_id = st.ColumnInt(0);
        out.profile = st.ColumnInt(1);
        out.name = st.ColumnWide(2);
        out.deviceindex = st.ColumnInt(3);
        out.foremode = st.ColumnInt(4);
        out.fore_amplitude = st.ColumnInt(5);
        out.backmode = st.ColumnInt(6);
        out.backb_right = st.ColumnInt(7);
      },
      layerId);
}

bool ProfileStore::UpdateMusicLayer(const MusicLayer& m) {
  Lock lock = Hold();
  // The row is chosen by the constant 1 bound last; m.layer_id is not bound.
  return db_.Write(sql::kUpdateMusicLayer, m.deviceindex, m.foremode, m.fore_amplitude, m.backmode,
                   m.backb_right, 1);
}

bool ProfileStore::SelectMusicLayer() {
  Lock lock = Hold();
  Savepoint sp(db_);
  // The clear and the set commit together, so a failed set undoes the clear.
  db_.Write(sql::kClearMusicLayerSel, 0, 1);
  if (!db_.Write(sql::kSetMusicLayerSel, 1, 1, 1)) return false;
  return sp.Commit();
}

int ProfileStore::GetSelectedMusicLayer() {
  Lock lock = Hold();
  return db_.QueryInt(sql::kSelectSelectedMusicLayer, 1, 1);
}

}  // namespace brumkey

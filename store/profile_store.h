#pragma once
// The per-model profile database: profiles, key functions, software key
// actions, macros and their events, light settings, per-key colours and the
// music layer. One process-wide instance; every operation holds its lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "records/profile_records.h"
#include "store/focus_rule.h"
#include "store/sqlite_db.h"

namespace brumkey {

class ProfileStore {
 public:
  using Lock = std::unique_lock<std::recursive_mutex>;

  static ProfileStore& GetInstance();

  // Tests build their own instances; the program uses GetInstance().
  ProfileStore();
  ~ProfileStore();
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Holding this makes a sequence of operations atomic against other threads.
  Lock Hold() { return Lock(mutex_); }
  // Runs `body` under the lock inside a write transaction (BEGIN IMMEDIATE):
  // a limit checked in it still holds at the commit, whatever other
  // processes do. Committed only when `body` returns true; true then.
  bool InWriteTransaction(const std::function<bool()>& body);

  // --- database lifecycle ---------------------------------------------
  // <data root>db/<model>_data_v1.db (data root ends with '/').
  static std::wstring DatabasePath(const std::wstring& dataRoot, const std::wstring& modelName);
  // Opens the model's file, creating it with the schema when missing.
  // A connection to a different file is closed first.
  bool Open(const std::wstring& dataRoot, const std::wstring& modelName);
  bool CreateSchema();
  // Removes the file and its WAL companions; close first.
  void DeleteDatabaseFile(const std::wstring& dataRoot, const std::wstring& modelName);
  bool Close();
  bool IsOpen() const;
  bool IsOpened() const;
  void SetOpened(bool opened);
  void WriteDefaultConfig();
  void SetCurrentDeviceType(int deviceType);
  int GetCurrentDeviceType() const;
  std::string GetPath() const;
  // SQLite's words for the last failure on this connection.
  std::string LastError() const;

  // The creation statements, in the order they run.
  static const std::vector<std::string>& SchemaStatements();
  // Tables this program adds to the schema above: run after it on a new
  // file and on every open of an existing one, so a store written by the
  // earlier program gains them and keeps everything else as it was.
  static const std::vector<std::string>& AddedStatements();

  // Every Load* returns the row count, or -1 with `out` empty when the read
  // failed part way (a missing table, a temporary file that cannot grow).

  // --- profiles ---------------------------------------------------------
  int AddProfile(const ProfileInfo& info);
  bool DeleteProfile(int profile);
  bool RenameProfile(int profile, const std::wstring& name);
  bool GetProfileName(int profile, std::wstring& name);
  int LoadProfiles(std::vector<ProfileInfo>& out);
  bool SetActiveProfile(int profile);
  int GetActiveProfile();

  // --- focused-window rules ----------------------------------------------
  // Rows as stored, unchecked (callers check patterns with
  // CheckFocusPattern first); a row whose kind or match no version wrote is
  // left out. DeleteProfile deletes a profile's rules with it.
  int AddFocusRule(const FocusRule& rule);
  // Kind, match and pattern of rule `rule.rule_id`, in its place in the
  // order; the number of rules changed (0: no such rule), -1 on failure.
  int UpdateFocusRule(const FocusRule& rule);
  // The number of rules deleted (0: no such rule), -1 when the delete failed.
  int RemoveFocusRule(int ruleId);
  // Every profile's rules, by profile then in the order they were added.
  int LoadFocusRules(std::vector<FocusRule>& out);
  int LoadFocusRules(int profile, std::vector<FocusRule>& out);

  // --- key functions ----------------------------------------------------
  // Every change to a key map, and a change of the active profile, marks the
  // model's key map unconfirmed in the same transaction: whoever wrote it
  // (window, brumkeyctl, an import), the keyboard does not hold it yet.
  // The delete and the insert commit together: a failed insert keeps the
  // key's previous row.
  int SaveKeyFunction(const KeyFunction& kf);
  bool GetKeyFunction(int profile, int fnLayer, int keyCode, KeyFunction& out);
  int LoadKeyFunctions(int profile, int fnLayer, std::vector<KeyFunction>& out);
  void DeleteProfileKeyFunctions(int profile);
  // Deletes a row the keyboard was found not to hold; leaves the mark alone.
  bool ForgetKeyFunction(int profile, int fnLayer, int keyCode);
  // The keyboard may hold less than the store: a key map changed, or a
  // download began and has not completed. One mark per model (the keyboard
  // holds one key map); each marking gives it a new nonzero value, so a
  // download clears only the mark it saw when it read the rows.
  bool SetKeyMapUnconfirmed(bool unconfirmed);
  bool KeyMapUnconfirmed();
  // The mark's value, 0 when the key map is confirmed.
  long long KeyMapMark();
  // True when the key map is confirmed, or when the one change since is the
  // row of `keyCode` in `profile`'s layer `fnLayer`: sending that key alone
  // brings the keyboard up to date.
  bool KeyMapChangedOnlyAt(int profile, int fnLayer, int keyCode);
  // Marks the key map as a download starts; returns the new mark's value
  // (0 when it could not be written).
  long long MarkKeyMapUnconfirmed();
  // Clears the mark if it still has the value `seen`; true when cleared.
  bool ConfirmKeyMap(long long seen);

  // --- software key actions ---------------------------------------------
  int AddKeyOtherData(const KeyOtherData& data);
  // Outputs stay untouched when the row is missing; always true.
  bool GetKeyOtherData(int id, std::wstring& macroDesc, std::wstring& param, int& type);

  // --- light settings ---------------------------------------------------
  int CountLights(int profile);
  int AddLight(const LightSetting& light);
  bool UpdateLight(int profile, int mode, const LightSetting& light);
  bool SetActiveLight(int profile, int mode);
  int GetActiveLightMode(int profile);
  bool GetLight(int profile, int mode, LightSetting& out);
  int LoadLights(int profile, std::vector<LightSetting>& out);

  // --- per-key colours --------------------------------------------------
  int AddKeyLights(std::vector<KeyLight> lights);
  bool DeleteCustomKeyLights();
  int LoadKeyLights(int lightId, std::vector<KeyLight>& out);
  // DeleteCustomKeyLights + AddKeyLights as one transaction: all new rows
  // or, on any failure, the old set untouched.
  bool ReplaceCustomKeyLights(const std::vector<KeyLight>& lights);

  // --- macros -----------------------------------------------------------
  int AddMacro(const std::wstring& name);
  int AddMacroInfo(MacroInfo info);
  bool RenameMacro(int macroId, const std::wstring& name);
  bool UpdateMacroPlayback(const MacroInfo& info);
  bool DeleteMacro(int macroId);
  bool GetMacroPlayTimes(int macroId, int& count);
  bool GetMacro(int macroId, MacroInfo& out);
  int LoadMacros(std::vector<MacroInfo>& out);
  int AddMacroEvent(MacroEvent event);
  void AddMacroEvents(std::vector<MacroEvent> events);
  int LoadMacroEvents(int macroId, std::vector<MacroEvent>& out);
  bool DeleteMacroEvents(int macroId);
  int CountMacroKeyEvents(int macroId);
  // DeleteMacroEvents + AddMacroEvents as one transaction; delays are
  // clamped to 0..kMaxEventDelayMs. On failure the old events stay.
  bool ReplaceMacroEvents(int macroId, const std::vector<MacroEvent>& events);

  // --- music layer (always profile 1, layer 1) --------------------------
  int CountMusicLayers();
  int AddMusicLayer(const std::wstring& name, int foremode);
  bool GetMusicLayer(int layerId, MusicLayer& out);
  bool UpdateMusicLayer(const MusicLayer& layer);
  bool SelectMusicLayer();
  int GetSelectedMusicLayer();

  // The connection, for tests and benchmarks that inspect the file.
  SQLiteDB& Database() { return db_; }

 private:
  bool OpenLocked(const std::string& path, int flags);
  // Runs AddedStatements on an open file that lacks their tables.
  bool AddTables();
  int InsertKeyLights(const std::vector<KeyLight>& lights, bool stopOnFailure, bool* ok);
  int InsertMacroEvents(const std::vector<MacroEvent>& events, bool stopOnFailure, bool* ok);
  // Under the lock, inside the caller's savepoint. The mark remembers the
  // changed key while it is the only change (`keyCode` 0: anything else).
  long long MarkKeyMapLocked(int profile = 0, int fnLayer = 0, int keyCode = 0);
  struct KeyMapMarkRow {
    long long value = 0;
    int profile = 0, keyCode = 0;
  };
  KeyMapMarkRow ReadKeyMapMark();

  mutable std::recursive_mutex mutex_;
  SQLiteDB db_;
  std::string path_;        // last opened or created file
  std::string openedPath_;  // file the connection belongs to, empty if none
  std::string key_;         // always empty: no key is applied
  int currentDeviceType_ = 0;
  bool opened_ = false;
};

}  // namespace brumkey

#pragma once
// What the program does when a model's database will not serve: a file
// that is not a usable SQLite database is moved aside under a timestamped
// name (never deleted) and a fresh one is started; a folder that cannot be
// written is reported. Either way the user is told.
#include <string>

#include "store/profile_store.h"

namespace brumkey {

struct StoreRescue {
  enum Outcome { kFine, kMovedAside, kUnwritable } outcome = kFine;
  std::wstring movedTo;  // kMovedAside: where the old file went
  std::wstring folder;   // kUnwritable: the folder that refused
};

// True when `path` holds a database SQLite can read and whose pages check
// out; false for another kind of file or a damaged one. A file another
// process holds locked counts as usable.
bool DatabaseFileUsable(const std::string& path);

// "<path>.corrupt-YYYYMMDD-HHMMSS" of local time `when`.
std::string AsideName(const std::string& path, long long when);

// Checks the model's database after the layout loader tried to open it,
// and mends what can be mended. `now` is seconds since the epoch.
StoreRescue RescueStore(ProfileStore& store, const std::wstring& dataRoot, const std::wstring& modelName, long long now);

}  // namespace brumkey

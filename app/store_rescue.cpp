#include "app/store_rescue.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/paths.h"
#include "app/platform/os.h"
#include "util/text.h"

namespace brumkey {

bool DatabaseFileUsable(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_busy_timeout(db, 2000);
  bool usable = false;
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    const int step = sqlite3_step(st);
    if (step == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      usable = text && std::string(text) == "ok";
    } else {
      usable = step == SQLITE_BUSY || step == SQLITE_LOCKED;
    }
  } else {
    usable = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return usable;
}

std::string AsideName(const std::string& path, long long when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return path + ".corrupt-" + stamp;
}

StoreRescue RescueStore(ProfileStore& store, const std::wstring& dataRoot, const std::wstring& modelName, long long now) {
  StoreRescue out;
  const std::string path = WideToUtf8(ProfileStore::DatabasePath(dataRoot, modelName));
  const std::string folder = path.substr(0, path.find_last_of('/'));
  ProfileStore::Lock lock = store.Hold();
  // Nothing is moved in a folder that is not the user's own.
  if (!DataRootUsable(dataRoot)) {
    out.outcome = StoreRescue::kUnwritable;
    out.folder = dataRoot;
    return out;
  }
  const bool exists = os::FileExists(path);
  if (store.IsOpen() && (!exists || DatabaseFileUsable(path))) return out;
  // Only a plain file of ours is ever moved: a folder or a link at that
  // name is the user's, and is reported instead.
  std::error_code ec;
  const bool plainFile = std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
  if (exists && plainFile && !DatabaseFileUsable(path)) {
    store.Close();
    store.SetOpened(false);
    // A second problem in the same second keeps the first one's file.
    std::string aside = AsideName(path, now);
    for (int n = 2; os::FileExists(aside); ++n) aside = AsideName(path, now) + "-" + std::to_string(n);
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      out.outcome = StoreRescue::kUnwritable;
      out.folder = Utf8ToWide(folder);
      return out;
    }
    // Its journal belongs to it, not to the new file.
    for (const char* suffix : {"-wal", "-shm"}) {
      const std::string companion = path + suffix;
      if (os::FileExists(companion)) std::rename(companion.c_str(), (aside + suffix).c_str());
    }
    out.movedTo = Utf8ToWide(aside);
    const bool reopened = store.Open(dataRoot, modelName);
    store.SetOpened(reopened);
    out.outcome = reopened ? StoreRescue::kMovedAside : StoreRescue::kUnwritable;
    if (!reopened) out.folder = Utf8ToWide(folder);
    return out;
  }
  // No file, or one that reads but could not be opened for writing.
  out.outcome = StoreRescue::kUnwritable;
  out.folder = Utf8ToWide(folder);
  return out;
}

}  // namespace brumkey

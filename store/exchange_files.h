#pragma once
// Profile and macro exchange files: XML documents written and read through
// XmlDocument, their values going straight into the store. Ids in a file
// are those of the exporting database; an import creates new rows.
#include <string>
#include <vector>

#include "store/profile_store.h"

namespace brumkey {

// Limits on what one exchange file may hold; a file past any of them is
// refused before anything is stored.
inline constexpr long long kMaxExchangeFileBytes = 1024 * 1024;
inline constexpr int kMaxImportMacros = 12;           // macro keys a profile may hold
inline constexpr int kMaxImportKeyItems = 254;        // one per key code
inline constexpr int kMaxImportEventsPerMacro = 512;  // key events and delays together
inline constexpr int kMaxImportPlayTimes = 99;

struct ProfileImport {
  int profileId = 0;
  std::wstring name;                  // the file name cut before its first '.'
  std::vector<MacroInfo> newMacros;   // created macros (id and name), file order
  // Key items left out: a key code no report can carry, or a macro or
  // software action this database does not have.
  int skippedKeys = 0;
};

// `name` is the profile's name as the list shows it. The file is written
// as WriteOutputFile does ("-" is standard output); a store read that fails
// writes nothing. `error` says what failed.
bool ExportProfile(ProfileStore& store, int profileId, const std::wstring& name, const std::wstring& path,
                   std::string* error = nullptr);
// Creates the file's macros (except those already present with the same name
// and id), then the profile with its key functions, and makes it active.
// The whole file is read and checked first: one that is missing, does not
// parse, has another root, breaks a limit above or holds a value the key and
// macro pages would refuse creates nothing, and `error` names the first bad
// item. With maxProfiles > 0 a store already holding that many profiles
// takes nothing, counted inside the import's write transaction.
bool ImportProfile(ProfileStore& store, const std::wstring& path, ProfileImport& out, int maxProfiles = 0,
                   std::string* error = nullptr);

bool ExportMacro(ProfileStore& store, int macroId, const std::wstring& path, std::string* error = nullptr);
// Creates one macro named after the file, checked as ImportProfile checks
// its macros; false and nothing created otherwise, `error` saying why.
bool ImportMacro(ProfileStore& store, const std::wstring& path, int& macroId, std::wstring& name,
                 std::string* error = nullptr);

// "Gaming.second.xml" -> "Gaming"; the folder is dropped first.
std::wstring ImportNameFromPath(const std::wstring& path);

}  // namespace brumkey

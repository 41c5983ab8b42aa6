#pragma once
// Profile and macro exchange files: XML documents written and read through
// XmlDocument, their values going straight into the store. Ids in a file
// are those of the exporting database; an import creates new rows. They sit
// with the key models: what a file may hold is checked by the key rules.
#include <string>
#include <vector>

#include "records/profile_records.h"

namespace brumkey {

class ProfileStore;

// Limits on what one exchange file may hold; a file past any of them is
// refused before anything is stored.
inline constexpr long long kMaxExchangeFileBytes = 1024 * 1024;
inline constexpr int kMaxImportMacros = 12;           // macro keys a profile may hold
inline constexpr int kMaxImportKeyItems = 254;        // one per key code
inline constexpr int kMaxImportEventsPerMacro = 512;  // key events and delays together
inline constexpr int kMaxImportPlayTimes = 99;

// What made an import or export fail, as facts: the command line makes its
// sentence of them (ExchangeProblemText), the window one in the user's
// language.
enum class ExchangeFault {
  kNone,
  // The file itself.
  kNoFile,
  kFileUnreadable,  // detail: the system's words
  kFileTooLarge,    // limit: KiB
  kNotUtf8,  // detail: the encoding (UTF-8 when empty)
  kNotXml,          // detail: the parser's words
  kWrongRoot,       // not a profile file (or, macroFile, not a macro file)
  kNoMacroInfo,
  // Limits; value: what the file has, limit: the most it may have.
  kTooManyMacros,
  kTooManyKeyItems,
  kTooManyEvents,     // of the macro at `macro`
  kTooManyKeyEvents,  // of the macro at `macro`
  kTooManyRemaps,
  kTooManyFunctionKeys,
  // An item's values, at the item named by the location fields.
  kEventType,    // value: the type
  kEventKey,     // value: the virtual-key code
  kPlayTimes,    // value: the count, limit: the most
  kDelayType,    // value: the type
  kFnLayer,      // value: the layer
  kKeyFunction,  // value: macro_type, value2: macro_value; rule: what it breaks
  // Focused-window rules, at the rule named by focusRule.
  kTooManyFocusRules,  // limit: the most one profile carries
  kFocusRuleKind,      // name: the kind the file gives
  kFocusRuleMatch,     // name: the match the file gives
  kFocusRulePattern,   // value: FocusPatternProblem::Fault, value2: its value; rule: the sentence
  // Names.
  // Text of a field (subject: its attribute) at the location.
  kTextControl,   // value: the control character
  kTextNotValid,  // detail: the encoding it is not valid in
  kNameControl,    // a control character in the name at the location
  kNameForbidden,  // name: the name taken from the file name
  kNameEmpty,      // the file name gives no name (nothing before its first '.')
  // The store.
  kProfileLimit,     // limit: the most profiles
  kStoreUnreadable,  // subject: the database file, detail: its error
  kStoreRefused,     // subject: what it refused, detail: its error
  // Writing an export; detail: the sentence saying why.
  kWriteFailed,
};

struct ExchangeProblem {
  ExchangeFault fault = ExchangeFault::kNone;
  // A macro file's own macro is meant when macroFile is set; otherwise the
  // file's macro n (from 1) when macro > 0, with its event n when event > 0;
  // key item n (from 1) holding key code keyCode when keyItem > 0; window
  // rule n (from 1) when focusRule > 0; the name taken from the file name
  // when fileName is set.
  bool macroFile = false;
  int macro = 0, event = 0;
  int keyItem = 0, keyCode = 0;
  int focusRule = 0;
  bool fileName = false;
  long long value = 0, value2 = 0, limit = 0;
  std::wstring name;
  std::string subject, detail;
  std::string rule;  // kKeyFunction: the rule broken, in English
  bool Ok() const { return fault == ExchangeFault::kNone; }
};

// The sentence brumkeyctl prints for a problem (after "cannot import FILE: "
// for an import).
std::string ExchangeProblemText(const ExchangeProblem& problem);

struct ProfileImport {
  int profileId = 0;
  std::wstring name;                  // the file name cut before its first '.'
  std::vector<MacroInfo> newMacros;   // created macros (id and name), file order
  // Key items left out: a key code no report can carry, or a macro or
  // software action this database does not have.
  int skippedKeys = 0;
  int focusRules = 0;  // window rules stored with the profile
};

// `name` is the profile's name as the list shows it. The file is written
// as WriteOutputFile does ("-" is standard output); a store read that fails
// writes nothing. `error` says what failed, `problem` the same as facts.
bool ExportProfile(ProfileStore& store, int profileId, const std::wstring& name, const std::wstring& path,
                   std::string* error = nullptr, ExchangeProblem* problem = nullptr);
// Creates the file's macros (except those already present with the same name
// and id), then the profile with its key functions and window rules (an
// optional focusrules element; a file without it imports as before), and
// makes it active.
// The whole file is read and checked first: one that is missing, does not
// parse, has another root, breaks a limit above or holds a value the key and
// macro pages would refuse creates nothing, and `error` names the first bad
// item. The profile is named after the file, with the rules of a typed
// name: a file name with nothing before its first '.' is refused. With
// maxProfiles > 0 a store already holding that many profiles takes nothing,
// counted inside the import's write transaction.
bool ImportProfile(ProfileStore& store, const std::wstring& path, ProfileImport& out, int maxProfiles = 0,
                   std::string* error = nullptr, ExchangeProblem* problem = nullptr);

// A macro that does not exist (deleted meanwhile) is written as a file with
// an empty name and no events; a store read that fails writes nothing.
bool ExportMacro(ProfileStore& store, int macroId, const std::wstring& path, std::string* error = nullptr,
                 ExchangeProblem* problem = nullptr);
// Creates one macro named after the file, checked as ImportProfile checks
// its macros; false and nothing created otherwise, `error` saying why.
bool ImportMacro(ProfileStore& store, const std::wstring& path, int& macroId, std::wstring& name,
                 std::string* error = nullptr, ExchangeProblem* problem = nullptr);

// "Gaming.second.xml" -> "Gaming"; the folder is dropped first.
std::wstring ImportNameFromPath(const std::wstring& path);

}  // namespace brumkey

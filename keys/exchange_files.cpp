#include "keys/exchange_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "keys/key_function_check.h"
#include "keys/key_functions.h"
#include "keys/macro_model.h"
#include "store/name_rules.h"
#include "store/profile_store.h"
#include "store/xml_document.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {
namespace {

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

int Num(const XmlDocument& xml, const wchar_t* name) { return ParseDecimal(xml.GetAttrib(name)); }

using Problem = ExchangeProblem;
using Fault = ExchangeFault;

Problem Make(Fault fault) {
  Problem p;
  p.fault = fault;
  return p;
}

Problem ReadFailure(ProfileStore& store) {
  Problem p = Make(Fault::kStoreUnreadable);
  p.subject = store.GetPath();
  p.detail = store.LastError();
  return p;
}

Problem Refused(ProfileStore& store, const std::string& what) {
  Problem p = Make(Fault::kStoreRefused);
  p.subject = what;
  p.detail = store.LastError();
  return p;
}

// Fills the caller's outputs; false, for the caller to return.
bool Report(const Problem& p, std::string* error, ExchangeProblem* problem, const std::string& prefix = "") {
  if (error) *error = prefix + ExchangeProblemText(p);
  if (problem) *problem = p;
  return false;
}

Problem WriteEvents(XmlDocument& xml, ProfileStore& store, int macroId) {
  std::vector<MacroEvent> events;
  if (store.LoadMacroEvents(macroId, events) < 0) return ReadFailure(store);
  for (const MacroEvent& e : events) {
    xml.AddElem(L"item");
    xml.SetAttrib(L"desc", e.desc);
    xml.SetAttrib(L"type", e.type);
    xml.SetAttrib(L"value", e.value);
    xml.SetAttrib(L"delay_time", e.delay_time);
  }
  return {};
}

Problem Save(XmlDocument& xml, const std::wstring& path) {
  Problem p;
  if (!xml.Save(path, &p.detail)) p.fault = Fault::kWriteFailed;
  return p;
}

bool FileExists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::u8path(ToNativePath(path)), ec);
}

// Software actions point at rows of this database; a file's id means
// nothing here unless the same kind of row exists under it.
bool SoftwareActionExists(ProfileStore& store, int id, int type) {
  std::wstring desc, param;
  int storedType = 0;
  store.GetKeyOtherData(id, desc, param, storedType);
  return storedType == type;
}

std::string Quoted(const std::wstring& s) { return "'" + WideToUtf8(s) + "'"; }

// Opens the file and puts the cursor on its root.
Problem LoadRooted(XmlDocument& xml, const std::wstring& path, bool macroFile) {
  Problem p;
  p.macroFile = macroFile;
  const auto fail = [&](Fault f, std::string detail = "") {
    p.fault = f;
    p.detail = std::move(detail);
    return p;
  };
  if (!FileExists(path)) return fail(Fault::kNoFile);
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::u8path(ToNativePath(path)), ec);
  if (ec) return fail(Fault::kFileUnreadable, ec.message());
  if (size > kMaxExchangeFileBytes) {
    p.limit = kMaxExchangeFileBytes / 1024;
    return fail(Fault::kFileTooLarge);
  }
  if (!xml.Load(path)) return fail(Fault::kFileUnreadable);
  // Text that is not valid in its encoding is refused by the field that
  // holds it (TextField), or whole once every field is read (Unaltered).
  if (!xml.Parse()) return fail(Fault::kNotXml, WideToUtf8(xml.GetResult()));
  if (!xml.FindElem(macroFile ? L"macro" : L"profile")) return fail(Fault::kWrongRoot);
  return {};
}

// A name taken from the file name must pass the rules a typed name passes;
// a stored name read from inside a file only has to be printable. `at`
// says where the name is.
Problem CheckName(const std::wstring& name, bool typedRules, Problem at) {
  if (ContainsControlCharacter(name)) {
    at.fault = Fault::kNameControl;
  } else if (typedRules && name.empty()) {
    at.fault = Fault::kNameEmpty;
  } else if (typedRules && ContainsForbiddenWord(name)) {
    at.fault = Fault::kNameForbidden;
    at.name = name;
  }
  return at;
}

std::string EncodingName(const XmlDocument& xml) {
  return xml.GetResult().find(L"UTF-16") != std::wstring::npos ? "UTF-16" : "UTF-8";
}

// A text attribute of the current element as the store will keep it. Text
// from another machine is printed to terminals: no C0 or C1 control
// character, and never text the decoder had to alter. `at` says where.
Problem TextField(const XmlDocument& xml, const wchar_t* attr, Problem at, std::wstring& out) {
  out = xml.GetAttrib(attr);
  at.subject = WideToUtf8(attr);
  if (xml.TextWasAltered() && out.find(L'\uFFFD') != std::wstring::npos) {
    at.fault = Fault::kTextNotValid;
    at.detail = EncodingName(xml);
    return at;
  }
  for (wchar_t c : out) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      at.fault = Fault::kTextControl;
      at.value = c;
      return at;
    }
  }
  return {};
}

// After every field was read: altered text outside them still refuses the
// file, as nothing of it is kept silently changed.
Problem Unaltered(const XmlDocument& xml) {
  Problem p;
  if (xml.TextWasAltered()) {
    p.fault = Fault::kNotUtf8;
    p.detail = EncodingName(xml);
  }
  return p;
}

Problem FileNameAt(bool macroFile) {
  Problem p;
  p.macroFile = macroFile;
  p.fileName = true;
  return p;
}

// The item children of the current macroitems element (the cursor is
// inside it), checked as the macro page checks what it records. `at`
// names the macro.
Problem ReadEvents(XmlDocument& xml, const Problem& at, std::vector<MacroEvent>& out) {
  int keyEvents = 0;
  while (xml.FindElem(L"item")) {
    Problem p = at;
    p.event = static_cast<int>(out.size()) + 1;
    if (static_cast<int>(out.size()) >= kMaxImportEventsPerMacro) {
      Problem limit = at;
      limit.fault = Fault::kTooManyEvents;
      limit.limit = kMaxImportEventsPerMacro;
      return limit;
    }
    MacroEvent e;
    e.record_index = static_cast<int>(out.size());
    if (Problem t = TextField(xml, L"desc", p, e.desc); !t.Ok()) return t;
    e.type = Num(xml, L"type");
    e.value = Num(xml, L"value");
    e.delay_time = std::clamp(Num(xml, L"delay_time"), 0, kMaxEventDelayMs);
    if (e.type != kEventDelay && e.type != kEventPress && e.type != kEventRelease) {
      p.fault = Fault::kEventType;
      p.value = e.type;
      return p;
    }
    if (e.type != kEventDelay) {
      if (VkToKeyCode(e.value) == 0) {
        p.fault = Fault::kEventKey;
        p.value = e.value;
        return p;
      }
      if (++keyEvents > kMaxMacroKeyEvents) {
        Problem limit = at;
        limit.fault = Fault::kTooManyKeyEvents;
        limit.limit = kMaxMacroKeyEvents;
        return limit;
      }
    }
    out.push_back(std::move(e));
  }
  return {};
}

// The playback attributes of the current macroinfo element.
Problem ReadPlayback(const XmlDocument& xml, Problem at, MacroInfo& info) {
  info.play_times = Num(xml, L"times");
  info.delay_type = Num(xml, L"type");
  info.delay_time = std::clamp(Num(xml, L"delaytime"), 0, kMaxEventDelayMs);
  if (info.play_times < 1 || info.play_times > kMaxImportPlayTimes) {
    at.fault = Fault::kPlayTimes;
    at.value = info.play_times;
    at.limit = kMaxImportPlayTimes;
  } else if (info.delay_type < 1 || info.delay_type > 3) {
    at.fault = Fault::kDelayType;
    at.value = info.delay_type;
  }
  return at;
}

struct FileMacro {
  int fileId = 0;
  MacroInfo info;
  std::vector<MacroEvent> events;
};

struct FileProfile {
  std::vector<FileMacro> macros;
  std::vector<KeyFunction> keys;
  std::vector<FocusRule> rules;
};

// The rule children of the profile's focusrules element, checked as the
// command line checks a rule it adds.
Problem ReadFocusRules(const std::wstring& path, std::vector<FocusRule>& out) {
  XmlDocument xml;
  if (Problem p = LoadRooted(xml, path, false); !p.Ok()) return p;
  xml.IntoElem();
  if (!xml.FindElem(L"focusrules")) return {};
  xml.IntoElem();
  while (xml.FindElem(L"rule")) {
    Problem at;
    at.focusRule = static_cast<int>(out.size()) + 1;
    if (static_cast<int>(out.size()) >= kMaxFocusRulesPerProfile) {
      Problem limit = Make(Fault::kTooManyFocusRules);
      limit.limit = kMaxFocusRulesPerProfile;
      return limit;
    }
    FocusRule r;
    std::wstring kind, match;
    if (Problem p = TextField(xml, L"kind", at, kind); !p.Ok()) return p;
    if (Problem p = TextField(xml, L"match", at, match); !p.Ok()) return p;
    if (Problem p = TextField(xml, L"pattern", at, r.pattern); !p.Ok()) return p;
    if (!ParseFocusRuleKind(WideToUtf8(kind), r.kind)) {
      at.fault = Fault::kFocusRuleKind;
      at.name = kind.substr(0, 40);
      return at;
    }
    if (!ParseFocusMatch(WideToUtf8(match), r.match)) {
      at.fault = Fault::kFocusRuleMatch;
      at.name = match.substr(0, 40);
      return at;
    }
    if (FocusPatternProblem why = CheckFocusPattern(r.match, r.pattern); !why.Ok()) {
      at.fault = Fault::kFocusRulePattern;
      at.value = static_cast<long long>(why.fault);
      at.value2 = why.value;
      at.rule = FocusPatternProblemText(why);
      return at;
    }
    out.push_back(std::move(r));
  }
  return {};
}

Problem Limit(Fault fault, long long value, long long limit) {
  Problem p = Make(fault);
  p.value = value;
  p.limit = limit;
  return p;
}

// The whole profile file read and checked before the store is touched.
Problem ReadProfileFile(const std::wstring& path, FileProfile& out, int& skipped) {
  XmlDocument xml, keys;
  if (Problem p = LoadRooted(xml, path, false); !p.Ok()) return p;
  LoadRooted(keys, path, false);
  xml.IntoElem();
  while (xml.FindElem(L"macroinfo")) {
    Problem at;
    at.macro = static_cast<int>(out.macros.size()) + 1;
    if (static_cast<int>(out.macros.size()) >= kMaxImportMacros)
      return Limit(Fault::kTooManyMacros, 0, kMaxImportMacros);
    FileMacro m;
    m.fileId = Num(xml, L"macro_id");
    // The exporter writes id 0 for a macro it could not find: nothing to create.
    if (m.fileId == 0) continue;
    if (Problem p = TextField(xml, L"name", at, m.info.name); !p.Ok()) return p;
    if (Problem p = ReadPlayback(xml, at, m.info); !p.Ok()) return p;
    xml.IntoElem();
    if (xml.FindElem(L"macroitems")) {
      xml.IntoElem();
      if (Problem p = ReadEvents(xml, at, m.events); !p.Ok()) return p;
      xml.OutOfElem();
    }
    xml.OutOfElem();
    out.macros.push_back(std::move(m));
  }

  if (Problem p = ReadFocusRules(path, out.rules); !p.Ok()) return p;
  keys.IntoElem();
  keys.FindElem(L"profileinfo");
  if (!keys.FindElem(L"keyitems")) return Unaltered(xml);
  keys.IntoElem();
  int index = 0;
  while (keys.FindElem(L"item")) {
    ++index;
    if (index > kMaxImportKeyItems) return Limit(Fault::kTooManyKeyItems, 0, kMaxImportKeyItems);
    KeyFunction k;
    k.fn_layer = Num(keys, L"fn_layer");
    k.key_code = Num(keys, L"key_code");
    Problem text;
    text.keyItem = index;
    text.keyCode = k.key_code;
    k.layout_value = Num(keys, L"layout_value");
    if (Problem p = TextField(keys, L"layout_desc", text, k.layout_desc); !p.Ok()) return p;
    k.macro_type = Num(keys, L"macro_type");
    k.macro_value = Num(keys, L"macro_value");
    k.macro_value2 = Num(keys, L"macro_value2");
    k.macro_value3 = Num(keys, L"macro_value3");
    if (Problem p = TextField(keys, L"macro_desc", text, k.macro_desc); !p.Ok()) return p;
    // A row with both values 0 is a key at its default: it stores nothing.
    if (k.macro_value == 0 && k.macro_value2 == 0) continue;
    // Reports carry a key code in one byte: others would alias a key.
    if (k.key_code < 1 || k.key_code > 254) {
      ++skipped;
      continue;
    }
    Problem at;
    at.keyItem = index;
    at.keyCode = k.key_code;
    if (k.fn_layer != 0) {
      at.fault = Fault::kFnLayer;
      at.value = k.fn_layer;
      return at;
    }
    if (std::string why = KeyFunctionProblem(k.macro_type, k.macro_value, k.macro_value2, k.macro_value3);
        !why.empty()) {
      at.fault = Fault::kKeyFunction;
      at.value = k.macro_type;
      at.value2 = k.macro_value;
      at.rule = why;
      return at;
    }
    out.keys.push_back(std::move(k));
  }
  // A later item for the same key replaces the earlier one, as saving does.
  std::map<int, const KeyFunction*> byKey;
  for (const KeyFunction& k : out.keys) byKey[k.key_code] = &k;
  int remap = 0, function = 0;
  for (const auto& [code, k] : byKey) {
    remap += IsRemapKind(k->macro_type);
    function += IsFunctionKind(k->macro_type);
  }
  if (remap > kMaxRemapKeys) return Limit(Fault::kTooManyRemaps, remap, kMaxRemapKeys);
  if (function > kMaxFunctionKeys) return Limit(Fault::kTooManyFunctionKeys, function, kMaxFunctionKeys);
  return Unaltered(xml);
}

std::string ImportPrefix(const std::wstring& path) {
  return "cannot import " + PrintableText(WideToUtf8(path)) + ": ";
}

// Where a problem is, as the command line names it.
std::string Where(const Problem& p) {
  if (p.focusRule > 0) return "window rule " + std::to_string(p.focusRule);
  if (p.keyItem > 0) return "key item " + std::to_string(p.keyItem);
  std::string where = p.macroFile ? "the macro" : "macro " + std::to_string(p.macro);
  if (p.event > 0) where += ", event " + std::to_string(p.event);
  return where;
}

// The documents of the exports, read under the store lock.
Problem BuildProfileDocument(ProfileStore& store, int profileId, const std::wstring& name, XmlDocument& xml);
Problem BuildMacroDocument(ProfileStore& store, int macroId, XmlDocument& xml);

}  // namespace

std::string ExchangeProblemText(const ExchangeProblem& p) {
  const auto n = [](long long v) { return std::to_string(v); };
  const std::string kind = p.macroFile ? "macro" : "profile";
  switch (p.fault) {
    case Fault::kNone: return "";
    case Fault::kNoFile: return "no such file";
    case Fault::kFileUnreadable: return p.detail.empty() ? "cannot read it" : "cannot read it: " + p.detail;
    case Fault::kFileTooLarge: return "larger than " + n(p.limit) + " KiB";
    case Fault::kNotUtf8: return "it is not valid " + (p.detail.empty() ? std::string("UTF-8") : p.detail);
    case Fault::kNotXml: return "not an XML document (" + p.detail + ")";
    case Fault::kWrongRoot: return "not a " + kind + " file";
    case Fault::kNoMacroInfo: return "it has no macroinfo";
    case Fault::kTooManyMacros: return "more than " + n(p.limit) + " macros";
    case Fault::kTooManyKeyItems: return "more than " + n(p.limit) + " key items";
    case Fault::kTooManyEvents: return Where(p) + ": more than " + n(p.limit) + " events";
    case Fault::kTooManyKeyEvents: return Where(p) + ": more than " + n(p.limit) + " key events";
    case Fault::kTooManyRemaps: return n(p.value) + " keys remapped or disabled (at most " + n(p.limit) + ")";
    case Fault::kTooManyFunctionKeys:
      return n(p.value) + " keys with macros or shortcuts (at most " + n(p.limit) + ")";
    case Fault::kEventType:
      return Where(p) + ": type " + n(p.value) + " is not 1 (delay), 2 (press) or 3 (release)";
    case Fault::kEventKey: return Where(p) + ": " + n(p.value) + " is not a known virtual-key code";
    case Fault::kPlayTimes: return Where(p) + ": plays " + n(p.value) + " times (1 to " + n(p.limit) + ")";
    case Fault::kDelayType: return Where(p) + ": delay type " + n(p.value) + " is not 1, 2 or 3";
    case Fault::kFnLayer: return Where(p) + ": fn_layer " + n(p.value) + " (profiles hold layer 0)";
    case Fault::kKeyFunction: return Where(p) + " (key_code " + n(p.keyCode) + "): " + p.rule;
    case Fault::kTooManyFocusRules: return "more than " + n(p.limit) + " window rules";
    case Fault::kFocusRuleKind:
      return Where(p) + ": kind " + Quoted(p.name) + " is not class, instance, title or exe";
    case Fault::kFocusRuleMatch: return Where(p) + ": match " + Quoted(p.name) + " is not exact, contains or regex";
    case Fault::kFocusRulePattern: return Where(p) + ": " + p.rule;
    case Fault::kTextControl: {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(p.value));
      return Where(p) + ": its " + p.subject + " holds a control character (" + code + ")";
    }
    case Fault::kTextNotValid: return Where(p) + ": its " + p.subject + " is not valid " + p.detail;
    case Fault::kNameControl:
      // Not quoted: the name is printed to a terminal.
      return p.fileName ? "the " + kind + " is named after the file, and its name holds a control character"
                        : Where(p) + ": its name holds a control character";
    case Fault::kNameForbidden:
      return "the " + kind + " is named after the file, and its name " + Quoted(p.name) +
             " holds one of / \\ : * ? \" < > |";
    case Fault::kNameEmpty:
      return "the " + kind + " is named after the file, and its name has nothing before its first '.'";
    case Fault::kProfileLimit: return "cannot create more than " + n(p.limit) + " profiles";
    case Fault::kStoreUnreadable: return "cannot read " + p.subject + ": " + p.detail;
    case Fault::kStoreRefused: return "the database refused " + p.subject + ": " + p.detail;
    case Fault::kWriteFailed: return p.detail;
  }
  return "";
}

std::wstring ImportNameFromPath(const std::wstring& path) {
  size_t slash = path.find_last_of(L"/\\");
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = file.find(L'.');
  return dot == std::wstring::npos ? std::wstring() : file.substr(0, dot);
}

bool ExportProfile(ProfileStore& store, int profileId, const std::wstring& name, const std::wstring& path,
                   std::string* error, ExchangeProblem* problem) {
  if (problem) *problem = {};
  XmlDocument xml;
  if (Problem p = BuildProfileDocument(store, profileId, name, xml); !p.Ok()) return Report(p, error, problem);
  // Written after the lock is let go: a slow destination (a pipe, a full
  // disk) never holds up the program's other users of the store.
  if (Problem p = Save(xml, path); !p.Ok()) return Report(p, error, problem);
  return true;
}

namespace {
// The document of one profile, read under the store lock as one snapshot.
Problem BuildProfileDocument(ProfileStore& store, int profileId, const std::wstring& name, XmlDocument& xml) {
  ProfileStore::Lock lock = store.Hold();
  xml.SetDoc(kDeclaration);
  xml.AddElem(L"profile");
  xml.IntoElem();
  xml.AddElem(L"profileinfo");
  xml.SetAttrib(L"name", name);
  xml.AddElem(L"keyitems");
  xml.IntoElem();
  std::vector<KeyFunction> keys;
  std::vector<int> macroIds;
  if (store.LoadKeyFunctions(profileId, 0, keys) < 0) return ReadFailure(store);
  for (const KeyFunction& k : keys) {
    xml.AddElem(L"item");
    xml.SetAttrib(L"fn_layer", k.fn_layer);
    xml.SetAttrib(L"key_code", k.key_code);
    xml.SetAttrib(L"layout_value", k.layout_value);
    xml.SetAttrib(L"layout_desc", k.layout_desc);
    xml.SetAttrib(L"macro_type", k.macro_type);
    xml.SetAttrib(L"macro_value", k.macro_value);
    xml.SetAttrib(L"macro_value2", k.macro_value2);
    xml.SetAttrib(L"macro_value3", k.macro_value3);
    xml.SetAttrib(L"macro_desc", k.macro_desc);
    if (k.macro_type == 3) macroIds.push_back(k.macro_value);
  }
  xml.OutOfElem();
  for (int id : macroIds) {
    MacroInfo info;
    store.GetMacro(id, info);
    xml.AddElem(L"macroinfo");
    xml.SetAttrib(L"name", info.name);
    xml.SetAttrib(L"macro_id", info.macro_id);
    xml.SetAttrib(L"times", info.play_times);
    xml.SetAttrib(L"type", info.delay_type);
    xml.SetAttrib(L"delaytime", info.delay_time);
    xml.IntoElem();
    xml.AddElem(L"macroitems");
    xml.IntoElem();
    if (info.macro_id != 0)
      if (Problem p = WriteEvents(xml, store, id); !p.Ok()) return p;
    xml.OutOfElem();
    xml.OutOfElem();
  }
  std::vector<FocusRule> rules;
  if (store.LoadFocusRules(profileId, rules) < 0) return ReadFailure(store);
  // Only when there are any: a profile without rules is written as the
  // earlier program wrote it.
  if (!rules.empty()) {
    xml.AddElem(L"focusrules");
    xml.IntoElem();
    for (const FocusRule& r : rules) {
      xml.AddElem(L"rule");
      xml.SetAttrib(L"kind", Utf8ToWide(FocusRuleKindName(r.kind)));
      xml.SetAttrib(L"match", Utf8ToWide(FocusMatchName(r.match)));
      xml.SetAttrib(L"pattern", r.pattern);
    }
    xml.OutOfElem();
  }
  return {};
}
}  // namespace

bool ImportProfile(ProfileStore& store, const std::wstring& path, ProfileImport& out, int maxProfiles,
                   std::string* error, ExchangeProblem* problem) {
  out = ProfileImport{};
  if (problem) *problem = {};
  const std::string prefix = ImportPrefix(path);
  // Read and checked whole before the store is locked or touched.
  FileProfile file;
  int skipped = 0;
  if (Problem p = ReadProfileFile(path, file, skipped); !p.Ok()) return Report(p, error, problem, prefix);
  const std::wstring name = ImportNameFromPath(path);
  if (Problem p = CheckName(name, true, FileNameAt(false)); !p.Ok()) return Report(p, error, problem, prefix);

  ProfileStore::Lock lock = store.Hold();
  // One transaction: an import lands whole, and 800 events cost one commit.
  // It holds the write lock from the start, so the profile count checked
  // here still holds at the commit.
  SQLiteWriteTransaction transaction(store.Database());
  const auto refused = [&](const Problem& p) {
    out = ProfileImport{};
    return Report(p, error, problem, prefix);
  };
  if (!transaction.IsBegun()) return refused(Refused(store, "the change"));
  if (maxProfiles > 0) {
    std::vector<ProfileInfo> profiles;
    if (store.LoadProfiles(profiles) < 0) return refused(ReadFailure(store));
    if (static_cast<int>(profiles.size()) >= maxProfiles) return refused(Limit(Fault::kProfileLimit, 0, maxProfiles));
  }

  std::vector<MacroInfo> existing;
  if (store.LoadMacros(existing) < 0) return refused(ReadFailure(store));
  std::map<int, int> newIdByFileId;
  for (FileMacro& m : file.macros) {
    const bool present = std::any_of(existing.begin(), existing.end(), [&](const MacroInfo& e) {
      return e.name == m.info.name && e.macro_id == m.fileId;
    });
    if (present) continue;
    const int newId = store.AddMacroInfo(m.info);
    if (newId <= 0) return refused(Refused(store, "a macro"));
    newIdByFileId[m.fileId] = newId;
    m.info.macro_id = newId;
    out.newMacros.push_back(m.info);
    for (MacroEvent& e : m.events) {
      e.macro_id = newId;
      if (store.AddMacroEvent(e) <= 0) return refused(Refused(store, "a macro event"));
    }
  }

  ProfileInfo info;
  info.name = name;
  out.name = name;
  out.profileId = store.AddProfile(info);
  if (out.profileId <= 0) return refused(Refused(store, "the profile"));
  for (KeyFunction k : file.keys) {
    k.profile = out.profileId;
    bool exists = true;
    if (k.macro_type == kFnMacro) {
      auto it = newIdByFileId.find(k.macro_value);
      MacroInfo here;
      if (it != newIdByFileId.end()) k.macro_value = it->second;
      else exists = store.GetMacro(k.macro_value, here);
    } else if (k.macro_type >= kFnRunProgram && k.macro_type <= kFnSwitchProfile) {
      exists = SoftwareActionExists(store, k.macro_value, k.macro_type);
    }
    // A reference to a row this database lacks would point at nothing, or
    // at whatever later takes that id.
    if (!exists) {
      ++skipped;
      continue;
    }
    if (store.SaveKeyFunction(k) < 1) return refused(Refused(store, "a key"));
  }
  for (FocusRule r : file.rules) {
    r.profile = out.profileId;
    if (store.AddFocusRule(r) < 1) return refused(Refused(store, "a window rule"));
  }
  store.SetActiveProfile(out.profileId);
  // A commit that fails rolls back: nothing of the file is stored then.
  if (!transaction.Commit()) return refused(Refused(store, "the change"));
  out.skippedKeys = skipped;
  out.focusRules = static_cast<int>(file.rules.size());
  return true;
}

bool ExportMacro(ProfileStore& store, int macroId, const std::wstring& path, std::string* error,
                 ExchangeProblem* problem) {
  if (problem) *problem = {};
  XmlDocument xml;
  {
    ProfileStore::Lock lock = store.Hold();
    if (Problem p = BuildMacroDocument(store, macroId, xml); !p.Ok()) return Report(p, error, problem);
  }
  // Written after the lock is let go, as a profile is.
  if (Problem p = Save(xml, path); !p.Ok()) return Report(p, error, problem);
  return true;
}

namespace {
Problem BuildMacroDocument(ProfileStore& store, int macroId, XmlDocument& xml) {
  MacroInfo info;
  bool found = store.GetMacro(macroId, info);
  if (!found) {
    // Gone since it was listed: the file says so by an empty name and no
    // events. A store that cannot be read is another matter.
    std::vector<MacroInfo> all;
    if (store.LoadMacros(all) < 0) return ReadFailure(store);
    info = MacroInfo{};
  }
  xml.SetDoc(kDeclaration);
  xml.AddElem(L"macro");
  xml.IntoElem();
  xml.AddElem(L"macroinfo");
  xml.SetAttrib(L"name", info.name);
  xml.SetAttrib(L"times", info.play_times);
  xml.SetAttrib(L"type", info.delay_type);
  xml.SetAttrib(L"delaytime", info.delay_time);
  xml.AddElem(L"macroitems");
  xml.IntoElem();
  if (found) return WriteEvents(xml, store, macroId);
  return {};
}
}  // namespace

bool ImportMacro(ProfileStore& store, const std::wstring& path, int& macroId, std::wstring& name,
                 std::string* error, ExchangeProblem* problem) {
  macroId = 0;
  name.clear();
  if (problem) *problem = {};
  const auto refused = [&](const Problem& p) {
    macroId = 0;
    return Report(p, error, problem, ImportPrefix(path));
  };
  XmlDocument xml;
  if (Problem p = LoadRooted(xml, path, true); !p.Ok()) return refused(p);
  xml.IntoElem();
  MacroInfo info;
  info.name = ImportNameFromPath(path);
  if (Problem p = CheckName(info.name, true, FileNameAt(true)); !p.Ok()) return refused(p);
  Problem own;
  own.macroFile = true;
  if (!xml.FindElem(L"macroinfo")) {
    own.fault = Fault::kNoMacroInfo;
    return refused(own);
  }
  if (Problem p = ReadPlayback(xml, own, info); !p.Ok()) return refused(p);
  std::vector<MacroEvent> events;
  if (xml.FindElem(L"macroitems")) {
    xml.IntoElem();
    if (Problem p = ReadEvents(xml, own, events); !p.Ok()) return refused(p);
    xml.OutOfElem();
  }
  if (Problem p = Unaltered(xml); !p.Ok()) return refused(p);

  ProfileStore::Lock lock = store.Hold();
  SQLiteWriteTransaction transaction(store.Database());
  if (!transaction.IsBegun()) return refused(Refused(store, "the change"));
  macroId = store.AddMacroInfo(info);
  if (macroId <= 0) return refused(Refused(store, "the macro"));
  for (MacroEvent& e : events) {
    e.macro_id = macroId;
    if (store.AddMacroEvent(e) <= 0) return refused(Refused(store, "a macro event"));
  }
  if (!transaction.Commit()) return refused(Refused(store, "the change"));
  name = info.name;
  return true;
}

}  // namespace brumkey

#include "store/exchange_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "keys/key_function_check.h"
#include "keys/key_functions.h"
#include "keys/macro_model.h"
#include "store/name_rules.h"
#include "store/xml_document.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {
namespace {

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

int Num(const XmlDocument& xml, const wchar_t* name) { return ParseDecimal(xml.GetAttrib(name)); }

std::string ReadFailure(ProfileStore& store) {
  return "cannot read " + store.GetPath() + ": " + store.LastError();
}

bool WriteEvents(XmlDocument& xml, ProfileStore& store, int macroId, std::string* error) {
  std::vector<MacroEvent> events;
  if (store.LoadMacroEvents(macroId, events) < 0) {
    if (error) *error = ReadFailure(store);
    return false;
  }
  for (const MacroEvent& e : events) {
    xml.AddElem(L"item");
    xml.SetAttrib(L"desc", e.desc);
    xml.SetAttrib(L"type", e.type);
    xml.SetAttrib(L"value", e.value);
    xml.SetAttrib(L"delay_time", e.delay_time);
  }
  return true;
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

// Opens the file and puts the cursor on its root; a message when it cannot.
std::string LoadRooted(XmlDocument& xml, const std::wstring& path, const wchar_t* root) {
  if (!FileExists(path)) return "no such file";
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::u8path(ToNativePath(path)), ec);
  if (ec) return "cannot read it: " + ec.message();
  if (size > kMaxExchangeFileBytes)
    return "larger than " + std::to_string(kMaxExchangeFileBytes / 1024) + " KiB";
  if (!xml.Load(path)) return "cannot read it";
  // Text that is not valid in its encoding is refused by the field that
  // holds it (TextField), or whole once every field is read (Unaltered).
  if (!xml.Parse()) return "not an XML document (" + WideToUtf8(xml.GetResult()) + ")";
  if (!xml.FindElem(root)) return "not a " + WideToUtf8(root) + " file";
  return "";
}

// A name taken from the file name must pass the rules a typed name passes.
std::string CheckName(const std::wstring& name) {
  // Not quoted: the name is printed to a terminal.
  if (ContainsControlCharacter(name)) return "its name holds a control character";
  if (ContainsForbiddenWord(name))
    return "its name " + Quoted(name) + " holds one of / \\ : * ? \" < > |";
  return "";
}

std::string EncodingName(const XmlDocument& xml) {
  return xml.GetResult().find(L"UTF-16") != std::wstring::npos ? "UTF-16" : "UTF-8";
}

// A text attribute of the current element as the store will keep it. Text
// from another machine is printed to terminals: no C0 or C1 control
// character, and never text the decoder had to alter.
std::string TextField(const XmlDocument& xml, const wchar_t* attr, const std::string& where, std::wstring& out) {
  out = xml.GetAttrib(attr);
  const std::string field = where + ": its " + WideToUtf8(attr);
  if (xml.TextWasAltered() && out.find(L'\uFFFD') != std::wstring::npos)
    return field + " is not valid " + EncodingName(xml);
  for (wchar_t c : out) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return field + " holds a control character (" + code + ")";
    }
  }
  return "";
}

// After every field was read: altered text outside them still refuses the
// file, as nothing of it is kept silently changed.
std::string Unaltered(const XmlDocument& xml) {
  return xml.TextWasAltered() ? "it is not valid " + EncodingName(xml) : "";
}

// The item children of the current macroitems element (the cursor is
// inside it), checked as the macro page checks what it records.
std::string ReadEvents(XmlDocument& xml, const std::string& where, std::vector<MacroEvent>& out) {
  int keyEvents = 0;
  while (xml.FindElem(L"item")) {
    const std::string item = where + ", event " + std::to_string(out.size() + 1);
    if (static_cast<int>(out.size()) >= kMaxImportEventsPerMacro)
      return where + ": more than " + std::to_string(kMaxImportEventsPerMacro) + " events";
    MacroEvent e;
    e.record_index = static_cast<int>(out.size());
    if (std::string why = TextField(xml, L"desc", item, e.desc); !why.empty()) return why;
    e.type = Num(xml, L"type");
    e.value = Num(xml, L"value");
    e.delay_time = std::clamp(Num(xml, L"delay_time"), 0, kMaxEventDelayMs);
    if (e.type != kEventDelay && e.type != kEventPress && e.type != kEventRelease)
      return item + ": type " + std::to_string(e.type) + " is not 1 (delay), 2 (press) or 3 (release)";
    if (e.type != kEventDelay) {
      if (VkToKeyCode(e.value) == 0) return item + ": " + std::to_string(e.value) + " is not a known virtual-key code";
      if (++keyEvents > kMaxMacroKeyEvents)
        return where + ": more than " + std::to_string(kMaxMacroKeyEvents) + " key events";
    }
    out.push_back(std::move(e));
  }
  return "";
}

// The playback attributes of the current macroinfo element.
std::string ReadPlayback(const XmlDocument& xml, const std::string& where, MacroInfo& info) {
  info.play_times = Num(xml, L"times");
  info.delay_type = Num(xml, L"type");
  info.delay_time = std::clamp(Num(xml, L"delaytime"), 0, kMaxEventDelayMs);
  if (info.play_times < 1 || info.play_times > kMaxImportPlayTimes)
    return where + ": plays " + std::to_string(info.play_times) + " times (1 to " +
           std::to_string(kMaxImportPlayTimes) + ")";
  if (info.delay_type < 1 || info.delay_type > 3)
    return where + ": delay type " + std::to_string(info.delay_type) + " is not 1, 2 or 3";
  return "";
}

struct FileMacro {
  int fileId = 0;
  MacroInfo info;
  std::vector<MacroEvent> events;
};

struct FileProfile {
  std::vector<FileMacro> macros;
  std::vector<KeyFunction> keys;
};

// The whole profile file read and checked before the store is touched.
std::string ReadProfileFile(const std::wstring& path, FileProfile& out, int& skipped) {
  XmlDocument xml, keys;
  if (std::string why = LoadRooted(xml, path, L"profile"); !why.empty()) return why;
  LoadRooted(keys, path, L"profile");
  xml.IntoElem();
  while (xml.FindElem(L"macroinfo")) {
    const std::string where = "macro " + std::to_string(out.macros.size() + 1);
    if (static_cast<int>(out.macros.size()) >= kMaxImportMacros)
      return "more than " + std::to_string(kMaxImportMacros) + " macros";
    FileMacro m;
    m.fileId = Num(xml, L"macro_id");
    // The exporter writes id 0 for a macro it could not find: nothing to create.
    if (m.fileId == 0) continue;
    if (std::string why = TextField(xml, L"name", where, m.info.name); !why.empty()) return why;
    if (std::string why = ReadPlayback(xml, where, m.info); !why.empty()) return why;
    xml.IntoElem();
    if (xml.FindElem(L"macroitems")) {
      xml.IntoElem();
      if (std::string why = ReadEvents(xml, where, m.events); !why.empty()) return why;
      xml.OutOfElem();
    }
    xml.OutOfElem();
    out.macros.push_back(std::move(m));
  }

  keys.IntoElem();
  keys.FindElem(L"profileinfo");
  if (!keys.FindElem(L"keyitems")) return Unaltered(xml);
  keys.IntoElem();
  int index = 0;
  while (keys.FindElem(L"item")) {
    const std::string where = "key item " + std::to_string(++index);
    if (index > kMaxImportKeyItems) return "more than " + std::to_string(kMaxImportKeyItems) + " key items";
    KeyFunction k;
    k.fn_layer = Num(keys, L"fn_layer");
    k.key_code = Num(keys, L"key_code");
    k.layout_value = Num(keys, L"layout_value");
    if (std::string why = TextField(keys, L"layout_desc", where, k.layout_desc); !why.empty()) return why;
    k.macro_type = Num(keys, L"macro_type");
    k.macro_value = Num(keys, L"macro_value");
    k.macro_value2 = Num(keys, L"macro_value2");
    k.macro_value3 = Num(keys, L"macro_value3");
    if (std::string why = TextField(keys, L"macro_desc", where, k.macro_desc); !why.empty()) return why;
    // A row with both values 0 is a key at its default: it stores nothing.
    if (k.macro_value == 0 && k.macro_value2 == 0) continue;
    // Reports carry a key code in one byte: others would alias a key.
    if (k.key_code < 1 || k.key_code > 254) {
      ++skipped;
      continue;
    }
    if (k.fn_layer != 0) return where + ": fn_layer " + std::to_string(k.fn_layer) + " (profiles hold layer 0)";
    if (std::string why = KeyFunctionProblem(k.macro_type, k.macro_value, k.macro_value2, k.macro_value3);
        !why.empty())
      return where + " (key_code " + std::to_string(k.key_code) + "): " + why;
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
  if (remap > kMaxRemapKeys)
    return std::to_string(remap) + " keys remapped or disabled (at most " + std::to_string(kMaxRemapKeys) + ")";
  if (function > kMaxFunctionKeys)
    return std::to_string(function) + " keys with macros or shortcuts (at most " + std::to_string(kMaxFunctionKeys) +
           ")";
  return Unaltered(xml);
}

void SetError(std::string* error, const std::wstring& path, const std::string& why) {
  if (error) *error = "cannot import " + PrintableText(WideToUtf8(path)) + ": " + why;
}

}  // namespace

std::wstring ImportNameFromPath(const std::wstring& path) {
  size_t slash = path.find_last_of(L"/\\");
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = file.find(L'.');
  return dot == std::wstring::npos ? std::wstring() : file.substr(0, dot);
}

namespace {

// The document of one profile, read under the store lock as one snapshot.
bool BuildProfileDocument(ProfileStore& store, int profileId, const std::wstring& name, XmlDocument& xml,
                          std::string* error) {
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
  if (store.LoadKeyFunctions(profileId, 0, keys) < 0) {
    if (error) *error = ReadFailure(store);
    return false;
  }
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
    if (info.macro_id != 0 && !WriteEvents(xml, store, id, error)) return false;
    xml.OutOfElem();
    xml.OutOfElem();
  }
  return true;
}

bool BuildMacroDocument(ProfileStore& store, int macroId, XmlDocument& xml, std::string* error) {
  ProfileStore::Lock lock = store.Hold();
  MacroInfo info;
  if (!store.GetMacro(macroId, info)) {
    if (error) *error = "no macro with id " + std::to_string(macroId);
    return false;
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
  return WriteEvents(xml, store, macroId, error);
}

}  // namespace

// Written after the lock is let go: a slow destination (a pipe, a full
// disk) never holds up the program's other users of the store.
bool ExportProfile(ProfileStore& store, int profileId, const std::wstring& name, const std::wstring& path,
                   std::string* error) {
  XmlDocument xml;
  return BuildProfileDocument(store, profileId, name, xml, error) && xml.Save(path, error);
}

bool ImportProfile(ProfileStore& store, const std::wstring& path, ProfileImport& out, int maxProfiles,
                   std::string* error) {
  out = ProfileImport{};
  // Read and checked whole before the store is locked or touched.
  FileProfile file;
  int skipped = 0;
  if (std::string why = ReadProfileFile(path, file, skipped); !why.empty()) {
    SetError(error, path, why);
    return false;
  }
  const std::wstring name = ImportNameFromPath(path);
  if (std::string why = CheckName(name); !why.empty()) {
    SetError(error, path, "the profile is named after the file, and " + why);
    return false;
  }

  ProfileStore::Lock lock = store.Hold();
  // One transaction: an import lands whole, and 800 events cost one commit.
  // It holds the write lock from the start, so the profile count checked
  // here still holds at the commit.
  SQLiteWriteTransaction transaction(store.Database());
  const auto refused = [&](const std::string& why) {
    SetError(error, path, why);
    out = ProfileImport{};
    return false;
  };
  if (!transaction.IsBegun()) return refused("the database refused the change: " + store.LastError());
  if (maxProfiles > 0) {
    std::vector<ProfileInfo> profiles;
    if (store.LoadProfiles(profiles) < 0) return refused("cannot read " + store.GetPath() + ": " + store.LastError());
    if (static_cast<int>(profiles.size()) >= maxProfiles)
      return refused("cannot create more than " + std::to_string(maxProfiles) + " profiles");
  }

  std::vector<MacroInfo> existing;
  if (store.LoadMacros(existing) < 0) return refused("cannot read " + store.GetPath() + ": " + store.LastError());
  std::map<int, int> newIdByFileId;
  for (FileMacro& m : file.macros) {
    const bool present = std::any_of(existing.begin(), existing.end(), [&](const MacroInfo& e) {
      return e.name == m.info.name && e.macro_id == m.fileId;
    });
    if (present) continue;
    const int newId = store.AddMacroInfo(m.info);
    if (newId <= 0) return refused("the database refused a macro: " + store.LastError());
    newIdByFileId[m.fileId] = newId;
    m.info.macro_id = newId;
    out.newMacros.push_back(m.info);
    for (MacroEvent& e : m.events) {
      e.macro_id = newId;
      if (store.AddMacroEvent(e) <= 0) return refused("the database refused a macro event: " + store.LastError());
    }
  }

  ProfileInfo info;
  info.name = name;
  out.name = name;
  out.profileId = store.AddProfile(info);
  if (out.profileId <= 0) return refused("the database refused the profile: " + store.LastError());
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
    if (store.SaveKeyFunction(k) < 1) return refused("the database refused a key: " + store.LastError());
  }
  store.SetActiveProfile(out.profileId);
  // A commit that fails rolls back: nothing of the file is stored then.
  if (!transaction.Commit()) return refused("the database refused the change: " + store.LastError());
  out.skippedKeys = skipped;
  return true;
}

bool ExportMacro(ProfileStore& store, int macroId, const std::wstring& path, std::string* error) {
  XmlDocument xml;
  return BuildMacroDocument(store, macroId, xml, error) && xml.Save(path, error);
}

bool ImportMacro(ProfileStore& store, const std::wstring& path, int& macroId, std::wstring& name,
                 std::string* error) {
  macroId = 0;
  name.clear();
  const auto refused = [&](const std::string& why) {
    SetError(error, path, why);
    macroId = 0;
    return false;
  };
  XmlDocument xml;
  if (std::string why = LoadRooted(xml, path, L"macro"); !why.empty()) return refused(why);
  xml.IntoElem();
  MacroInfo info;
  info.name = ImportNameFromPath(path);
  if (std::string why = CheckName(info.name); !why.empty())
    return refused("the macro is named after the file, and " + why);
  if (!xml.FindElem(L"macroinfo")) return refused("it has no macroinfo");
  if (std::string why = ReadPlayback(xml, "the macro", info); !why.empty()) return refused(why);
  std::vector<MacroEvent> events;
  if (xml.FindElem(L"macroitems")) {
    xml.IntoElem();
    if (std::string why = ReadEvents(xml, "the macro", events); !why.empty()) return refused(why);
    xml.OutOfElem();
  }
  if (std::string why = Unaltered(xml); !why.empty()) return refused(why);

  ProfileStore::Lock lock = store.Hold();
  SQLiteWriteTransaction transaction(store.Database());
  if (!transaction.IsBegun()) return refused("the database refused the change: " + store.LastError());
  macroId = store.AddMacroInfo(info);
  if (macroId <= 0) return refused("the database refused the macro: " + store.LastError());
  for (MacroEvent& e : events) {
    e.macro_id = macroId;
    if (store.AddMacroEvent(e) <= 0) return refused("the database refused a macro event: " + store.LastError());
  }
  if (!transaction.Commit()) return refused("the database refused the change: " + store.LastError());
  name = info.name;
  return true;
}

}  // namespace brumkey

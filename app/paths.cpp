/*
 * Resolves where the program's files, per-user data and settings live, and reads and writes a
 * small key=value settings file that takes the place of a registry key. The device name and three
 * overrides sit in globals behind one mutex. Each getter returns its override when one is set, and
 * otherwise derives a path from the executable's location or from the home folders that os
 * reports. The device name shapes the data folder, the settings path and the section header, so
 * SetDeviceName should run before those paths are asked for. Every settings read parses the whole
 * file again, and every write rebuilds the whole file and hands it to WriteFileAtomic.
 */
#include "app/paths.h"

#include <mutex>
#include <sstream>
#include <vector>

#include "app/platform/os.h"
#include "store/xml_document.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {
namespace {

// Guards the device name and the three overrides. Getters release it before calling os or
// GetDeviceName, which locks it again, so no call takes it twice.
std::mutex g_mu;
std::wstring g_deviceName = L"Brumkey";
// An empty override means none is set, and the getters fall back to derived paths.
std::wstring g_programDirOverride;
std::wstring g_dataRootOverride;
std::wstring g_settingsOverride;

// Empty stays empty, so an empty override or home folder keeps meaning "unset".
std::wstring WithSlash(std::wstring s) {
  if (!s.empty() && s.back() != L'/') s.push_back(L'/');
  return s;
}

// The name becomes a folder name: keep it one path component.
std::wstring FolderSafe(std::wstring s) {
  // Example: "a/b" becomes "a_b".
  for (auto& c : s)
    if (c == L'/' || c == L'\\' || c == 0) c = L'_';
  // "." and ".." would name the current or the parent folder instead of a folder of their own.
  if (s.empty() || s == L"." || s == L"..") s = L"Brumkey";
  return s;
}

// Opened means the file was parsed. Missing means there is no file yet, and it may be created.
// Unreadable means there is no path or the read failed, and it is treated like a key that does not
// open.
enum class KeyState { Opened, Missing, Unreadable };

// Appends every key=value line in file order, duplicates included. Section headers, ';' or '#'
// comments and lines without '=' are skipped. Keys and values are kept verbatim, blanks included,
// and are split at the first '=', so a value may hold '='.
KeyState ReadSettings(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  // Without a home there is no settings file, and none is made elsewhere.
  if (path.empty()) return KeyState::Unreadable;
  if (!os::FileExists(path)) return KeyState::Missing;
  std::string bytes;
  // The read is capped by the 1 << 20 argument, and any failing read counts as Unreadable.
  if (!ReadFileBytes(path, bytes, 1 << 20)) return KeyState::Unreadable;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    // Drops a CR so that files saved with CRLF line ends still match keys exactly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '[' || line[0] == ';' || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return KeyState::Opened;
}

// Makes the parent folders and writes only the section header. Only WriteFileAtomic's result is
// returned.
bool CreateSettingsFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) CreateDirectoryTree(Utf8ToWide(path.substr(0, slash)));
  return WriteFileAtomic(path, "[" + WideToUtf8(L"SOFTWARE\\" + GetDeviceName()) + "]\n");
}

// Number read shared by ReadRegistryNumber and ReadLanguage; state tells how
// the key was found.
int ReadNumber(const std::wstring& valueName, KeyState& state, bool& created) {
  const std::string path = ToNativePath(GetSettingsPath());
  std::vector<std::pair<std::string, std::string>> values;
  state = ReadSettings(path, values);
  created = false;
  // A missing file is created here with an empty section, so that later writes, which need an
  // Opened file, can succeed. The number is still 0.
  if (state == KeyState::Missing) {
    created = CreateSettingsFile(path);
    return 0;
  }
  if (state == KeyState::Unreadable) return 0;
  const std::string key = WideToUtf8(valueName);
  // The first matching key wins.
  for (const auto& [k, v] : values)
    if (k == key) return ParseDecimal(Utf8ToWide(v));
  return 0;
}

}  // namespace

void SetDeviceName(const std::wstring& name) {
  std::lock_guard lock(g_mu);
  g_deviceName = name;
}

std::wstring GetDeviceName() {
  std::lock_guard lock(g_mu);
  return g_deviceName;
}

void SetProgramDirectoryOverride(const std::wstring& dir) {
  std::lock_guard lock(g_mu);
  g_programDirOverride = dir.empty() ? dir : WithSlash(dir);
}

// Example: an executable /opt/bk/bin/brumkey with no config.xml beside it gives
// /opt/bk/bin/../share/brumkey/. The ".." is kept, not resolved.
std::wstring GetProgramDirectory() {
  {
    std::lock_guard lock(g_mu);
    if (!g_programDirOverride.empty()) return g_programDirOverride;
  }
  const std::string exe = os::ExecutablePath();
  const size_t slash = exe.rfind('/');
  // An executable path without '/' uses the current folder ".".
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  if (os::FileExists(dir + "/config.xml")) return WithSlash(Utf8ToWide(dir));
  return WithSlash(Utf8ToWide(dir + "/../share/brumkey"));
}

void SetDataRootOverride(const std::wstring& dir) {
  std::lock_guard lock(g_mu);
  g_dataRootOverride = dir.empty() ? dir : WithSlash(dir);
}

std::wstring GetDataRoot() {
  {
    std::lock_guard lock(g_mu);
    if (!g_dataRootOverride.empty()) return g_dataRootOverride;
  }
  const std::string home = os::DataHome();
  if (home.empty()) return {};
  // Example: data home /home/u/.local/share and device name Brumkey give
  // /home/u/.local/share/Brumkey Files/.
  return Utf8ToWide(home) + L"/" + FolderSafe(GetDeviceName()) + L" Files/";
}

bool DataRootUsable(const std::wstring& dataRoot, std::string* why) {
  if (dataRoot.empty()) {
    if (why) *why = "no home folder is known: set HOME or XDG_DATA_HOME";
    return false;
  }
  // The store and the update packages (programs that get started) live
  // here: another user must not own or write the folder.
  const std::string root = ToNativePath(dataRoot);
  if (!os::IsOwnFolder(root, why)) return false;
  // db is checked only when it already exists as a folder. A missing db passes, but the root's own
  // check must pass first.
  const std::string db = root + (root.back() == '/' ? "" : "/") + "db";
  return !os::IsDirectory(db) || os::IsOwnFolder(db, why);
}

bool CreateDirectoryTree(const std::wstring& path) {
  const std::string p = ToNativePath(path);
  if (p.empty()) return false;
  if (os::IsDirectory(p)) return true;
  bool exists = false;
  // Makes each ancestor, starting from the first '/' after position 0, so a leading '/' never asks
  // for an empty name. Ancestor results are ignored, and only the final MakeDirectory decides.
  for (size_t i = p.find('/', 1); i != std::string::npos; i = p.find('/', i + 1))
    os::MakeDirectory(p.substr(0, i), exists);
  if (os::MakeDirectory(p, exists)) return true;
  // Success also when MakeDirectory reports that the path exists and it is a directory.
  return exists && os::IsDirectory(p);
}

void SetSettingsPathOverride(const std::wstring& path) {
  std::lock_guard lock(g_mu);
  g_settingsOverride = path;
}

std::wstring GetSettingsPath() {
  {
    std::lock_guard lock(g_mu);
    if (!g_settingsOverride.empty()) return g_settingsOverride;
  }
  const std::string home = os::ConfigHome();
  if (home.empty()) return {};
  // Example: config home /home/u/.config gives /home/u/.config/Brumkey/settings.ini.
  return Utf8ToWide(home) + L"/" + FolderSafe(GetDeviceName()) + L"/settings.ini";
}

int ReadRegistryNumber(const std::wstring& valueName) {
  KeyState state;
  bool created;
  return ReadNumber(valueName, state, created);
}

// Unlike ReadNumber, this never creates a missing file.
std::wstring ReadRegistryText(const std::wstring& valueName) {
  std::vector<std::pair<std::string, std::string>> values;
  if (ReadSettings(ToNativePath(GetSettingsPath()), values) != KeyState::Opened) return {};
  const std::string key = WideToUtf8(valueName);
  for (const auto& [k, v] : values)
    if (k == key) return Utf8ToWide(v);
  return {};
}

void WriteRegistryText(const std::wstring& valueName, const std::wstring& text) {
  // The screen thread writes too: one read-modify-write at a time.
  static std::mutex writeMu;
  std::lock_guard writeLock(writeMu);
  const std::string path = ToNativePath(GetSettingsPath());
  std::vector<std::pair<std::string, std::string>> values;
  // Like a registry key that does not open: nothing is written.
  if (ReadSettings(path, values) != KeyState::Opened) return;
  const std::string key = WideToUtf8(valueName);
  std::string value = WideToUtf8(text);
  // Line breaks are removed so that a value cannot start another key=value line.
  std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
  bool replaced = false;
  for (auto& [k, v] : values)
    if (k == key) v = value, replaced = true;
  if (!replaced) values.emplace_back(key, value);
  // The file is rebuilt from the parsed pairs alone, so comment lines and extra section headers it
  // held are dropped.
  std::string out = "[" + WideToUtf8(L"SOFTWARE\\" + GetDeviceName()) + "]\n";
  for (const auto& [k, v] : values) out += k + "=" + v + "\n";
  WriteFileAtomic(path, out);
}

// Returns 0 for an opened file without LCID and for a freshly created file, which
// ChooseActiveLanguage takes as a first run. Returns 1046 when the file cannot be read or created.
int ReadLanguage() {
  KeyState state;
  bool created;
  const int v = ReadNumber(L"LCID", state, created);
  if (state == KeyState::Unreadable) return 1046;
  if (state == KeyState::Missing && !created) return 1046;
  return v;
}

void WriteLanguage(int langId) { WriteRegistryText(L"LCID", std::to_wstring(langId)); }

std::wstring ReadDeviceNameFromConfig(const std::wstring& configPath) {
  XmlDocument xml;
  // Load, Parse, then descend config to software; a failure at any step gives empty.
  if (!xml.Load(configPath) || !xml.Parse()) return {};
  if (!xml.FindElem(L"config") || !xml.IntoElem()) return {};
  if (!xml.FindElem(L"software")) return {};
  // It names the data and settings folders.
  std::wstring name = xml.GetAttrib(L"name");
  return IsSinglePathComponent(name) ? name : std::wstring();
}

// A stored nonzero LCID wins. Otherwise 1046 is stored for a user language of 1046 and 1033 for
// any other, while the user language itself is returned for this run. For example, 1031 stores
// 1033 and returns 1031.
int ChooseActiveLanguage(int userUiLanguage) {
  const int stored = ReadLanguage();
  if (stored != 0) return stored;
  WriteLanguage(userUiLanguage == 1046 ? 1046 : 1033);
  return userUiLanguage;
}

}  // namespace brumkey

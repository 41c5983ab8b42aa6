/*
 * Builds, writes and removes the XDG desktop entry that starts the program with the session. The
 * entry path joins ConfigHome with the device name made into a file-name part. The entry text
 * escapes the name as a string value and the executable as one quoted Exec argument. Enabling
 * creates the autostart folder first and then replaces the file atomically, while disabling
 * unlinks it.
 */
#include "app/platform/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/platform/os.h"
#include "util/file_write.h"
#include "util/text.h"

namespace brumkey::os {
namespace {

// Example: "a/b" followed by a line feed gives "a_b_". An empty name or ".." gives "Brumkey".
std::string FileNamePart(const std::wstring& deviceName) {
  std::string name = WideToUtf8(deviceName);
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (name.find_first_not_of('.') == std::string::npos) name = "Brumkey";
  return name;
}

// A string value of a desktop entry: backslash and line breaks escaped.
std::string EntryValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// One Exec argument: quoted, with the characters the format reserves inside
// quotes escaped; '%' doubled so no field code is read.
std::string ExecArgument(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  // The quoted argument also gets string-value escaping, so a backslash added for the quotes is
  // doubled again: a\b becomes "a\\\\b" in the file.
  return EntryValue(q);
}

std::string ErrorText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

// Empty when no config home is known, which EnableAutostart turns into an error.
std::string AutostartEntryPath(const std::wstring& deviceName) {
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  return config + "/autostart/" + FileNamePart(deviceName) + ".desktop";
}

bool AutostartEnabled(const std::wstring& deviceName) { return FileExists(AutostartEntryPath(deviceName)); }

std::string AutostartEntryText(const std::wstring& deviceName, const std::string& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + EntryValue(WideToUtf8(deviceName)) + "\n";
  text += "Exec=" + ExecArgument(executable) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool EnableAutostart(const std::wstring& deviceName, const std::string& executable, std::string& error) {
  const std::string path = AutostartEntryPath(deviceName);
  if (path.empty()) {
    error = "no home folder is known: set HOME or XDG_CONFIG_HOME";
    return false;
  }
  const std::string dir = path.substr(0, path.rfind('/'));
  std::error_code ec;
  // create_directories leaves ec clear when the folder already exists.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = ErrorText("cannot create", dir, ec.value());
    return false;
  }
  // A fresh private temporary beside the entry, never a name that could
  // have been prepared as a link.
  return WriteFileAtomic(path, AutostartEntryText(deviceName, executable), &error);
}

bool DisableAutostart(const std::wstring& deviceName, std::string& error) {
  const std::string path = AutostartEntryPath(deviceName);
  // An entry that is already gone (ENOENT) counts as removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = ErrorText("cannot remove", path, errno);
  return false;
}

}  // namespace brumkey::os

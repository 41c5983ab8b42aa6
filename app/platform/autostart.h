#pragma once
// Starting the program with the desktop session: an XDG autostart entry
// <XDG_CONFIG_HOME>/autostart/<name>.desktop that runs the executable.
#include <string>

namespace brumkey::os {

// The entry's path for a device name; characters a file name cannot hold
// ('/', control characters) become '_', and a name that is empty or only
// dots becomes "Brumkey".
std::string AutostartEntryPath(const std::wstring& deviceName);
bool AutostartEnabled(const std::wstring& deviceName);

// The desktop entry text that starts `executable` (quoted and escaped as
// the entry format requires).
std::string AutostartEntryText(const std::wstring& deviceName, const std::string& executable);

// Writes the entry (through a temporary file and a rename, so a failure
// leaves what was there) or removes it. False with `error` set when the
// folder or file cannot be written; removing an entry that is not there
// succeeds.
bool EnableAutostart(const std::wstring& deviceName, const std::string& executable, std::string& error);
bool DisableAutostart(const std::wstring& deviceName, std::string& error);

}  // namespace brumkey::os

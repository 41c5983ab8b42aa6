#pragma once
// With --simulate: the instance socket's message asking the window to write
// its simulated keyboards' state, and the file it writes, beside the socket.
#include <string>

namespace brumkey {

inline constexpr unsigned kSimStateMessage = 0x10003;  // outside the window messages, like plug/unplug

inline std::string SimStatePath(const std::string& socketPath) {
  const std::string ext = ".sock";
  const bool sock = socketPath.size() >= ext.size() && socketPath.compare(socketPath.size() - ext.size(), ext.size(), ext) == 0;
  return (sock ? socketPath.substr(0, socketPath.size() - ext.size()) : socketPath) + ".sim";
}

// The same state as JSON, written beside it (first, so it is whole once the
// text file is there).
inline std::string SimStateJsonPath(const std::string& socketPath) { return SimStatePath(socketPath) + ".json"; }

}  // namespace brumkey

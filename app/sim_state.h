#pragma once
// With --simulate: what the plugged keyboards were sent, written to a file a
// script can read (brumkeyctl sim state).
#include <memory>
#include <string>
#include <vector>

#include "device/sim/simulated_keyboard.h"

namespace brumkey {

// Each keyboard's firmware state, its last stream frame in hex (RRGGBB per
// position) and its music level reports; written whole (temporary file,
// then rename). The same with the key tables and slots as JSON goes to
// `path` + ".json", written first. False when a file cannot be written.
bool WriteSimulatedState(const std::vector<std::shared_ptr<SimulatedKeyboard>>& keyboards, const std::string& path);

}  // namespace brumkey

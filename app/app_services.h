#pragma once
// What the window program runs on: the device definitions, the clock, the
// HID transport (hidapi, or the simulated keyboards with --simulate), the
// device link and the profile store. Owned by the program for its whole
// run; the window borrows them.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/device_config.h"
#include "app/device_setup.h"
#include "device/device_link.h"
#include "device/sim/simulated_hid_bus.h"
#include "store/profile_store.h"
#include "util/clock.h"

namespace brumkey {

struct AppOptions {
  bool simulate = false;
  // Models plugged at start with --simulate: (device type, mode); empty
  // means every configured model, wired.
  std::vector<std::pair<int, int>> simulated;
  // --access-fault KIND: the simulated keyboards cannot be opened.
  SimAccessFault accessFault = SimAccessFault::kNone;
  std::string screenshot;  // --screenshot FILE
  int screenshotPage = -1; // --page N
  std::string runtimeDir;  // where the instance socket lives; empty: the session's
  bool watchHotplug = true;
  // --sdk-server[=[ADDRESS:]PORT]: other programs may drive the lights.
  bool sdkServer = false;
  std::string sdkAddress = "127.0.0.1";
  int sdkPort = 6743;
};

// "TYPE[:MODE][,TYPE[:MODE]...]"; false for anything else.
bool ParseModelList(const std::string& text, std::vector<std::pair<int, int>>& out);
// Parses the program's command line; false with a message for a bad one.
bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error);

class AppServices {
 public:
  explicit AppServices(AppOptions options);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // Reads config.xml and builds the link; false with a message naming the
  // file when it cannot be used.
  bool Init(std::string& error);

  const AppOptions& Options() const { return options_; }
  const DeviceConfig& Config() const { return devices_.Config(); }
  DeviceLink& Link() { return devices_.Link(); }
  ProfileStore& Store() { return store_; }
  Clock& TheClock() { return *clock_; }
  SimulatedHidBus* Bus() { return devices_.Bus(); }

  // Simulated keyboards (with --simulate only). False when the model and
  // mode are not configured, or (unplug) none such is plugged.
  bool PlugSimulated(int deviceType, int mode);
  bool UnplugSimulated(int deviceType, int mode);
  std::vector<std::shared_ptr<SimulatedKeyboard>> Plugged() const;

 private:
  AppOptions options_;
  Clock* clock_ = nullptr;
  DeviceSetup devices_;
  ProfileStore store_;
};

}  // namespace brumkey

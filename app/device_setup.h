#pragma once
// How both front ends reach the keyboards: config.xml's modes registered on
// a device link over hidapi, or over a bus of simulated keyboards running
// the protocol firmware.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/device_config.h"
#include "device/device_link.h"
#include "device/hid_transport.h"
#include "device/sim/simulated_hid_bus.h"
#include "util/clock.h"

namespace brumkey {

struct DeviceSetupOptions {
  bool simulate = false;
  // (device type, mode) plugged at start; empty: every configured model, wired.
  std::vector<std::pair<int, int>> simulated;
  // Faults of the keyboards plugged at start: every transfer from the K-th
  // on fails; the keyboard drops off the bus after its K-th. 0: none.
  int failAfter = 0;
  int unplugAfter = 0;
  // Every simulated keyboard, also those plugged later, refuses its opens so.
  SimAccessFault accessFault = SimAccessFault::kNone;
  // Where each simulated model and mode keeps what is stored in it between
  // runs (one file each, made when first needed); empty: they forget it.
  std::string simStateFolder;
};

class DeviceSetup {
 public:
  enum class Outcome {
    Ready,
    ConfigUnusable,  // Config().error says why
    UnknownModel,    // a simulated model config.xml does not declare: Missing()
  };

  DeviceSetup() = default;
  // The link closes its handles on the transport, so it goes first.
  ~DeviceSetup() { link_.reset(); }
  DeviceSetup(const DeviceSetup&) = delete;
  DeviceSetup& operator=(const DeviceSetup&) = delete;

  // Reads `configPath`, builds the link over the transport the options ask
  // for and plugs the simulated keyboards. `clock` must outlive this.
  Outcome Open(const std::wstring& configPath, Clock& clock, const DeviceSetupOptions& options);

  const DeviceConfig& Config() const { return config_; }
  DeviceLink& Link() { return *link_; }
  bool HasLink() const { return link_ != nullptr; }
  // Null without simulate.
  SimulatedHidBus* Bus() const { return bus_.get(); }
  // The simulated keyboards plugged by Open, in order.
  const std::vector<std::shared_ptr<SimulatedKeyboard>>& StartKeyboards() const { return keyboards_; }
  std::pair<int, int> Missing() const { return missing_; }

  // A simulated keyboard of a configured model and mode, running the
  // protocol firmware, on the bus; null when not configured (or no bus).
  std::shared_ptr<SimulatedKeyboard> PlugSimulated(int deviceType, int mode, int failAfter = 0,
                                                   int unplugAfter = 0);

 private:
  DeviceConfig config_;
  std::unique_ptr<SimulatedHidBus> bus_;
  std::unique_ptr<HidTransport> hidapi_;
  std::vector<std::shared_ptr<SimulatedKeyboard>> keyboards_;
  std::pair<int, int> missing_{0, 0};
  SimAccessFault accessFault_ = SimAccessFault::kNone;
  std::string simStateFolder_;
  std::unique_ptr<DeviceLink> link_;
};

}  // namespace brumkey

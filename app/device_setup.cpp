/*
 * Open makes the transport first, then the link on it, and only then reads the file, since each
 * mode's callback registers its interface on that link. With --simulate it then plugs the start
 * keyboards. Each one is built from the configured modes with the protocol firmware, and its
 * faults are set before it reaches the bus.
 */
#include "app/device_setup.h"

#include "device/hidapi/hidapi_transport.h"
#include "device/sim/firmware_model.h"

namespace brumkey {

DeviceSetup::Outcome DeviceSetup::Open(const std::wstring& configPath, Clock& clock,
                                       const DeviceSetupOptions& options) {
  HidTransport* transport = nullptr;
  if (options.simulate) {
    bus_ = std::make_unique<SimulatedHidBus>(&clock);
    transport = bus_.get();
  } else {
    hidapi_ = std::make_unique<HidapiTransport>();
    transport = hidapi_.get();
  }
  link_ = std::make_unique<DeviceLink>(*transport, clock);
  if (!LoadDeviceConfig(configPath, config_, [this](const DeviceEntry& e) {
        link_->RegisterKnownInterface(e.vid, e.pid, e.name, e.deviceType, e.mode, e.hidInterface);
      }))
    return Outcome::ConfigUnusable;
  if (!options.simulate) return Outcome::Ready;
  accessFault_ = options.accessFault;
  simStateFolder_ = options.simStateFolder;
  std::vector<std::pair<int, int>> wanted = options.simulated;
  if (wanted.empty())
    for (const DeviceEntry& k : config_.keyboards) wanted.emplace_back(k.deviceType, 0);
  for (const auto& [type, mode] : wanted) {
    auto kb = PlugSimulated(type, mode, options.failAfter, options.unplugAfter);
    if (!kb) {
      // The first model that is not configured stops the loop; keyboards already plugged stay on
      // the bus.
      missing_ = {type, mode};
      return Outcome::UnknownModel;
    }
    keyboards_.push_back(std::move(kb));
  }
  return Outcome::Ready;
}

std::shared_ptr<SimulatedKeyboard> DeviceSetup::PlugSimulated(int deviceType, int mode,
                                                              int failAfter, int unplugAfter) {
  if (!bus_) return nullptr;
  auto kb = SimulatedKeyboard::FromConfig(config_.modes, deviceType, mode);
  if (!kb) return nullptr;
  std::string statePath;
  if (!simStateFolder_.empty()) {
    // Example: folder "state" with type 3 and mode 1 gives "state/simulated-3-1.state"; an empty
    // folder leaves the path empty.
    const std::string folder = simStateFolder_ + (simStateFolder_.back() == '/' ? "" : "/");
    statePath = folder + "simulated-" + std::to_string(deviceType) + "-" + std::to_string(mode) + ".state";
  }
  InstallProtocolFirmware(*kb, 0x0105, statePath);
  if (failAfter > 0) kb->FailFromReport(failAfter);
  if (unplugAfter > 0) kb->DisconnectAfterReports(unplugAfter);
  kb->SetAccessFault(accessFault_);
  bus_->Plug(kb);
  return kb;
}

}  // namespace brumkey

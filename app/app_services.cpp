/*
 * Turns the window program's command line into AppOptions and brings up the services they ask for.
 * Init points the clock at the system clock first, since DeviceSetup::Open builds the link on it,
 * then reads config.xml from the program folder. Keyboards the file refuses go to stderr before
 * any model check. The simulated plug, unplug and listing calls all go through the bus DeviceSetup
 * made, so without --simulate they fail or come back empty.
 */
#include "app/app_services.h"

#include <cstdio>

#include <cstdlib>

#include "app/paths.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {
namespace {

// Accepts one to six decimal digits, with no sign or spaces, so the largest value, 999999, fits an
// int; `out` is left alone on failure.
bool ParseNumber(const std::string& s, int& out) {
  if (s.empty() || s.size() > 6) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool ParseModelList(const std::string& text, std::vector<std::pair<int, int>>& out) {
  std::vector<std::pair<int, int>> models;
  size_t start = 0;
  // Runs once more after the last comma, so an empty text or a trailing comma gives an empty item,
  // which ParseNumber refuses. Example: "3:1,5" gives (3,1) then (5,0), the mode being 0 without a
  // colon.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    const size_t colon = item.find(':');
    int type = 0, mode = 0;
    if (!ParseNumber(item.substr(0, colon), type)) return false;
    if (colon != std::string::npos && !ParseNumber(item.substr(colon + 1), mode)) return false;
    models.emplace_back(type, mode);
    start = comma + 1;
  }
  out = std::move(models);
  return true;
}

// An argument not listed, or --screenshot or --page with nothing after it, ends the parse as
// unknown; fields no argument names keep what `out` came in with.
bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--simulate") {
      out.simulate = true;
    } else if (a.rfind("--simulate=", 0) == 0) {
      out.simulate = true;
      if (!ParseModelList(a.substr(11), out.simulated)) {
        error = "bad --simulate list '" + a.substr(11) + "' (expected TYPE[:MODE],...)";
        return false;
      }
    } else if (a == "--sdk-server") {
      out.sdkServer = true;
    } else if (a.rfind("--sdk-server=", 0) == 0) {
      out.sdkServer = true;
      std::string value = a.substr(13);
      if (const size_t colon = value.rfind(':'); colon != std::string::npos) {
        out.sdkAddress = value.substr(0, colon);
        value = value.substr(colon + 1);
      }
      if (out.sdkAddress.empty() || !ParseNumber(value, out.sdkPort) || out.sdkPort < 1 || out.sdkPort > 65535) {
        error = "bad --sdk-server '" + a.substr(13) + "' (expected [ADDRESS:]PORT)";
        return false;
      }
    } else if (a == "--access-fault" || a.rfind("--access-fault=", 0) == 0) {
      // "--access-fault" is 14 characters, so anything longer is the "=KIND" form and the kind
      // starts after the '='; the bare form takes the next argument as the kind.
      const bool inlineValue = a.size() > 14;
      if (!inlineValue && i + 1 >= args.size()) {
        error = "--access-fault needs a kind (denied, busy or unbound)";
        return false;
      }
      const std::string kind = inlineValue ? a.substr(15) : args[++i];
      if (!ParseSimAccessFault(kind, &out.accessFault)) {
        error = "bad --access-fault '" + kind + "' (expected denied, busy or unbound)";
        return false;
      }
    } else if (a == "--screenshot" && i + 1 < args.size()) {
      out.screenshot = args[++i];
    } else if (a == "--page" && i + 1 < args.size()) {
      // ParseNumber refuses a minus sign, so only 0-4 gets through.
      if (!ParseNumber(args[++i], out.screenshotPage) || out.screenshotPage > 4) {
        error = "bad --page '" + args[i] + "' (expected 0-4)";
        return false;
      }
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  // Checked after the loop, so the two flags may come in either order.
  if (out.accessFault != SimAccessFault::kNone && !out.simulate) {
    error = "--access-fault needs --simulate";
    return false;
  }
  return true;
}

AppServices::AppServices(AppOptions options) : options_(std::move(options)) {}

AppServices::~AppServices() {
  // The link shuts down before the store closes; HasLink is false when Init never ran.
  if (devices_.HasLink()) devices_.Link().Shutdown();
  store_.Close();
}

bool AppServices::Init(std::string& error) {
  clock_ = &SystemClock::Instance();
  const std::wstring path = GetProgramDirectory() + L"config.xml";
  DeviceSetupOptions devices;
  devices.simulate = options_.simulate;
  devices.simulated = options_.simulated;
  devices.accessFault = options_.accessFault;
  // The simulated keyboards remember as real ones do, shared with brumkeyctl.
  if (options_.simulate) devices.simStateFolder = ToNativePath(GetStateRoot());
  const DeviceSetup::Outcome outcome = devices_.Open(path, *clock_, devices);
  if (outcome == DeviceSetup::Outcome::ConfigUnusable) {
    error = "cannot read the device definitions " + WideToUtf8(path) + ": " + Config().error;
    return false;
  }
  for (const std::string& refused : Config().refused) std::fprintf(stderr, "Brumkey: %s\n", refused.c_str());
  if (outcome == DeviceSetup::Outcome::UnknownModel) {
    const auto [type, mode] = devices_.Missing();
    error = WideToUtf8(path) + " declares no model " + std::to_string(type) + " in mode " + std::to_string(mode);
    return false;
  }
  return true;
}

bool AppServices::PlugSimulated(int deviceType, int mode) {
  return devices_.PlugSimulated(deviceType, mode) != nullptr;
}

bool AppServices::UnplugSimulated(int deviceType, int mode) {
  SimulatedHidBus* bus = devices_.Bus();
  if (!bus) return false;
  for (const auto& kb : bus->Plugged()) {
    if (kb->DeviceType() == deviceType && kb->Mode() == mode) {
      // Only the first keyboard of that model and mode goes.
      bus->Unplug(kb);
      return true;
    }
  }
  return false;
}

std::vector<std::shared_ptr<SimulatedKeyboard>> AppServices::Plugged() const {
  SimulatedHidBus* bus = devices_.Bus();
  return bus ? bus->Plugged() : std::vector<std::shared_ptr<SimulatedKeyboard>>{};
}

}  // namespace brumkey

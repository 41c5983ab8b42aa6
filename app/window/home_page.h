#pragma once
// The home page: the status line, the configured keyboards with the ones
// connected marked, the version and the copyright. It shows while no
// keyboard the pages can serve is connected, the tab bar hidden.
#include <functional>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "app/session.h"
#include "kelvo/window.h"

namespace brumkey {

class HomePage {
 public:
  struct Host {
    // A model picked in the device list.
    std::function<void(int deviceType)> modelPicked;
  };

  HomePage(const DeviceConfig& config, Host host) : config_(config), host_(std::move(host)) {}

  // Creates the controls in `dlg`; they are added to `shown`, the controls
  // the window shows with the page.
  void Build(kelvo::MDialog& dlg, std::vector<kelvo::MControl*>& shown);
  void Layout(kelvo::CRect client);
  // What a scan came to: the models connected, and the status.
  void ShowScan(const ScanShown& scan);
  void SetStatus(int stringId);
  int StatusString() const { return statusString_; }
  // Notifications of the page's controls; false for other controls.
  bool OnMessage(unsigned id, unsigned code);
  void Relabel();

  enum : unsigned { kStatus = 55, kDeviceList = 56, kCopyright = 57, kVersion = 58 };

 private:
  void OnDeviceListClick();
  kelvo::MControl* Get(unsigned id) const;

  const DeviceConfig& config_;
  Host host_;
  kelvo::MDialog* dlg_ = nullptr;
  int statusString_ = 61;
};

}  // namespace brumkey

#pragma once
// The home page: the status line, the configured keyboards with the ones
// connected marked, the version and the copyright. It shows while no
// keyboard the pages can serve is connected, the tab bar hidden. A keyboard
// that is plugged in but cannot be opened is told there, with its fix: the
// udev rule installed from here, or a new look once the user did something.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/device_config.h"
#include "app/platform/rule_installer.h"
#include "app/session.h"
#include "app/window/page.h"
#include "device/device_access.h"
#include "kelvo/window.h"

namespace brumkey {

class HomePage final : public Page {
 public:
  // What only the home page needs of the session and the system.
  struct AccessHelp {
    // Why the plugged keyboards cannot be opened. It opens the devices and
    // walks udev, so it runs on a thread of its own.
    std::function<AccessReport()> diagnose;
    // Installs the udev rule; blocks while the password is asked for.
    std::function<os::RuleInstallResult()> installRule;
  };

  // A model that is plugged in and cannot be opened, with what it needs.
  struct Refused {
    int deviceType = 0;
    std::wstring name;
    InterfaceAccess access;  // its first interface that did not open
  };

  HomePage(const DeviceConfig& config, PageHost& host, AccessHelp help);
  ~HomePage();

  // Page. The controls are the window's own (no panel); the page shows and
  // hides them itself.
  void Build(kelvo::MDialog& dlg, kelvo::MPanel* panel) override;
  void Layout(kelvo::CRect client) override;
  // What a scan came to: the models connected, and the status; without a
  // keyboard the plugged ones that cannot be opened are looked into.
  void ShowScan(const ScanShown& scan);
  bool OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  void Relabel() override;
  // The window's controls of the page were shown or hidden all together;
  // the page's own choice of them is put back.
  void Shown(bool shown) override;
  // Waits for the diagnosis thread; a rule install still asking for the
  // password is left to end on its own, its answer dropped.
  void Shutdown() override;

  int StatusString() const { return statusString_; }
  const std::vector<Refused>& RefusedModels() const { return refused_; }
  // The outcome of the last rule install as told (0: none told).
  int InstallOutcomeString() const { return outcomeString_; }
  bool Installing() const { return installing_; }
  bool Diagnosing() const { return diagnosing_ > 0; }

  enum : unsigned {
    kStatus = 55, kDeviceList = 56, kCopyright = 57, kVersion = 58,
    kAccessText = 1100, kInstallRule = 1101, kCheckAgain = 1102, kOutcome = 1103,
  };

 private:
  void OnDeviceListClick();
  void StartDiagnosis();
  void ShowDiagnosis(const AccessReport& report);
  void InstallRule();
  void RuleInstalled(const os::RuleInstallResult& result);
  void ShowAccess();
  std::wstring StatusText() const;
  std::wstring AccessText() const;
  std::wstring OutcomeText() const;
  bool OfferInstall() const;
  kelvo::MControl* Get(unsigned id) const;

  const DeviceConfig& config_;
  PageHost& host_;
  AccessHelp help_;
  kelvo::MDialog* dlg_ = nullptr;
  kelvo::CRect client_;
  bool shown_ = true;
  int statusString_ = 61;
  std::vector<Refused> refused_;
  bool installing_ = false;
  int outcomeString_ = 0;
  std::wstring outcomeDetail_;
  // Answers of threads that may outlive the page go through this; cleared
  // at shutdown.
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;
  std::thread diagnosis_;
  int diagnosing_ = 0;
  unsigned scanNumber_ = 0;
};

}  // namespace brumkey

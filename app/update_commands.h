#pragma once
// The worker's update commands 12-15 on the update service. The main
// window's WorkerHost forwards its Run* hooks here; the CLI does the same.
#include <functional>
#include <optional>
#include <string>

#include "app/device_config.h"
#include "update/update_service.h"

namespace brumkey {

// Addresses only from config.xml (upgrade) and the layout (firmware); the
// packages go to <data root>/temp/; the key is the one built in.
UpdateConfig MakeUpdateConfig(const DeviceConfig& config, const std::wstring& firmwareUrl,
                              const std::wstring& dataRoot);
// Tests: the key (raw bytes) MakeUpdateConfig gives instead of the built-in
// one, so that they sign with a key pair of their own; empty restores it.
void SetUpdateKeyOverride(const std::string& publicKey);

class UpdateCommands final : public UpdateHost {
 public:
  struct Hooks {
    std::function<void(int percent)> progress;                  // message 1690
    std::function<void(UpdateTarget, int status)> statusChanged;  // the upgrade buttons
    std::function<void()> quit;                                 // the normal quit path
    // An install the user asked for ended without starting anything.
    std::function<void(UpdateTarget, const InstallOutcome&)> installFailed;
  };

  UpdateCommands(UpdateConfig config, Hooks hooks);

  // Worker thread, from WorkerHost's hooks of the same names.
  void RunSoftwareCheck();
  void RunFirmwareCheck(bool versionRead, uint16_t version);
  void RunInstallSoftware();
  void RunDownloadFirmware();

  UpdateService& Service() { return service_; }
  // What the last command found (for the command line's report).
  std::optional<VersionCheck> lastCheck;
  std::optional<InstallOutcome> lastInstall;

  // UpdateHost
  void PostProgress(int percent) override;
  void SetUpgradeStatus(UpdateTarget target, int status) override;
  void Quit() override;

 private:
  void Installed(UpdateTarget target, InstallOutcome outcome);

  Hooks hooks_;
  UpdateService service_;
};

}  // namespace brumkey

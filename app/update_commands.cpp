#include "app/update_commands.h"

#include "util/text.h"

namespace brumkey {

UpdateConfig MakeUpdateConfig(const DeviceConfig& config, const std::wstring& firmwareUrl,
                              const std::wstring& dataRoot) {
  UpdateConfig c;
  c.localVersion = WideToUtf8(config.version);
  c.softwareAddress = WideToUtf8(config.upgrade);
  c.firmwareAddress = WideToUtf8(firmwareUrl);
  // Without a data root there is no folder to unpack into (never the current one).
  if (!dataRoot.empty()) c.tempFolder = WideToUtf8(dataRoot) + "temp/";
  return c;
}

UpdateCommands::UpdateCommands(CommandWorker& worker, UpdateConfig config, Hooks hooks)
    : worker_(worker), hooks_(std::move(hooks)), service_(std::move(config), *this) {}

void UpdateCommands::RunSoftwareCheck() {
  InstallOutcome install;
  lastCheck = service_.SoftwareCheck(&install);
  lastInstall.reset();
  if (lastCheck->newer) lastInstall = install;
}

void UpdateCommands::RunFirmwareCheck(bool versionRead, uint16_t version) {
  lastCheck = service_.FirmwareCheck(versionRead, version);
  lastInstall.reset();
}

void UpdateCommands::RunInstallSoftware() { lastInstall = service_.Install(UpdateTarget::Software); }

void UpdateCommands::RunDownloadFirmware() { lastInstall = service_.Install(UpdateTarget::Firmware); }

void UpdateCommands::PostProgress(int percent) {
  if (hooks_.progress) hooks_.progress(percent);
}

void UpdateCommands::SetUpgradeStatus(UpdateTarget target, int status) {
  if (hooks_.statusChanged) hooks_.statusChanged(target, status);
}

void UpdateCommands::QueueFirmwareInstall() { worker_.QueueCommand(kCmdDownloadFirmware); }

void UpdateCommands::Quit() {
  if (hooks_.quit) hooks_.quit();
}

}  // namespace brumkey

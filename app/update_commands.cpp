/*
 * Builds the update service's configuration and wraps the service so that each worker command
 * records its result in lastCheck or lastInstall, and the service's callbacks reach whichever
 * optional hooks were given. The key override is process-wide state behind a mutex.
 * SetUpdateKeyOverride may be called from any thread, and MakeUpdateConfig reads the override once
 * per config, so a change only reaches configs built afterwards.
 */
#include "app/update_commands.h"

#include <mutex>

#include "app/platform/os.h"
#include "update/signature.h"
#include "util/text.h"

namespace brumkey {

namespace {
std::mutex g_keyMu;
// Raw key bytes from SetUpdateKeyOverride; while empty, MakeUpdateConfig uses BuiltInUpdateKey().
std::string g_keyOverride;
}  // namespace

void SetUpdateKeyOverride(const std::string& publicKey) {
  std::lock_guard lock(g_keyMu);
  g_keyOverride = publicKey;
}

UpdateConfig MakeUpdateConfig(const DeviceConfig& config, const std::wstring& firmwareUrl,
                              const std::wstring& dataRoot) {
  UpdateConfig c;
  c.localVersion = WideToUtf8(config.version);
  c.softwareAddress = WideToUtf8(config.upgrade);
  c.firmwareAddress = WideToUtf8(firmwareUrl);
  // Without a data root there is no folder to unpack into (never the current one).
  if (!dataRoot.empty()) c.tempFolder = WideToUtf8(dataRoot) + "temp/";
  const std::string exe = os::ExecutablePath();
  // The trailing slash is kept: /opt/b/Brumkey gives /opt/b/. An executable path with no slash
  // leaves programFolder untouched.
  if (const size_t slash = exe.rfind('/'); slash != std::string::npos) c.programFolder = exe.substr(0, slash + 1);
  {
    std::lock_guard lock(g_keyMu);
    c.publicKey = g_keyOverride.empty() ? BuiltInUpdateKey() : g_keyOverride;
  }
  return c;
}

UpdateCommands::UpdateCommands(UpdateConfig config, Hooks hooks)
    : hooks_(std::move(hooks)), service_(std::move(config), *this) {}

void UpdateCommands::RunSoftwareCheck() {
  lastCheck = service_.SoftwareCheck();
  // A new check clears the last install result, so the report describes only this command.
  lastInstall.reset();
}

void UpdateCommands::RunFirmwareCheck(bool versionRead, uint16_t version) {
  lastCheck = service_.FirmwareCheck(versionRead, version);
  lastInstall.reset();
}

void UpdateCommands::RunInstallSoftware() { Installed(UpdateTarget::Software, service_.Install(UpdateTarget::Software)); }

void UpdateCommands::RunDownloadFirmware() { Installed(UpdateTarget::Firmware, service_.Install(UpdateTarget::Firmware)); }

void UpdateCommands::Installed(UpdateTarget target, InstallOutcome outcome) {
  lastInstall = std::move(outcome);
  // Every step other than Started is passed to installFailed; a started install is not reported
  // here.
  if (lastInstall->step != InstallStep::Started && hooks_.installFailed) hooks_.installFailed(target, *lastInstall);
}

void UpdateCommands::PostProgress(int percent) {
  if (hooks_.progress) hooks_.progress(percent);
}

void UpdateCommands::SetUpgradeStatus(UpdateTarget target, int status) {
  if (hooks_.statusChanged) hooks_.statusChanged(target, status);
}

void UpdateCommands::Quit() {
  if (hooks_.quit) hooks_.quit();
}

}  // namespace brumkey

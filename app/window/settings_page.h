#pragma once
// The settings page: language, starting with the desktop session, resetting
// the current profile, restoring every default (the current model's store
// made new), the two upgrade buttons and a picture of the keyboard.
#include <functional>
#include <string>

#include "app/keyboard_layout.h"
#include "app/window/page.h"
#include "kelvo/window.h"

namespace kelvo {
class MPanel;
}

namespace brumkey {

class SettingsPage final : public Page {
 public:
  // What only the settings page needs of the session.
  struct Services {
    // The update service: the newer version found (empty when none is
    // known), and whether the package manager owns the program.
    std::function<std::wstring(bool firmware)> remoteVersion;
    std::function<bool()> packageManaged;
    // The SDK server on or off; true when it is now as asked. And whether
    // it listens.
    std::function<bool(bool on)> sdkServer;
    std::function<bool()> sdkServerOn;
    // The session-light settings were written: the session follows at once.
    std::function<void()> sessionLightsChanged;
  };

  SettingsPage(ProfileStore& store, PageHost& host, Services services)
      : store_(store), host_(host), services_(std::move(services)) {}

  // Page
  void Build(kelvo::MDialog& dlg, kelvo::MPanel* page) override;
  void Layout(kelvo::CRect client) override;
  // The model changed: its keyboard and whether it has a firmware tool.
  void ModelLoaded(const KeyboardLayout& layout) override;
  bool OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  void Relabel() override;
  // Coming to the front, its boxes show what is there now.
  void Shown(bool shown) override;

  // The last autostart failure as shown to the user, for tests.
  const std::wstring& LastAutostartError() const { return autostartError_; }

  enum : unsigned {
    kBackground = 235, kLanguageLabel = 236, kLanguageList = 237, kAutostart = 238, kResetProfile = 239,
    kRestoreDefaults = 240, kSoftwareUpgrade = 241, kFirmwareUpgrade = 242, kKeyboard = 243, kSdkServer = 244,
    kLightsLabel = 245, kLightsLocked = 246, kLightsAsleep = 247, kIdleLabel = 248, kIdleList = 249,
  };
  // The idle times offered, in minutes (0: never).
  static constexpr int kIdleChoices[] = {0, 5, 10, 15, 30, 60};

 private:
  void OnLanguageChosen();
  void OnAutostartToggled();
  void OnSdkServerToggled();
  void OnSessionLightChosen(unsigned id);
  void FillIdleList();
  bool SetAutostart(bool on);
  void ResetProfile();
  void RestoreDefaults();
  void OnSoftwareUpgrade();
  void OnFirmwareUpgrade();
  void SelectActiveLanguage();
  void CommonDefaults();
  kelvo::MControl* Get(unsigned id) const;

  ProfileStore& store_;
  PageHost& host_;
  Services services_;
  kelvo::MDialog* dlg_ = nullptr;
  bool firmwareTool_ = false;
  KeyRect keyboardRect_;
  std::wstring autostartError_;
};

}  // namespace brumkey

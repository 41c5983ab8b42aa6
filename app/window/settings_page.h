#pragma once
// The settings page: language, starting with the desktop session, resetting
// the current profile, restoring every default (the current model's store
// made new), the two upgrade buttons and a picture of the keyboard.
#include <functional>
#include <string>

#include "app/keyboard_layout.h"
#include "kelvo/window.h"

namespace kelvo {
class MPanel;
}

namespace brumkey {

class SettingsPage {
 public:
  struct Host {
    // Message boxes: a caption and a text string (1 OK, 2 cancel), or a
    // caption string and a composed text.
    std::function<int(int caption, int text, int style)> ask;
    std::function<void(int caption, const std::wstring& text)> tell;
    // Re-texts the whole window in the active language.
    std::function<void()> applyLanguage;
    // The current profile lost its key functions: show it, send it (command 6).
    std::function<void()> profileReset;
    // Makes the current model's store new and sends command 10.
    std::function<void()> factoryReset;
    std::function<int()> currentProfile;
    std::function<void(int code)> queue;  // a worker command without waiting
    std::function<void()> exitModeChanged;
    // The lighting page's custom slot back to the first (list, worker, view).
    std::function<void()> customSlotReset;
    // A box with a composed text; `textString` is the string it was made from.
    std::function<int(int caption, int textString, const std::wstring& text, int style)> askText;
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

  explicit SettingsPage(ProfileStore& store, Host host) : store_(store), host_(std::move(host)) {}

  // Creates the controls in `page` (the settings tab's panel) of `dlg`.
  void Build(kelvo::MDialog& dlg, kelvo::MPanel* page);
  void Layout(kelvo::CRect client);
  // The model changed: its keyboard and whether it has a firmware tool.
  void ShowModel(const KeyboardLayout& layout);
  // Notifications of the page's controls; false for other controls.
  bool OnMessage(unsigned id, unsigned code);
  void Relabel();
  // The page came to the front: its boxes show what is there now.
  void Shown();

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
  Host host_;
  kelvo::MDialog* dlg_ = nullptr;
  bool firmwareTool_ = false;
  KeyRect keyboardRect_;
  std::wstring autostartError_;
};

}  // namespace brumkey

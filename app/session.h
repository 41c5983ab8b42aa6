#pragma once
// What the program runs without a window: the command worker and the only
// host it has, the tickets of queued commands, scans and the choice of the
// model, updates, host lighting, hot-plug, sleep and the outside messages.
// It lives on the UI thread and asks its window only what SessionView
// offers, so it runs (and is tested) with no display at all.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/focus_rules.h"
#include "app/host_lighting.h"
#include "app/keyboard_layout.h"
#include "app/platform/single_instance.h"
#include "app/platform/sleep_watcher.h"
#include "app/store_rescue.h"
#include "app/update_commands.h"
#include "app/worker.h"

namespace brumkey {

class FocusWatcherX11;
class FocusWatcherWlr;
class FocusBusService;
class IdleWatcherX11;
class SessionWatcher;
struct SessionAway;
class HidMonitor;
class SdkService;

// What a scan came to, for the window to show.
struct ScanShown {
  ConnectionState state;
  bool first = false;  // the program's first scan
  // A keyboard the pages can show is connected (found, and known when it
  // is on a receiver).
  bool pages = false;
  int deviceType = 0;
  bool wireless = false;
  // A second-family keyboard on a receiver shows the lighting pages only.
  bool reducedTabs = false;
};

// The window's side, called on the UI thread.
class SessionView {
 public:
  virtual ~SessionView() = default;
  // The loop outside messages and hot-plug are read on.
  virtual SingleInstance::Loop EventLoop() = 0;
  // Posted tasks wait: the view calls Session::RunTasks on the UI thread
  // soon. Any thread.
  virtual void WakeUi() = 0;

  virtual void SetEnabled(bool) {}
  // A change that did not reach the keyboard, a store not reset: the user
  // has to know.
  virtual void ShowFailure(const std::wstring&) {}
  virtual void ReloadPages(bool /*afterReset*/, bool /*resetMusicControls*/) {}
  // The model's layout and store were loaded.
  virtual void ModelLoaded(const KeyboardLayout&) {}
  virtual void ShowScan(const ScanShown&) {}
  virtual void SetUpgradeStatus(UpdateTarget, int /*status*/) {}
  // An update's progress, any thread.
  virtual void UpdateProgress(int) {}
  // True when a wait for `ticket` was open and is closed now.
  virtual bool EndWait(uint64_t) { return false; }
  virtual void TellInstallFailure(int /*captionString*/, int /*textString*/, const std::wstring&) {}
  virtual void TellStoreRescue(const StoreRescue&) {}
  // Another start asked for the window.
  virtual void Raise() {}
  // A window message that came from outside (quit, language, key action).
  virtual void PostOutsideMessage(unsigned, long /*wParam*/, long /*lParam*/) {}
  virtual void Quit() {}
  // Another program drives the lights key by key (true), or stopped.
  virtual void LightsDrivenFromOutside(bool) {}
  // Another program chose light mode `mode`: the lighting page shows it.
  virtual void ShowLightMode(int /*mode*/) {}
  // "x11", "headless", ...: what watches the focused window.
  virtual std::string WindowSystem() { return {}; }
  // Runs `f` on the UI thread after `ms`; never when the view is gone.
  virtual void After(int /*ms*/, std::function<void()>) {}
  // Makes `profile` the active one, shown and sent, as a hand switch would;
  // false when it cannot now (a macro is being recorded).
  virtual bool SwitchProfile(int /*profile*/) { return false; }
  // The profile the focused window chose (0: the hand-chosen one is back).
  virtual void ProfileChosenAutomatically(int /*profile*/) {}
};

class Session : public WorkerHost {
 public:
  static constexpr int kPreferredDeviceType = 201;

  Session(AppServices& services, SingleInstance* instance, SessionView& view);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Listens to the outside, hot-plug and sleep, starts the worker and
  // queues the start's software check and first scan.
  void Start();
  // Every thread ends before what it uses goes; nothing calls the view
  // afterwards. Idempotent.
  void Stop();
  bool Stopped() const { return stopped_; }

  uint64_t QueueCommand(int code, CommandArgs args = {});
  // The command of `ticket` has finished and nobody waited for it; the
  // ticket is forgotten.
  bool TakeFinished(uint64_t ticket);
  // Every queued command has finished and its end was delivered.
  bool Idle();
  // Runs the tasks the worker and the other threads posted (UI thread).
  void RunTasks();
  void Post(std::function<void()> task);

  // The model picked by hand in the device list; false when it is the
  // one already shown.
  bool SelectModel(int deviceType);
  // Deletes the model's store and makes it new (the keyboard's own reset is
  // the command that follows); the user hears when the file stayed.
  void ResetStore();
  void HandleDeviceChange(const std::string& matchPath, int kind);
  void HandleOutsideMessage(const OutsideMessage& msg);
  // The lighting page's per-key stream; while another program drives the
  // lights, it waits until they are given back.
  void SetStreamSource(CommandWorker::StreamSource source);
  // The user took the lights back from another program.
  void TakeLightsBack();
  // --- profiles that follow the focused window ------------------------------
  // The focused window changed (a watcher, or `brumkeyctl window focus`).
  // A burst settles before one decision is made.
  void OnFocus(const FocusedWindow& window);
  // The user chose `profile` by hand: it comes back when no rule matches.
  void SetHandChosenProfile(int profile) { handChosen_ = profile; }
  int HandChosenProfile() const { return handChosen_; }
  // Switching by the focused window paused (false) or on.
  void SetAutoSwitch(bool on);
  // Rules were added, changed or removed: the focused window is judged again.
  void RulesChanged();
  bool AutoSwitch() const { return autoSwitch_; }
  // The profile a rule chose; 0 while the hand-chosen one holds.
  int AutoProfile() const { return autoProfile_; }
  // `profile` was deleted: nothing here refers to it any more. Returns the
  // profile that should take its place (the hand-chosen one when a window
  // had chosen it), or 0 when the list's own choice stands.
  int ForgetProfile(int profile);
  // The active profile's light mode, sent as its row (UI thread).
  void QueueProfileLighting();
  // A light mode's row to the keyboard: the mode, then its values.
  void QueueLightRow(const LightSetting& row);
  // How long a burst of focus changes has to settle.
  static constexpr int kFocusSettleMs = 40;

  // --- lights that follow the session ----------------------------------------
  // Nobody is at the machine (locked, screen saver, sleep, idle) or back:
  // the lights go off, then come back as they were. Only the reasons the
  // settings ask for count.
  void OnSessionAway(const SessionAway& why);
  bool LightsAway() const { return lightsAway_; }
  // The settings asked for other reasons or another idle time: the
  // watchers follow, and lights that are off for a reason that no longer
  // counts come back.
  void ApplySessionLightSettings();

  // Starts or stops the SDK server; false when it cannot listen (the user
  // was told why).
  bool EnableSdk(bool on);
  bool SdkListening();
  // The SDK server's port, 0 when it does not listen.
  uint16_t SdkPort();
  // The SDK service while it listens (its listener calls stand for a client's).
  std::shared_ptr<SdkService> Sdk() { return TheSdk(); }

  AppServices& Services() { return services_; }
  CommandWorker& Worker() { return *worker_; }
  UpdateCommands& Updates() { return *update_; }
  HostLighting& HostLights() { return *hostLighting_; }
  const KeyboardLayout& Layout() const { return layout_; }
  KeyboardLayout& Layout() { return layout_; }
  const ConnectionState& Connection() const { return connection_; }
  const std::vector<DeviceEntry>& Modes() const { return modes_; }
  bool FirstScanDone() const { return firstScanDone_; }
  // The keyboard shown is second-family and on a receiver.
  bool Wireless() const;
  // Why the plugged keyboards can or cannot be opened. It opens each one
  // and walks udev: not for the UI thread.
  AccessReport DiagnoseAccess() { return services_.Link().DiagnoseAccess(); }

  // --- WorkerHost ----------------------------------------------------------
  void PostToUi(std::function<void()> task) override { Post(std::move(task)); }
  void OnScanDone(const ConnectionState& state) override;
  void OnCommandFinished(const CommandResult& result) override;
  void OnStreamRefused() override;
  void SetWindowEnabled(bool enabled) override;
  void OnReloadPages(bool afterReset, bool resetMusicControls) override;
  void RunFirstScanExtras() override;
  void RunSoftwareCheck() override;
  void RunFirmwareCheck(bool versionRead, uint16_t version) override;
  void RunInstallSoftware() override;
  void RunDownloadFirmware() override;
  void RunIdle() override;

 private:
  void LoadModel(int deviceType);
  void SendModelToWorker();
  int ChooseModel(const ConnectionState& s) const;
  void StartHotplug();
  bool StartSdk();
  void DecideFocus();
  std::shared_ptr<SdkService> TheSdk();
  void ApplyStream();
  void KeyboardChangedForSdk();

  AppServices& services_;
  SingleInstance* instance_;
  SessionView& view_;
  std::vector<DeviceEntry> modes_;
  KeyboardLayout layout_;
  ConnectionState connection_;
  bool firstScanDone_ = false;
  bool started_ = false;
  bool stopped_ = false;

  std::unique_ptr<CommandWorker> worker_;
  std::unique_ptr<UpdateCommands> update_;
  std::unique_ptr<HostLighting> hostLighting_;
  std::unique_ptr<HidMonitor> hotplug_;
  unsigned hotplugWatch_ = 0;
  SleepWatcher sleep_;
  SingleInstance::Loop loop_;
  std::mutex sdkMu_;  // the worker's idle step reads it
  std::shared_ptr<SdkService> sdk_;
  CommandWorker::StreamSource pageStream_;
  std::unique_ptr<FocusWatcherX11> focusWatcher_;
  std::unique_ptr<FocusWatcherWlr> waylandFocus_;
  std::unique_ptr<FocusBusService> focusService_;
  std::unique_ptr<SessionWatcher> sessionWatcher_;
  std::unique_ptr<IdleWatcherX11> idleWatcher_;
  bool lightsAway_ = false;
  void StartSessionLights();
  void StartFocusWatcher();
  FocusedWindow focused_;
  bool hasFocus_ = false;
  uint64_t focusGeneration_ = 0;
  int handChosen_ = 0;
  int autoProfile_ = 0;
  bool autoSwitch_ = true;
  bool outsideDriving_ = false;

  std::mutex tasksMu_;
  std::deque<std::function<void()>> tasks_;
  int inFlight_ = 0;  // commands queued and not finished
  std::set<uint64_t> finished_;
};

}  // namespace brumkey

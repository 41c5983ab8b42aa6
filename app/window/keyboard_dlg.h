#pragma once
// The main window and its controller: frame, pages, the dispatch of window
// messages and control notifications, the host of the command worker, the
// outside messages, hot-plug and the quit paths.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/host_lighting.h"
#include "app/keyboard_layout.h"
#include "app/store_rescue.h"
#include "app/platform/sleep_watcher.h"
#include "app/platform/tray_icon.h"
#include "app/platform/xembed_tray.h"
#include "app/update_commands.h"
#include "app/worker.h"
#include "app/window/app_services.h"
#include "app/window/exchange_page.h"
#include "app/window/keys_page.h"
#include "app/window/music_controls.h"
#include "app/window/macro_page.h"
#include "app/window/lighting_page.h"
#include "app/window/profile_page.h"
#include "app/window/settings_page.h"
#include "kelvo/window.h"

namespace kelvo {
class MenuWnd;
}

namespace brumkey {

class CustomKeyDlg;
class HidMonitor;
class SingleInstance;
class WaitDlg;
struct OutsideMessage;

// Window messages of the program (Windows values where they have one).
enum : unsigned {
  kWmTrayCallback = 1690,
  kWmOutsideQuit = 1691,
  kWmRunKeyAction = 1092,
  kWmKeyViewMenu = 1825,
  kWmProfileMenu = 1826,
  kWmMacroMenu = 1827,
  kWmApplyLanguage = 2022,
  kOutsideQuitParam = 610,
  kCommandQuit = 100,
  kCommandExitMode = 200,
};

// Tab positions.
enum TabPosition : int { kTabHome = 0, kTabKeys = 1, kTabMacro = 2, kTabLighting = 3, kTabSettings = 4 };

class KeyboardDlg : public kelvo::MDialog, public WorkerHost, private ProfilePage::Host {
 public:
  KeyboardDlg(AppServices& services, SingleInstance* instance);
  ~KeyboardDlg() override;

  // Creates the window (1280 x 720, centred) and starts everything; false
  // when the window cannot be created.
  bool Open();
  // The modal loop of the program; returns when the window is gone.
  void Run();

  // --- MDialog -------------------------------------------------------------
  kelvo::LRESULT OnWindowMessage(unsigned msg, kelvo::WPARAM wParam, kelvo::LPARAM lParam) override;
  int OnInitDialog() override;
  void InitUI(kelvo::CRect client) override;
  void UISize(kelvo::CRect client) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  void OnTimer(unsigned id) override;
  // Stops every thread, removes the tray icon and destroys the window.
  virtual void CloseDialog();

  // --- WorkerHost (UI thread, through PostToUi) --------------------------------
  void PostToUi(std::function<void()> task) override;
  void OnScanDone(const ConnectionState& state) override;
  void OnCommandFinished(const CommandResult& result) override;
  void OnStreamRefused() override;
  // The text shown for the last command the keyboard did not take.
  const std::wstring& LastFailureText() const { return failureText_; }
  void SetWindowEnabled(bool enabled) override;
  void OnReloadPages(bool afterReset, bool resetMusicControls) override;
  // Worker thread: the update commands 12-15.
  void RunSoftwareCheck() override;
  void RunFirmwareCheck(bool versionRead, uint16_t version) override;
  void RunInstallSoftware() override;
  void RunDownloadFirmware() override;
  void RunFirstScanExtras() override;

  // --- what the pages and the outside ask for ------------------------------------
  uint64_t QueueCommand(int code, int singleKey = 0);
  // Queues `code` and keeps the UI in the wait dialog until it finished.
  void QueueWithWait(int code, int singleKey = 0);
  void SelectPage(int position);
  void ApplyLanguage();
  void Quit();
  void HandleDeviceChange(const std::string& matchPath, int kind);
  void HandleOutsideMessage(const OutsideMessage& msg);

  // --- state, for the pages and for tests ----------------------------------------
  int CurrentPage() const { return currentPage_; }
  bool FirstScanDone() const { return firstScanDone_; }
  const ConnectionState& Connection() const { return connection_; }
  const KeyboardLayout& Layout() const { return layout_; }
  const std::vector<DeviceEntry>& Modes() const { return modes_; }
  int StatusString() const { return statusString_; }
  bool TabBarVisible() const { return tabBarVisible_; }
  bool WaitShown() const { return waitShown_; }
  const TrayIcon& Tray() const { return tray_; }
  const XEmbedTray& EmbeddedTray() const { return xembed_; }
  bool WorkerRunning() const;
  // Every queued command has finished and the window has seen it.
  bool Idle();
  int CurrentProfile() const { return currentProfile_; }
  ProfilePage& Profiles() { return profiles_; }
  KeysPage& Keys() { return *keys_; }
  ExchangePage& Exchange() { return *exchange_; }
  MacroPage& Macros() { return *macros_; }
  SettingsPage& Settings() { return *settings_; }
  LightingPage& Lighting() { return *lighting_; }
  CommandWorker& Worker() { return *worker_; }
  // Answers the next message boxes with this result instead of showing
  // them (tests and scripted runs); 0 shows them.
  void SetScriptedAnswer(int answer) { scriptedAnswer_ = answer; }
  // Caption and text strings of the last message box asked for.
  std::pair<int, int> LastAsked() const { return lastAsked_; }
  // How many message boxes were asked for through Ask.
  int AskedCount() const { return askedCount_; }
  // The last box with a composed text: its caption string and the text.
  const std::pair<int, std::wstring>& LastTold() const { return lastTold_; }
  AppServices& Services() { return services_; }
  // The upgrade buttons read their status here.
  UpdateCommands& Updates() { return *update_; }
  // The music and screen modes' engines.
  HostLighting& HostLights() { return *hostLighting_; }
  // Writes the window as PNG once the first scan's pages are loaded (on
  // page `page` unless it is -1), then quits.
  void SetScreenshot(std::string file, int page);
  bool ScreenshotWritten() const { return shotOk_; }
  // Called with each key assignment dialog once it runs (tests, scripts).
  void SetAssignDialogHook(std::function<void(CustomKeyDlg&)> hook) { assignShown_ = std::move(hook); }

 private:
  void ReportFailedCommand(int code);
  void ReportFailure(std::wstring text);
  std::wstring failureText_;
  void StopServices();
  void BuildFrame();
  void BuildHomePage();
  void BuildTabBar();
  void BuildKeysPage();
  void LayoutKeysPage(kelvo::CRect c);
  void FillKeyboardView();
  void OnPageSwitched(int position);
  // ProfilePage::Host
  int Ask(int captionString, int textString, int style) override;
  // A one-button box with a composed text (skipped while answers are scripted).
  void Tell(int captionString, const std::wstring& text);
  // A box with a text composed from string `textString`, answered like Ask.
  int AskText(int captionString, int textString, const std::wstring& text, int style);
  void ProfileShown(int profile) override;
  void SendKeyMap() override;
  void SetKeyViewEnabled(bool enabled) override;
  void LayoutFrame(kelvo::CRect c);
  void PlaceSettingsTab();
  SettingsPage::Host SettingsHost();
  void FactoryResetStore();
  void LayoutHomePage(kelvo::CRect c);
  void ShowTabBar(bool show);
  void SetPageTitle(int stringId, const wchar_t* icon);
  void SetStatus(int stringId);
  void LoadModel(int deviceType);
  // The user hears of a database moved aside or a folder that refuses writes.
  void TellStoreRescue(const StoreRescue& rescue);
  void SendModelToWorker();
  void OnDeviceListClick();
  int ChooseModel(const ConnectionState& s) const;
  void OnClose41();
  void AddTrayIcon();
  std::vector<TrayMenuItem> TrayMenu() const;
  void ShowTrayMenu();
  void ShowKeyMenu();
  void ShowProfileMenu();
  kelvo::MenuWnd* OpenMenu(unsigned notifyMessage);
  void StartHotplug();
  void DrainTasks();
  void RefreshCloseTip();

  AppServices& services_;
  SingleInstance* instance_;
  std::unique_ptr<CommandWorker> worker_;
  std::unique_ptr<UpdateCommands> update_;
  std::unique_ptr<HostLighting> hostLighting_;
  void UpdateHostLightingView();
  int shownLightCaps_ = 0;  // config_func of the light mode the page shows
  std::unique_ptr<HidMonitor> hotplug_;
  TrayIcon tray_;
  SleepWatcher sleep_;
  XEmbedTray xembed_;
  unsigned xembedWatch_ = 0;
  unsigned hotplugWatch_ = 0;

  std::vector<DeviceEntry> modes_;
  KeyboardLayout layout_;
  ConnectionState connection_;
  bool firstScanDone_ = false;
  int currentPage_ = kTabHome;
  int statusString_ = 61;
  bool tabBarVisible_ = false;
  int currentProfile_ = 1;
  std::vector<kelvo::MControl*> pages_[5];
  kelvo::MControl* pagePanels_[5] = {};
  ProfilePage profiles_;
  std::unique_ptr<KeysPage> keys_;
  std::unique_ptr<ExchangePage> exchange_;
  std::unique_ptr<MacroPage> macros_;
  std::unique_ptr<LightingPage> lighting_;
  int scriptedAnswer_ = 0;
  std::pair<int, int> lastAsked_{0, 0};
  int askedCount_ = 0;
  std::pair<int, std::wstring> lastTold_{0, L""};
  std::unique_ptr<SettingsPage> settings_;
  std::function<void(CustomKeyDlg&)> assignShown_;

  // Posted tasks from the worker.
  std::mutex tasksMu_;
  std::deque<std::function<void()>> tasks_;
  int inFlight_ = 0;  // commands queued and not finished

  // Wait dialog paired with the ticket it waits for.
  std::set<uint64_t> finished_;
  WaitDlg* wait_ = nullptr;
  uint64_t waitTicket_ = 0;
  bool waitShown_ = false;

  bool closing_ = false;
  bool toldNoTray_ = false;        // the close button found no tray once
  bool minimisedForTray_ = false;  // minimised by the close button, stream stopped
  std::string shotFile_;
  int shotPage_ = -1;
  bool shotOk_ = false;
  // Last, so it goes first: it borrows the lighting page and engines.
  std::unique_ptr<MusicControls> music_;
};

}  // namespace brumkey

#pragma once
// The main window: frame, tabs, pages and their layout, the dispatch of
// window messages and control notifications, the tray and the quit paths.
// What runs without a window is the session's; this is its view.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/platform/tray_icon.h"
#include "app/platform/xembed_tray.h"
#include "app/session.h"
#include "app/window/exchange_page.h"
#include "app/window/home_page.h"
#include "app/window/keys_page.h"
#include "app/window/lighting_page.h"
#include "app/window/macro_page.h"
#include "app/window/page.h"
#include "app/window/profile_page.h"
#include "app/window/rules_dialog.h"
#include "app/window/settings_page.h"
#include "kelvo/window.h"

namespace kelvo {
class MenuWnd;
}

namespace brumkey {

class CustomKeyDlg;
class FocusRulesDlg;
class WaitDlg;

// Window messages of the program (Windows values where they have one).
enum : unsigned {
  kWmTrayCallback = 1690,
  kWmOutsideQuit = 1691,
  kWmRunKeyAction = 1092,
  kKeyActionOpenFailed = 1,  // wParam of 1092: row lParam's address did not open
  kWmKeyViewMenu = KeysPage::kKeyViewMenu,
  kWmProfileMenu = KeysPage::kProfileMenu,
  kWmMacroMenu = MacroPage::kMenuMessage,
  kWmApplyLanguage = 2022,
  kOutsideQuitParam = 610,
  kCommandQuit = 100,
  kCommandExitMode = 200,
};

// Tab positions.
enum TabPosition : int { kTabHome = 0, kTabKeys = 1, kTabMacro = 2, kTabLighting = 3, kTabSettings = 4 };

class KeyboardDlg : public kelvo::MDialog, public SessionView, private PageHost {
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

  // --- SessionView ---------------------------------------------------------------
  SingleInstance::Loop EventLoop() override;
  void WakeUi() override;
  void SetEnabled(bool enabled) override;
  void ShowFailure(const std::wstring& text) override;
  void ReloadPages(bool afterReset, bool resetMusicControls) override;
  void ModelLoaded(const KeyboardLayout& layout) override;
  void ShowScan(const ScanShown& scan) override;
  void SetUpgradeStatus(UpdateTarget target, int status) override;
  void UpdateProgress(int progress) override;
  bool EndWait(uint64_t ticket) override;
  void TellInstallFailure(int captionString, int textString, const std::wstring& detail) override;
  void TellStoreRescue(const StoreRescue& rescue) override;
  void Raise() override;
  void PostOutsideMessage(unsigned msg, long wParam, long lParam) override;
  void LightsDrivenFromOutside(bool driven) override;
  void ShowLightMode(int mode) override { lighting_->ShowChosenMode(mode); }
  std::string WindowSystem() override;
  void After(int ms, std::function<void()> f) override;
  bool SwitchProfile(int profile) override;
  void ProfileChosenAutomatically(int profile) override;
  // The text shown for the last command the keyboard did not take.
  const std::wstring& LastFailureText() const { return failureText_; }

  // --- what the outside asks for ------------------------------------------------------
  uint64_t QueueCommand(int code, CommandArgs args = {}) { return session_->QueueCommand(code, std::move(args)); }
  // Queues `code` and keeps the UI in the wait dialog until it finished.
  void QueueWithWait(int code, CommandArgs args = {}) override;
  void SelectPage(int position);
  void ApplyLanguage();
  // Names the controls that show none of their own.
  void NameForScreenReaders();
  void Quit() override;
  void HandleOutsideMessage(const OutsideMessage& msg) { session_->HandleOutsideMessage(msg); }

  // --- state, for the pages and for tests ----------------------------------------
  int CurrentPage() const { return currentPage_; }
  bool FirstScanDone() const { return session_->FirstScanDone(); }
  const ConnectionState& Connection() const { return session_->Connection(); }
  const KeyboardLayout& Layout() const { return session_->Layout(); }
  const std::vector<DeviceEntry>& Modes() const { return session_->Modes(); }
  int StatusString() const { return home_->StatusString(); }
  bool TabBarVisible() const { return tabBarVisible_; }
  bool WaitShown() const { return waitShown_; }
  const TrayIcon& Tray() const { return tray_; }
  const XEmbedTray& EmbeddedTray() const { return xembed_; }
  bool WorkerRunning() const;
  // Every queued command has finished and the window has seen it.
  bool Idle() { return session_->Idle(); }
  int CurrentProfile() const override { return currentProfile_; }
  ProfilePage& Profiles() { return keys_->Profiles(); }
  KeysPage& Keys() { return *keys_; }
  ExchangePage& Exchange() { return keys_->Exchange(); }
  MacroPage& Macros() { return *macros_; }
  SettingsPage& Settings() { return *settings_; }
  HomePage& Home() { return *home_; }
  LightingPage& Lighting() { return *lighting_; }
  CommandWorker& Worker() { return session_->Worker(); }
  Session& TheSession() { return *session_; }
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
  UpdateCommands& Updates() { return session_->Updates(); }
  // The music and screen modes' engines.
  HostLighting& HostLights() { return session_->HostLights(); }
  // Writes the window as PNG once the first scan's pages are loaded (on
  // page `page` unless it is -1), then quits.
  void SetScreenshot(std::string file, int page);
  bool ScreenshotWritten() const { return shotOk_; }
  // Called with each key assignment dialog once it runs (tests, scripts).
  void SetAssignDialogHook(std::function<void(CustomKeyDlg&)> hook) { assignShown_ = std::move(hook); }
  // The window rules of the selected profile, in their dialog.
  void ShowRulesDialog() { OpenWindowRules(Profiles().Selected()); }
  // Called with each rules dialog's host before it runs (tests, scripts).
  void SetRulesDialogHook(std::function<void(FocusRulesDlg::Host&)> hook) { rulesHook_ = std::move(hook); }

 private:
  std::wstring failureText_;
  void StopServices();
  void BuildFrame();
  void BuildTabBar();
  void OnPageSwitched(int position);
  // PageHost
  int Ask(int captionString, int textString, int style) override;
  // A one-button box with a composed text (skipped while answers are scripted).
  void Tell(int captionString, const std::wstring& text) override;
  int AskText(int captionString, int textString, const std::wstring& text, int style) override;
  void Queue(int code, CommandArgs args) override { QueueCommand(code, std::move(args)); }
  bool QueueEmpty() override { return session_->Worker().QueueEmpty(); }
  bool ChooseFile(const FileRequest& request, std::wstring& path) override;
  void OpenMenu(unsigned notifyMessage, const std::vector<std::pair<unsigned, std::wstring>>& items) override;
  void Post(std::function<void()> f) override;
  void Changed(PageEvent event, int value) override;
  int ProfileAfterDelete(int deleted) override { return session_->ForgetProfile(deleted); }
  void OpenWindowRules(int profile) override;
  void LayoutFrame(kelvo::CRect c);
  void PlaceSettingsTab();
  void ShowTabBar(bool show);
  void SetPageTitle(int stringId, const wchar_t* icon);
  void OnModelPicked(int deviceType);
  void OnClose41();
  void AddTrayIcon();
  std::vector<TrayMenuItem> TrayMenu() const;
  void ShowTrayMenu();
  kelvo::MenuWnd* MenuAtPointer(unsigned notifyMessage);
  void RefreshCloseTip();

  AppServices& services_;
  SingleInstance* instance_;
  std::unique_ptr<Session> session_;
  void UpdateHostLightingView();
  int shownLightCaps_ = 0;  // config_func of the light mode the page shows
  TrayIcon tray_;
  XEmbedTray xembed_;
  unsigned xembedWatch_ = 0;

  int currentPage_ = kTabHome;
  bool tabBarVisible_ = false;
  int currentProfile_ = 1;
  kelvo::MControl* pagePanels_[5] = {};
  std::unique_ptr<KeysPage> keys_;
  std::unique_ptr<MacroPage> macros_;
  std::unique_ptr<LightingPage> lighting_;
  int scriptedAnswer_ = 0;
  std::pair<int, int> lastAsked_{0, 0};
  int askedCount_ = 0;
  std::pair<int, std::wstring> lastTold_{0, L""};
  std::unique_ptr<SettingsPage> settings_;
  std::unique_ptr<HomePage> home_;
  // Every page in tab order, for what all of them take.
  Page* pages_[5] = {};
  std::function<void(CustomKeyDlg&)> assignShown_;
  std::function<void(FocusRulesDlg::Host&)> rulesHook_;

  // Wait dialog paired with the ticket it waits for.
  WaitDlg* wait_ = nullptr;
  uint64_t waitTicket_ = 0;
  bool waitShown_ = false;

  bool closing_ = false;
  bool toldNoTray_ = false;        // the close button found no tray once
  bool minimisedForTray_ = false;  // minimised by the close button, stream stopped
  // Tasks waiting for their timer (After), by timer id.
  std::map<unsigned, std::function<void()>> afterTasks_;
  unsigned nextAfterTimer_ = 0;
  std::string shotFile_;
  int shotPage_ = -1;
  bool shotOk_ = false;
};

}  // namespace brumkey

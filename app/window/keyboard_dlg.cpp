/*
 * Implements the main window, which hosts the frame, the tab bar, the five pages and the tray
 * icon. The constructor creates the session and the pages, wiring each page to the session through
 * lambdas, and pages_ holds them by tab position. OnInitDialog lays out the controls, adds the
 * tray icon and starts the session. From then on the session drives the window through WakeUi,
 * which posts kWmRunTasks so its tasks run on the UI thread, and through ShowScan, ReloadPages and
 * the Ask and Tell calls. Pages report through Changed, and notifications the frame does not
 * handle are offered to each page in turn. CloseDialog sets closing_ once and stops pages, session
 * and tray before destroying the window; many handlers do nothing once closing_ is set.
 */
#include "app/window/keyboard_dlg.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/key_action_host.h"
#include "app/paths.h"
#include "app/platform/desktop_launch.h"
#include "app/platform/os.h"
#include "app/platform/window_list_x11.h"
#include "app/window/key_assign_dialog.h"
#include "app/window/screenshot.h"
#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "kelvo/control.h"
#include "kelvo/controls/picture.h"
#include "kelvo/controls/tab_ctrl.h"
#include "kelvo/controls/upgrade_button.h"
#include "kelvo/manager.h"
#include "kelvo/menu.h"
#include "util/text.h"
#include "kelvo/winapi.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;
using kelvo::CRect;
using kelvo::HWND;
using kelvo::LPARAM;
using kelvo::LRESULT;
using kelvo::MControl;
using kelvo::WPARAM;
using ui::Make;
using ui::Place;
using ui::Show;
using ui::Str;

// Posted by the worker's side: run the queued UI tasks.
constexpr unsigned kWmRunTasks = pf::WM_APP + 1;
// The screenshot timer; ShowScan starts it at 200 ms on the first scan, and OnTimer re-checks on
// each tick until the pages are ready.
constexpr unsigned kShotTimer = 7101;
// The tray menu's choice, item id in lParam.
constexpr unsigned kWmTrayMenu = pf::WM_USER + 50;
// Sent as wParam with each tray callback, so kWmTrayCallback can tell tray clicks from
// UpdateProgress posts, which carry wParam 0.
constexpr unsigned kTrayIconId = 109;
constexpr wchar_t kProductName[] = L"BRUMKEY";
constexpr int kStrCloseOptions = 10, kStrNoTray = 961;
// Control identifiers of the frame and the home page.
enum : unsigned {
  kBackground = 30,
  kBorderTop = 31,
  kBorderBottom = 32,
  kBorderLeft = 33,
  kBorderRight = 34,
  kFrameArea = 35,
  kCaption = 36,
  kLogo = 37,
  kProductTitle = 38,
  kPageTitle = 39,
  kPageIcon = 40,
  kCloseButton = 41,
  kMinimiseButton = 42,
  kWebsiteButton = 44,
  kBattery = 46,
  kModePicture = 47,
  kTabBarBack = 48,
  kTabBar = 49,
  // 55-58: the home page's.
  // 60-69: the key page's.
  // The tab pages' panels: 1000 + position, clear of the pages' own controls
  // (the lighting page has 70-195).
  kPageBase = 1000,
  // Ids that SetUpgradeStatus looks up for the software and firmware targets.
  kSoftwareUpgradeButton = 241,
  kFirmwareUpgradeButton = 242,
};

// Tab items: identifier, label string, icon.
struct TabItem {
  unsigned id;
  int label;
  const wchar_t* icon;
};
// Rows are in tab position order: home, keys, macro, lighting and settings. The id given to
// InsertItem matches the position except for the last row, whose id is 5 while its position is 4.
constexpr TabItem kTabs[5] = {{0, 50, L"icon/tab_home.png"},
                              {1, 51, L"icon/tab_customkey.png"},
                              {2, 52, L"icon/tab_macro.png"},
                              {3, 53, L"icon/tab_light.png"},
                              {5, 56, L"icon/tab_config.png"}};

}  // namespace

KeyboardDlg::KeyboardDlg(AppServices& services, SingleInstance* instance)
    : services_(services), instance_(instance) {
  // The session comes first because LightingPage's constructor is given session_->HostLights().
  session_ = std::make_unique<Session>(services_, instance_, *this);
  PageHost& host = *this;
  // The key page's callback runs the assignment dialog modally and returns Run's answer: 1 when
  // saved, 2 otherwise.
  keys_ = std::make_unique<KeysPage>(services_.Store(), host, [this](int keyCode, int profile, int type) {
    CustomKeyDlg::Host host;
    host.message = [this](int caption, int text) { return Ask(caption, text, kBoxOneButton); };
    host.shown = assignShown_;
    // The device type is captured when the dialog opens. The check turns false once no device is
    // found or another type has become current.
    host.keyboardThere = [this, type = Layout().currentDeviceType] {
      return Connection().deviceFound && Layout().currentDeviceType == type;
    };
    // The desktop capture is offered; the dialog falls back to its own key messages when it cannot
    // start.
    CustomKeyDlg dlg(services_.Store(), keyCode, profile, type, std::move(host), std::make_unique<DesktopKeyCapture>());
    return dlg.Run(this);
  });
  macros_ = std::make_unique<MacroPage>(services_.Store(), host);
  SettingsPage::Services settings;
  settings.remoteVersion = [this](bool firmware) {
    return Utf8ToWide(
        Updates().Service().RemoteVersion(firmware ? UpdateTarget::Firmware : UpdateTarget::Software));
  };
  settings.packageManaged = [this] { return Updates().Service().PackageManaged(); };
  settings.sdkServer = [this](bool on) { return session_->EnableSdk(on); };
  settings.sdkServerOn = [this] { return session_->SdkListening(); };
  settings.sessionLightsChanged = [this] { session_->ApplySessionLightSettings(); };
  settings_ = std::make_unique<SettingsPage>(services_.Store(), host, std::move(settings));
  HomePage::AccessHelp help;
  help.diagnose = [this] { return session_->DiagnoseAccess(); };
  // The helper's path is read once, when the lambda is made during construction.
  help.installRule = [helper = os::RuleHelperPath()] { return os::InstallUdevRule(helper); };
  home_ = std::make_unique<HomePage>(services_.Config(), host, std::move(help));
  lighting_ = std::make_unique<LightingPage>(
      services_.Store(), host, [this](CommandWorker::StreamSource source) { session_->SetStreamSource(std::move(source)); },
      session_->HostLights());
  // pages_ is indexed by tab position; InitUI, UISize, OnPageSwitched and ShowScan all rely on
  // this order.
  pages_[kTabHome] = home_.get();
  pages_[kTabKeys] = keys_.get();
  pages_[kTabMacro] = macros_.get();
  pages_[kTabLighting] = lighting_.get();
  pages_[kTabSettings] = settings_.get();
}

// Closed as a quit closes it: the tick thread walks the controls up to this
// dialog, so the ticks stop and the window goes before destruction begins.
KeyboardDlg::~KeyboardDlg() { CloseDialog(); }

// Pages stop before the session, then the tray icons go. CloseDialog calls this before the window
// is destroyed.
void KeyboardDlg::StopServices() {
  // Every thread ends before what it uses goes; nothing calls back into
  // this window afterwards.
  for (Page* page : pages_)
    if (page) page->Shutdown();
  if (session_) session_->Stop();
  // Removed only when it was added.
  if (tray_.Added()) tray_.Remove();
  // The descriptor watch is removed before the embedded icon, so Dispatch is never called for a
  // removed icon.
  if (xembedWatch_) pf::UnwatchFd(xembedWatch_);
  xembedWatch_ = 0;
  if (xembed_.Added()) xembed_.Remove();
}

bool KeyboardDlg::Open() {
  const unsigned long style = pf::WS_POPUP | pf::WS_VISIBLE | pf::WS_CLIPSIBLINGS | pf::WS_CLIPCHILDREN;
  // Without a window, Run shows nothing, because it checks GetSafeHwnd.
  if (!Create(nullptr, GetDeviceName().c_str(), style, 0, CRect(0, 0, 1280, 720))) return false;
  CenterWindow(nullptr);
  return true;
}

void KeyboardDlg::Run() {
  if (GetSafeHwnd()) ShowModal(pf::SW_SHOW);
}

bool KeyboardDlg::WorkerRunning() const { return session_ && session_->Worker().Running(); }

// ---- initialisation ------------------------------------------------------

int KeyboardDlg::OnInitDialog() {
  MDialog::OnInitDialog();
  // WM_SIZE came before the controls existed.
  UISize(client_);
  HWND h = GetSafeHwnd();
  // A second start finds this window by the device name.
  pf::SetProp(h, GetDeviceName().c_str(), reinterpret_cast<void*>(1));
  RefreshCloseTip();
  EnableWndDrag(1);
  SetMTimer(10);

  AddTrayIcon();
  // The session starts last, once the controls and tray icon exist, because its results come back
  // as posts and calls into this window.
  session_->Start();
  return 1;
}

SingleInstance::Loop KeyboardDlg::EventLoop() {
  // Adapts the platform's descriptor watch to SingleInstance: a readable descriptor calls ready,
  // and the id it returns is what the second function unwatches.
  return {[](int fd, std::function<void()> ready) {
            return pf::WatchFd(fd, pf::kFdReadable, [ready = std::move(ready)](int, short) { ready(); });
          },
          [](unsigned id) { pf::UnwatchFd(id); }};
}

void KeyboardDlg::InitUI(CRect client) {
  // The tab bar must exist before the pages are built, because it creates pagePanels_. The home
  // position has no panel, so HomePage gets null and builds on the window itself.
  BuildFrame();
  BuildTabBar();
  for (int pos = 0; pos < 5; ++pos) pages_[pos]->Build(*this, dynamic_cast<kelvo::MPanel*>(pagePanels_[pos]));
  NameForScreenReaders();
  UISize(client);
}

void KeyboardDlg::NameForScreenReaders() {
  constexpr int kStrPages = 1281;
  if (MControl* c = GetControl(kTabBar)) c->SetAccessibleName(Str(kStrPages));
}

void KeyboardDlg::BuildFrame() {
  // The picture control covers the client; without it the window
  // background carries the same image.
  if (MControl* bk = Make(*this, L"MPicture", kBackground)) {
    ui::SetImage(bk, L"main_bkg.png", 1);
    // A small picture of a smooth backdrop, stretched over any size.
    if (auto* picture = dynamic_cast<kelvo::MPicture*>(bk)) picture->SetShowMode(kelvo::SHOW_MODE_STRETCH, 0);
  } else
    LoadBKImage(L"main_bkg.png");
  // The four one-pixel borders are the consecutive ids 31 to 34, kBorderTop to kBorderRight.
  for (unsigned id = kBorderTop; id <= kBorderRight; ++id)
    if (auto* a = dynamic_cast<kelvo::CArea*>(CreateArea(L"CArea", id, CRect(), L"", 1, 1)))
      a->SetTransparent(50, 50, 255);
  if (auto* a = dynamic_cast<kelvo::CArea*>(CreateArea(L"CArea", kFrameArea, CRect(), L"", 0, 1)))
    a->SetTransparent(0, 0, 0x221A14);
  if (auto* a = dynamic_cast<kelvo::CArea*>(CreateArea(L"CArea", kTabBarBack, CRect(), L"", 0, 1)))
    a->SetTransparent(35, 35, 0x1B1410);
  ui::SetImage(Make(*this, L"MPicture", kCaption), L"pic_caption.png", 1);
  ui::SetImage(Make(*this, L"MPicture", kLogo), L"logo/logo.png", 1);
  // Caption texts sit on the band's middle line, as its icons do.
  if (auto* t = ui::AsFont(Make(*this, L"MText", kProductTitle, kProductName))) {
    t->SetFont(L"Arial", 18, 1);
    t->SetAlignment(1, 4);
  }
  if (auto* t = ui::AsFont(Make(*this, L"MText", kPageTitle))) {
    t->SetFont(L"Arial", 16, 0);
    t->SetAlignment(0, 4);
  }
  // The page icon, battery and mode picture start hidden; SetPageTitle and ShowScan show them when
  // they apply.
  ui::SetImage(Make(*this, L"MPicture", kPageIcon, L"", false), L"logo/logo.png", 1);
  ui::SetImage(Make(*this, L"BatteryCtrl", kBattery, L"", false), L"icon/icon_battery_bkg.png", 1);
  ui::SetImage(Make(*this, L"MPicture", kModePicture, L"", false), L"icon/mode_usb.png", 1);
  struct Sys {
    unsigned id;
    const wchar_t* image;
    int tip;
  };
  // Each caption button gets its image and a tooltip string; ApplyLanguage sets these tips again.
  for (const Sys& s : {Sys{kCloseButton, L"main_sysbtn_close.png", 171}, Sys{kMinimiseButton, L"main_sysbtn_min.png", 2},
                       Sys{kWebsiteButton, L"main_sysbtn_website.png", 5}}) {
    MControl* b = Make(*this, L"CImageButton", s.id);
    ui::SetImage(b, s.image, 4);
    ui::SetTip(b, Str(s.tip));
  }
}

void KeyboardDlg::BuildTabBar() {
  auto* tab = dynamic_cast<kelvo::MTabCtrl*>(Make(*this, L"MTabCtrl", kTabBar, L"", false));
  if (!tab) return;
  // A vertical bar of 80 by 80 items, matching the 80-pixel column that LayoutFrame gives it.
  tab->SetTabType(kelvo::TAB_TYPE_VERTICAL);
  tab->SetTabCtrlWidth(80);
  tab->SetTabCtrlHeight(80);
  for (int pos = 0; pos < 5; ++pos) {
    // The home page lives outside the bar: the bar is hidden there.
    // Pages are the window's own controls beside the bar, which shows the
    // selected one.
    kelvo::MControl* page = pos == kTabHome ? nullptr : Make(*this, L"MTabLayout", kPageBase + pos, L"", false);
    pagePanels_[pos] = page;
    // The home item is inserted with no page control, so selecting it shows nothing beside the
    // bar.
    tab->InsertItem(kTabs[pos].id, Str(kTabs[pos].label).c_str(), kTabs[pos].icon, page, 4, 0);
  }
}

// ---- layout ------------------------------------------------------------------

void KeyboardDlg::UISize(CRect c) {
  LayoutFrame(c);
  // Panels for positions 1 to 4 fill the area right of the bar and below the caption; in a 1280 by
  // 720 client that is (80,50)-(1279,719).
  for (int pos = 1; pos < 5; ++pos) Place(pagePanels_[pos], CRect(80, 50, c.Width() - 1, c.Height() - 1));
  // Every page receives the whole client rect and places its own controls.
  for (Page* page : pages_) page->Layout(c);
}

void KeyboardDlg::LayoutFrame(CRect c) {
  const int W = c.Width(), H = c.Height();
  Place(GetControl(kBackground), CRect(0, 0, W, H));
  Place(GetControl(kBorderTop), CRect(0, 0, W, 1));
  Place(GetControl(kBorderBottom), CRect(0, H - 1, W, H));
  Place(GetControl(kBorderLeft), CRect(0, 0, 1, H));
  Place(GetControl(kBorderRight), CRect(W - 1, 0, W, H));
  Place(GetControl(kCaption), CRect(1, 1, W - 1, 50));
  // Everything in the caption band (y 1 to 50) is centred on y 25.
  Place(GetControl(kLogo), CRect(20, 9, 52, 41));
  Place(GetControl(kProductTitle), ui::CentredH(0, W, 10, 300, 30));
  // The page icon takes the logo's place while a page is open.
  Place(GetControl(kPageIcon), CRect(20, 9, 52, 41));
  Place(GetControl(kPageTitle), CRect(60, 10, 400, 40));
  Place(GetControl(kCloseButton), CRect(W - 50, 10, W - 20, 40));
  Place(GetControl(kMinimiseButton), CRect(W - 100, 10, W - 70, 40));
  Place(GetControl(kWebsiteButton), CRect(W - 150, 10, W - 120, 40));
  // The outline and, beside it, the level.
  Place(GetControl(kBattery), CRect(W - 246, 15, W - 154, 35));
  Place(GetControl(kModePicture), CRect(W - 276, 13, W - 252, 37));
  Place(GetControl(kTabBarBack), CRect(1, 50, 80, H - 1));
  Place(GetControl(kFrameArea), CRect(80, 50, W - 1, H - 1));
  // The bar is inset 10 pixels from the top and bottom of its background column.
  Place(GetControl(kTabBar), CRect(1, 60, 80, H - 10));
  PlaceSettingsTab();
}

void KeyboardDlg::PlaceSettingsTab() {
  auto* tab = dynamic_cast<kelvo::MTabCtrl*>(GetControl(kTabBar));
  kelvo::TabItemInfo* item = tab ? tab->GetItemInfo(kTabSettings) : nullptr;
  // A hidden settings item is left where it is.
  if (!item || !item->visible) return;
  // The settings item stands apart at the bottom of the bar.
  const int H = client_.Height();
  // For a client 720 high the item spans y 614 to 694, the same 80 pixels as the bar's other
  // items.
  item->rect = CRect(1, H - 106, 81, H - 26);
  tab->UpdateControl(1, 0);
}

// ---- pages -----------------------------------------------------------------------

void KeyboardDlg::ShowTabBar(bool show) {
  // The frame area is shown and hidden with the bar, so the home page shows without it.
  tabBarVisible_ = show;
  Show(GetControl(kTabBar), show);
  Show(GetControl(kTabBarBack), show);
  Show(GetControl(kFrameArea), show);
}

void KeyboardDlg::SetPageTitle(int stringId, const wchar_t* icon) {
  // A string id of 0 clears the title. A null icon shows the logo in the page icon's place.
  ui::SetText(GetControl(kPageTitle), stringId ? Str(stringId) : L"");
  MControl* pic = GetControl(kPageIcon);
  if (icon) ui::SetImage(pic, icon, 1);
  Show(pic, icon != nullptr);
  Show(GetControl(kLogo), icon == nullptr);
}

void KeyboardDlg::SelectPage(int position) {
  // Positions outside 0 to 4 are ignored. The bar's own clicks skip this and go straight to
  // OnPageSwitched.
  if (position < 0 || position > 4) return;
  if (auto* tab = dynamic_cast<kelvo::MTabCtrl*>(GetControl(kTabBar))) tab->SetSelectItem(position);
  OnPageSwitched(position);
}

void KeyboardDlg::OnPageSwitched(int position) {
  if (position < 0 || position > 4) return;
  currentPage_ = position;
  // Every page hears whether it is the shown one before the title changes.
  for (int p = 0; p < 5; ++p) pages_[p]->Shown(p == position);
  switch (position) {
    // Only the home page hides the bar here; the other positions leave its visibility to the
    // callers that show it (ShowScan, OnModelPicked and the screenshot).
    case kTabHome:
      ShowTabBar(false);
      SetPageTitle(0, nullptr);
      break;
    case kTabKeys: SetPageTitle(51, L"icon/icon_keyboard.png"); break;
    case kTabMacro: SetPageTitle(52, L"icon/icon_macro.png"); break;
    case kTabLighting: SetPageTitle(53, L"icon/icon_lightmode.png"); break;
    case kTabSettings: SetPageTitle(56, L"icon/icon_config.png"); break;
  }
  // The lighting view is recomputed on every switch, so the host lights know whether the lighting
  // page is in front.
  UpdateHostLightingView();
  pm_.Invalidate(false);
}

void KeyboardDlg::UpdateHostLightingView() {
  HostLightingView v;
  v.deviceType = Layout().currentDeviceType;
  // Reported as not shown once closing has begun, whatever the page.
  v.lightingShown = currentPage_ == kTabLighting && !closing_;
  v.modeCaps = shownLightCaps_;
  HostLights().SetView(v);
}

void KeyboardDlg::RefreshCloseTip() {
  // The tip follows the stored exit mode: string 172 when it is 2 and 171 otherwise.
  ui::SetTip(GetControl(kCloseButton), Str(ReadRegistryNumber(L"exit_mode") == 2 ? 172 : 171));
}

void KeyboardDlg::ApplyLanguage() {
  RefreshCloseTip();
  if (tray_.Added()) tray_.SetMenuLabels(TrayMenu());
  ui::SetTip(GetControl(kMinimiseButton), Str(2));
  ui::SetTip(GetControl(kWebsiteButton), Str(5));
  if (auto* tab = dynamic_cast<kelvo::MTabCtrl*>(GetControl(kTabBar)))
    for (int pos = 0; pos < 5; ++pos) tab->SetItemText(pos, Str(kTabs[pos].label));
  for (Page* page : pages_) page->Relabel();
  NameForScreenReaders();
  // Running the switch again re-reads the page title in the new language.
  OnPageSwitched(currentPage_);
}

// ---- the session's view ---------------------------------------------------------------

void KeyboardDlg::WakeUi() {
  // Only posts, so it may be called from the worker; with no window nothing is posted and the
  // tasks wait.
  if (HWND h = GetSafeHwnd()) pf::PostMessage(h, kWmRunTasks, 0, 0);
}

void KeyboardDlg::UpdateProgress(int progress) {
  // Message 1690 as always; its handler reacts only to tray mouse messages.
  if (HWND h = GetSafeHwnd()) pf::PostMessage(h, kWmTrayCallback, 0, progress);
}

void KeyboardDlg::SetUpgradeStatus(UpdateTarget target, int status) {
  const unsigned id = target == UpdateTarget::Software ? kSoftwareUpgradeButton : kFirmwareUpgradeButton;
  // Nothing happens unless a control with that id is an UpgradeButton.
  if (auto* b = dynamic_cast<kelvo::UpgradeButton*>(GetControl(id))) b->SetUpgradeStatus(status);
}

void KeyboardDlg::TellInstallFailure(int captionString, int textString, const std::wstring& detail) {
  AskText(captionString, textString, detail, kBoxOneButton);
}

void KeyboardDlg::QueueWithWait(int code, CommandArgs args) {
  const uint64_t ticket = QueueCommand(code, std::move(args));
  // No wait dialog appears when the command already finished or the window is closing.
  if (session_->TakeFinished(ticket) || closing_) return;
  if (wait_) wait_->DestroyWindow();
  WaitDlg dlg;
  CRect me;
  GetWindowRect(me);
  // The 102-pixel dialog is centred on the window; for a window at (100,100)-(1380,820) it opens
  // at x 689 and y 409.
  const int x = me.left + (me.Width() - 102) / 2, y = me.top + (me.Height() - 102) / 2;
  const unsigned long style = pf::WS_POPUP | pf::WS_VISIBLE | pf::WS_CLIPSIBLINGS | pf::WS_CLIPCHILDREN;
  if (!dlg.Create(GetSafeHwnd(), L"WaitDlg", style, pf::WS_EX_TOOLWINDOW, CRect(x, y, x + 102, y + 102))) return;
  wait_ = &dlg;
  waitTicket_ = ticket;
  waitShown_ = true;
  // The completion may already be waiting in the queue: the loop below
  // delivers it and closes the dialog at once.
  dlg.ShowModal(pf::SW_SHOW);
  // wait_ is cleared only if it still points to this dialog, since a later wait may have replaced
  // it.
  if (wait_ == &dlg) {
    wait_ = nullptr;
    waitShown_ = false;
  }
  // TakeFinished is called for the ticket once more after the loop, as it was before the dialog
  // opened.
  session_->TakeFinished(ticket);
}

bool KeyboardDlg::EndWait(uint64_t ticket) {
  // Only the ticket being waited for ends the dialog; any other returns false.
  if (!wait_ || waitTicket_ != ticket) return false;
  wait_->DoOK();
  return true;
}

void KeyboardDlg::ShowFailure(const std::wstring& text) {
  // The text is kept so LightsDrivenFromOutside does not clear the banner while a failure is
  // shown.
  failureText_ = text;
  CRect c;
  GetClientRect(c);
  GetPaintManager().SetMessage(failureText_, CRect(c.left, c.bottom - 60, c.right, c.bottom - 2),
                               kelvo::MSG_LEVEL_ERROR);
}

void KeyboardDlg::LightsDrivenFromOutside(bool driven) {
  constexpr int kStrLightsDrivenFromOutside = 1181;
  CRect c;
  GetClientRect(c);
  // The same bottom band of 60 pixels as the failure banner.
  const CRect band(c.left, c.bottom - 60, c.right, c.bottom - 2);
  // The failure banner keeps its own text; this one goes when the lights come back.
  if (driven)
    GetPaintManager().SetMessage(Str(kStrLightsDrivenFromOutside), band, kelvo::MSG_LEVEL_INFO);
  else if (failureText_.empty())
    GetPaintManager().SetMessage(L"", band, kelvo::MSG_LEVEL_INFO);
}

std::string KeyboardDlg::WindowSystem() { return pf::BackendName(); }

void KeyboardDlg::After(int ms, std::function<void()> f) {
  constexpr unsigned kFirstAfterTimer = 7200, kAfterTimers = 64;
  if (closing_ || !GetSafeHwnd()) return;
  // Ids cycle through 64 slots from 7200; the 65th call gets 7200 again and replaces whatever task
  // is stored under it.
  const unsigned id = kFirstAfterTimer + nextAfterTimer_++ % kAfterTimers;
  afterTasks_[id] = std::move(f);
  SetTimer(id, static_cast<unsigned>(ms));
}

bool KeyboardDlg::SwitchProfile(int profile) {
  // A recording holds the keyboard; the key map may not change under it.
  if (macros_->Recording()) return false;
  // A profile that cannot be switched to still counts as handled; only a recording returns false.
  if (!Profiles().SwitchTo(profile)) return true;  // gone since the rules were read
  // The key map is queued before the profile's lighting.
  QueueCommand(kCmdSendKeyMap);
  session_->QueueProfileLighting();
  return true;
}

void KeyboardDlg::ProfileChosenAutomatically(int profile) { Profiles().MarkAutomatic(profile); }

void KeyboardDlg::OpenWindowRules(int profile) {
  std::wstring name;
  // Only a positive profile with a stored name opens the rules.
  if (profile <= 0 || !services_.Store().GetProfileName(profile, name)) return;
  constexpr int kStrProfileWordForRules = 65;
  FocusRulesDlg::Host host;
  host.listWindows = [this](std::vector<FocusedWindow>& out) {
    std::string error;
    // Windows can be listed only on X11; elsewhere the list comes back empty with false.
    if (WindowSystem() != "x11") return false;
    if (ListWindowsX11({}, out, error, os::ProcessId())) return true;
    std::fprintf(stderr, "Brumkey: the running windows cannot be listed: %s\n", error.c_str());
    return false;
  };
  host.paused = [] { return ReadRegistryNumber(L"auto_profiles_paused") == 1; };
  host.setPaused = [this](bool paused) {
    // Stored as the text 1 or 0 and read back by the paused lambda as the number 1.
    WriteRegistryText(L"auto_profiles_paused", paused ? L"1" : L"0");
    session_->SetAutoSwitch(!paused);
  };
  host.rulesChanged = [this] { session_->RulesChanged(); };
  // The hook may change the host's callbacks before the dialog takes them.
  if (rulesHook_) rulesHook_(host);
  FocusRulesDlg dlg(services_.Store(), profile,
                    ProfileDisplayName(name, GetActiveLanguage(), GetLangString(kStrProfileWordForRules)), std::move(host));
  dlg.Run(this);
}

void KeyboardDlg::SetEnabled(bool enabled) {
  // The wait dialog keeps the window disabled while it is open.
  if (!wait_) EnableWindow(enabled ? 1 : 0);
}

void KeyboardDlg::ModelLoaded(const KeyboardLayout& layout) {
  for (Page* page : pages_) page->ModelLoaded(layout);
  UpdateHostLightingView();
}

void KeyboardDlg::TellStoreRescue(const StoreRescue& rescue) {
  constexpr int kStrDatabaseCaption = 550, kStrDatabaseMovedAside = 551, kStrFolderUnwritable = 552;
  const bool moved = rescue.outcome == StoreRescue::kMovedAside;
  const int textId = moved ? kStrDatabaseMovedAside : kStrFolderUnwritable;
  std::wstring text = Str(textId);
  // The first %s in the text becomes the new location when the store was moved aside, and the
  // folder otherwise.
  if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, moved ? rescue.movedTo : rescue.folder);
  std::fprintf(stderr, "Brumkey: %s\n", WideToUtf8(text).c_str());
  // Recorded even when a scripted answer suppresses the box.
  lastAsked_ = {kStrDatabaseCaption, textId};
  if (!scriptedAnswer_) ShowMessageBox(this, Str(kStrDatabaseCaption), text, kBoxOneButton);
}

void KeyboardDlg::ShowScan(const ScanShown& scan) {
  // Open pop-ups are closed first, since they may belong to the keyboard seen before the scan.
  CloseAllPopups();
  home_->ShowScan(scan);
  if (scan.state.deviceFound) {
    if (auto* tab = dynamic_cast<kelvo::MTabCtrl*>(GetControl(kTabBar))) {
      // With reducedTabs, positions 1 and 2 (keys and macro) are hidden while lighting and
      // settings stay visible.
      for (int pos = 1; pos < 5; ++pos) tab->SetItemVisible(pos, scan.reducedTabs && pos <= 2 ? 0 : 1);
      // The settings item is placed again because item visibility just changed.
      PlaceSettingsTab();
    }
  }
  Show(GetControl(kBattery), scan.pages);
  Show(GetControl(kModePicture), scan.pages);
  // A scan with no pages to show goes to home. Otherwise a wireless keyboard opens on lighting and
  // a wired one on keys.
  if (!scan.pages) {
    SelectPage(kTabHome);
  } else {
    SelectPage(scan.wireless ? kTabLighting : kTabKeys);
    ShowTabBar(true);
  }
  pm_.Invalidate(false);
  // The screenshot timer starts only after the first scan.
  if (scan.first && !shotFile_.empty()) SetTimer(kShotTimer, 200);
}

void KeyboardDlg::ReloadPages(bool, bool resetMusicControls) {
  if (resetMusicControls) lighting_->ResetMusicSettings();
  // Filling the profiles shows the current one, lighting included.
  const uint32_t pages = Layout().pageFlags;
  // The keys page wins over lighting. When neither flag is set, the profiles and lighting are not
  // reloaded.
  if (pages & kPageKeys)
    Profiles().Fill();
  else if (pages & kPageLighting)
    lighting_->Reload(currentProfile_, Connection().connectionMode);
  if (pages & kPageMacro) macros_->Load();
}

void KeyboardDlg::Tell(int captionString, const std::wstring& text) {
  // Recorded so scripts can read what was told; no box is shown while a scripted answer is set.
  lastTold_ = {captionString, text};
  if (!scriptedAnswer_) ShowMessageBox(this, Str(captionString), text, kBoxOneButton);
}

int KeyboardDlg::AskText(int captionString, int textString, const std::wstring& text, int style) {
  lastAsked_ = {captionString, textString};
  lastTold_ = {captionString, text};
  ++askedCount_;
  // A non-zero scripted answer is returned in place of the user's, and the count still goes up.
  if (scriptedAnswer_) return scriptedAnswer_;
  return ShowMessageBox(this, Str(captionString), text, style);
}

int KeyboardDlg::Ask(int captionString, int textString, int style) {
  lastAsked_ = {captionString, textString};
  ++askedCount_;
  if (scriptedAnswer_) return scriptedAnswer_;
  return ShowMessageBox(this, Str(captionString), Str(textString), style);
}

bool KeyboardDlg::ChooseFile(const FileRequest& request, std::wstring& path) {
  return brumkey::ChooseFile(this, request, path);
}

void KeyboardDlg::Post(std::function<void()> f) { session_->Post(std::move(f)); }

void KeyboardDlg::Changed(PageEvent event, int value) {
  switch (event) {
    case PageEvent::kProfileShown:
      currentProfile_ = value;
      // The worker follows the profile shown. The lighting page reloads only when the model has
      // one.
      Worker().SetProfile(value);
      if (Layout().pageFlags & kPageLighting) lighting_->Reload(value, Connection().connectionMode);
      break;
    case PageEvent::kProfileChosenByHand: session_->SetHandChosenProfile(value); break;
    // Returns early, so the language event is not passed on to the pages; ApplyLanguage relabels
    // them itself.
    case PageEvent::kLanguageChanged: ApplyLanguage(); return;
    case PageEvent::kExitModeChanged: RefreshCloseTip(); break;
    case PageEvent::kStoreReset: session_->ResetStore(); break;
    case PageEvent::kModelPicked: OnModelPicked(value); break;
    // Picking a light mode takes the lights back from another program.
    case PageEvent::kLightModePicked: session_->TakeLightsBack(); break;
    case PageEvent::kLightCapsShown:
      shownLightCaps_ = value;
      UpdateHostLightingView();
      break;
    default: break;
  }
  // Every page hears every other event after the window has acted on it.
  for (Page* page : pages_)
    if (page) page->OnPageEvent(event, value);
}

// ---- outside events --------------------------------------------------------

void KeyboardDlg::Raise() {
  if (!GetSafeHwnd() || closing_) return;
  // The lighting page is told whether it is in front before the window shows again.
  lighting_->Shown(currentPage_ == kTabLighting);
  ShowWindow(pf::SW_SHOWNORMAL);
  pf::SetForegroundWindow(GetSafeHwnd());
  BringToTop();
}

void KeyboardDlg::PostOutsideMessage(unsigned msg, long wParam, long lParam) {
  if (!GetSafeHwnd() || closing_) return;
  switch (msg) {
    case kWmOutsideQuit:
    case kWmApplyLanguage:
    // Only these three messages are taken from outside, and they are posted so that they run in
    // this window's loop.
    case kWmRunKeyAction: PostMessageW(msg, static_cast<WPARAM>(wParam), lParam); break;
    default: break;  // other window messages are not taken from outside
  }
}

// ---- messages -----------------------------------------------------------------------------

LRESULT KeyboardDlg::OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case kWmRunTasks:
      // Tasks posted before closing are dropped once it has begun.
      if (!closing_) session_->RunTasks();
      return 0;
    case kWmOutsideQuit:
      // Any other parameter is ignored.
      if (l == kOutsideQuitParam) Quit();
      return 0;
    case kWmRunKeyAction: {
      // The opener's failure comes back through the lambda below as this same message, with the
      // key's id in l; it is told to the user with the key's web address.
      if (w == kKeyActionOpenFailed) {
        constexpr int kStrOpenWebsite = 211, kStrAddressNotOpened = 1170;
        std::wstring address, param, text = Str(kStrAddressNotOpened);
        int type = 0;
        services_.Store().GetKeyOtherData(static_cast<int>(l), address, param, type);
        if (const size_t at = text.find(L"%s"); at != std::wstring::npos)
          text.replace(at, 2, WebActionAddress(address));
        Tell(kStrOpenWebsite, text);
        return 0;
      }
      // The opener's answer may come from another thread, after this window.
      const auto hwnd = GetSafeHwnd();
      DesktopKeyActionHost host(
          [this](int profile) {
            // The key map is sent only when the switch succeeded.
            if (Profiles().SwitchTo(profile)) QueueCommand(kCmdSendKeyMap);
          },
          [](const std::wstring& text) {
            // Paste only what really reached the clipboard.
            if (!pf::SetClipboardText(text)) return;
            // Ctrl+V is synthesised as nested press and release pairs, Ctrl around V.
            pf::keybd_event(pf::VK_CONTROL, 0, 0, 0);
            pf::keybd_event('V', 0, 0, 0);
            pf::keybd_event('V', 0, pf::KEYEVENTF_KEYUP, 0);
            pf::keybd_event(pf::VK_CONTROL, 0, pf::KEYEVENTF_KEYUP, 0);
          },
          [hwnd, l] { pf::PostMessage(hwnd, kWmRunKeyAction, kKeyActionOpenFailed, l); });
      RunKeyAction(services_.Store(), host, static_cast<int>(l));
      return 0;
    }
    case kWmApplyLanguage: ApplyLanguage(); break;
    case kWmProfileMenu:
    case kWmKeyViewMenu:
    case kWmMacroMenu:
      for (Page* page : pages_)
        if (page->OnMenu(msg, static_cast<int>(l))) break;
      return 0;
    case kWmHookKey: return macros_->OnHookKey(w, l);
    case pf::WM_SHOWWINDOW:
      // Keys nobody sees go to the macro are not taken: a hidden window
      // records nothing.
      if (!w) macros_->StopRecording();
      break;
    case pf::WM_ACTIVATE:
      // Another program is the user's now (not one of our own popups).
      if (pf::LOWORD(w) == pf::WA_INACTIVE && l == 0) macros_->StopRecording();
      break;
    case pf::WM_SIZE:
      if (w == pf::SIZE_MINIMIZED) macros_->StopRecording();
      // Back from the task bar where the close button put it.
      if (w == pf::SIZE_RESTORED && minimisedForTray_) {
        minimisedForTray_ = false;
        lighting_->Shown(currentPage_ == kTabLighting);
      }
      break;
    case kWmTrayMenu:
      // The menu's item id moves into wParam, so it is handled exactly like a tray command.
      return OnWindowMessage(pf::WM_COMMAND, static_cast<WPARAM>(l), 0);
    case kWmTrayCallback:
      if (w != kTrayIconId) return 0;  // the update service's progress shares the number
      // A left click raises the window and a right button release opens the tray menu.
      if (l == pf::WM_LBUTTONDOWN || l == pf::WM_LBUTTONDBLCLK) {
        Raise();
      } else if (l == pf::WM_RBUTTONUP) {
        ShowTrayMenu();
      }
      return 0;
    case pf::WM_COMMAND:
      if (pf::LOWORD(w) == kCommandQuit) {
        Quit();
        return 0;
      }
      if (pf::LOWORD(w) == kCommandExitMode) {
        CloseAllPopups();
        ShowExitModeDialog(this);
        RefreshCloseTip();
        return 0;
      }
      break;
    default: break;
  }
  return MDialog::OnWindowMessage(msg, w, l);
}

std::vector<TrayMenuItem> KeyboardDlg::TrayMenu() const {
  // Two items: the exit mode dialog and quit.
  return {{kCommandExitMode, Str(10)}, {kCommandQuit, Str(11)}};
}

void KeyboardDlg::AddTrayIcon() {
  HWND h = GetSafeHwnd();
  TrayCallbacks cb;
  // Called on the bus thread: posting is all they do.
  cb.activate = [h] { pf::PostMessage(h, kWmTrayCallback, kTrayIconId, pf::WM_LBUTTONDOWN); };
  cb.menu = [h](int, int) { pf::PostMessage(h, kWmTrayCallback, kTrayIconId, pf::WM_RBUTTONUP); };
  cb.command = [h](int id) { pf::PostMessage(h, pf::WM_COMMAND, static_cast<WPARAM>(id), 0); };
  const std::string icon = kelvo::Manager::SkinPath(L"Brumkey.ico");
  // When the session-bus icon is added, the X11 fallback is not tried.
  if (tray_.Add(GetDeviceName(), GetDeviceName(), icon, TrayMenu(), std::move(cb))) return;
  // No watcher on the session bus: the X display's own tray, if it has one.
  if (std::string(pf::BackendName()) != "x11") return;
  const bool docked = xembed_.Add(icon, WideToUtf8(GetDeviceName()) + " tray", [h](int button) {
    // Button 3 opens the menu; every other button raises the window.
    pf::PostMessage(h, kWmTrayCallback, kTrayIconId, button == 3 ? pf::WM_RBUTTONUP : pf::WM_LBUTTONDOWN);
  });
  // The descriptor is watched only when the icon docked.
  if (docked) xembedWatch_ = pf::WatchFd(xembed_.Fd(), pf::kFdReadable, [this](int, short) { xembed_.Dispatch(); });
}

kelvo::MenuWnd* KeyboardDlg::MenuAtPointer(unsigned notifyMessage) {
  auto* menu = new kelvo::MenuWnd(this);  // frees itself when it closes
  pf::POINT pt;
  pf::GetCursorPos(&pt);
  if (!menu->Create(GetSafeHwnd(), kelvo::CPoint(pt.x, pt.y), notifyMessage, L"img_menu_bk.png", 8, 200,
                    kelvo::BACK_MODE_FRAME)) {
    // A menu that failed to open is freed here, and callers receive null.
    delete menu;
    return nullptr;
  }
  return menu;
}

void KeyboardDlg::OpenMenu(unsigned notifyMessage, const std::vector<std::pair<unsigned, std::wstring>>& items) {
  if (kelvo::MenuWnd* menu = MenuAtPointer(notifyMessage))
    for (const auto& [id, text] : items) menu->AddMenu(text, id, L"");
}

void KeyboardDlg::ShowTrayMenu() {
  // The window comes to the foreground before the menu opens over it.
  pf::SetForegroundWindow(GetSafeHwnd());
  if (kelvo::MenuWnd* menu = MenuAtPointer(kWmTrayMenu))
    for (const TrayMenuItem& item : TrayMenu()) menu->AddMenu(item.label, static_cast<unsigned>(item.id), L"");
}

long KeyboardDlg::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  switch (id) {
    case kCloseButton:
      if (code == kelvo::NOTIFY_CLICK) OnClose41();
      break;
    case kMinimiseButton:
      // A recording stops before the window minimises, as the WM_SIZE handler does for other
      // minimising.
      if (code == kelvo::NOTIFY_CLICK) macros_->StopRecording();
      if (code == kelvo::NOTIFY_CLICK) OnMinimize();
      break;
    case kTabBar:
      // The bar passes the clicked position in wParam.
      if (code == kelvo::NOTIFY_CLICK) OnPageSwitched(static_cast<int>(wParam));
      break;
    case kWebsiteButton:
      if (code == kelvo::NOTIFY_CLICK) os::OpenWithDesktop(WideToUtf8(services_.Config().website));
      break;
    default:
      // Any other control's notification goes to the pages in order until one takes it.
      for (Page* page : pages_)
        if (page->OnNotify(id, code, wParam, lParam)) break;
      break;
  }
  return 0;
}

void KeyboardDlg::SetScreenshot(std::string file, int page) {
  shotFile_ = std::move(file);
  shotPage_ = page;
}

void KeyboardDlg::OnTimer(unsigned id) {
  // The timer is killed and the task moved out and erased before it runs, so the task may call
  // After again, even onto the same id.
  if (auto it = afterTasks_.find(id); it != afterTasks_.end()) {
    KillTimer(id);
    std::function<void()> f = std::move(it->second);
    afterTasks_.erase(it);
    if (!closing_) f();
    return;
  }
  if (id != kShotTimer || shotFile_.empty() || closing_) return;
  // The picture waits for the pages the first scan loads.
  if (!FirstScanDone() || !Worker().QueueEmpty() || wait_ || home_->Diagnosing()) return;
  KillTimer(kShotTimer);
  // A negative page keeps whichever page the scan chose.
  if (shotPage_ >= 0) {
    if (shotPage_ != kTabHome) ShowTabBar(true);
    SelectPage(shotPage_);
  }
  shotOk_ = WriteWindowPng(GetSafeHwnd(), shotFile_);
  // The window quits after writing, whether or not it succeeded; shotOk_ keeps the result.
  Quit();
}

void KeyboardDlg::OnModelPicked(int picked) {
  // The model picked in the list becomes the selected one.
  session_->SelectModel(picked);
  const bool wireless = session_->Wireless();
  // Like ShowScan, a wireless model opens on lighting and a wired one on keys, with the bar shown.
  SelectPage(wireless ? kTabLighting : kTabKeys);
  ShowTabBar(true);
}

// ---- quitting --------------------------------------------------------------------------------

void KeyboardDlg::OnClose41() {
  macros_->StopRecording();
  int mode = ReadRegistryNumber(L"exit_mode");
  // With no stored mode the user is asked first, and the mode is read again afterwards.
  if (mode == 0) {
    ShowExitModeDialog(this);
    mode = ReadRegistryNumber(L"exit_mode");
    RefreshCloseTip();
  }
  if (mode == 0) return;  // the dialog was closed without a choice
  // Mode 1 hides the window when a tray icon exists and minimises it otherwise; every other
  // non-zero mode quits.
  if (mode == 1) {
    lighting_->Shown(false);  // no stream to a window nobody sees
    if (tray_.Added() || xembed_.Added()) {
      ShowWindow(pf::SW_HIDE);
      return;
    }
    // Hidden without an icon, nothing would bring the window back but a
    // second start: it goes to the task bar, and the user hears why once.
    if (!toldNoTray_) {
      toldNoTray_ = true;
      Ask(kStrCloseOptions, kStrNoTray, kBoxOneButton);
    }
    minimisedForTray_ = true;
    OnMinimize();
    return;
  }
  Quit();
}

void KeyboardDlg::Quit() { CloseDialog(); }

void KeyboardDlg::CloseDialog() {
  // The guard makes later calls do nothing, such as the destructor's after a quit.
  if (closing_) return;
  closing_ = true;
  // Services stop before the timers are killed, the wait dialog ends and pop-ups close; the window
  // is destroyed last.
  StopServices();
  pm_.KillMTimer();
  KillTimer(kShotTimer);
  if (wait_) wait_->DoOK();
  CloseAllPopups();
  DestroyWindow();
}

}  // namespace brumkey

/*
 * Builds the settings page's controls on a panel, places them at fixed coordinates, and sends
 * click notifications to handlers that write settings, switch autostart or the SDK server, reset
 * the profile or the store, or ask before an upgrade. `Build` must run first because `Get` finds
 * every control through the dialog it keeps. `ModelLoaded` stores the keyboard's rectangle and
 * whether a firmware tool exists, and `Layout` reads both. Check boxes are set again from the
 * system and the stored settings whenever the page is shown, so they show what is there rather
 * than what was last clicked.
 */
#include "app/window/settings_page.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/language.h"
#include "app/paths.h"
#include "app/platform/autostart.h"
#include "app/platform/os.h"
#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/color_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/upgrade_button.h"
#include "util/text.h"

namespace brumkey {
namespace {

using kelvo::CRect;
using kelvo::MControl;
using ui::Place;
using ui::Str;

// String ids passed to `Str`, so every caption follows the active language.
constexpr int kStrSdkServer = 1182;
constexpr int kStrLightsOff = 1213, kStrWhileLocked = 1214, kStrWhileAsleep = 1215, kStrWhenIdle = 1216;
constexpr int kStrNever = 1217, kStrMinutes = 1218;
constexpr int kStrLanguage = 150, kStrAutostart = 151, kStrResetProfile = 152, kStrRestore = 153;
constexpr int kStrSoftware = 156, kStrFirmware = 157;
constexpr int kStrResetText = 165, kStrResetCaption = 166, kStrRestoreText = 167, kStrRestoreCaption = 168;
constexpr int kStrSoftwareCurrent = 175, kStrFirmwareNew = 176, kStrFirmwareCurrent = 177;
constexpr int kStrAutostartFailed = 911;
constexpr int kStrSoftwareNew = 980, kStrFirmwareVersionNew = 981, kStrUsePackageManager = 982;
// The lighting page's colour button the resets check.
constexpr unsigned kDefaultColourButton = 118;

// One language choice: its name as listed and its id, which becomes the combo item's data.
struct LanguageEntry {
  const wchar_t* name;
  int id;
};
// Each language named in itself: whoever cannot read the current one still
// finds their own.
constexpr LanguageEntry kLanguages[] = {{L"English (United States)", 1033}, {L"Portugu\u00eas (Brasil)", 1046}};

// The program to start with the session: this executable when it is the
// program, else the one beside the shipped data.
std::string ProgramToStart() {
  // Checks three places in order: the running executable when its file name is `Brumkey`, then
  // `Brumkey` in the program directory, then `../../bin/Brumkey` from there.
  const std::string self = os::ExecutablePath();
  if (std::filesystem::path(self).filename() == "Brumkey") return self;
  const std::filesystem::path dir = std::filesystem::u8path(WideToUtf8(GetProgramDirectory()));
  // The first candidate that exists wins, resolved to a canonical path so the autostart entry
  // holds no `..` parts.
  for (const auto& candidate : {dir / "Brumkey", dir / "../../bin/Brumkey"})
    if (os::FileExists(candidate.string())) return std::filesystem::weakly_canonical(candidate).string();
  // When no candidate exists, the running executable is used anyway.
  return self;
}

}  // namespace

// Gives null until `Build` has stored the dialog, so every handler's null check also covers an
// unbuilt page.
MControl* SettingsPage::Get(unsigned id) const { return dlg_ ? dlg_->GetControl(id) : nullptr; }

// The dialog is stored before the null-panel check, so `Get` still works when there is no panel to
// build on.
void SettingsPage::Build(kelvo::MDialog& dlg, kelvo::MPanel* page) {
  dlg_ = &dlg;
  if (!page) return;
  // Each control starts with an empty rectangle; `Layout` gives it its place later.
  auto make = [page](const wchar_t* cls, unsigned id, const std::wstring& title = L"") {
    return page->CreateControl(cls, id, CRect(), title.c_str(), 1, 1);
  };
  if (auto* a = dynamic_cast<kelvo::CArea*>(make(L"CArea", kBackground))) a->SetTransparent(35, 35, 0x1B1410);
  if (auto* t = ui::AsFont(make(L"MText", kLanguageLabel, Str(kStrLanguage)))) {
    t->SetFont(L"Arial", 14, 0);
    t->SetAlignment(0, 4);
  }
  // Each item's data is a language id, which `SelectActiveLanguage` matches and `OnLanguageChosen`
  // reads back.
  if (auto* box = dynamic_cast<kelvo::MComboBox*>(make(L"MComboBox", kLanguageList))) {
    box->SetImage(L"img_combobox.png", 4);
    box->SetShowModeMID(10, 10, 36, 10);
    box->SetBackImage(L"img_combobox_bk.png");
    box->SetFont(L"Arial", 14, 0);
    for (const LanguageEntry& e : kLanguages) box->AddItem(e.name, e.id);
  }
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(make(L"CCheckButton", kAutostart, Str(kStrAutostart)))) {
    c->SetImage(L"btn_checkbox.png", 8);
    c->SetFont(L"Arial", 14, 0);
  }
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(make(L"CCheckButton", kSdkServer, Str(kStrSdkServer)))) {
    c->SetImage(L"btn_checkbox.png", 8);
    c->SetFont(L"Arial", 14, 0);
  }
  for (unsigned id : {kLightsLabel, kIdleLabel}) {
    if (auto* t = ui::AsFont(make(L"MText", id, Str(id == kLightsLabel ? kStrLightsOff : kStrWhenIdle)))) {
      t->SetFont(L"Arial", 14, 0);
      t->SetAlignment(0, 4);
    }
  }
  for (auto [id, text] : {std::pair{kLightsLocked, kStrWhileLocked}, std::pair{kLightsAsleep, kStrWhileAsleep}}) {
    if (auto* c = dynamic_cast<kelvo::CCheckButton*>(make(L"CCheckButton", id, Str(text)))) {
      c->SetImage(L"btn_checkbox.png", 8);
      c->SetFont(L"Arial", 14, 0);
    }
  }
  if (auto* box = dynamic_cast<kelvo::MComboBox*>(make(L"MComboBox", kIdleList))) {
    box->SetImage(L"img_combobox.png", 4);
    box->SetShowModeMID(10, 10, 36, 10);
    box->SetBackImage(L"img_combobox_bk.png");
    box->SetFont(L"Arial", 14, 0);
  }
  // Runs only after the idle combo exists, because `FillIdleList` does nothing without it.
  FillIdleList();
  for (auto [id, text] : {std::pair{kResetProfile, kStrResetProfile}, std::pair{kRestoreDefaults, kStrRestore}}) {
    if (auto* b = ui::AsFont(make(L"MButton", id, Str(text)))) {
      b->SetImage(L"btn_apply.png", 4);
      b->SetFont(L"Arial", 14, 0);
    }
  }
  for (auto [id, text] : {std::pair{kSoftwareUpgrade, kStrSoftware}, std::pair{kFirmwareUpgrade, kStrFirmware}}) {
    if (auto* b = ui::AsFont(make(L"UpgradeButton", id, Str(text)))) {
      // Both upgrade buttons wear the button skin, so they read as buttons.
      b->SetImage(L"btn_apply.png", 4);
      b->SetFont(L"Arial", 14, 0);
    }
  }
  // The keyboard view starts empty; `ModelLoaded` fills in its image and keys.
  make(L"KeyboardCtrl", kKeyboard);
  SelectActiveLanguage();
  // Autostart is read from the system itself, not from a stored setting.
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(Get(kAutostart))) c->SetCheck(os::AutostartEnabled(GetDeviceName()) ? 1 : 0);
  // Sets the SDK server and lights boxes through the same path used each time the page comes to
  // the front.
  Shown(true);
}

// Hiding changes nothing; only showing sets the boxes again.
void SettingsPage::Shown(bool shown) {
  if (!shown) return;
  // The server may have started, or failed to, since the page was built.
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(Get(kSdkServer)))
    c->SetCheck(services_.sdkServerOn && services_.sdkServerOn() ? 1 : 0);
  // The settings file may have been edited by hand.
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(Get(kLightsLocked)))
    c->SetCheck(ReadRegistryNumber(L"lights_off_locked") == 1 ? 1 : 0);
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(Get(kLightsAsleep)))
    c->SetCheck(ReadRegistryNumber(L"lights_off_sleep") == 1 ? 1 : 0);
  FillIdleList();
}

void SettingsPage::FillIdleList() {
  auto* box = dynamic_cast<kelvo::MComboBox*>(Get(kIdleList));
  if (!box) return;
  // A negative stored value counts as 0.
  const int stored = std::max(0, ReadRegistryNumber(L"lights_off_idle_minutes"));
  // When the stored time is not one of the offered choices, it is added in sorted order. For
  // example, a stored 7 gives 0, 5, 7, 10, 15, 30, 60.
  std::vector<int> choices(std::begin(kIdleChoices), std::end(kIdleChoices));
  // A time written by hand is offered as it is.
  if (std::find(choices.begin(), choices.end(), stored) == choices.end())
    choices.insert(std::upper_bound(choices.begin(), choices.end(), stored), stored);
  box->DelAllItems();
  for (int minutes : choices) {
    // 0 shows the never text; any other value puts the minutes in place of the first `%s` of the
    // minutes text.
    std::wstring text = Str(kStrNever);
    if (minutes > 0) {
      text = Str(kStrMinutes);
      if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, std::to_wstring(minutes));
    }
    box->AddItem(text.c_str(), minutes);
  }
  // The stored value is always in the list by now, so a match is always selected.
  box->SetCurSel(box->FindData(stored));
}

// The idle combo writes its item's minutes. Any other id writes a check box as 1 or 0, and every
// id except `kLightsLocked` writes the sleep key.
void SettingsPage::OnSessionLightChosen(unsigned id) {
  if (id == kIdleList) {
    auto* box = dynamic_cast<kelvo::MComboBox*>(Get(kIdleList));
    // Without a selection nothing is written and the session is not told.
    if (!box || box->GetCurSel() < 0) return;
    WriteRegistryText(L"lights_off_idle_minutes", std::to_wstring(box->GetCurData()));
  } else {
    auto* box = dynamic_cast<kelvo::CCheckButton*>(Get(id));
    if (!box) return;
    WriteRegistryText(id == kLightsLocked ? L"lights_off_locked" : L"lights_off_sleep", box->GetCheck() ? L"1" : L"0");
  }
  if (services_.sessionLightsChanged) services_.sessionLightsChanged();
}

// Only the background's height depends on the client area; every other control sits at fixed
// coordinates.
void SettingsPage::Layout(CRect c) {
  const int H = c.Height();
  Place(Get(kBackground), CRect(80, 50, 320, H - 1));
  Place(Get(kLanguageLabel), CRect(105, 120, 260, 150));
  Place(Get(kLanguageList), CRect(100, 150, 300, 188));
  Place(Get(kAutostart), CRect(100, 200, 300, 238));
  Place(Get(kSdkServer), CRect(100, 245, 300, 283));
  // The lights' group: its heading, two boxes, and the idle time beside its label.
  Place(Get(kLightsLabel), CRect(105, 290, 300, 316));
  Place(Get(kLightsLocked), CRect(100, 316, 300, 350));
  Place(Get(kLightsAsleep), CRect(100, 352, 300, 386));
  Place(Get(kIdleLabel), CRect(105, 390, 190, 428));
  Place(Get(kIdleList), CRect(190, 390, 300, 428));
  // The reset button heads the column of buttons, one step above restore.
  Place(Get(kResetProfile), CRect(100, 450, 300, 488));
  Place(Get(kRestoreDefaults), CRect(100, 505, 300, 543));
  Place(Get(kSoftwareUpgrade), CRect(100, 560, 300, 598));
  Place(Get(kFirmwareUpgrade), CRect(100, 615, 300, 653));
  // The firmware button is visible only when the loaded model has a firmware tool.
  ui::Show(Get(kFirmwareUpgrade), firmwareTool_);
  // The keyboard is placed only once its rectangle has positive width, which `ModelLoaded` sets
  // from the model.
  if (keyboardRect_.right > keyboardRect_.left)
    Place(Get(kKeyboard), CRect(keyboardRect_.left, keyboardRect_.top, keyboardRect_.right, keyboardRect_.bottom));
}

void SettingsPage::ModelLoaded(const KeyboardLayout& layout) {
  // A firmware tool needs both a firmware version and a firmware file.
  firmwareTool_ = !layout.firmwareVersion.empty() && !layout.firmwareFile.empty();
  // Converts position and size to edges. For example, an x position of 400 with a width of 600
  // gives left 400 and right 1000.
  keyboardRect_ = {layout.xpos, layout.ypos, layout.xpos + layout.width, layout.ypos + layout.height};
  if (auto* view = dynamic_cast<kelvo::KeyboardCtrl*>(Get(kKeyboard))) {
    // Clears the previous model's keys before the new ones are added.
    view->ClearItem();
    // The same keyboard as the key and lighting pages show, body and caps.
    view->SetKeyboardImage(L"keyboard/" + layout.image);
    view->SetWidthAndHeight(layout.width, layout.height);
    for (const KeyItem& k : layout.keyItems)
      view->AddKeyItem(k.name.c_str(), k.desc.c_str(), k.code,
                       CRect(k.rect.left, k.rect.top, k.rect.right, k.rect.bottom), L"");
    // Shown, not edited: the key page's look, taking no input.
    view->SetKeyboardCtrlMode(kelvo::KeyboardCtrl::MODE_CUSTOM);
    view->SetEnabled(0);
  }
  // Lays the page out again so the new firmware-button visibility and keyboard rectangle take
  // effect; before `Build` this waits until a later `Layout`.
  if (dlg_) {
    CRect client;
    dlg_->GetClientRect(client);
    Layout(client);
  }
}

void SettingsPage::SelectActiveLanguage() {
  auto* box = dynamic_cast<kelvo::MComboBox*>(Get(kLanguageList));
  if (box) box->SetCurSel(box->FindData(GetActiveLanguage()));
}

// The idle list is rebuilt as well, because its item texts also come from `Str`.
void SettingsPage::Relabel() {
  ui::SetText(Get(kLanguageLabel), Str(kStrLanguage));
  ui::SetText(Get(kAutostart), Str(kStrAutostart));
  ui::SetText(Get(kSdkServer), Str(kStrSdkServer));
  ui::SetText(Get(kLightsLabel), Str(kStrLightsOff));
  ui::SetText(Get(kLightsLocked), Str(kStrWhileLocked));
  ui::SetText(Get(kLightsAsleep), Str(kStrWhileAsleep));
  ui::SetText(Get(kIdleLabel), Str(kStrWhenIdle));
  FillIdleList();
  ui::SetText(Get(kResetProfile), Str(kStrResetProfile));
  ui::SetText(Get(kRestoreDefaults), Str(kStrRestore));
  ui::SetText(Get(kSoftwareUpgrade), Str(kStrSoftware));
  ui::SetText(Get(kFirmwareUpgrade), Str(kStrFirmware));
  SelectActiveLanguage();
}

// Ids from `kBackground` to `kIdleList` belong to this page; ids outside that range return false
// so another page can handle them.
bool SettingsPage::OnNotify(unsigned id, unsigned code, unsigned, long) {
  if (id < kBackground || id > kIdleList) return false;
  // Notifications that are not clicks are claimed but ignored.
  if (code != kelvo::NOTIFY_CLICK) return true;
  switch (id) {
    case kLanguageList: OnLanguageChosen(); break;
    case kAutostart: OnAutostartToggled(); break;
    case kSdkServer: OnSdkServerToggled(); break;
    case kLightsLocked:
    case kLightsAsleep:
    case kIdleList: OnSessionLightChosen(id); break;
    case kResetProfile: ResetProfile(); break;
    case kRestoreDefaults: RestoreDefaults(); break;
    case kSoftwareUpgrade: OnSoftwareUpgrade(); break;
    case kFirmwareUpgrade: OnFirmwareUpgrade(); break;
    default: break;
  }
  return true;
}

// Switches the language in the running program, stores it, and then tells the host.
void SettingsPage::OnLanguageChosen() {
  auto* box = dynamic_cast<kelvo::MComboBox*>(Get(kLanguageList));
  if (!box || box->GetCurSel() < 0) return;
  const int lang = static_cast<int>(box->GetCurData());
  SetActiveLanguage(lang);
  WriteLanguage(lang);
  host_.Changed(PageEvent::kLanguageChanged);
}

// On success, clears the last error. On failure, shows the translated failure text followed by the
// system's error and keeps that text for `LastAutostartError`.
bool SettingsPage::SetAutostart(bool on) {
  std::string error;
  const bool ok = on ? os::EnableAutostart(GetDeviceName(), ProgramToStart(), error)
                     : os::DisableAutostart(GetDeviceName(), error);
  if (ok) {
    autostartError_.clear();
    return true;
  }
  autostartError_ = Str(kStrAutostartFailed) + L"\n" + Utf8ToWide(error);
  host_.Tell(kStrAutostart, autostartError_);
  return false;
}

void SettingsPage::OnAutostartToggled() {
  auto* box = dynamic_cast<kelvo::CCheckButton*>(Get(kAutostart));
  if (!box) return;
  // The request may fail, so the box is set again from the system straight after.
  SetAutostart(box->GetCheck() != 0);
  // The box tells what is really there.
  box->SetCheck(os::AutostartEnabled(GetDeviceName()) ? 1 : 0);
}

void SettingsPage::OnSdkServerToggled() {
  auto* box = dynamic_cast<kelvo::CCheckButton*>(Get(kSdkServer));
  // Without the server service, the click is left as the box shows it.
  if (!box || !services_.sdkServer) return;
  const bool on = box->GetCheck() != 0;
  // The choice holds for the next start only when it took.
  if (services_.sdkServer(on)) WriteRegistryText(L"sdk_server", on ? L"1" : L"0");
  // The box then follows whether the server really listens, not what was clicked.
  box->SetCheck(services_.sdkServerOn && services_.sdkServerOn() ? 1 : 0);
}

// Shared by both resets: the host is told the custom slot was reset, and the lighting page's
// default colour button is checked.
void SettingsPage::CommonDefaults() {
  host_.Changed(PageEvent::kCustomSlotReset);
  if (auto* colour = dynamic_cast<kelvo::CColorButton*>(Get(kDefaultColourButton))) colour->SetCheck(1);
}

// An answer of 2 stops here. Otherwise the current profile's key functions are deleted, the shared
// defaults applied, the host told, and the key map queued to the keyboard with a wait.
void SettingsPage::ResetProfile() {
  if (host_.Ask(kStrResetCaption, kStrResetText, kBoxOkCancel) == 2) return;
  store_.DeleteProfileKeyFunctions(host_.CurrentProfile());
  CommonDefaults();
  host_.Changed(PageEvent::kKeysChanged);
  host_.QueueWithWait(kCmdSendKeyMap);
}

// After an answer other than 2, it resets the exit mode and the language, applies the shared
// defaults, turns autostart off, tells the host the store was reset, and queues a factory reset
// with a wait.
void SettingsPage::RestoreDefaults() {
  if (host_.Ask(kStrRestoreCaption, kStrRestoreText, kBoxOkCancel) == 2) return;
  WriteRegistryText(L"exit_mode", L"0");
  host_.Changed(PageEvent::kExitModeChanged);
  // The active language is kept only when it is the second entry's id; any other falls back to the
  // first entry's id.
  const int lang = GetActiveLanguage() == 1046 ? 1046 : 1033;
  SetActiveLanguage(lang);
  WriteLanguage(lang);
  host_.Changed(PageEvent::kLanguageChanged);
  CommonDefaults();
  // Autostart is turned off only when the box exists; the box then shows the system's state.
  if (auto* box = dynamic_cast<kelvo::CCheckButton*>(Get(kAutostart))) {
    SetAutostart(false);
    box->SetCheck(os::AutostartEnabled(GetDeviceName()) ? 1 : 0);
  }
  host_.Changed(PageEvent::kStoreReset);
  host_.QueueWithWait(kCmdFactoryReset);
}

namespace {
// Puts the version text in place of the first `%s`; text without `%s` comes back unchanged.
std::wstring WithVersion(int string, const std::wstring& version) {
  std::wstring text = Str(string);
  if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, version);
  return text;
}
}  // namespace

// Nothing is downloaded before the user agreed to the version the box names.
void SettingsPage::OnSoftwareUpgrade() {
  // With no button, or a status other than 1, only a one-button notice that the software is
  // current is shown.
  auto* b = dynamic_cast<kelvo::UpgradeButton*>(Get(kSoftwareUpgrade));
  if (!b || b->GetUpgradeStatus() != 1) {
    host_.Ask(kStrSoftware, kStrSoftwareCurrent, kBoxOneButton);
    return;
  }
  const std::wstring version = services_.remoteVersion(false);
  // When the package manager owns the program, the new version is only named and nothing is
  // queued.
  if (services_.packageManaged()) {
    host_.AskText(kStrSoftware, kStrUsePackageManager, WithVersion(kStrUsePackageManager, version), kBoxOneButton);
    return;
  }
  // Only an answer of 1 queues the install.
  if (host_.AskText(kStrSoftware, kStrSoftwareNew, WithVersion(kStrSoftwareNew, version), kBoxOkCancel) != 1) return;
  host_.Queue(kCmdInstallSoftware);
}

// The remote firmware version is asked for only when the button's status is 1.
void SettingsPage::OnFirmwareUpgrade() {
  auto* b = dynamic_cast<kelvo::UpgradeButton*>(Get(kFirmwareUpgrade));
  const bool newer = b && b->GetUpgradeStatus() == 1;
  const std::wstring version = newer ? services_.remoteVersion(true) : std::wstring();
  int answer;
  // Without a version text, either because nothing newer is known or because the service gave
  // none, the plain new or current message is asked instead.
  if (!version.empty())
    answer = host_.AskText(kStrFirmware, kStrFirmwareVersionNew, WithVersion(kStrFirmwareVersionNew, version),
                           kBoxOkCancel);
  else
    answer = host_.Ask(kStrFirmware, newer ? kStrFirmwareNew : kStrFirmwareCurrent, kBoxOkCancel);
  // Any answer but 2 queues the firmware download, even when the firmware is already current.
  if (answer == 2) return;
  host_.Queue(kCmdDownloadFirmware);
}

}  // namespace brumkey

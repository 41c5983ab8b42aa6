/*
 * Runs the home page. Normally it shows a connection status and the device list. When a scan finds
 * no keyboard and a diagnosis reports refused access, it shows an explanation block with
 * install-rule and check-again buttons instead. Diagnosis and rule installation run on their own
 * threads. Their results come back through a shared Mailbox that posts them to the host's thread,
 * and drops them once Shutdown has cleared its post function. scanNumber_ tags each diagnosis, so
 * only the newest scan's answer is shown. ShowAccess recomputes every text and visibility from
 * refused_, installing_ and outcomeString_, then lays the page out again.
 */
#include "app/window/home_page.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/access_strings.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/device_ctrl.h"
#include "kelvo/controls/text.h"
#include "kelvo/render.h"
#include "util/text.h"

namespace brumkey {
namespace {

using kelvo::CRect;
using kelvo::MControl;
using ui::Make;
using ui::Place;
using ui::Show;
using ui::Str;

constexpr int kStrConnected = 60, kStrNoKeyboard = 61;
// The texts' column: wide enough for the longest explanation on three lines.
constexpr int kColumnWidth = 760;
constexpr int kButtonWidth = 200, kButtonHeight = 38;

std::wstring WithDetail(int stringId, const std::wstring& detail) {
  std::wstring text = Str(stringId);
  // Only the first %s is replaced, for example with a device node path or an error text.
  if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, detail);
  return text;
}

// The height `c`'s text takes wrapped to its width; a line at least.
int WrappedHeight(MControl* c, int width) {
  auto* t = ui::AsFont(c);
  if (!t) return 0;
  const std::wstring text = ui::GetText(c);
  // Empty text takes no height, so placeText falls back to the minimum height its caller asked
  // for.
  if (text.empty()) return 0;
  return kelvo::MRender::GetTextBounds(t->GetGDIFont(), t->GetTextFormat(), width, text).cy;
}

}  // namespace

// The page and each worker thread hold their own reference to the mailbox, so it outlives the
// page, and Send does nothing once post has been cleared.
struct HomePage::Mailbox {
  std::mutex mu;
  std::function<void(std::function<void()>)> post;  // empty once the page is gone
  void Send(std::function<void()> task) {
    std::lock_guard lock(mu);
    // post is called under the lock, so Shutdown cannot clear it in the middle of a send.
    if (post) post(std::move(task));
  }
};

HomePage::HomePage(const DeviceConfig& config, PageHost& host, AccessHelp help)
    : config_(config), host_(host), help_(std::move(help)), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->post = [&host](std::function<void()> task) { host.Post(std::move(task)); };
}

HomePage::~HomePage() { Shutdown(); }

void HomePage::Shutdown() {
  {
    std::lock_guard lock(mailbox_->mu);
    mailbox_->post = nullptr;
  }
  // Only the diagnosis thread is joined; the install thread is detached and is not waited for.
  if (diagnosis_.joinable()) diagnosis_.join();
}

MControl* HomePage::Get(unsigned id) const { return dlg_ ? dlg_->GetControl(id) : nullptr; }

void HomePage::Build(kelvo::MDialog& dlg, kelvo::MPanel*) {
  dlg_ = &dlg;
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kStatus, Str(statusString_)))) {
    t->SetFont(L"Arial", 18, 0);
    t->SetAlignment(1, 1);
    // The status is told whole: it wraps, and its box is as tall as it.
    if (auto* m = dynamic_cast<kelvo::MText*>(t)) m->EnableMultiLine(1);
  }
  if (auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Make(dlg, L"CDeviceCtrl", kDeviceList))) {
    list->SetImage(L"img_device_state.png", 2);
    for (const DeviceEntry& k : config_.keyboards) list->AddDevice(k.name, 0, 0, k.deviceType, false);
  }
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kAccessText, L"", false))) {
    t->SetFont(L"Arial", 14, 0);
    t->SetAlignment(1, 0);
    if (auto* m = dynamic_cast<kelvo::MText*>(t)) m->EnableMultiLine(1);
  }
  for (auto [id, text] : {std::pair{kInstallRule, kStrAccessInstallButton}, std::pair{kCheckAgain, kStrAccessCheckAgain}}) {
    if (auto* b = ui::AsFont(Make(dlg, L"MButton", id, Str(text), false))) {
      b->SetImage(L"btn_apply.png", 4);
      b->SetFont(L"Arial", 14, 0);
    }
  }
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kOutcome, L"", false))) {
    t->SetFont(L"Arial", 14, 0);
    t->SetAlignment(1, 0);
    if (auto* m = dynamic_cast<kelvo::MText*>(t)) m->EnableMultiLine(1);
  }
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kVersion, L"Ver: " + config_.version))) {
    t->SetFont(L"Arial", 12, 0);
    t->SetAlignment(0, 1);
  }
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kCopyright, config_.copyright))) {
    t->SetFont(L"Arial", 12, 0);
    t->SetAlignment(1, 1);
  }
  ShowAccess();
}

void HomePage::Layout(CRect c) {
  client_ = c;
  const int W = c.Width(), H = c.Height();
  const int left = 80, right = W - 1;
  // The column is at most kColumnWidth and narrower on a small page. With W = 640 it is 639 - 80 -
  // 40 = 519.
  const int width = std::min(kColumnWidth, right - left - 40);
  auto placeText = [&](unsigned id, int y, int minHeight) {
    MControl* t = Get(id);
    const int h = std::max(minHeight, WrappedHeight(t, width));
    Place(t, ui::CentredH(left, right, y, width, h));
    return y + h;
  };
  // The home page spans the page area (x 80 to W-1).
  Place(Get(kVersion), CRect(90, H - 40, 400, H - 5));
  Place(Get(kCopyright), ui::CentredH(left, right, H - 40, 600, 35));
  if (refused_.empty()) {
    const int bottom = placeText(kStatus, 280, 38);
    // The list starts at y 318, or lower when the wrapped status reaches past that point.
    Place(Get(kDeviceList), ui::CentredH(left, right, std::max(318, bottom), 372, 262));
    return;
  }
  // A keyboard that cannot be used: the block of words and buttons stands
  // where the status and the list stand otherwise.
  int y = placeText(kStatus, 200, 38) + 16;
  if (ui::Visible(Get(kAccessText))) y = placeText(kAccessText, y, 0);
  y += 24;
  const bool offer = OfferInstall();
  const int gap = 20, buttons = offer ? 2 * kButtonWidth + gap : kButtonWidth;
  // The buttons are centred as a group: one button 200 wide, or two with a 20 gap, 420 wide in
  // all.
  int x = left + (right - left - buttons) / 2;
  if (offer) {
    Place(Get(kInstallRule), CRect(x, y, x + kButtonWidth, y + kButtonHeight));
    x += kButtonWidth + gap;
  }
  Place(Get(kCheckAgain), CRect(x, y, x + kButtonWidth, y + kButtonHeight));
  placeText(kOutcome, y + kButtonHeight + 20, 0);
}

void HomePage::Shown(bool shown) {
  shown_ = shown;
  ShowAccess();
}

void HomePage::ShowScan(const ScanShown& scan) {
  ++scanNumber_;
  if (auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Get(kDeviceList))) {
    list->ResetAllState();
    for (int type : scan.state.connectedDeviceTypes) list->SetDeviceState(type, 1);
  }
  statusString_ = scan.pages ? kStrConnected : kStrNoKeyboard;
  if (scan.state.deviceFound) {
    // A found device clears any refusal and any old install outcome; otherwise a diagnosis is
    // started.
    refused_.clear();
    outcomeString_ = 0;
  } else {
    StartDiagnosis();
  }
  ShowAccess();
}

void HomePage::StartDiagnosis() {
  if (!help_.diagnose) return;
  // A diagnosis still running belongs to an older scan: its answer is dropped.
  if (diagnosis_.joinable()) diagnosis_.join();
  // This counts diagnoses whose answers have not yet arrived. Each answer lowers it on the host's
  // thread.
  ++diagnosing_;
  // The thread reads help_ through this, and Shutdown joins it before the page is destroyed. The
  // mailbox is captured by value.
  diagnosis_ = std::thread([this, mailbox = mailbox_, scan = scanNumber_] {
    AccessReport report = help_.diagnose();
    mailbox->Send([this, scan, report = std::move(report)] {
      --diagnosing_;
      // An answer from a superseded scan only lowers the count.
      if (scan == scanNumber_) ShowDiagnosis(report);
    });
  });
}

void HomePage::ShowDiagnosis(const AccessReport& report) {
  refused_.clear();
  // If any interface opened, refused_ stays empty and the normal page comes back.
  if (report.AnyOpened()) return ShowAccess();
  for (const InterfaceAccess& a : report.interfaces) {
    if (!AccessExplanationString(a)) continue;
    int type = 0;
    // The mode whose vid and pid match gives the device type, and the last match wins. No match
    // leaves the type at 0, and the interface is skipped.
    for (const DeviceEntry& m : config_.modes)
      if (m.vid == a.facts.vid && m.pid == a.facts.pid) type = m.deviceType;
    const auto same = [type](const Refused& r) { return r.deviceType == type; };
    // There is one entry per device type, so the first explainable interface of a model is the one
    // shown.
    if (!type || std::any_of(refused_.begin(), refused_.end(), same)) continue;
    Refused r;
    r.deviceType = type;
    r.access = a;
    for (const DeviceEntry& k : config_.keyboards)
      if (k.deviceType == type) r.name = k.name;
    refused_.push_back(std::move(r));
  }
  ShowAccess();
}

bool HomePage::OfferInstall() const {
  return std::any_of(refused_.begin(), refused_.end(), [](const Refused& r) {
    return r.access.state == AccessState::kDenied && r.access.fix == AccessFix::kInstallRule;
  });
}

std::wstring HomePage::StatusText() const {
  if (refused_.empty()) return Str(statusString_);
  const bool denied = std::any_of(refused_.begin(), refused_.end(),
                                  [](const Refused& r) { return r.access.state == AccessState::kDenied; });
  // Refused access has its own headline; the other states say it in one.
  if (denied || refused_.size() > 1) return Str(kStrAccessHeadline);
  return L"";
}

std::wstring HomePage::AccessText() const {
  std::wstring text;
  for (const Refused& r : refused_) {
    const InterfaceAccess& a = r.access;
    std::wstring detail;
    // A denied model shows its device node, and a failed one shows the text of its open errno.
    // Other states fill %s with nothing.
    if (a.state == AccessState::kDenied) detail = Utf8ToWide(a.facts.node);
    if (a.state == AccessState::kFailed) detail = Utf8ToWide(std::strerror(a.facts.openErrno));
    if (!text.empty()) text += L"\n\n";
    // Model names are put before the explanations only when several models are listed.
    if (refused_.size() > 1) text += r.name + L": ";
    text += WithDetail(AccessExplanationString(a), detail);
  }
  if (OfferInstall()) text += L"\n\n" + Str(kStrAccessInstallNote);
  return text;
}

std::wstring HomePage::OutcomeText() const {
  if (installing_) return Str(kStrRuleInstalling);
  if (!outcomeString_) return L"";
  return WithDetail(outcomeString_, outcomeDetail_);
}

void HomePage::ShowAccess() {
  const bool access = !refused_.empty();
  std::wstring status = StatusText();
  std::wstring body = AccessText();
  // One refused model in a state without a headline: its words head the page.
  if (access && status.empty()) {
    status = body;
    body.clear();
  }
  ui::SetText(Get(kStatus), status);
  ui::SetText(Get(kAccessText), body);
  ui::SetText(Get(kOutcome), OutcomeText());
  ui::SetText(Get(kInstallRule), Str(kStrAccessInstallButton));
  ui::SetText(Get(kCheckAgain), Str(kStrAccessCheckAgain));
  // The install button is greyed out while an install runs; InstallRule ignores clicks during that
  // time as well.
  if (MControl* b = Get(kInstallRule)) b->SetEnabled(installing_ ? 0 : 1);
  Show(Get(kStatus), shown_);
  Show(Get(kVersion), shown_);
  Show(Get(kCopyright), shown_);
  Show(Get(kDeviceList), shown_ && !access);
  Show(Get(kAccessText), shown_ && access && !body.empty());
  Show(Get(kInstallRule), shown_ && access && OfferInstall());
  Show(Get(kCheckAgain), shown_ && access);
  // The outcome line can show without any refusal, while an install runs or after it has finished.
  Show(Get(kOutcome), shown_ && (access || installing_ || outcomeString_));
  // Wrapped heights and visible controls change with the texts, so the page is laid out again.
  // This is skipped before Build has set dlg_.
  if (dlg_) Layout(client_);
}

void HomePage::Relabel() { ShowAccess(); }

bool HomePage::OnNotify(unsigned id, unsigned code, unsigned, long) {
  switch (id) {
    case kDeviceList:
      if (code == kelvo::NOTIFY_LBUTTONDOWN) OnDeviceListClick();
      return true;
    case kInstallRule:
      if (code == kelvo::NOTIFY_CLICK) InstallRule();
      return true;
    case kCheckAgain:
      if (code == kelvo::NOTIFY_CLICK) {
        outcomeString_ = 0;
        ShowAccess();
        // The old outcome is cleared, and a device-arrived command is queued, so the next ShowScan
        // decides again whether a refusal is shown.
        host_.Queue(kCmdDeviceArrived);
      }
      return true;
    default: return false;
  }
}

void HomePage::InstallRule() {
  // Ignored while an install is running, or when no installer was provided.
  if (installing_ || !help_.installRule) return;
  installing_ = true;
  outcomeString_ = 0;
  ShowAccess();
  // pkexec waits for the password as long as the user takes: the thread
  // is left to end on its own, and tells the page only while it is there.
  std::thread([install = help_.installRule, mailbox = mailbox_, this] {
    os::RuleInstallResult result = install();
    // If the page has shut down, Send drops the result and RuleInstalled never runs.
    mailbox->Send([this, result = std::move(result)] { RuleInstalled(result); });
  }).detach();
}

void HomePage::RuleInstalled(const os::RuleInstallResult& result) {
  installing_ = false;
  outcomeString_ = RuleInstallOutcomeString(result.outcome);
  outcomeDetail_ = Utf8ToWide(result.error);
  // When there is no error text, the pkexec exit status is shown instead, for example "pkexec
  // 126".
  if (outcomeDetail_.empty()) outcomeDetail_ = L"pkexec " + std::to_wstring(result.exitStatus);
  ShowAccess();
  // Only a completed install queues a new check of the device.
  if (result.outcome == os::RuleInstallResult::Outcome::kDone) host_.Queue(kCmdDeviceArrived);
}

void HomePage::OnDeviceListClick() {
  auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Get(kDeviceList));
  if (!list) return;
  const int picked = list->GetCurDeviceType();
  // A device type of 0 means the click hit no device, so nothing is reported.
  if (picked == 0) return;
  host_.Changed(PageEvent::kModelPicked, picked);
}

}  // namespace brumkey

#include "app/session.h"

#include "device/keyboard_family.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/language.h"
#include "app/paths.h"
#include "app/platform/focus_message.h"
#include "app/platform/focus_bus_service.h"
#include "app/platform/focus_watcher_wlr.h"
#include "app/platform/focus_watcher_x11.h"
#include "app/platform/hid_monitor.h"
#include "app/platform/idle_watcher_x11.h"
#include "app/platform/session_watcher.h"
#include "app/platform/wayland_session.h"
#include "app/platform/os.h"
#include "app/platform/sim_state_message.h"
#include "app/sdk_service.h"
#include "app/sim_state.h"
#include "device/device_notify.h"
#include "util/text.h"

namespace brumkey {
namespace {

constexpr int kStrStoreNotReset = 912;
constexpr int kStrStreamRefused = 914;
constexpr int kStrSdkCannotListen = 1180;
constexpr int kStrSoftwareUpdate = 156, kStrFirmwareUpdate = 157;
constexpr int kStrUpdatePackageManaged = 982, kStrUpdateUnsigned = 983, kStrUpdateBadSignature = 984,
              kStrUpdateDownloadFailed = 985, kStrUpdateDigestMismatch = 986, kStrUpdateUnpackFailed = 987,
              kStrUpdateStartFailed = 988, kStrUpdateFolderRefused = 989, kStrUpdateNoVersion = 990;

// The box text for an install that started nothing.
int InstallFailureString(InstallStep step) {
  switch (step) {
    case InstallStep::NoVersion: return kStrUpdateNoVersion;
    case InstallStep::FolderRefused: return kStrUpdateFolderRefused;
    case InstallStep::PackageManaged: return kStrUpdatePackageManaged;
    case InstallStep::SignatureMissing: return kStrUpdateUnsigned;
    case InstallStep::SignatureInvalid: return kStrUpdateBadSignature;
    case InstallStep::DigestUnavailable:
    case InstallStep::DownloadFailed: return kStrUpdateDownloadFailed;
    case InstallStep::DigestMismatch: return kStrUpdateDigestMismatch;
    case InstallStep::ExtractFailed:
    case InstallStep::ProgramMissing: return kStrUpdateUnpackFailed;
    case InstallStep::StartFailed:
    case InstallStep::Started: break;
  }
  return kStrUpdateStartFailed;
}

// A change the keyboard did not take is stored but not on the keyboard: the
// user has to know. Scans and update checks say so in their own places.
int FailedCommandString(int code) {
  switch (code) {
    case kCmdSendKeyMap: return 900;
    case kCmdSendLight: return 901;
    case kCmdSendCustomColours: return 902;
    case kCmdFactoryReset: return 903;
    default: return 0;
  }
}

bool OnReceiver(int mode) { return mode == 1 || mode == 2; }
bool ThroughReceiver(int type, int mode) { return Family(type).ReachedThroughReceiver() && OnReceiver(mode); }

}  // namespace

Session::Session(AppServices& services, SingleInstance* instance, SessionView& view)
    : services_(services), instance_(instance), view_(view), modes_(services.Config().modes) {
  worker_ = std::make_unique<CommandWorker>(services_.Link(), services_.TheClock(), services_.Store(), *this, modes_,
                                            kPreferredDeviceType);
  UpdateCommands::Hooks hooks;
  hooks.progress = [this](int p) { view_.UpdateProgress(p); };
  hooks.statusChanged = [this](UpdateTarget target, int status) {
    Post([this, target, status] { view_.SetUpgradeStatus(target, status); });
  };
  // The new program has started: leave through the normal quit path.
  hooks.quit = [this] { Post([this] { view_.Quit(); }); };
  // The user asked for this install: say why nothing started.
  hooks.installFailed = [this](UpdateTarget target, const InstallOutcome& o) {
    const int caption = target == UpdateTarget::Software ? kStrSoftwareUpdate : kStrFirmwareUpdate;
    const int text = InstallFailureString(o.step);
    std::wstring detail = GetLangString(text);
    if (const size_t at = detail.find(L"%s"); at != std::wstring::npos)
      detail.replace(at, 2, Utf8ToWide(o.step == InstallStep::PackageManaged
                                            ? update_->Service().RemoteVersion(target)
                                            : update_->Service().Config().tempFolder));
    Post([this, caption, text, detail] { view_.TellInstallFailure(caption, text, detail); });
  };
  update_ = std::make_unique<UpdateCommands>(MakeUpdateConfig(services_.Config(), L"", GetDataRoot()),
                                             std::move(hooks));
  hostLighting_ = std::make_unique<HostLighting>(services_.Link(), HostLighting::SystemBackends());
}

Session::~Session() { Stop(); }

void Session::Start() {
  if (started_ || stopped_) return;
  started_ = true;
  loop_ = view_.EventLoop();
  if (instance_ && instance_->Listening()) {
    instance_->SetHandler([this](const OutsideMessage& m) { HandleOutsideMessage(m); });
    // Each client is read as its bytes come, on this loop.
    instance_->Serve(loop_);
  }
  if (auto* bus = services_.Bus()) {
    // Called on the thread that plugged: only post from here.
    bus->SetListener([this](const std::string& path, int kind) {
      Post([this, path, kind] { HandleDeviceChange(path, kind); });
    });
  } else if (services_.Options().watchHotplug) {
    StartHotplug();
  }
  hostLighting_->StartLevelCapture();
  // After sleep a keyboard may come back reset or under new handles: scan
  // again, which reopens them and lets a stream carry on.
  sleep_.Start([this](bool sleeping) {
    if (!sleeping) Post([this] { QueueCommand(kCmdDeviceArrived); });
  });
  if (services_.Options().sdkServer || ReadRegistryNumber(L"sdk_server") == 1) StartSdk();
  autoSwitch_ = ReadRegistryNumber(L"auto_profiles_paused") != 1;
  StartSessionLights();
  StartFocusWatcher();
  worker_->Start();
  QueueCommand(kCmdCheckSoftware);
  QueueCommand(kCmdFirstScan);
}

void Session::StartFocusWatcher() {
  // Under Wayland the X11 view holds only XWayland windows: a wlroots
  // compositor lists them all; elsewhere the desktop's helper tells us.
  if (InWaylandSession()) {
    auto wlr = std::make_unique<FocusWatcherWlr>();
    if (wlr->Start([this](const FocusedWindow& w) { Post([this, w] { OnFocus(w); }); })) {
      waylandFocus_ = std::move(wlr);
      return;
    }
    std::fprintf(stderr, "Brumkey: %s\n", wlr->Error().c_str());
    // GNOME and KDE Plasma: their shell tells, through the shipped helpers.
    auto service = std::make_unique<FocusBusService>();
    if (service->Start([this](const FocusedWindow& w) { Post([this, w] { OnFocus(w); }); }))
      focusService_ = std::move(service);
    else
      std::fprintf(stderr, "Brumkey: the desktop's helper cannot tell the focused window: %s\n",
                   service->Error().c_str());
  }
  if (view_.WindowSystem() == "x11") {
    focusWatcher_ = std::make_unique<FocusWatcherX11>();
    // Its own connection and thread: the window only hears a copy, posted.
    // Under Wayland it sees only XWayland's windows: once the desktop's
    // helper speaks, the helper alone is heard.
    if (!focusWatcher_->Start([this](const FocusedWindow& w) {
          Post([this, w] {
            if (!focusService_ || !focusService_->Heard()) OnFocus(w);
          });
        })) {
      std::fprintf(stderr, "Brumkey: the focused window cannot be followed: %s\n", focusWatcher_->Error().c_str());
      focusWatcher_.reset();
    }
  }
}

void Session::StartHotplug() {
  hotplug_ = std::make_unique<HidMonitor>();
  if (!hotplug_->Start() || !loop_.watch) {
    hotplug_.reset();
    return;
  }
  hotplugWatch_ = loop_.watch(hotplug_->Fd(), [this] {
    hotplug_->Dispatch([this](const std::string& path, int kind) { HandleDeviceChange(path, kind); });
  });
}

bool Session::StartSdk() {
  SdkService::Hooks hooks;
  hooks.post = [this](std::function<void()> f) { Post(std::move(f)); };
  hooks.queue = [this](int code, CommandArgs args) { QueueCommand(code, std::move(args)); };
  hooks.lightRow = [this](const LightSetting& row) { QueueLightRow(row); };
  hooks.directChanged = [this](bool driving) {
    outsideDriving_ = driving;
    ApplyStream();
    view_.LightsDrivenFromOutside(driving);
  };
  hooks.modeSaved = [this] { view_.ReloadPages(false, false); };
  hooks.modeShown = [this](int mode) { view_.ShowLightMode(mode); };
  hooks.profileLighting = [this] { QueueProfileLighting(); };
  hooks.streams = [this] { return worker_->StreamPossible(); };
  sdk::ServerOptions options;
  options.address = services_.Options().sdkAddress;
  options.port = static_cast<uint16_t>(services_.Options().sdkPort);
  auto sdk = std::make_shared<SdkService>(services_.Store(), std::move(hooks), options);
  std::string error;
  if (!sdk->Start(&error)) {
    std::wstring text = GetLangString(kStrSdkCannotListen);
    const std::string where = options.address + ":" + std::to_string(options.port) + " (" + error + ")";
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, Utf8ToWide(where));
    std::fprintf(stderr, "Brumkey: %s\n", WideToUtf8(text).c_str());
    view_.ShowFailure(text);
    return false;
  }
  {
    std::lock_guard lock(sdkMu_);
    sdk_ = std::move(sdk);
  }
  KeyboardChangedForSdk();
  return true;
}

std::shared_ptr<SdkService> Session::TheSdk() {
  std::lock_guard lock(sdkMu_);
  return sdk_;
}

bool Session::EnableSdk(bool on) {
  if (stopped_) return false;
  if (on) return TheSdk() || StartSdk();
  std::shared_ptr<SdkService> sdk;
  {
    std::lock_guard lock(sdkMu_);
    sdk = std::move(sdk_);
  }
  if (!sdk) return true;
  sdk->Stop();
  if (outsideDriving_) {
    // Nobody drives the lights any more: the profile's own come back.
    outsideDriving_ = false;
    ApplyStream();
    view_.LightsDrivenFromOutside(false);
    sdk->SendProfileLighting();
  }
  return true;
}

bool Session::SdkListening() { return TheSdk() != nullptr; }

uint16_t Session::SdkPort() {
  auto sdk = TheSdk();
  return sdk ? sdk->Port() : 0;
}

void Session::SetStreamSource(CommandWorker::StreamSource source) {
  pageStream_ = std::move(source);
  ApplyStream();
}

void Session::TakeLightsBack() {
  if (!outsideDriving_) return;
  outsideDriving_ = false;
  if (auto sdk = TheSdk()) sdk->GiveUp();
  ApplyStream();
  view_.LightsDrivenFromOutside(false);
}

void Session::ApplyStream() {
  auto sdk = TheSdk();
  if (lightsAway_)
    worker_->SetStreamSource({});  // nobody is there to see it
  else
    worker_->SetStreamSource(outsideDriving_ && sdk ? sdk->Source() : pageStream_);
}

void Session::KeyboardChangedForSdk() {
  if (auto sdk = TheSdk()) sdk->KeyboardChanged(connection_.deviceFound ? &layout_ : nullptr);
}

void Session::RunIdle() {
  auto sdk = TheSdk();
  if (sdk && sdk->TakeUpload()) Post([weak = std::weak_ptr<SdkService>(sdk)] {
      if (auto s = weak.lock()) s->UploadLatest();
    });
}

void Session::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // The server's clients post into this session: they go first.
  if (auto sdk = TheSdk()) sdk->Stop();
  if (focusWatcher_) focusWatcher_->Stop();
  if (waylandFocus_) waylandFocus_->Stop();
  if (focusService_) focusService_->Stop();
  // The idle watcher calls into the session watcher: it goes first.
  if (idleWatcher_) idleWatcher_->Stop();
  if (sessionWatcher_) sessionWatcher_->Stop();
  if (update_) update_->Service().Close();  // a download must not hold up the join
  if (worker_) worker_->Stop();
  // After the worker, whose idle step reads its pictures.
  if (hostLighting_) hostLighting_->Stop();
  if (auto* bus = services_.Bus()) bus->SetListener({});
  if (hotplugWatch_ && loop_.unwatch) loop_.unwatch(hotplugWatch_);
  hotplugWatch_ = 0;
  if (hotplug_) hotplug_->Stop();
  sleep_.Stop();
  if (instance_) {
    instance_->StopServing();
    instance_->SetHandler({});
  }
}

// ---- tasks and tickets ----------------------------------------------------

void Session::Post(std::function<void()> task) {
  {
    std::lock_guard lock(tasksMu_);
    tasks_.push_back(std::move(task));
  }
  view_.WakeUi();
}

void Session::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(tasksMu_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (stopped_) continue;
    task();
  }
}

uint64_t Session::QueueCommand(int code, CommandArgs args) {
  ++inFlight_;
  return worker_->QueueCommand(code, std::move(args));
}

bool Session::TakeFinished(uint64_t ticket) { return finished_.erase(ticket) > 0; }

bool Session::Idle() {
  std::lock_guard lock(tasksMu_);
  return inFlight_ == 0 && tasks_.empty();
}

void Session::OnCommandFinished(const CommandResult& result) {
  if (inFlight_ > 0) --inFlight_;
  if (result.outcome == CommandOutcome::Failed)
    if (const int id = FailedCommandString(result.code)) view_.ShowFailure(GetLangString(id));
  if (view_.EndWait(result.ticket)) return;
  finished_.insert(result.ticket);
  // Tickets nobody waits for are forgotten after a while.
  while (finished_.size() > 64) finished_.erase(finished_.begin());
}

// Live lighting is not stored, so a refused frame is simply gone; but the
// keys stop following the screen, the music or the brush, and the user has
// to know why.
void Session::OnStreamRefused() { view_.ShowFailure(GetLangString(kStrStreamRefused)); }

void Session::SetWindowEnabled(bool enabled) { view_.SetEnabled(enabled); }

void Session::OnReloadPages(bool afterReset, bool resetMusicControls) {
  view_.ReloadPages(afterReset, resetMusicControls);
}

// ---- worker-thread hooks --------------------------------------------------

void Session::RunFirstScanExtras() { hostLighting_->StartVisualizer(); }
void Session::RunSoftwareCheck() { update_->RunSoftwareCheck(); }
void Session::RunFirmwareCheck(bool versionRead, uint16_t version) { update_->RunFirmwareCheck(versionRead, version); }
void Session::RunInstallSoftware() { update_->RunInstallSoftware(); }
void Session::RunDownloadFirmware() { update_->RunDownloadFirmware(); }

// ---- scans and the model --------------------------------------------------

bool Session::Wireless() const {
  return ThroughReceiver(layout_.currentDeviceType, connection_.connectionMode);
}

int Session::ChooseModel(const ConnectionState& s) const {
  const auto& types = s.connectedDeviceTypes;
  if (std::find(types.begin(), types.end(), kPreferredDeviceType) != types.end()) return kPreferredDeviceType;
  return types.empty() ? kPreferredDeviceType : types.front();
}

void Session::OnScanDone(const ConnectionState& scanned) {
  connection_ = scanned;
  for (size_t i = 0; i < modes_.size(); ++i) {
    const auto& p = scanned.presentModes;
    modes_[i].present = std::find(p.begin(), p.end(), static_cast<int>(i)) != p.end() ? 1 : 0;
  }
  ScanShown shown;
  shown.first = !firstScanDone_;
  firstScanDone_ = true;
  if (scanned.deviceFound) {
    // The connected model is the selected one, 201 preferred.
    const int type = ChooseModel(scanned);
    DeviceLink& link = services_.Link();
    link.SetSelectedDeviceType(type);
    connection_.connectionMode = link.GetConnectionMode();
    const int mode = connection_.connectionMode;
    if (type != layout_.currentDeviceType) LoadModel(type);
    if (Family(type).ReachedThroughReceiver()) layout_.pageFlags = OnReceiver(mode) ? 0x44 : 0x47;
    SendModelToWorker();
    shown.deviceType = type;
    shown.wireless = ThroughReceiver(type, mode);
    shown.reducedTabs = shown.wireless;
    shown.pages = !(OnReceiver(mode) && !scanned.deviceKnown);
  }
  shown.state = connection_;
  KeyboardChangedForSdk();
  view_.ShowScan(shown);
  if (shown.pages) {
    QueueCommand(kCmdCheckFirmware);
    QueueCommand(kCmdReloadPages);
  }
}

bool Session::SelectModel(int deviceType) {
  if (deviceType == layout_.currentDeviceType) return false;
  services_.Link().SetSelectedDeviceType(deviceType);
  connection_.connectionMode = services_.Link().GetConnectionMode();
  LoadModel(deviceType);
  SendModelToWorker();
  QueueCommand(kCmdSelectModel);
  QueueCommand(kCmdReloadPages);
  return true;
}

void Session::LoadModel(int deviceType) {
  LoadKeyboardLayout(deviceType, services_.Config().keyboards, GetProgramDirectory(), GetDataRoot(),
                     services_.Store(), layout_);
  layout_.currentDeviceType = deviceType;
  // Another model's store: its own hand-chosen profile.
  handChosen_ = 0;
  autoProfile_ = 0;
  if (!layout_.currentKeyboardName.empty()) {
    const StoreRescue rescue = RescueStore(services_.Store(), GetDataRoot(), layout_.currentKeyboardName,
                                           static_cast<long long>(time(nullptr)));
    // After the scan that got here has finished with the window.
    if (rescue.outcome != StoreRescue::kFine) Post([this, rescue] { view_.TellStoreRescue(rescue); });
  }
  hostLighting_->StartScreenCapture(KeyGrid::From(layout_));
  update_->Service().SetFirmwareAddress(WideToUtf8(layout_.firmwareUrl));
  view_.ModelLoaded(layout_);
}

void Session::SendModelToWorker() {
  WorkerModel model;
  model.deviceType = layout_.currentDeviceType;
  // The store LoadModel opened is the model's: its active profile is the
  // one the keyboard should hold, whatever the pages showed before.
  model.profile = services_.Store().IsOpen() ? services_.Store().GetActiveProfile() : 0;
  model.pageFlags = layout_.pageFlags;
  model.keyIndexByCode = layout_.keyIndexByCode;
  model.lightIndexByCode = layout_.lightIndexByCode;
  worker_->SetModel(std::move(model));
}

void Session::ResetStore() {
  ProfileStore& store = services_.Store();
  const std::wstring path = ProfileStore::DatabasePath(GetDataRoot(), layout_.currentKeyboardName);
  std::error_code ec;
  bool removed = false;
  {
    // The worker finds either the old store or the new one, never none.
    ProfileStore::Lock lock = store.Hold();
    if (store.IsOpened()) {
      store.Close();
      store.SetOpened(false);
    }
    store.DeleteDatabaseFile(GetDataRoot(), layout_.currentKeyboardName);
    removed = !std::filesystem::exists(std::filesystem::u8path(WideToUtf8(path)), ec);
    // The model whose store was made new, not the first of the list; the
    // pages this connection shows stay as they are.
    const uint32_t pages = layout_.pageFlags;
    LoadModel(layout_.currentDeviceType);
    layout_.pageFlags = pages;
  }
  // The old profiles are still there: saying nothing would pass for a reset.
  if (!removed) view_.ShowFailure(GetLangString(kStrStoreNotReset) + L"\n" + path);
  SendModelToWorker();
}

// ---- profiles that follow the focused window --------------------------------

void Session::OnFocus(const FocusedWindow& window) {
  if (stopped_) return;
  focused_ = window;
  hasFocus_ = true;
  if (!autoSwitch_) return;
  // Each change restarts the wait: only the last of a burst is decided.
  const uint64_t generation = ++focusGeneration_;
  view_.After(kFocusSettleMs, [this, generation] {
    if (generation == focusGeneration_) DecideFocus();
  });
}

void Session::QueueProfileLighting() {
  ProfileStore& store = services_.Store();
  if (!store.IsOpen()) return;
  const int profile = store.GetActiveProfile();
  LightSetting row;
  if (!store.GetLight(profile, store.GetActiveLightMode(profile), row)) return;
  QueueLightRow(row);
}

void Session::QueueLightRow(const LightSetting& row) {
  // The mode is selected first; a first-family keyboard takes its values
  // with the light command after.
  CommandArgs select;
  select.light = row;
  select.modePicked = true;
  QueueCommand(kCmdSendLight, std::move(select));
  CommandArgs values;
  values.light = row;
  QueueCommand(kCmdSendLight, std::move(values));
}

int Session::ForgetProfile(int profile) {
  int back = 0;
  if (autoProfile_ == profile) {
    autoProfile_ = 0;
    view_.ProfileChosenAutomatically(0);
    if (handChosen_ != profile) back = handChosen_;
  }
  // The next decision takes the active profile as the hand-chosen one.
  if (handChosen_ == profile) handChosen_ = 0;
  return back;
}

void Session::RulesChanged() {
  if (autoSwitch_ && hasFocus_) DecideFocus();
}

void Session::SetAutoSwitch(bool on) {
  autoSwitch_ = on;
  if (on && hasFocus_) DecideFocus();
}

void Session::DecideFocus() {
  ProfileStore& store = services_.Store();
  if (stopped_ || !autoSwitch_ || !store.IsOpen() || !connection_.deviceFound) return;
  std::vector<ProfileInfo> profiles;
  std::vector<FocusRule> rules;
  if (store.LoadProfiles(profiles) < 0 || store.LoadFocusRules(rules) < 0) return;
  std::vector<int> order;
  for (const ProfileInfo& p : profiles) order.push_back(p.profile);
  const int active = store.GetActiveProfile();
  if (handChosen_ == 0 || std::find(order.begin(), order.end(), handChosen_) == order.end()) handChosen_ = active;
  FocusRuleSet set;
  set.Set(order, rules);
  const FocusDecision d = set.Decide(focused_, handChosen_, os::ProcessId());
  if (d.ignore) return;
  const int chosen = d.rule_id != 0 ? d.profile : 0;
  if (d.profile != active && !view_.SwitchProfile(d.profile)) {
    // A recording holds the keyboard: ask again once it may have ended.
    const uint64_t generation = focusGeneration_;
    view_.After(250, [this, generation] {
      if (generation == focusGeneration_) DecideFocus();
    });
    return;
  }
  if (chosen != autoProfile_) {
    autoProfile_ = chosen;
    view_.ProfileChosenAutomatically(chosen);
  }
}

// ---- lights that follow the session --------------------------------------

void Session::StartSessionLights() {
  const bool locked = ReadRegistryNumber(L"lights_off_locked") == 1;
  const bool sleeping = ReadRegistryNumber(L"lights_off_sleep") == 1;
  const int idleMinutes = ReadRegistryNumber(L"lights_off_idle_minutes");
  if (!locked && !sleeping && idleMinutes <= 0) return;
  if (!sessionWatcher_) {
    sessionWatcher_ = std::make_unique<SessionWatcher>();
    // Called on the watcher's threads: only posted from there.
    if (!sessionWatcher_->Start([this](bool, const SessionAway& why) { Post([this, why] { OnSessionAway(why); }); }))
      std::fprintf(stderr, "Brumkey: neither the system nor the session bus answers: the lights cannot follow the session\n");
  }
  if (idleMinutes > 0 && view_.WindowSystem() == "x11") {
    idleWatcher_ = std::make_unique<IdleWatcherX11>();
    SessionWatcher* watcher = sessionWatcher_.get();
    if (!idleWatcher_->Start(idleMinutes * 60 * 1000, [watcher](bool idle) { watcher->SetIdle(idle); }))
      idleWatcher_.reset();
  }
}

void Session::ApplySessionLightSettings() {
  if (!started_ || stopped_) return;
  if (idleWatcher_) {
    idleWatcher_->Stop();
    idleWatcher_.reset();
  }
  // Idle time counts afresh against the new setting.
  if (sessionWatcher_) sessionWatcher_->SetIdle(false);
  StartSessionLights();
  OnSessionAway(sessionWatcher_ ? sessionWatcher_->State() : SessionAway{});
}

void Session::OnSessionAway(const SessionAway& why) {
  const bool off = ((why.locked || why.screenSaver) && ReadRegistryNumber(L"lights_off_locked") == 1) ||
                   (why.sleeping && ReadRegistryNumber(L"lights_off_sleep") == 1) ||
                   (why.idle && ReadRegistryNumber(L"lights_off_idle_minutes") > 0);
  if (off == lightsAway_ || stopped_) return;
  lightsAway_ = off;
  ApplyStream();
  if (!off) {
    // As they were: the profile's mode and colours, a stream carries on.
    QueueProfileLighting();
    return;
  }
  ProfileStore& store = services_.Store();
  if (!store.IsOpen()) return;
  const int profile = store.GetActiveProfile();
  LightSetting dark;
  if (!store.GetLight(profile, store.GetActiveLightMode(profile), dark)) return;
  // The same mode at no brightness: nothing stored changes.
  dark.brightness = 0;
  QueueLightRow(dark);
}

// ---- outside and device events --------------------------------------------

void Session::HandleDeviceChange(const std::string& matchPath, int kind) {
  const DeviceChange change = RecognizeDeviceChange(modes_, matchPath, kind);
  if (change.workerCommand != 0) QueueCommand(change.workerCommand);
}

void Session::HandleOutsideMessage(const OutsideMessage& msg) {
  if (stopped_) return;
  switch (msg.message) {
    case OutsideMessage::kShow: view_.Raise(); break;
    case OutsideMessage::kSimPlug:
      services_.PlugSimulated(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
      break;
    case OutsideMessage::kSimUnplug:
      services_.UnplugSimulated(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
      break;
    case kFocusMessage: {
      FocusedWindow w;
      if (ParseFocusMessage(msg, w)) OnFocus(w);
      break;
    }
    case kSimStateMessage:
      if (services_.Options().simulate)
        WriteSimulatedState(services_.Plugged(), SimStatePath(SingleInstance(GetDeviceName()).SocketPath()));
      break;
    default: view_.PostOutsideMessage(msg.message, msg.wParam, msg.lParam); break;
  }
}

}  // namespace brumkey

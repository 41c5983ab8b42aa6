/*
 * Runs numbered device commands one at a time on a single background thread. Start's thread calls
 * RunOnce, then waits up to kPeriodMs or until Stop. RunOnce copies the queue head and leaves it
 * queued while it runs. It handles scans and checks itself, passes other commands to RunCommand
 * only while a found and known keyboard is connected, drops them otherwise, and posts one
 * CommandResult per ticket. Idle cycles with a device call RunIdle and stream one lighting frame.
 * Separate mutexes guard the queue, the connection and model state, the light protocol state, the
 * stream source and the thread flag, and no method here takes one while holding another.
 */
#include "app/worker.h"

#include <chrono>

#include "app/device_plans.h"
#include "device/keyboard_family.h"
#include "lighting/light_modes.h"

namespace brumkey {

// RunOnce handles these in its first switch and marks them run, so they never wait for a known
// keyboard.
bool IsScanOrCheckCommand(int code) {
  return code == kCmdFirstScan || code == kCmdDeviceArrived || code == kCmdDeviceRemoved ||
         code == kCmdCheckSoftware;
}

// Only a Done result of these commands is followed by the kTransferPauseMs sleep.
bool IsTransferCommand(int code) {
  return code == kCmdSendKeyMap || code == kCmdSendLight || code == kCmdSendCustomColours ||
         code == kCmdFactoryReset;
}

// The three scan triggers share one name; an unlisted code such as 9 gives "command 9".
std::string WorkerCommandName(int code) {
  switch (code) {
    case kCmdFirstScan:
    case kCmdDeviceArrived:
    case kCmdDeviceRemoved: return "device scan";
    case kCmdSelectModel: return "model selection";
    case kCmdReloadPages: return "page reload";
    case kCmdSendKeyMap: return "key map download";
    case kCmdSendLight: return "light settings";
    case kCmdSendCustomColours: return "custom colours";
    case kCmdFactoryReset: return "factory reset";
    case kCmdCheckSoftware: return "software version check";
    case kCmdCheckFirmware: return "firmware version check";
    case kCmdInstallSoftware: return "software installation";
    case kCmdDownloadFirmware: return "firmware tool download";
    case kCmdSelectCustomSlot: return "custom slot selection";
    default: return "command " + std::to_string(code);
  }
}

namespace {
// Fills outcome and message from what the reports came to.
void Conclude(CommandResult& r, const TransferResult& t) {
  // Results add up across calls, so a failure reported earlier keeps the command failed. With an
  // error "timeout" on a key map send, the message becomes "the key map download failed: timeout".
  r.transfer.Add(t);
  if (r.transfer.Ok()) return;
  r.outcome = CommandOutcome::Failed;
  const std::string name = WorkerCommandName(r.code);
  if (r.transfer.deviceGone)
    r.message = "the keyboard went away during the " + name + " (" + r.transfer.error + ")";
  else
    r.message = "the " + name + " failed: " + r.transfer.error;
}

void Fail(CommandResult& r, const std::string& what) {
  r.outcome = CommandOutcome::Failed;
  // An earlier message, such as one from Conclude, is kept, so the first cause reported is the one
  // shown.
  if (r.message.empty()) r.message = "the " + WorkerCommandName(r.code) + " failed: " + what;
}
}  // namespace

CommandWorker::CommandWorker(DeviceLink& link, Clock& clock, ProfileStore& store, WorkerHost& host,
                             std::vector<DeviceEntry> modes, int scanDeviceType)
    : link_(link),
      clock_(clock),
      store_(store),
      host_(host),
      modes_(std::move(modes)),
      scanDeviceType_(scanDeviceType) {}

// Joins the thread before the members it uses are destroyed.
CommandWorker::~CommandWorker() { Stop(); }

uint64_t CommandWorker::QueueCommand(int code, int singleKey) {
  CommandArgs args;
  args.singleKey = singleKey;
  return QueueCommand(code, std::move(args));
}

uint64_t CommandWorker::QueueCommand(int code, CommandArgs args) {
  // Only a key-map send uses singleKey; clearing it elsewhere stops a stray key from riding on
  // another command.
  if (code != kCmdSendKeyMap) args.singleKey = 0;
  std::lock_guard lock(queueMu_);
  // Tickets start at 1 and rise under the lock, so each queued command gets a distinct ticket.
  const uint64_t ticket = nextTicket_++;
  queue_.push_back({code, ticket, std::move(args)});
  return ticket;
}

size_t CommandWorker::QueueLength() const {
  std::lock_guard lock(queueMu_);
  return queue_.size();
}

void CommandWorker::Start() {
  std::lock_guard lock(threadMu_);
  if (running_) return;
  running_ = true;
  // The thread holds threadMu_ only to test running_ and to wait, and runs RunOnce unlocked so
  // Stop and Running are not held up. The predicate ends the wait early once Stop clears running_.
  // Otherwise the next cycle starts 16 ms after RunOnce returns, not 16 ms after it began.
  thread_ = std::thread([this] {
    std::unique_lock lk(threadMu_);
    while (running_) {
      lk.unlock();
      RunOnce();
      lk.lock();
      wake_.wait_for(lk, std::chrono::milliseconds(kPeriodMs), [this] { return !running_; });
    }
  });
}

void CommandWorker::Stop() {
  // The thread is moved out under the lock but joined outside it: the thread needs threadMu_ to
  // see running_ go false, so joining while holding it would never return.
  std::thread t;
  {
    std::lock_guard lock(threadMu_);
    running_ = false;
    // From a hook on the worker thread: joining itself would never return.
    if (thread_.get_id() == std::this_thread::get_id()) {
      wake_.notify_all();
      return;
    }
    t = std::move(thread_);
  }
  wake_.notify_all();
  if (t.joinable()) t.join();
}

bool CommandWorker::Running() const {
  std::lock_guard lock(threadMu_);
  return running_;
}

void CommandWorker::SetModel(WorkerModel model) {
  // The map is copied before any lock is taken. Shared as const, so a frame in progress keeps
  // using the old index until it ends.
  auto index = std::make_shared<const std::map<uint32_t, int>>(model.lightIndexByCode);
  {
    std::lock_guard lock(stateMu_);
    if (model.profile > 0) profile_ = model.profile;
    model_ = std::move(model);
  }
  std::lock_guard lock(streamMu_);
  streamIndex_ = std::move(index);
}

void CommandWorker::SetStreamSource(StreamSource source) {
  std::lock_guard lock(streamMu_);
  streamSource_ = std::move(source);
}

bool CommandWorker::Streaming() const {
  std::lock_guard lock(streamMu_);
  return static_cast<bool>(streamSource_);
}

uint64_t CommandWorker::StreamedFrames() const { return streamedFrames_.load(); }

bool CommandWorker::StreamPossible() const {
  int type;
  {
    std::lock_guard lock(stateMu_);
    type = model_.deviceType;
  }
  return Family(type).TakesStream() && link_.GetConnectionMode() == 0;
}

void CommandWorker::StreamFrame() {
  // Source and index are copied under streamMu_ and used after it is released, so SetStreamSource
  // can run during a send.
  StreamSource source;
  std::shared_ptr<const std::map<uint32_t, int>> index;
  {
    std::lock_guard lock(streamMu_);
    source = streamSource_;
    index = streamIndex_;
  }
  if (!source || !index) return;
  // Only keyboards on their own cable have the stream interface.
  if (!StreamPossible()) return;
  // The buffer is reused each frame to avoid reallocating; only the worker thread touches it.
  streamKeys_.clear();
  if (!source(streamKeys_)) return;
  // Held for the whole send, so a light command cannot interleave its reports with the frame's.
  std::lock_guard lock(lightMu_);
  TransferResult t;
  StreamKeyColours(link_, clock_, streamKeys_, *index, light_, &t);
  streamedFrames_.fetch_add(1);
  if (t.Ok()) {
    streamRefused_ = false;
    return;
  }
  failedFrames_.fetch_add(1);
  // Frames go out many times a second: the window hears of it once.
  if (!streamRefused_) Post([](WorkerHost& h) { h.OnStreamRefused(); });
  streamRefused_ = true;
}

void CommandWorker::SetProfile(int profile) {
  std::lock_guard lock(stateMu_);
  profile_ = profile;
}

void CommandWorker::SetLightMode(int mode) {
  std::lock_guard lock(stateMu_);
  lightMode_ = mode;
}

void CommandWorker::ClearLightParamsFollow() {
  std::lock_guard lock(lightMu_);
  light_.paramsFollow = false;
}

LightProtocolState CommandWorker::LightState() const {
  std::lock_guard lock(lightMu_);
  return light_;
}

ConnectionState CommandWorker::State() const {
  std::lock_guard lock(stateMu_);
  return state_;
}

void CommandWorker::Post(std::function<void(WorkerHost&)> f) {
  WorkerHost* host = &host_;
  host_.PostToUi([host, f = std::move(f)] { f(*host); });
}

void CommandWorker::Scan() {
  ConnectionState s;
  // The link is refreshed before interfaces are collected, so the scan sees the current set.
  link_.Refresh();
  std::vector<OpenInterface> open;
  link_.CollectOpenInterfaces(open);
  for (size_t i = 0; i < modes_.size(); ++i) {
    const DeviceEntry& e = modes_[i];
    // Each matching entry adds its index and device type. Any open interface sets deviceFound even
    // when no entry matched, and then device commands are dropped.
    if (link_.FindOpenInterface(e.vid, e.pid, e.name, e.mode) >= 0) {
      s.deviceKnown = true;
      s.presentModes.push_back(static_cast<int>(i));
      s.connectedDeviceTypes.push_back(e.deviceType);
    }
  }
  s.deviceFound = !open.empty();
  link_.SetSelectedDeviceType(scanDeviceType_);
  s.connectionMode = link_.GetConnectionMode();
  {
    // A keyboard found again may have been unplugged: its stream needs a
    // new start.
    std::lock_guard lock(lightMu_);
    // Cleared on every scan, not only when a keyboard is first found.
    light_.streamStarted = false;
  }
  {
    std::lock_guard lock(stateMu_);
    state_ = s;
  }
  // The lambda holds a copy of s, not worker state.
  Post([s](WorkerHost& h) { h.OnScanDone(s); });
}

void CommandWorker::RunCommand(int code, const CommandArgs& args, CommandResult& result) {
  WorkerModel model;
  int profile, lightMode;
  {
    std::lock_guard lock(stateMu_);
    model = model_;  // a snapshot: the UI may load another layout meanwhile
    profile = profile_;
    lightMode = lightMode_;
  }
  const int type = model.deviceType;
  KeyMapRequest keys;
  keys.deviceType = type;
  keys.profile = profile;
  // Points into the local snapshot, which lives until RunCommand returns.
  keys.keyIndexByCode = &model.keyIndexByCode;
  switch (code) {
    case kCmdReloadPages: {
      constexpr uint32_t kKeyPage = 0x01;
      if (model.pageFlags & kKeyPage) {
        if (store_.KeyMapUnconfirmed()) {
          // A download never completed: the keyboard lacks what the store
          // holds, so send it again rather than prune by it.
          Conclude(result, DownloadKeyMapping(link_, clock_, store_, keys));
        } else if (Family(type).HasSlotTables() && profile > 0) {
          // Prunes only when the family has slot tables and a profile above 0; otherwise the
          // reload is posted with no transfer.
          TransferResult t;
          PruneKeyAssignments(link_, clock_, store_, type, profile, 0, &t);
          Conclude(result, t);
        }
      }
      // Posted whatever the transfer came to, so the pages always reload from the store.
      Post([](WorkerHost& h) { h.OnReloadPages(false, false); });
      break;
    }
    case kCmdSendKeyMap:
      keys.singleKeyCode = Family(type).TakesSingleKey() ? args.singleKey : 0;
      Conclude(result, DownloadKeyMapping(link_, clock_, store_, keys));
      break;
    case kCmdSendLight: {
      TransferResult t;
      std::lock_guard lock(lightMu_);
      // The row the command carries wins; without one, the stored settings for the snapshot's
      // profile and light mode are sent.
      if (args.light)
        SendLightRow(link_, type, *args.light, light_, &t);
      else
        SendLightSettings(link_, store_, type, profile, lightMode, light_, &t);
      Conclude(result, t);
      break;
    }
    case kCmdSelectCustomSlot: {
      // The slot itself was taken before the connection was checked.
      if (!args.light) break;
      // This case sends without a TransferResult, so the outcome stays Done.
      std::lock_guard lock(lightMu_);
      SelectCustomSlot(link_, type, *args.light, light_, args.customSlot);
      break;
    }
    case kCmdSendCustomColours: {
      TransferResult t;
      UploadCustomColours(link_, clock_, args.colours ? *args.colours : StoredCustomColours(store_),
                          model.lightIndexByCode, &t);
      Conclude(result, t);
      break;
    }
    case kCmdFactoryReset: {
      TransferResult t;
      const ResetOutcome r = ResetKeyboard(link_, clock_, type, &t);
      Conclude(result, t);
      // The pages show the store either way; after a failed reset the
      // keyboard may still hold the old settings, which the message says.
      if (r != ResetOutcome::NotSent) {
        // The music controls are reset only when the reset asked for it and every report was
        // taken.
        const bool music = r == ResetOutcome::ReloadPagesMusic && result.Ok();
        Post([music](WorkerHost& h) { h.OnReloadPages(true, music); });
      }
      break;
    }
    case kCmdCheckFirmware: {
      uint16_t version = 0;
      TransferResult t;
      const bool reports = Family(type).ReportsFirmwareVersion();
      // For a family that does not report its version, nothing is read and Fail is not called, yet
      // the host still hears versionRead false.
      const bool ok = reports && ReadFirmwareVersion(link_, clock_, version, &t);
      Conclude(result, t);
      if (reports && !ok) Fail(result, "the keyboard did not report its firmware version");
      host_.RunFirmwareCheck(ok, version);
      break;
    }
    case kCmdInstallSoftware: host_.RunInstallSoftware(); break;
    case kCmdDownloadFirmware: host_.RunDownloadFirmware(); break;
    default: break;  // 4 and unused codes: nothing beyond the check
  }
}

void CommandWorker::RunOnce() {
  // Code 0 marks "no command", since no WorkerCommand is 0.
  Item head{0, 0, {}};
  {
    std::lock_guard lock(queueMu_);
    // A copy, left queued: QueueLength still counts the running command until it is popped below.
    if (!queue_.empty()) head = queue_.front();
  }
  if (head.code == 0) {
    bool found;
    {
      std::lock_guard lock(stateMu_);
      found = state_.deviceFound;
    }
    // With no device found, an idle cycle does nothing at all, so no frames stream.
    if (found) {
      idleCycles_.fetch_add(1);
      host_.RunIdle();
      StreamFrame();
    }
    return;
  }

  CommandResult result;
  result.ticket = head.ticket;
  result.code = head.code;
  bool ran = false;
  switch (head.code) {
    case kCmdFirstScan: {
      bool first;
      {
        std::lock_guard lock(stateMu_);
        first = !firstScanDone_;
        // A repeated first scan does no scan but still counts as run, so its result is Done, not
        // Dropped.
        firstScanDone_ = true;
      }
      if (first) {
        Scan();
        host_.RunFirstScanExtras();
      }
      ran = true;
      break;
    }
    case kCmdDeviceArrived:
    case kCmdDeviceRemoved:
      Scan();
      ran = true;
      break;
    case kCmdCheckSoftware:
      host_.RunSoftwareCheck();
      ran = true;
      break;
    default: break;
  }

  {
    // What the user chose holds for the next light command even when no
    // keyboard takes this one.
    std::lock_guard lock(lightMu_);
    // Applied before the connection check, so a choice made while unplugged is not lost.
    if (head.code == kCmdSelectCustomSlot) light_.customSlot = head.args.customSlot;
    if (head.code == kCmdSendLight && head.args.modePicked) light_.paramsFollow = false;
  }
  bool connected;
  {
    std::lock_guard lock(stateMu_);
    // Both flags must hold; a found but unknown device still drops commands.
    connected = state_.deviceFound && state_.deviceKnown;
  }
  if (!ran && connected) {
    // Both posts go through the UI queue, so the window is re-enabled after it was disabled.
    Post([](WorkerHost& h) { h.SetWindowEnabled(false); });
    RunCommand(head.code, head.args, result);
    Post([](WorkerHost& h) { h.SetWindowEnabled(true); });
    ran = true;
  }
  if (!ran) {
    result.outcome = CommandOutcome::Dropped;
    result.message = "the " + WorkerCommandName(head.code) + " was not sent: no keyboard is connected";
  }
  {
    std::lock_guard lock(queueMu_);
    // Popped only if the front is still this ticket, so a different entry is never removed.
    if (!queue_.empty() && queue_.front().ticket == head.ticket) queue_.pop_front();
  }
  // Also for a dropped command: its wait dialog must not stay open.
  const bool spaced = result.Ok() && IsTransferCommand(head.code);
  Post([result = std::move(result)](WorkerHost& h) { h.OnCommandFinished(result); });
  // The pause spaces transfers the keyboard took; after a failure there is
  // nothing to space, and a gone keyboard should not hold up a stop.
  if (spaced) clock_.SleepMs(kTransferPauseMs);
}

}  // namespace brumkey

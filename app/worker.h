#pragma once
// The command worker: the one thread that does device work. It takes one
// numbered command per 16 ms cycle from a guarded FIFO queue, drops device
// commands while no known keyboard is connected, and tells the main window
// what happened through WorkerHost, on the UI thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_entry.h"
#include "device/device_link.h"
#include "device/light_commands.h"
#include "device/protocol.h"
#include "device/report_sender.h"
#include "store/profile_store.h"
#include "util/clock.h"

namespace brumkey {

enum WorkerCommand : int {
  kCmdFirstScan = 1,
  kCmdDeviceArrived = 2,
  kCmdDeviceRemoved = 3,
  kCmdSelectModel = 4,
  kCmdReloadPages = 5,
  kCmdSendKeyMap = 6,
  kCmdSendLight = 7,
  kCmdSendCustomColours = 8,
  kCmdFactoryReset = 10,
  kCmdCheckSoftware = 12,
  kCmdCheckFirmware = 13,
  kCmdInstallSoftware = 14,
  kCmdDownloadFirmware = 15,
  // Selects a custom colour slot (first family at once, second family with
  // its next light command).
  kCmdSelectCustomSlot = 16,
};

// Commands that run without a known keyboard.
bool IsScanOrCheckCommand(int code);
// Commands followed by the 100 ms pause.
bool IsTransferCommand(int code);
// What a command does, for messages: "key map download", "light settings".
std::string WorkerCommandName(int code);

// What a command carries: the values the window changed travel with it, so
// the worker never reads them back from the store it was written to.
struct CommandArgs {
  int singleKey = 0;  // key map: the one key that changed
  // Light commands: the mode's row as the page has it; without one the
  // worker reads the active mode's row from the store (the command line).
  std::optional<LightSetting> light;
  // The light command follows a mode the user picked: the next
  // first-family light command selects it.
  bool modePicked = false;
  int customSlot = 0;  // custom slot selection: 0-2
  // Custom colours: these instead of the stored set.
  std::optional<std::vector<KeyColour>> colours;
};

enum class CommandOutcome {
  Done,     // ran, and every report it sent was taken
  Failed,   // ran, and a report failed or the keyboard went away
  Dropped,  // not run: no known keyboard was connected
};

// How one queued command ended; every ticket gets exactly one.
struct CommandResult {
  uint64_t ticket = 0;
  int code = 0;
  CommandOutcome outcome = CommandOutcome::Done;
  TransferResult transfer;  // the reports it sent
  // Failed or dropped: a sentence naming the command and what went wrong.
  std::string message;
  bool Ran() const { return outcome != CommandOutcome::Dropped; }
  bool Ok() const { return outcome == CommandOutcome::Done; }
};

struct ConnectionState {
  bool deviceFound = false;  // an interface of a configured model is open
  bool deviceKnown = false;  // a declared mode entry matched
  int connectionMode = -1;   // 0 wired, 1 or 2 receiver, -1 none
  // Indexes into the mode list of the entries found (their `present`).
  std::vector<int> presentModes;
  std::vector<int> connectedDeviceTypes;
};

// What the worker reads for a command; set from the UI thread.
struct WorkerModel {
  int deviceType = 0;
  // The model's active profile as its store holds it; 0 leaves the
  // worker's profile as it is. A scan's prune must use this profile, not
  // whichever one the worker held before.
  int profile = 0;
  uint32_t pageFlags = 0;
  std::map<uint32_t, int> keyIndexByCode;
  std::map<uint32_t, int> lightIndexByCode;
};

// The main window's side. The On* calls and SetWindowEnabled arrive on the
// UI thread (through PostToUi); the Run* hooks run on the worker thread.
class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  // Runs `task` on the UI thread later (a posted message).
  virtual void PostToUi(std::function<void()> task) = 0;

  virtual void OnScanDone(const ConnectionState&) {}
  // Every queued command ends here once, run, failed or dropped; the wait
  // dialog of its ticket closes (or is never shown) and a failure is shown.
  virtual void OnCommandFinished(const CommandResult&) {}
  virtual void SetWindowEnabled(bool) {}
  // Command 5 and the reset reload the pages from the store.
  virtual void OnReloadPages(bool /*afterReset*/, bool /*resetMusicControls*/) {}

  // The update hooks report their own outcome (the update service's
  // statuses); command 13 ends Failed when the version could not be read.
  virtual void RunFirstScanExtras() {}  // the music visualizer starts
  virtual void RunSoftwareCheck() {}
  virtual void RunFirmwareCheck(bool /*versionRead*/, uint16_t /*version*/) {}
  virtual void RunInstallSoftware() {}
  virtual void RunDownloadFirmware() {}
  // Idle cycle with a device: one streamed lighting frame, when due.
  virtual void RunIdle() {}
  // The keyboard refused a streamed frame: said once, and again only after
  // a frame has got through since. On the UI thread.
  virtual void OnStreamRefused() {}
};

class CommandWorker {
 public:
  static constexpr int kPeriodMs = 16;
  static constexpr int kTransferPauseMs = 100;

  // `modes`: the mode entries of config.xml in file order. After each scan
  // the link's selected device type becomes `scanDeviceType`.
  CommandWorker(DeviceLink& link, Clock& clock, ProfileStore& store, WorkerHost& host,
                std::vector<DeviceEntry> modes, int scanDeviceType);
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Any thread. Returns the ticket the completion will carry. A key-map
  // send (6) with `singleKey` updates only that key where the keyboard's
  // family can; the key travels with its command and ends with it.
  uint64_t QueueCommand(int code, int singleKey = 0);
  uint64_t QueueCommand(int code, CommandArgs args);
  size_t QueueLength() const;
  bool QueueEmpty() const { return QueueLength() == 0; }

  // Starts the thread (nothing if running). Stop waits for it, except when
  // called on the worker thread itself (from a hook): then the thread ends
  // after the current cycle and a later Stop or the destructor joins it.
  // A transfer to a keyboard that went away ends at its first failed report,
  // so Stop returns within one report's time after an unplug.
  void Start();
  void Stop();
  bool Running() const;

  // One cycle, on the calling thread (the thread calls it every period).
  void RunOnce();

  // --- state the UI sets (any thread) ---------------------------------
  void SetModel(WorkerModel model);
  void SetProfile(int profile);
  void SetLightMode(int mode);
  // A mode was selected: the next first-family light command selects it.
  void ClearLightParamsFollow();
  LightProtocolState LightState() const;

  // --- the per-key stream (first family, wired) --------------------------
  // Fills one frame's key colours on the worker thread; false when there is
  // nothing to send this cycle. It must not call back into the worker.
  using StreamSource = std::function<bool(std::vector<KeyColour>&)>;
  // The lighting page picks the source by the mode it shows (custom keys,
  // music, screen); an empty one stops the stream. Any thread.
  void SetStreamSource(StreamSource source);
  bool Streaming() const;
  // The keyboard shown takes the per-key stream (first family, on its own
  // cable). Any thread.
  bool StreamPossible() const;
  // Frames sent since the start (each the six chunks, or fewer on a failure).
  uint64_t StreamedFrames() const;
  // Frames of which a report failed (the keyboard missed part of them).
  uint64_t FailedFrames() const { return failedFrames_.load(); }
  // Idle cycles with a keyboard connected: the cycles a frame is due on.
  uint64_t IdleCycles() const { return idleCycles_.load(); }

  ConnectionState State() const;

 private:
  void Scan();
  // Idle cycle: one frame from the stream source, when one is set and the
  // connected keyboard takes the stream.
  void StreamFrame();
  // The command's work; fills the transfer and, on failure, the message.
  void RunCommand(int code, const CommandArgs& args, CommandResult& result);
  // Tasks hold the host and copies of what they show, never the worker:
  // they may run after it is gone.
  void Post(std::function<void(WorkerHost&)> f);

  DeviceLink& link_;
  Clock& clock_;
  ProfileStore& store_;
  WorkerHost& host_;
  const std::vector<DeviceEntry> modes_;
  const int scanDeviceType_;

  struct Item {
    int code;
    uint64_t ticket;
    CommandArgs args;
  };
  mutable std::mutex queueMu_;
  std::deque<Item> queue_;
  uint64_t nextTicket_ = 1;

  mutable std::mutex stateMu_;
  ConnectionState state_;
  bool firstScanDone_ = false;
  WorkerModel model_;
  int profile_ = 1;
  int lightMode_ = 0;
  // Held across a light send so a mode selection cannot slip in between.
  mutable std::mutex lightMu_;
  LightProtocolState light_;

  mutable std::mutex streamMu_;
  StreamSource streamSource_;
  // The model's light positions, shared so a frame copies no map.
  std::shared_ptr<const std::map<uint32_t, int>> streamIndex_;
  std::atomic<uint64_t> streamedFrames_{0};
  std::atomic<uint64_t> failedFrames_{0};
  bool streamRefused_ = false;  // worker thread
  std::atomic<uint64_t> idleCycles_{0};
  std::vector<KeyColour> streamKeys_;  // worker thread only

  mutable std::mutex threadMu_;
  std::condition_variable wake_;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace brumkey

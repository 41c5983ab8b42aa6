// Every flow that writes to the keyboard, failed at every one of its
// reports in each way a keyboard fails (it refuses that report and every
// later one; it refuses that report only; it is unplugged): the worker
// ends, says so, leaves the store as it was, and the next scan brings the
// keyboard back to what a clean run gives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lighting/light_modes.h"
#include "worker_rig.h"

namespace brumkey::testing {
namespace {

constexpr int kProfile = 1;
constexpr int kLightMode = 3;

enum class Fault { Refused, RefusedOnce, Unplugged };
constexpr Fault kFaults[] = {Fault::Refused, Fault::RefusedOnce, Fault::Unplugged};
const char* Name(Fault f) {
  switch (f) {
    case Fault::Refused: return "refused from";
    case Fault::RefusedOnce: return "refused once at";
    default: return "unplugged after";
  }
}

// A flow: what the store holds (once per store), what the keyboard and the
// window hold before it (per run, on a fresh keyboard), and the flow itself.
struct FaultFlow {
  std::string name;
  int type = 0;
  int mode = 0;
  std::function<void(ProtocolRig&)> content;
  std::function<void(WorkerRig&)> prime;
  std::function<void(WorkerRig&)> run;
  // The keyboard forgets what it held: the scan after it may rightly prune
  // the store to match, so the store is compared before that scan only.
  bool resets = false;
};

// One long macro (several chunks, several blocks) and two short ones.
void FillMacros(ProtocolRig& rig) {
  std::vector<int> keys;
  for (int i = 0; i < 24; ++i) keys.push_back('A' + i % 26);
  rig.Assign(kProfile, 0x0A, kFnMacro, rig.AddMacro(L"long", 2, Taps(keys, 30)));
  rig.Assign(kProfile, 0x0B, kFnMacro, rig.AddMacro(L"pair", 1, Taps({'X', 'Y'}, 500)));
  rig.Assign(kProfile, 0x0C, kFnMacro, rig.AddMacro(L"slow", 4, Taps({'Z'}, 2000)));
}

void FillLight(ProtocolRig& rig) {
  LightSetting light;
  light.profile = kProfile;
  light.mode = kLightMode;
  light.brightness = 3;
  light.speed = 2;
  light.direction = 1;
  light.colorindex = 2;
  light.color_value = 0x203040;
  light.config_func = 0x1F;
  ASSERT_GT(rig.store.AddLight(light), 0);
}

void FillColours(ProtocolRig& rig) {
  std::vector<KeyLight> lights;
  for (int code = 4; code < 40; ++code)
    lights.push_back({0, kProfile, kCustomLightMode, code, 0x010203 * (code - 3)});
  ASSERT_TRUE(rig.store.ReplaceCustomKeyLights(lights));
}

void FillAll(ProtocolRig& rig) {
  FillProfile(rig, kProfile);
  FillLight(rig);
  FillColours(rig);
}

void Arrive(WorkerRig& w) {
  w.worker.SetLightMode(kLightMode);
  w.Run(kCmdDeviceArrived);
}

// Keys 4-7 in colours that tell them apart.
bool StreamSource(std::vector<KeyColour>& out) {
  out = {{4, 0x0000FF}, {5, 0x00FF00}, {6, 0xFF0000}, {7, 0x123456}};
  return true;
}

std::vector<FaultFlow> Flows() {
  std::vector<FaultFlow> f;
  auto keyMap = [](WorkerRig& w) { w.Run(kCmdSendKeyMap); };
  auto profile = [](ProtocolRig& rig) { FillProfile(rig, kProfile); };
  for (int type : {101, 201}) {
    f.push_back({"key map " + std::to_string(type), type, 0, profile, Arrive, keyMap});
    f.push_back({"macros " + std::to_string(type), type, 0, FillMacros, Arrive, keyMap});
  }
  // The keyboard holds the profile; then one key changes and goes alone.
  f.push_back({"one key 201", 201, 0, profile,
               [](WorkerRig& w) {
                 Arrive(w);
                 KeyFunction none;
                 none.profile = kProfile;
                 none.key_code = 0x09;
                 w.rig.store.SaveKeyFunction(none);
                 w.Run(kCmdSendKeyMap);
                 w.rig.Assign(kProfile, 0x09, kFnShortcut, 9);
               },
               [](WorkerRig& w) {
                 w.Run(kCmdSendKeyMap, 0x09);
               }});
  // A first-family keyboard takes the mode, then its parameters.
  f.push_back({"light mode 101", 101, 0, FillLight, Arrive, [](WorkerRig& w) {
                 w.worker.ClearLightParamsFollow();
                 w.Run(kCmdSendLight);
                 w.Run(kCmdSendLight);
               }});
  for (int mode : {0, 1})
    f.push_back({"light mode 201 mode " + std::to_string(mode), 201, mode, FillLight, Arrive,
                 [](WorkerRig& w) { w.Run(kCmdSendLight); }});
  for (int type : {101, 201})
    f.push_back({"custom colours " + std::to_string(type), type, 0, FillColours, Arrive,
                 [](WorkerRig& w) { w.Run(kCmdSendCustomColours); }});
  f.push_back({"stream 101", 101, 0, [](ProtocolRig&) {},
               [](WorkerRig& w) {
                 Arrive(w);
                 w.worker.SetStreamSource(StreamSource);
               },
               [](WorkerRig& w) {
                 w.worker.RunOnce();  // an idle cycle: one frame
                 w.host.DrainUi();
               }});
  for (auto [type, mode] : {std::pair{101, 0}, {201, 0}, {201, 1}}) {
    FaultFlow reset{"factory reset " + std::to_string(type) + " mode " + std::to_string(mode), type,
                    mode, FillAll,
                    [mode](WorkerRig& w) {
                      Arrive(w);
                      if (mode == 0) w.Run(kCmdSendKeyMap);
                      w.Run(kCmdSendLight);
                      if (mode == 0) w.Run(kCmdSendCustomColours);
                    },
                    [](WorkerRig& w) { w.Run(kCmdFactoryReset); }};
    reset.resets = true;
    f.push_back(reset);
  }
  return f;
}

// What differs, "" when nothing: the states are long.
std::string Differences(const std::map<std::string, std::string>& got,
                        const std::map<std::string, std::string>& want) {
  std::string out;
  std::map<std::string, std::string> all = got;
  all.insert(want.begin(), want.end());
  for (const auto& [key, unused] : all) {
    const auto g = got.find(key), w = want.find(key);
    const std::string gs = g == got.end() ? "(nothing)" : g->second;
    const std::string ws = w == want.end() ? "(nothing)" : w->second;
    if (gs != ws) out += "\n  " + key + ": " + gs + "\n    a clean run gives: " + ws;
  }
  return out;
}

// A keyboard of the flow's model plugged in place of the rig's last one,
// with nothing on it yet.
void FreshKeyboard(ProtocolRig& rig, int mode) {
  rig.sim.bus.Unplug(rig.kb);
  rig.kb = rig.sim.Plug(rig.deviceType, mode);
  InstallProtocolFirmware(*rig.kb);
  rig.Rescan();
}

// What a run of the flow came to, as the window and the caller see it.
struct Outcome {
  int commands = 0;
  int failed = 0;
  std::vector<std::string> messages;  // of the failed commands
  uint64_t failedFrames = 0;
  size_t transfers = 0;
  int64_t elapsedMs = 0;
};

Outcome RunFlow(WorkerRig& w, const FaultFlow& flow) {
  Outcome o;
  const size_t results = w.host.results.size();
  const uint64_t frames = w.worker.FailedFrames();
  const size_t transfers = w.rig.kb->Transfers().size();
  const int64_t start = w.rig.clock().NowMs();
  flow.run(w);
  for (size_t i = results; i < w.host.results.size(); ++i) {
    const CommandResult& r = w.host.results[i];
    ++o.commands;
    if (r.outcome == CommandOutcome::Done) continue;
    ++o.failed;
    o.messages.push_back(r.message);
    EXPECT_NE(r.message.find(WorkerCommandName(r.code)), std::string::npos) << r.message;
  }
  o.failedFrames = w.worker.FailedFrames() - frames;
  o.transfers = w.rig.kb->Transfers().size() - transfers;
  o.elapsedMs = w.rig.clock().NowMs() - start;
  return o;
}

// The flow run once, cleanly, on a fresh keyboard and store.
struct Clean {
  std::map<std::string, std::string> keyboard;
  size_t reports = 0;
  int64_t elapsedMs = 0;
};

Clean CleanRun(const FaultFlow& flow) {
  ProtocolRig rig(flow.type, flow.mode);
  flow.content(rig);
  WorkerRig w(rig);
  flow.prime(w);
  const Outcome o = RunFlow(w, flow);
  EXPECT_EQ(o.failed, 0) << flow.name;
  EXPECT_EQ(o.failedFrames, 0u) << flow.name;
  const FirmwareState s = rig.State();
  EXPECT_EQ(s.errors, 0) << flow.name << ": " << s.lastError;
  return {KeyboardHolds(s), o.transfers, o.elapsedMs};
}

// Fails the test and ends the process when a cell does not finish: a hang
// must not hold up the suite until its own time limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "fault table: no end to %s\n", cell_.c_str());
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void At(std::string cell) {
    std::lock_guard lock(mu_);
    cell_ = std::move(cell);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string cell_;
  std::thread thread_;
};

void RunCell(ProtocolRig& rig, const FaultFlow& flow, const Clean& clean, Fault fault, size_t k,
             const std::string& cell) {
  FreshKeyboard(rig, flow.mode);
  WorkerRig w(rig);
  flow.prime(w);
  const std::vector<std::string> before = StoreRows(rig.store);
  const size_t n = clean.reports;

  if (fault == Fault::Unplugged) {
    rig.kb->DisconnectAfterReports(static_cast<int>(k));
  } else {
    rig.kb->FailFromReport(static_cast<int>(k));
    if (fault == Fault::RefusedOnce) {
      // The keyboard answers again once the report failed: after the
      // link's one retry of a write, at once for a feature report.
      auto kb = rig.kb;
      auto failures = std::make_shared<int>(0);
      rig.link().SetObserver([kb, failures](const LinkEvent& e) {
        if (e.kind == LinkEvent::Kind::Pause || e.kind == LinkEvent::Kind::Retry || e.result > 0) return;
        const bool write = e.kind == LinkEvent::Kind::Write || e.kind == LinkEvent::Kind::Stream;
        if (++*failures == (write ? 2 : 1)) kb->FailFromReport(0);
      });
    }
  }
  const Outcome o = RunFlow(w, flow);

  // Reported: every report the flow needed reached the keyboard only when
  // it was unplugged after the last one.
  const bool allDelivered = fault == Fault::Unplugged && k == n;
  if (allDelivered) {
    EXPECT_EQ(o.failed, 0) << cell;
    EXPECT_EQ(o.failedFrames, 0u) << cell;
  } else {
    EXPECT_GT(o.failed + static_cast<int>(o.failedFrames), 0) << cell << ": the failure went unreported";
  }
  // Ended: no report beyond the flow's own and one retry each, no wait
  // beyond the clean run's and one retry pause per report; nothing at all
  // once the keyboard was gone.
  EXPECT_LE(o.transfers, 2 * n) << cell;
  if (fault == Fault::Unplugged) {
    EXPECT_LE(o.elapsedMs, clean.elapsedMs) << cell;
    EXPECT_LE(o.transfers, k + 1) << cell;
  } else {
    EXPECT_LE(o.elapsedMs, clean.elapsedMs + 32 * static_cast<int64_t>(o.transfers)) << cell;
  }
  EXPECT_EQ(StoreRows(rig.store), before) << cell << ": the failed send changed the store";

  // The next scan: the keyboard is back (or answers again), the window
  // scans and reloads its pages, and the flow runs again.
  rig.link().SetObserver({});
  if (fault == Fault::Unplugged)
    rig.sim.bus.Plug(rig.kb);
  else
    rig.kb->FailFromReport(0);
  w.Run(kCmdDeviceArrived);
  w.Run(kCmdReloadPages);
  if (!flow.resets) EXPECT_EQ(StoreRows(rig.store), before) << cell << ": the scan after it changed the store";
  const Outcome again = RunFlow(w, flow);
  EXPECT_EQ(again.failed, 0) << cell << ": " << (again.messages.empty() ? "" : again.messages[0]);
  EXPECT_EQ(again.failedFrames, 0u) << cell;
  const std::string differences = Differences(KeyboardHolds(rig.State()), clean.keyboard);
  EXPECT_TRUE(differences.empty()) << cell << ": the keyboard after the next scan differs:" << differences;
  if (!flow.resets) {
    EXPECT_EQ(StoreRows(rig.store), before) << cell;
    EXPECT_FALSE(rig.store.KeyMapUnconfirmed()) << cell;
  }
}

TEST(FaultTable, EveryWritingFlowFailedAtEveryReportRecoversOnTheNextScan) {
  const std::vector<FaultFlow> flows = Flows();
  std::vector<Clean> clean;
  size_t cells = 0;
  std::string sizes;
  for (const FaultFlow& f : flows) {
    clean.push_back(CleanRun(f));
    ASSERT_GT(clean.back().reports, 0u) << f.name;
    cells += std::size(kFaults) * clean.back().reports;
    sizes += "\n  " + f.name + ": " + std::to_string(clean.back().reports) + " reports";
  }
  ASSERT_FALSE(HasFailure()) << "a clean run failed";
  std::printf("fault table: %zu flows x %zu faults (refused from then on, refused once, unplugged) x "
              "every report = %zu cells%s\n",
              flows.size(), std::size(kFaults), cells, sizes.c_str());

  Watchdog watchdog(std::chrono::seconds(120));
  size_t passed = 0;
  for (size_t i = 0; i < flows.size(); ++i) {
    const FaultFlow& f = flows[i];
    // One store per flow, kept across its cells (they must leave it as it
    // was); a reset may rightly empty it, so those start from a new one.
    std::unique_ptr<ProtocolRig> shared;
    for (Fault fault : kFaults) {
      for (size_t k = 1; k <= clean[i].reports; ++k) {
        const std::string cell = f.name + ", " + Name(fault) + " report " + std::to_string(k) +
                                 " of " + std::to_string(clean[i].reports);
        watchdog.At(cell);
        if (!shared || f.resets) {
          shared = std::make_unique<ProtocolRig>(f.type, f.mode);
          f.content(*shared);
        }
        RunCell(*shared, f, clean[i], fault, k, cell);
        if (HasFailure()) return;
        ++passed;
      }
    }
  }
  std::printf("fault table: %zu of %zu cells passed\n", passed, cells);
  EXPECT_EQ(passed, cells);
}

}  // namespace
}  // namespace brumkey::testing

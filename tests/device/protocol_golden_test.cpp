// Every worker command, on each command family and connection, run against
// the simulated keyboard from one fixed store and recorded as brumkeyctl's
// --trace prints it (reports, the link's pauses and the worker's own, on the
// virtual clock), then compared line by line with tests/device/golden/.
//
// After a change meant to alter what the keyboard receives, regenerate and
// review the difference before committing it:
//   BRUMKEY_UPDATE_GOLDEN=1 build/tests/protocol_golden_tests
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/worker.h"
#include "cli/cli.h"
#include "device/light_commands.h"
#include "keys/key_functions.h"
#include "protocol_fixture.h"
#include "worker_rig.h"

namespace brumkey::testing {
namespace {

namespace fs = std::filesystem;

// Pauses the worker takes itself, beside the link's own.
class TracingClock final : public Clock {
 public:
  // The tracing clock forwards every pause to the rig's clock, so virtual time still advances. It
  // shares one line list with the host and the link observer, so the worker's pauses, the window's
  // callbacks and the link's reports all land in a single order.
  TracingClock(Clock& inner, std::vector<std::string>& lines) : inner_(inner), lines_(lines) {}
  // The line is added after the inner sleep returns. Pauses taken during the arrival and setUp are
  // recorded too, but Record clears them before the traced part starts.
  void SleepMs(int ms) override {
    inner_.SleepMs(ms);
    lines_.push_back("pause " + std::to_string(ms));
  }
  int64_t NowMs() override { return inner_.NowMs(); }

 private:
  Clock& inner_;
  std::vector<std::string>& lines_;
};

// What the window hears, in line with the reports.
class TracingHost final : public WorkerHost {
 public:
  explicit TracingHost(std::vector<std::string>& lines) : lines_(lines) {}
  // The task runs at once on the calling thread, so window callbacks appear in the trace exactly
  // between the reports they follow and precede.
  void PostToUi(std::function<void()> task) override { task(); }
  void OnScanDone(const ConnectionState& s) override {
    // std::to_string of a bool prints 1 or 0, so a found, known, wired keyboard gives "# scan
    // found=1 known=1 mode=0".
    lines_.push_back("# scan found=" + std::to_string(s.deviceFound) +
                     " known=" + std::to_string(s.deviceKnown) +
                     " mode=" + std::to_string(s.connectionMode));
  }
  void OnCommandFinished(const CommandResult& r) override {
    // Any outcome other than Done or Failed is printed as "dropped".
    const char* how = r.outcome == CommandOutcome::Done     ? "ran"
                      : r.outcome == CommandOutcome::Failed ? "failed"
                                                            : "dropped";
    // The ": message" part is added only for a non-empty message, so an empty one leaves no
    // trailing colon.
    lines_.push_back("# command " + std::to_string(r.code) + " " + how +
                     (r.message.empty() ? "" : ": " + r.message));
  }
  void OnReloadPages(bool reset, bool music) override {
    // For example, reset true and music false gives "# reload pages after reset".
    lines_.push_back(std::string("# reload pages") + (reset ? " after reset" : "") +
                     (music ? " music" : ""));
  }
  void RunFirmwareCheck(bool ok, uint16_t v) override {
    lines_.push_back("# firmware read=" + std::to_string(ok) + " version=" + std::to_string(v));
  }

 private:
  std::vector<std::string>& lines_;
};

// The store every case starts from: the key functions of FillProfile, two
// light modes of profile 1 (a preset active) and three custom colours.
void FillStore(ProtocolRig& rig) {
  FillProfile(rig);
  LightSetting preset;
  preset.profile = 1;
  preset.name = L"wave";
  preset.mode = 3;
  preset.brightness = 4;
  preset.speed = 2;
  preset.direction = 1;
  preset.colorful = 0;
  preset.colorindex = 2;
  preset.color_value = 0x123456;
  preset.config_func = kCapBrightness | kCapSpeed | kCapRgb;
  // AddLight must return a positive value. ASSERT in a void helper only leaves FillStore, and the
  // test then goes on with a partial store.
  ASSERT_GT(rig.store.AddLight(preset), 0);
  // The custom row copies the preset, so it shares profile 1 and every other field; only the name,
  // mode and config_func differ.
  LightSetting custom = preset;
  custom.name = L"custom";
  custom.mode = kCustomLightMode;
  custom.config_func = kCapCustom;
  ASSERT_GT(rig.store.AddLight(custom), 0);
  // Profile 1 is given mode 3, which is the preset's mode, so the preset is the active light.
  ASSERT_TRUE(rig.store.SetActiveLight(1, 3));
  std::vector<KeyLight> colours;
  // All three colours belong to the custom light mode, and the list is handed to the store in one
  // call.
  for (auto [key, rgb] : {std::pair{0x04, 0x0000FF}, {0x05, 0x00FF00}, {0x20, 0xFF0000}}) {
    KeyLight k;
    k.light_id = kCustomLightMode;
    k.key_code = key;
    k.key_rgb = rgb;
    colours.push_back(k);
  }
  ASSERT_TRUE(rig.store.ReplaceCustomKeyLights(colours));
}

// A case runs `setUp` untraced after the first scan, then `traced`.
struct Runner {
  ProtocolRig& rig;
  std::vector<std::string>& lines;
  TracingHost& host;
  CommandWorker& worker;
  bool tracing = false;
  // Each Run queues one command and runs exactly one worker cycle. Every command is therefore
  // handled before the next one is queued, and the trace keeps the order in which the case issued
  // them.
  void Run(int code, int singleKey = 0) {
    worker.QueueCommand(code, singleKey);
    worker.RunOnce();
  }
  // One idle cycle: a stream frame when a source is set.
  void Idle() { worker.RunOnce(); }
};

// applies picks the targets the case runs on, setUp brings the rig into shape without tracing, and
// traced is what gets recorded.
struct Case {
  std::string name;
  std::function<bool(int type, int mode)> applies;
  std::function<void(Runner&)> setUp;
  std::function<void(Runner&)> traced;
};

bool Always(int, int) { return true; }
// Types 201 to 299 count as the second family; with kTargets this matches 201-0 and 201-1.
bool SecondFamily(int type, int) { return type >= 201 && type <= 299; }
// Only type 101 in mode 0 matches among kTargets.
bool FirstFamilyWired(int type, int mode) { return type <= 200 && mode == 0; }
void Nothing(Runner&) {}

const std::vector<Case>& Cases() {
  // The table is static and its lambdas capture nothing, so it is built once and shared by every
  // target.
  static const std::vector<Case> cases = {
      {"first_scan_keymap", Always, Nothing,
       [](Runner& r) {
         r.Run(kCmdFirstScan);
         r.Run(kCmdSendKeyMap);
       }},
      {"keymap_full", Always, Nothing, [](Runner& r) { r.Run(kCmdSendKeyMap); }},
      {"keymap_single_key", Always,
       [](Runner& r) {
         r.Run(kCmdSendKeyMap);
         // The change is made after the untraced full send, so the traced single-key send has
         // exactly one difference to carry.
         r.rig.Assign(1, 0x05, kFnKey, 0x2A);
       },
       [](Runner& r) { r.Run(kCmdSendKeyMap, 0x05); }},
      {"keymap_single_key_after_other_change", Always,
       [](Runner& r) {
         r.Run(kCmdSendKeyMap);
         r.rig.Assign(1, 0x05, kFnKey, 0x2A);
         // A second key is changed as well, so the trace records what a single-key send of 0x05
         // carries while another key is also pending.
         r.rig.Assign(1, 0x09, kFnKey, 0x2B);
       },
       [](Runner& r) { r.Run(kCmdSendKeyMap, 0x05); }},
      {"reload_pages_prunes", SecondFamily,
       [](Runner& r) {
         r.Run(kCmdSendKeyMap);
         r.rig.Assign(1, 0x0A, kFnKey, 0x2C);
         // The marker returned by MarkKeyMapUnconfirmed is confirmed straight away, leaving the
         // store confirmed again before the traced reload.
         r.rig.store.ConfirmKeyMap(r.rig.store.MarkKeyMapUnconfirmed());
       },
       [](Runner& r) { r.Run(kCmdReloadPages); }},
      {"reload_pages_unconfirmed", Always,
       [](Runner& r) { r.rig.store.MarkKeyMapUnconfirmed(); },
       [](Runner& r) { r.Run(kCmdReloadPages); }},
      {"light_params", Always, Nothing, [](Runner& r) { r.Run(kCmdSendLight); }},
      {"light_mode_then_params", Always, Nothing,
       [](Runner& r) {
         // The follow flag is cleared first, so the two sends that follow are recorded from that
         // starting state.
         r.worker.ClearLightParamsFollow();
         r.Run(kCmdSendLight);
         r.Run(kCmdSendLight);
       }},
      {"custom_slot", Always, Nothing,
       [](Runner& r) {
         r.worker.SetLightMode(kCustomLightMode);
         // The selection travels as a command with the mode's row.
         CommandArgs slot;
         slot.customSlot = 2;
         LightSetting row;
         // If the store has no row for the custom mode, slot.light keeps its default value.
         if (r.rig.store.GetLight(1, kCustomLightMode, row)) slot.light = row;
         // Runner::Run only takes a code and a key, so a command with CommandArgs is queued and
         // run by hand, one cycle like Run.
         r.worker.QueueCommand(kCmdSelectCustomSlot, slot);
         r.worker.RunOnce();
         r.Run(kCmdSendLight);
       }},
      {"custom_colours", Always, Nothing, [](Runner& r) { r.Run(kCmdSendCustomColours); }},
      {"factory_reset", Always, Nothing, [](Runner& r) { r.Run(kCmdFactoryReset); }},
      {"firmware_check", SecondFamily, Nothing, [](Runner& r) { r.Run(kCmdCheckFirmware); }},
      {"select_model_then_light", Always, Nothing,
       [](Runner& r) {
         r.Run(kCmdSelectModel);
         r.Run(kCmdSendLight);
       }},
      {"stream_rescan_stream", FirstFamilyWired,
       [](Runner& r) {
         // The source is set in setUp, but no idle cycle runs there, so the first stream frame is
         // one of the traced ones. Every call yields the same two key colours and reports success.
         r.worker.SetStreamSource([](std::vector<KeyColour>& keys) {
           keys = {{0x04, 0x010203}, {0x06, 0x0A0B0C}};
           return true;
         });
       },
       [](Runner& r) {
         // Two idle frames, a device arrival, then one more frame show the stream before and after
         // the rescan.
         r.Idle();
         r.Idle();
         r.Run(kCmdDeviceArrived);
         r.Idle();
       }},
  };
  return cases;
}

struct Target {
  int type;
  int mode;
};
// Three targets times the cases that apply to each give the set of golden files.
const Target kTargets[] = {{101, 0}, {201, 0}, {201, 1}};

std::string FileName(const Target& t, const Case& c) {
  // For example, target {201, 1} and case custom_slot give "201-1_custom_slot.trace".
  return std::to_string(t.type) + "-" + std::to_string(t.mode) + "_" + c.name + ".trace";
}

std::string Record(const Target& t, const Case& c) {
  // Each case gets its own rig and store, so no state carries over from one case or target to the
  // next.
  ProtocolRig rig(t.type, t.mode);
  FillStore(rig);
  std::vector<std::string> lines;
  TracingClock clock(rig.clock(), lines);
  TracingHost host(lines);
  // The worker gets the tracing clock, while the link keeps the rig's clock. Its pauses reach the
  // trace through the observer instead.
  CommandWorker worker(rig.link(), clock, rig.store, host, rig.sim.config.modes, t.type);
  worker.SetModel(Model(t.type));
  worker.SetProfile(1);
  worker.SetLightMode(rig.store.GetActiveLightMode(1));
  Runner runner{rig, lines, host, worker};
  // The arrival runs before setUp, as every case assumes. Its lines are dropped by the clear
  // below.
  runner.Run(kCmdDeviceArrived);
  c.setUp(runner);
  // Clearing here discards everything the host and clock wrote during the arrival and setUp, so a
  // golden file holds only the traced part.
  lines.clear();
  // Link events are turned into text by cli::TraceLine, so the file reads like the command line's
  // trace output.
  rig.link().SetObserver([&lines](const LinkEvent& e) { lines.push_back(cli::TraceLine(e)); });
  c.traced(runner);
  // The observer captures lines by reference, so it is removed before lines goes out of scope at
  // the end of Record.
  rig.link().SetObserver({});
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// A trace counts as sending something when any line starts with one of the four report prefixes;
// rfind at position 0 is a starts-with test.
bool HasReport(const std::string& trace) {
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    for (const char* kind : {"write ", "stream ", "feature-send ", "feature-get "})
      if (line.rfind(kind, 0) == 0) return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The differing lines, numbered from 1: "-" as recorded, "+" as produced.
std::string Diff(const std::string& expected, const std::string& actual) {
  // Lines are compared by position, not aligned, so one inserted line marks every later line as
  // different.
  const std::vector<std::string> e = Lines(expected), a = Lines(actual);
  std::ostringstream out;
  int shown = 0;
  // At most 20 differing lines are shown; the summary line still gives both full lengths.
  for (size_t i = 0; i < std::max(e.size(), a.size()) && shown < 20; ++i) {
    const std::string* x = i < e.size() ? &e[i] : nullptr;
    const std::string* y = i < a.size() ? &a[i] : nullptr;
    if (x && y && *x == *y) continue;
    out << "  line " << i + 1 << ":\n";
    if (x) out << "    - " << *x << "\n";
    if (y) out << "    + " << *y << "\n";
    ++shown;
  }
  out << "  (" << e.size() << " lines recorded, " << a.size() << " produced)\n";
  return out.str();
}

// BRUMKEY_TEST_SOURCE_DIR is a macro the build must define; the files are read from and written to
// the source tree, not the build tree.
fs::path GoldenDir() { return fs::path(BRUMKEY_TEST_SOURCE_DIR) / "tests/device/golden"; }

TEST(ProtocolGolden, EveryCommandSendsWhatWasRecorded) {
  const char* update = std::getenv("BRUMKEY_UPDATE_GOLDEN");
  // Only the exact value "1" switches the test into writing mode.
  const bool writing = update && std::string(update) == "1";
  std::set<std::string> expectedFiles;
  for (const Target& t : kTargets) {
    for (const Case& c : Cases()) {
      if (!c.applies(t.type, t.mode)) continue;
      const std::string name = FileName(t, c);
      // The name is recorded before any write or compare, so the stale-file sweep below knows
      // every file a case produced.
      expectedFiles.insert(name);
      const std::string actual = Record(t, c);
      EXPECT_TRUE(HasReport(actual)) << name << ": the case sent no report\n" << actual;
      const fs::path path = GoldenDir() / name;
      if (writing) {
        // In writing mode the file is overwritten and not compared, though the no-report check
        // above still applies.
        std::ofstream(path, std::ios::binary) << actual;
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        ADD_FAILURE() << name << ": no golden file; record it with BRUMKEY_UPDATE_GOLDEN=1";
        continue;
      }
      std::stringstream expected;
      expected << in.rdbuf();
      // Both sides are read in binary mode, so the comparison is byte for byte, line endings
      // included.
      if (expected.str() != actual)
        ADD_FAILURE() << name << " differs from its golden file:\n" << Diff(expected.str(), actual);
    }
  }
  // A file no case produces any more would be checked by nothing.
  for (const auto& entry : fs::directory_iterator(GoldenDir())) {
    const std::string name = entry.path().filename().string();
    // Only .trace files are considered. In writing mode a file no case produced is deleted;
    // otherwise it is reported as a failure.
    if (entry.path().extension() == ".trace" && !expectedFiles.count(name)) {
      if (writing)
        fs::remove(entry.path());
      else
        ADD_FAILURE() << name << ": no case produces this golden file";
    }
  }
}

}  // namespace
}  // namespace brumkey::testing

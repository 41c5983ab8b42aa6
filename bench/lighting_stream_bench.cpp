// The per-key stream of a first-family keyboard over the simulated
// transport, with the real encoders and the real device link:
//   BM_StreamFrame        one frame (start once, six 0xF1 chunks), pauses free:
//                         the CPU a frame costs;
//   BM_ImageOnly          the same frame's image and chunks without a
//                         transport: the floor of the frame;
//   BM_WorkerIdle         the real worker thread and clock for two seconds
//                         with nothing to stream: the baseline share;
//   BM_WorkerStreaming    the same with the custom colours streamed on every
//                         idle cycle: process CPU share and frames a second.
//   bench/bench_lighting_stream
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/device_config.h"
#include "app/worker.h"
#include "device/device_link.h"
#include "device/light_commands.h"
#include "device/sim/firmware_model.h"
#include "device/sim/simulated_hid_bus.h"
#include "util/text.h"

namespace {

using namespace brumkey;

constexpr int kDeviceType = 101;

// The K100 layout's key codes and light positions.
struct Keys {
  std::vector<KeyColour> colours;
  std::map<uint32_t, int> index;
  Keys() {
    pugi::xml_document doc;
    if (!doc.load_file(BRUMKEY_DATA_DIR "/layouts/K100.xml")) return;
    int n = 0;
    for (pugi::xml_node k : doc.child("device.info").child("Keyboard").child("KeyItems").children("key")) {
      const auto code = static_cast<uint32_t>(std::strtoul(k.attribute("code").as_string(), nullptr, 0));
      index[code] = k.attribute("key_index").as_int();
      colours.push_back({static_cast<int>(code), (n * 0x1F3D5B) & 0xFFFFFF});
      ++n;
    }
  }
};

struct Rig {
  Clock& clock;
  SimulatedHidBus bus;
  DeviceLink link;
  std::vector<DeviceEntry> modes;
  bool ok = false;
  explicit Rig(Clock& c) : clock(c), bus(&c), link(bus, c) {
    DeviceConfig config;
    ok = LoadDeviceConfig(Utf8ToWide(BRUMKEY_DATA_DIR "/config.xml"), config, [this](const DeviceEntry& e) {
      link.RegisterKnownInterface(e.vid, e.pid, e.name, e.deviceType, e.mode, e.hidInterface);
    });
    modes = config.modes;
    auto kb = SimulatedKeyboard::FromConfig(config.modes, kDeviceType, 0);
    if (!kb) {
      ok = false;
      return;
    }
    InstallProtocolFirmware(*kb);
    bus.Plug(kb);
    link.Refresh();
    link.SetSelectedDeviceType(kDeviceType);
    ok = ok && link.GetConnectionMode() == 0;
  }
  int Chunks() { return ReadFirmwareState(*bus.Plugged().front()).streamChunks; }
};

void BM_StreamFrame(benchmark::State& state) {
  VirtualClock clock;
  Rig rig(clock);
  Keys keys;
  if (!rig.ok || keys.colours.empty()) return state.SkipWithError("config or layout not loaded");
  LightProtocolState light;
  for (auto _ : state) benchmark::DoNotOptimize(StreamKeyColours(rig.link, clock, keys.colours, keys.index, light));
  if (rig.Chunks() != 6 * static_cast<int>(state.iterations())) state.SkipWithError("frames did not arrive whole");
}
BENCHMARK(BM_StreamFrame);

void BM_ImageOnly(benchmark::State& state) {
  Keys keys;
  if (keys.colours.empty()) return state.SkipWithError("layout not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(StreamChunks(StreamImage(keys.colours, keys.index)));
}
BENCHMARK(BM_ImageOnly);

class NullHost final : public WorkerHost {
 public:
  void PostToUi(std::function<void()>) override {}
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void RunWorker(benchmark::State& state, bool stream) {
  SystemClock clock;
  Rig rig(clock);
  Keys keys;
  if (!rig.ok || keys.colours.empty()) return state.SkipWithError("config or layout not loaded");
  ProfileStore store;
  NullHost host;
  CommandWorker worker(rig.link, clock, store, host, rig.modes, kDeviceType);
  WorkerModel model;
  model.deviceType = kDeviceType;
  model.lightIndexByCode = keys.index;
  worker.SetModel(model);
  worker.QueueCommand(kCmdFirstScan);
  if (stream)
    worker.SetStreamSource([&keys](std::vector<KeyColour>& out) {
      out = keys.colours;
      return true;
    });
  worker.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the scan and the stream start
  for (auto _ : state) {
    const uint64_t f0 = worker.StreamedFrames(), c0 = worker.IdleCycles();
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    state.SetIterationTime(wall);
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
    state.counters["cycles_per_s"] = static_cast<double>(worker.IdleCycles() - c0) / wall;
    state.counters["frames_per_s"] = static_cast<double>(worker.StreamedFrames() - f0) / wall;
    const uint64_t frames = worker.StreamedFrames() - f0;
    state.counters["cpu_us_per_frame"] = frames ? 1e6 * cpu / static_cast<double>(frames) : 0.0;
  }
  worker.Stop();
}

void BM_WorkerIdle(benchmark::State& state) { RunWorker(state, false); }
void BM_WorkerStreaming(benchmark::State& state) { RunWorker(state, true); }
BENCHMARK(BM_WorkerIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerStreaming)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

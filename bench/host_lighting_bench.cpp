// The music and screen modes' costs, each against a baseline in the same
// run:
// - screen pass of a 1920 x 1080 root into 18 x 6 cells (XRender + MIT-SHM)
//   against a full-frame XGetImage shrunk on the CPU: CPU of this process
//   and of the X server per pass;
// - audio to key: a tone written to a null sink until the first level
//   report (second family) or stream frame (first family) that shows it,
//   median of 50 onsets; floor: the same tone read back from the sink's
//   monitor with pa_simple, the sound server's own latency; before: the
//   same code with 100 ms capture packets and a 100 ms pass;
// - process CPU while the music mode streams at the worker cycle for 10 s,
//   against the same process with the worker idling.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <condition_variable>
#include <thread>

#include "app/host_lighting.h"
#include "app/worker.h"
#include "lighting/music_level_capture.h"
#include "lighting/platform/pulse_audio_capture.h"
#include "lighting/platform/x11_screen_capture.h"
#include "app/device_config.h"
#include "device/sim/firmware_model.h"
#include "device/sim/simulated_hid_bus.h"
#include "support/pulse_server.h"
#include "tests/ui/xvfb_server.h"
#include "util/text.h"

namespace brumkey {
namespace {

using SteadyClock = std::chrono::steady_clock;

double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds another process has used (utime + stime).
double OtherCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- screen ----------------------------------------------------------------

kelvo::testing::XvfbServer* Xvfb() {
  static kelvo::testing::XvfbServer server;
  static bool ok = [] {
    std::string why;
    return server.Start(&why, "1920x1080x24");
  }();
  return ok ? &server : nullptr;
}

struct PassCost {
  double clientMs = 0, serverMs = 0, wallMs = 0;
};

PassCost MeasurePasses(const X11CaptureOptions& options, int passes) {
  PassCost c;
  kelvo::testing::XvfbServer* x = Xvfb();
  std::string why;
  auto capture = OpenX11ScreenCapture(x->display().c_str(), &why, options);
  if (!capture) return c;
  ScreenCells cells{};
  capture->Capture(cells);
  const double cpu0 = ProcessCpu(), srv0 = OtherCpu(x->pid());
  const auto t0 = SteadyClock::now();
  for (int i = 0; i < passes; ++i) capture->Capture(cells);
  c.wallMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count() / passes;
  c.clientMs = (ProcessCpu() - cpu0) * 1000 / passes;
  c.serverMs = (OtherCpu(x->pid()) - srv0) * 1000 / passes;
  return c;
}

void BM_ScreenPass(benchmark::State& state) {
  if (!Xvfb()) return state.SkipWithError("Xvfb did not start");
  PassCost ours, full;
  for (auto _ : state) {
    ours = MeasurePasses({true, true}, 300);
    full = MeasurePasses({false, false}, 60);
  }
  state.counters["client_cpu_ms"] = ours.clientMs;
  state.counters["server_cpu_ms"] = ours.serverMs;
  state.counters["wall_ms"] = ours.wallMs;
  state.counters["full_client_cpu_ms"] = full.clientMs;
  state.counters["full_server_cpu_ms"] = full.serverMs;
  state.counters["full_wall_ms"] = full.wallMs;
  state.counters["vs_full_cpu"] = (ours.clientMs + ours.serverMs) / std::max(1e-9, full.clientMs + full.serverMs);
}
BENCHMARK(BM_ScreenPass)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- audio to key -------------------------------------------------------------

test::PulseServer* Pulse() {
  static test::PulseServer server;
  static bool ok = [] {
    std::string why;
    return server.Start(&why);
  }();
  return ok ? &server : nullptr;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Onsets: `silenceMs` of silence, then a tone; `reflected` waits for the
// first output at or after the time the tone was written.
template <typename Reflected>
std::vector<double> Onsets(test::TonePlayer& player, int count, Reflected reflected) {
  std::vector<double> out;
  // Random gaps, so onsets do not lock to the capture's pace.
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    player.Play(0, 0, 300 + static_cast<int>(random() % 100));
    const auto t0 = SteadyClock::now();
    // A square wave: every sample is loud, so the level's single sample shows it.
    std::thread tone([&] { player.Play(1000, 0.6, 150, true); });
    const auto t = reflected(t0);
    tone.join();
    if (t) out.push_back(std::chrono::duration<double, std::milli>(*t - t0).count());
  }
  return out;
}

// Times of outputs that show sound, waited on by the measuring thread.
class Marks {
 public:
  void Mark() {
    std::lock_guard lock(mu_);
    times_.push_back(SteadyClock::now());
    cv_.notify_all();
  }
  std::optional<SteadyClock::time_point> FirstAfter(SteadyClock::time_point t0) {
    std::unique_lock lock(mu_);
    std::optional<SteadyClock::time_point> found;
    cv_.wait_until(lock, t0 + std::chrono::milliseconds(500), [&] {
      for (auto t : times_)
        if (t >= t0) {
          found = t;
          return true;
        }
      return false;
    });
    times_.clear();
    return found;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SteadyClock::time_point> times_;
};

double LevelLatency(int fragmentMs, int intervalMs, int onsets) {
  Marks marks;
  MusicLevelCapture level([&](int l) {
    if (l > 20) marks.Mark();
  }, intervalMs);
  PulseCaptureOptions o;
  o.server = Pulse()->Address();
  o.fragmentMs = fragmentMs;
  auto capture = OpenPulseAudioCapture(o, [&](const float* s, size_t n) { level.OnPacket(s, n); });
  for (int i = 0; i < 300 && !capture->Streaming(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  level.SetActive(true);
  level.Start();
  test::TonePlayer player(Pulse()->Address());
  const double median = Median(Onsets(player, onsets, [&](auto t0) { return marks.FirstAfter(t0); }));
  level.Stop();
  return median;
}

KeyGrid FullGrid() {
  KeyGrid g;
  for (auto& row : g.cells) row.fill(0xFF);
  g.rows = 6;
  g.columns = 21;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 21; ++c) g.cells[r][c] = static_cast<uint8_t>(4 + r * 21 + c);
  return g;
}

// A first-family keyboard on the simulated bus, its firmware decoding the
// stream, and a profile store in a temporary folder.
struct SimKeyboard {
  SimulatedHidBus bus{&SystemClock::Instance()};
  DeviceLink link{bus, SystemClock::Instance()};
  DeviceConfig config;
  std::shared_ptr<SimulatedKeyboard> kb;
  test::TempDir dir;
  ProfileStore store;
  SimKeyboard() {
    LoadDeviceConfig(Utf8ToWide(BRUMKEY_CONFIG_XML), config, [this](const DeviceEntry& e) {
      link.RegisterKnownInterface(e.vid, e.pid, e.name, e.deviceType, e.mode, e.hidInterface);
    });
    kb = SimulatedKeyboard::FromConfig(config.modes, 101, 0);
    if (kb) {
      InstallProtocolFirmware(*kb);
      bus.Plug(kb);
    }
    std::filesystem::create_directories(dir.path() / "db");
    store.Open(dir.path().wstring() + L"/", L"K");
  }
  FirmwareState State() { return ReadFirmwareState(*kb); }
};

// The window's side: nothing to show.
class NoWindow final : public WorkerHost {
 public:
  void PostToUi(std::function<void()>) override {}
};

struct StreamSetup {
  SimKeyboard sim;
  Marks marks;
  HostLighting lighting;
  NoWindow host;
  CommandWorker worker;
  StreamSetup(int fragmentMs, bool music)
      : lighting(sim.link, Backends(fragmentMs)),
        worker(sim.link, SystemClock::Instance(), sim.store, host, sim.config.modes, 101) {
    WorkerModel m;
    m.deviceType = 101;
    m.pageFlags = 0x07;
    for (int code = 4; code < 4 + 126; ++code) m.lightIndexByCode[code] = code - 4;
    worker.SetModel(m);
    // The first family: a visualizer frame, then the worker's idle step
    // streams it; the mark is set as the frame goes out.
    worker.SetStreamSource([this](std::vector<KeyColour>& out) {
      if (!lighting.StreamColours(out)) return false;
      marks.Mark();
      return true;
    });
    worker.QueueCommand(kCmdDeviceArrived);
    MusicLayer layer;
    layer.fore_amplitude = 270;
    layer.foremode = 1;
    layer.backmode = 0;
    layer.backb_right = 100;
    lighting.SetMusicLayer(layer);
    lighting.SetGrid(FullGrid());
    lighting.StartVisualizer();
    lighting.SetView({101, true, music ? kCapMusic : 0});
    worker.Start();
  }
  ~StreamSetup() {
    worker.Stop();
    lighting.Stop();
  }
  static HostLighting::Backends Backends(int fragmentMs) {
    HostLighting::Backends b;
    b.audio = [fragmentMs](AudioPacketFn fn, std::function<void()> changed) {
      PulseCaptureOptions o;
      o.server = Pulse()->Address();
      o.fragmentMs = fragmentMs;
      return OpenPulseAudioCapture(o, std::move(fn), std::move(changed));
    };
    return b;
  }
};

double StreamLatency(int fragmentMs, int onsets) {
  StreamSetup s(fragmentMs, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::TonePlayer player(Pulse()->Address());
  return Median(Onsets(player, onsets, [&](auto t0) { return s.marks.FirstAfter(t0); }));
}

// The sound server's own latency: the sink's monitor read back in 1 ms
// reads with a 5 ms fragment, marked at the first loud sample (a null
// sink's monitor never stops, so the reader's last read returns).
double ServerLatency(int onsets) {
  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, test::TonePlayer::kRate, 2};
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(5000, &format));
  int err = 0;
  pa_simple* rec = pa_simple_new(Pulse()->Address().c_str(), "floor", PA_STREAM_RECORD, "testsink.monitor", "floor",
                                 &format, nullptr, &attr, &err);
  if (!rec) return 0;
  Marks marks;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<float> buf(2 * test::TonePlayer::kRate / 1000);
    while (!stop && pa_simple_read(rec, buf.data(), buf.size() * sizeof(float), &err) == 0)
      if (std::any_of(buf.begin(), buf.end(), [](float v) { return std::fabs(v) > 0.3f; })) marks.Mark();
  });
  test::TonePlayer player(Pulse()->Address());
  const double median = Median(Onsets(player, onsets, [&](auto t0) { return marks.FirstAfter(t0); }));
  stop = true;
  reader.join();
  pa_simple_free(rec);
  return median;
}

void BM_AudioToKey(benchmark::State& state) {
  if (!Pulse()) return state.SkipWithError("pulseaudio did not start");
  constexpr int kOnsets = 50;
  double floor = 0, level = 0, levelBefore = 0, stream = 0, streamBefore = 0;
  for (auto _ : state) {
    floor = ServerLatency(kOnsets);
    level = LevelLatency(10, 33, kOnsets);
    levelBefore = LevelLatency(100, 100, kOnsets);
    stream = StreamLatency(10, kOnsets);
    streamBefore = StreamLatency(100, kOnsets);
  }
  state.counters["floor_median_ms"] = floor;
  state.counters["level_median_ms"] = level;
  state.counters["level_before_median_ms"] = levelBefore;
  state.counters["stream_median_ms"] = stream;
  state.counters["stream_before_median_ms"] = streamBefore;
  state.counters["level_vs_floor"] = level / std::max(1e-9, floor);
  state.counters["stream_vs_floor"] = stream / std::max(1e-9, floor);
  state.counters["level_vs_before"] = level / std::max(1e-9, levelBefore);
  state.counters["stream_vs_before"] = stream / std::max(1e-9, streamBefore);
}
BENCHMARK(BM_AudioToKey)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- CPU while streaming -------------------------------------------------------

// Plays a tone from another process for the whole measurement, so only the
// program's side is counted here.
class Pacat {
 public:
  explicit Pacat(int seconds) {
    file_ = dir_.File("tone.raw");
    std::vector<float> buf(static_cast<size_t>(2 * 48000 * seconds));
    for (size_t i = 0; i < buf.size() / 2; ++i)
      buf[2 * i] = buf[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(buf.data()),
                                                  static_cast<std::streamsize>(buf.size() * sizeof(float)));
    std::vector<std::string> args{"pacat", "-s", Pulse()->Address(), "-d", "testsink", "--raw",
                                  "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20", file_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnp(&pid_, "pacat", nullptr, nullptr, argv.data(), environ);
  }
  ~Pacat() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st;
      ::waitpid(pid_, &st, 0);
    }
  }

 private:
  test::TempDir dir_;
  std::string file_;
  pid_t pid_ = -1;
};

void BM_MusicStreamCpu(benchmark::State& state) {
  if (!Pulse()) return state.SkipWithError("pulseaudio did not start");
  constexpr int kSeconds = 10;
  double musicShare = 0, idleShare = 0, frames = 0, chunks = 0;
  for (auto _ : state) {
    Pacat tone(2 * kSeconds + 5);
    {
      StreamSetup s(10, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto f0 = s.worker.StreamedFrames();
      const double cpu0 = ProcessCpu();
      std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
      musicShare = 100 * (ProcessCpu() - cpu0) / kSeconds;
      frames = static_cast<double>(s.worker.StreamedFrames() - f0) / kSeconds;
      chunks = s.sim.State().streamChunks;
    }
    {
      StreamSetup s(10, false);  // another mode shown: the worker idles
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double cpu0 = ProcessCpu();
      std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
      idleShare = 100 * (ProcessCpu() - cpu0) / kSeconds;
    }
  }
  state.counters["music_cpu_pct"] = musicShare;
  state.counters["idle_cpu_pct"] = idleShare;
  state.counters["frames_per_s"] = frames;
  state.counters["chunks"] = chunks;
}
BENCHMARK(BM_MusicStreamCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brumkey

BENCHMARK_MAIN();

// brumkeyctl music and screen: run a host-driven light mode against the
// keyboard (or the simulated one) for a while and print what went out each
// second and the CPU it took, to check a sound or screen setup without the
// window.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "app/host_lighting.h"
#include "app/worker.h"
#include "cli/cli.h"
#include "cli/store_session.h"
#include "device/keyboard_family.h"

namespace brumkey::cli {
namespace {

// The worker's side without a window.
class Host final : public WorkerHost {
 public:
  // Updates meant for a window are dropped.
  void PostToUi(std::function<void()>) override {}  // no window to update
};

// Processor time of the whole process, every thread.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Shared by music and screen. It checks --seconds (default 5, allowed 1 to 3600) and that no
// positional arguments were given, then opens the store and requires a present mode of the --model
// type. It then runs a CommandWorker that takes its colours from HostLighting, prints the counters
// once per second and, after stopping both, prints the totals.
int Run(Context& ctx, bool music) {
  int seconds = 5;
  if (auto v = ctx.Option("--seconds")) {
    const std::optional<int> n = ParseId(*v);
    if (!n || *n < 1 || *n > 3600) return ctx.UsageError("--seconds takes 1 to 3600");
    seconds = *n;
  }
  if (!ctx.args.empty()) return ctx.UsageError(std::string(music ? "music" : "screen") + " [--seconds N]");
  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  const KeyboardLayout& layout = s.Layout();
  const int type = ctx.Options().model;
  bool present = false;
  // Connected means some scanned mode entry is present and has this device type.
  for (const DeviceEntry& e : ctx.ScanDevices()) present = present || (e.present && e.deviceType == type);
  if (!present) return ctx.Failure("no keyboard of model " + std::to_string(type) + " is connected");

  HostLighting lighting(ctx.Link(), HostLighting::SystemBackends());
  {
    HostLighting& l = lighting;
    Host host;
    CommandWorker worker(ctx.Link(), SystemClock::Instance(), s.Store(), host, ctx.Config().modes, type);
    WorkerModel model;
    model.deviceType = type;
    model.pageFlags = layout.pageFlags;
    model.keyIndexByCode = layout.keyIndexByCode;
    model.lightIndexByCode = layout.lightIndexByCode;
    worker.SetModel(model);
    worker.SetStreamSource([&l](std::vector<KeyColour>& out) { return l.StreamColours(out); });
    // Queued before the worker starts.
    worker.QueueCommand(kCmdDeviceArrived);

    const KeyGrid grid = KeyGrid::From(layout);
    l.SetGrid(grid);
    MusicLayer layer;
    if (s.Store().GetMusicLayer(1, layer)) l.SetMusicLayer(layer);
    // Families that play music themselves get level reports from level capture, and the rest get
    // the key colour stream from the visualizer. The printed label follows the same choice.
    const bool second = Family(type).PlaysMusicItself();
    if (music && second) l.StartLevelCapture();
    if (music && !second) l.StartVisualizer();
    if (!music) l.StartScreenCapture(grid);
    l.SetView({type, true, music ? kCapMusic : kCapScreen});
    worker.Start();

    ctx.out << (music ? "music" : "screen") << " mode on model " << type << " ("
            << (second ? "level reports" : "key colour stream") << ") for " << seconds << " s\n";
    // Each tick sleeps until start + i seconds rather than for one second, so the time spent
    // printing does not add drift.
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    // Frames the keyboard refused are said, so a bad cable or a busy
    // keyboard does not pass for a working stream.
    auto refused = [](int n) { return n > 0 ? " (" + std::to_string(n) + " refused by the keyboard)" : std::string(); };
    int lastLevels = 0, lastFrames = 0, lastFailed = 0;
    for (int i = 1; i <= seconds; ++i) {
      std::this_thread::sleep_until(start + std::chrono::seconds(i));
      // The counters are cumulative, and the last* values turn them into per-second figures. If
      // frames reads 30 after one second and 61 after two, the second line shows 31.
      const int levels = l.LevelReports(), frames = static_cast<int>(worker.StreamedFrames());
      const int failed = static_cast<int>(worker.FailedFrames());
      char line[160];
      std::snprintf(line, sizeof line, "%3d s: %3d level reports, %3d stream frames%s, CPU %.1f %% of one core%s\n", i,
                    levels - lastLevels, frames - lastFrames, refused(failed - lastFailed).c_str(),
                    100.0 * (CpuSeconds() - cpu0) / i, music ? (l.SoundConnected() ? "" : ", no sound server") : "");
      ctx.out << line << std::flush;
      lastLevels = levels;
      lastFrames = frames;
      lastFailed = failed;
    }
    // The worker stops before the lighting, because it pulls its colours from the lighting.
    worker.Stop();
    l.Stop();
    char total[200];
    std::snprintf(total, sizeof total, "total: %d level reports, %d stream frames%s, %d screen passes, CPU %.2f s\n",
                  l.LevelReports(), static_cast<int>(worker.StreamedFrames()),
                  refused(static_cast<int>(worker.FailedFrames())).c_str(), l.ScreenPasses(), CpuSeconds() - cpu0);
    ctx.out << total;
  }
  return kExitOk;
}

int RunMusic(Context& ctx) { return Run(ctx, true); }
int RunScreen(Context& ctx) { return Run(ctx, false); }

const CommandRegistrar kMusic("music", "run the music mode for a while: reports per second and CPU", RunMusic,
                              {{"--seconds", true}}, "music [--seconds N]");
const CommandRegistrar kScreen("screen", "run the screen mode for a while: reports per second and CPU", RunScreen,
                               {{"--seconds", true}}, "screen [--seconds N]");

}  // namespace
}  // namespace brumkey::cli

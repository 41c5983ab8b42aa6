// The Wayland session's costs, each against a baseline in the same run.
// Run inside the private session tests/wayland/wayland_run.sh starts (it
// shows a native window over the whole 1280 x 720 output):
//   bash tests/wayland/wayland_run.sh portal build/bin/wl_solid_window build/bench/bench_wayland
// - screen pass on the PipeWire path (the portal's cast of a window redrawn
//   every 16 ms, each frame reduced to 18 x 6 cells on PipeWire's thread):
//   CPU of this process per frame, and with the compositor's and the
//   portal backend's; baseline: the X11 path's pass on a 1280 x 720 Xvfb
//   root (XRender + MIT-SHM), CPU of this process and of the X server;
// - focus to decision on a wlroots compositor: a focus command written to
//   sway's socket until the watcher's callback has the window and the rules
//   (200 profiles' worth) have decided, median and worst of 100 switches.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/focus_rules.h"
#include "app/platform/focus_watcher_wlr.h"
#include "app/platform/portal_screen_cast.h"
#include "lighting/platform/x11_screen_capture.h"
#include "tests/ui/xvfb_server.h"

extern char** environ;

namespace brumkey {
namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds another process has used (utime + stime); 0 when unknown.
double OtherCpu(pid_t pid) {
  if (pid <= 0) return 0;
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

pid_t PidOf(const char* comm) {
  std::string out;
  FILE* p = popen((std::string("pgrep -n -x ") + comm).c_str(), "r");
  if (!p) return 0;
  char buf[32] = {};
  if (fgets(buf, sizeof buf, p)) out = buf;
  pclose(p);
  return static_cast<pid_t>(std::atoi(out.c_str()));
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// ---- screen pass ------------------------------------------------------------

void BM_ScreenPassPipeWireVsX11(benchmark::State& state) {
  const char* solid = std::getenv("WL_TEST_SOLID");
  if (!solid) return state.SkipWithError("run through tests/wayland/wayland_run.sh portal");
  kelvo::testing::XvfbServer xvfb;
  std::string why;
  if (!xvfb.Start(&why, "1280x720x24")) return state.SkipWithError("Xvfb did not start");
  // A window redrawn every 16 ms: the cast sends a frame for each.
  const pid_t busy = Spawn({solid, "busy", "ff0000", "16"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double pwClient = 0, pwWithServers = 0, x11Client = 0, x11WithServer = 0;
  for (auto _ : state) {
    std::atomic<long> frames{0};
    ScreenCastOptions options;
    options.onFrame = [&] { ++frames; };
    ScreenCastProblem problem;
    auto cast = OpenPortalScreenCast(options, &problem, &why);
    if (!cast) {
      End(busy);
      return state.SkipWithError(("the portal's cast did not start: " + why).c_str());
    }
    while (frames < 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t sway = PidOf("sway"), xdpw = PidOf("xdg-desktop-po");
    const double cpu0 = ProcessCpu(), sway0 = OtherCpu(sway), xdpw0 = OtherCpu(xdpw);
    const long f0 = frames;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long n = std::max(1L, frames - f0);
    pwClient = (ProcessCpu() - cpu0) * 1000 / static_cast<double>(n);
    pwWithServers = pwClient + (OtherCpu(sway) - sway0 + OtherCpu(xdpw) - xdpw0) * 1000 / static_cast<double>(n);
    state.counters["pw_frames"] = static_cast<double>(n);
    cast.reset();

    auto x11 = OpenX11ScreenCapture(xvfb.display().c_str(), &why);
    if (!x11) break;
    ScreenCells cells{};
    x11->Capture(cells);
    const int passes = 300;
    const double c0 = ProcessCpu(), s0 = OtherCpu(xvfb.pid());
    for (int i = 0; i < passes; ++i) x11->Capture(cells);
    x11Client = (ProcessCpu() - c0) * 1000 / passes;
    x11WithServer = x11Client + (OtherCpu(xvfb.pid()) - s0) * 1000 / passes;
  }
  End(busy);
  state.counters["pw_client_cpu_ms"] = pwClient;
  state.counters["pw_with_servers_cpu_ms"] = pwWithServers;
  state.counters["x11_client_cpu_ms"] = x11Client;
  state.counters["x11_with_server_cpu_ms"] = x11WithServer;
  state.counters["pw_vs_x11_client"] = pwClient / std::max(1e-9, x11Client);
  state.counters["pw_vs_x11_with_servers"] = pwWithServers / std::max(1e-9, x11WithServer);
}
BENCHMARK(BM_ScreenPassPipeWireVsX11)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- focus to decision ------------------------------------------------------

// A command on sway's IPC socket (message type 0, RUN_COMMAND); the answer
// is read so commands never pile up.
class SwayIpc {
 public:
  SwayIpc() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path) return;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SwayIpc() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void Send(const std::string& command) {
    std::string m = "i3-ipc";
    const uint32_t len = static_cast<uint32_t>(command.size()), type = 0;
    m.append(reinterpret_cast<const char*>(&len), 4).append(reinterpret_cast<const char*>(&type), 4) += command;
    if (write(fd_, m.data(), m.size()) != static_cast<ssize_t>(m.size())) return;
  }
  void ReadAnswer() {
    char head[14];
    if (!ReadAll(head, sizeof head)) return;
    uint32_t len;
    std::memcpy(&len, head + 6, 4);
    std::string body(len, '\0');
    ReadAll(body.data(), len);
  }

 private:
  bool ReadAll(char* p, size_t n) {
    while (n > 0) {
      const ssize_t r = read(fd_, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
};

void BM_FocusToDecisionWlroots(benchmark::State& state) {
  const char* solid = std::getenv("WL_TEST_SOLID");
  SwayIpc ipc;
  if (!solid || !ipc.Ok()) return state.SkipWithError("run through tests/wayland/wayland_run.sh");
  const pid_t a = Spawn({solid, "bench-alpha", "00ff00"}), b = Spawn({solid, "bench-beta", "0000ff"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // 200 profiles of 3 rules each; the window's own comes last.
  std::vector<int> order;
  std::vector<FocusRule> rules;
  for (int p = 1; p <= 200; ++p) {
    order.push_back(p);
    for (int r = 0; r < 3; ++r) {
      FocusRule rule;
      rule.rule_id = p * 10 + r;
      rule.profile = p;
      rule.kind = r == 0 ? FocusRuleKind::kClass : r == 1 ? FocusRuleKind::kTitle : FocusRuleKind::kExe;
      rule.match = r == 1 ? FocusMatch::kRegex : FocusMatch::kContains;
      rule.pattern = p == 200 && r == 0 ? L"bench-beta" : L"no-such-" + std::to_wstring(p) + (r == 1 ? L".*x$" : L"");
      rules.push_back(rule);
    }
  }
  FocusRuleSet set;
  set.Set(order, rules);

  std::mutex mu;
  std::condition_variable cv;
  std::string focused;
  Clock::time_point decided;
  int decidedProfile = 0;
  FocusWatcherWlr watcher;
  if (!watcher.Start([&](const FocusedWindow& w) {
        const FocusDecision d = set.Decide(w, 1, 0);
        std::lock_guard lock(mu);
        focused = w.wmClass;
        decided = Clock::now();
        decidedProfile = d.profile;
        cv.notify_all();
      })) {
    End(a);
    End(b);
    return state.SkipWithError(watcher.Error().c_str());
  }
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const std::string want = i % 2 ? "bench-alpha" : "bench-beta";
      const auto t0 = Clock::now();
      ipc.Send("[app_id=" + want + "] focus");
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return focused == want; })) {
        state.SkipWithError("the focus change was not told");
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(decided - t0).count());
      if ((want == "bench-beta") != (decidedProfile == 200)) state.SkipWithError("wrong decision");
      lock.unlock();
      ipc.ReadAnswer();
    }
  }
  watcher.Stop();
  End(a);
  End(b);
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["focus_to_decision_median_ms"] = ms[ms.size() / 2];
  state.counters["focus_to_decision_worst_ms"] = ms.back();
  state.counters["target_ms"] = 10;
}
BENCHMARK(BM_FocusToDecisionWlroots)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brumkey

BENCHMARK_MAIN();

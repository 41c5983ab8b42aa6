// Profiles that follow the focused window, measured on a private Xvfb with
// openbox against the focus change itself in the same run:
//   BM_FocusChange          _NET_ACTIVE_WINDOW asked for until the window
//                           manager has made the window active (the floor);
//   BM_FocusToDecision      the same request until the program's watcher has
//                           told the window and the rules (read from a real
//                           store) have chosen its profile;
//   BM_FocusToLastReport    the same request until the simulated keyboard of
//                           a running `Brumkey --simulate=101` (real time)
//                           took the last report of the new profile (10
//                           remaps, 2 macros), read from its own clock;
//   BM_IdleCpu              the program's CPU time over an idle second.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/focus_rules.h"
#include "app/platform/focus_watcher_x11.h"
#include "store/profile_store.h"
#include "ui/xvfb_server.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// posix_spawnp hands the children this process's current environment, so the DISPLAY, HOME and XDG
// values that Rig::Start sets with setenv reach openbox and Brumkey.
extern char** environ;

namespace {

using namespace brumkey;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// BRUMKEY_BIN_DIR wins when set; otherwise the folder fixed at build time in
// BRUMKEY_BENCH_BIN_DIR.
std::string BinDir() {
  const char* bin = std::getenv("BRUMKEY_BIN_DIR");
  return bin ? bin : BRUMKEY_BENCH_BIN_DIR;
}

// Runs the command through the shell and returns everything it wrote to stdout; the exit status is
// ignored, and a failed popen gives an empty string.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Every control call targets model 101, and stderr is folded into the returned text, so callers
// that parse the output see error text as well.
std::string Ctl(const std::string& args) { return Run("'" + BinDir() + "/brumkeyctl' --model 101 " + args + " 2>&1"); }

// Fields 14 and 15 of /proc/<pid>/stat are user and system time in clock ticks. Parsing starts
// after the last ')' because the command name before it may hold spaces or parentheses. Example:
// utime 150 and stime 50 at 100 ticks per second give 2.0 s.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The argument strings are taken by value so data() yields the mutable char* that argv needs.
// stderr goes to `log`, truncated on open; stdout is inherited. Returns -1 when the spawn fails.
pid_t Spawn(std::vector<std::string> args, const std::string& log = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Key table downloads begun and the last report's time (ns, monotonic).
bool KeyboardClock(long& writes, long long& lastNs) {
  // The offsets 17 and 15 skip exactly the quoted key and its colon, so stol and stoll start at
  // the number.
  const std::string s = Run("'" + BinDir() + "/brumkeyctl' --json sim state 2>/dev/null");
  const size_t w = s.find("\"keyTableWrites\":"), t = s.find("\"lastReportNs\":");
  if (w == std::string::npos || t == std::string::npos) return false;
  writes = std::stol(s.substr(w + 17));
  lastNs = std::stoll(s.substr(t + 15));
  return true;
}

// BM_FocusToLastReport subtracts this from the keyboard's lastReportNs, so both must be read on
// the same monotonic clock.
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The display, the window manager, two client windows and the program.
struct Rig {
  // An empty `error` after Start means the rig is usable; every benchmark checks it and skips
  // otherwise.
  kelvo::testing::XvfbServer server;
  pid_t wm = -1, app = -1;
  Display* dpy = nullptr;
  Window a = 0, b = 0;
  Atom active = 0;
  fs::path home;
  std::string error;

  // Order matters. DISPLAY is set before openbox is spawned, the whole environment before Brumkey
  // is, and the client windows exist before Brumkey starts watching focus.
  bool Start() {
    std::string why;
    if (!server.Start(&why)) return Fail("Xvfb: " + why);
    setenv("DISPLAY", server.display().c_str(), 1);
    home = fs::temp_directory_path() / ("brumkey-focus-bench-" + std::to_string(getpid()));
    for (const char* sub : {"run", "data", "config"}) fs::create_directories(home / sub);
    // The runtime folder is made owner-only, as XDG_RUNTIME_DIR requires.
    fs::permissions(home / "run", fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("KELVO_PLATFORM", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The children get no session bus address from the outer environment.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    wm = Spawn({"openbox", "--sm-disable"});
    dpy = XOpenDisplay(server.display().c_str());
    if (wm < 0 || !dpy) return Fail("openbox or the display did not start");
    active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    // Openbox has taken the display once it has set _NET_SUPPORTING_WM_CHECK on the root; this
    // waits up to 10 s for that.
    for (auto until = Clock::now() + std::chrono::seconds(10); !Property(check) && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Property(check)) return Fail("openbox did not take the display");
    // Property changes on the root, such as _NET_ACTIVE_WINDOW, now reach this connection, which
    // wakes the poll in WaitActive.
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);

    // Profile 2: ten remaps and two macros; profile 3: one remap. Rules by class.
    Ctl("profiles list");
    Ctl("profiles select 2");
    // Codes 4 to 13 are remapped to 14 to 23: ten remaps.
    for (int code = 4; code < 14; ++code) Ctl("keys set " + std::to_string(code) + " key " + std::to_string(code + 10));
    for (int m = 0; m < 2; ++m) {
      // The new macro's number is read from the first 8 characters of the command's output.
      const std::string id = Ctl("macros new bench" + std::to_string(m)).substr(0, 8);
      const int macro = std::atoi(id.c_str());
      // Virtual keys 65 to 68, each pressed and released with the value 20, give 8 events per
      // macro.
      for (int vk = 65; vk < 69; ++vk)
        for (const char* e : {"press", "release"})
          Ctl("macros add-event " + std::to_string(macro) + " " + e + " " + std::to_string(vk) + " 20");
      Ctl("keys set " + std::to_string(30 + m) + " macro " + std::to_string(macro));
    }
    Ctl("profiles select 3");
    Ctl("keys disable 4");
    // Profile 1 is left selected, so neither rule's profile is already the current one.
    Ctl("profiles select 1");
    Ctl("rules add 2 --class BenchA");
    Ctl("rules add 3 --class BenchB");

    a = MakeWindow("bencha", "BenchA");
    b = MakeWindow("benchb", "BenchB");
    app = Spawn({BinDir() + "/Brumkey", "--simulate=101"}, (home / "brumkey.log").string());
    if (app < 0) return Fail("Brumkey did not start");
    long writes = 0;
    long long last = 0;
    // Waits up to 20 s for the first key table download to reach the simulated keyboard.
    for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
      if (KeyboardClock(writes, last) && writes > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (writes == 0)
      return Fail("the program's first key map never reached the keyboard: " +
                  Run("'" + BinDir() + "/brumkeyctl' --json sim state 2>&1").substr(0, 300) + Run("tail -5 '" + (home / "brumkey.log").string() + "'"));
    // The first measurement then starts with no reports still pending.
    Quiet();
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  // True only when the root holds the property as exactly one item of type WINDOW.
  bool Property(Atom a) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, DefaultRootWindow(dpy), a, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return type == XA_WINDOW && n == 1;
  }
  // WM_CLASS set from the class hint is what the rules match. The 300 ms sleep gives openbox time
  // to manage the window.
  Window MakeWindow(const char* instance, const char* cls) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 20, 20, 200, 150, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(cls)};
    XSetClassHint(dpy, w, &hint);
    XStoreName(dpy, w, cls);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return w;
  }
  // As a pager or xdotool windowactivate asks the window manager.
  void Activate(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = active;
    e.xclient.format = 32;
    // Source indication 2 marks the request as coming from a pager, with no timestamp
    // (CurrentTime).
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, so that the window manager receives it.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
  }
  // Returns 0 when the property is missing or malformed.
  Window ActiveNow() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), active, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1)
      w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return w;
  }
  // Waits for the window manager to make `w` active, as a client hears it.
  bool WaitActive(Window w) {
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
      // Queued events are drained first so that poll blocks until new traffic arrives instead of
      // returning at once.
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
      }
      if (ActiveNow() == w) return true;
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 50);
    }
    return false;
  }
  // The keyboard has taken nothing for 400 ms.
  void Quiet() {
    long w = 0;
    long long before = -1, now = 0;
    for (int i = 0; i < 100; ++i) {
      KeyboardClock(w, now);
      if (now == before) return;
      before = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }
  // First asks the program to quit and waits up to 5 s, then kills it and reaps it. The display is
  // closed before openbox is stopped. remove_all takes an error_code so cleanup never throws.
  ~Rig() {
    if (app > 0) {
      Run("'" + BinDir() + "/brumkeyctl' window quit 2>/dev/null");
      for (int i = 0; i < 50 && waitpid(app, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(app, SIGKILL);
      waitpid(app, nullptr, 0);
    }
    if (dpy) XCloseDisplay(dpy);
    if (wm > 0) {
      kill(wm, SIGTERM);
      waitpid(wm, nullptr, 0);
    }
    std::error_code ec;
    if (!home.empty()) fs::remove_all(home, ec);
  }
};

// Started once; ended at exit, so no program, window manager or display
// outlives the run.
Rig* TheRig() {
  // A function-local static, so the rig starts once, on first use, and is torn down at exit. A
  // failed start is printed once; each benchmark then reads `error`.
  static Rig rig;
  static const bool started = [] {
    if (!rig.Start()) std::fprintf(stderr, "bench_focus: %s\n", rig.error.c_str());
    return true;
  }();
  (void)started;
  return &rig;
}

// Alternates between the two windows so that every request really changes the active window.
void BM_FocusChange(benchmark::State& state) {
  Rig& r = *TheRig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  bool toA = true;
  for (auto _ : state) {
    const Window w = toA ? r.a : r.b;
    toA = !toA;
    r.Activate(w);
    if (!r.WaitActive(w)) return state.SkipWithError("the window manager did not activate the window");
  }
}

void BM_FocusToDecision(benchmark::State& state) {
  Rig& r = *TheRig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  // The rules as the program reads them: from the model's store.
  ProfileStore store;
  // Read from the store the running program writes under XDG_DATA_HOME. At least two rules and
  // three profiles are required.
  const fs::path root = r.home / "data/Brumkey Files/";
  std::vector<FocusRule> rules;
  std::vector<ProfileInfo> profiles;
  if (!store.Open(root.wstring(), L"Brumkey K100") || store.LoadFocusRules(rules) < 2 || store.LoadProfiles(profiles) < 3)
    return state.SkipWithError(("no store with the rules under " + root.string()).c_str());
  std::vector<int> order;
  for (const ProfileInfo& p : profiles) order.push_back(p.profile);
  FocusRuleSet set;
  set.Set(order, rules);
  std::mutex mu;
  std::condition_variable cv;
  int decided = 0;
  FocusWatcherX11 watcher;
  // Runs on the watcher's thread. `decided` is written under `mu` and the waiting loop is
  // notified.
  if (!watcher.Start([&](const FocusedWindow& w) {
        const FocusDecision d = set.Decide(w, 1, getpid() + 1);
        std::lock_guard<std::mutex> lock(mu);
        decided = d.profile;
        cv.notify_all();
      }))
    return state.SkipWithError(watcher.Error().c_str());
  bool toA = true;
  for (auto _ : state) {
    const Window w = toA ? r.a : r.b;
    // BenchA's rule picks profile 2 and BenchB's picks profile 3.
    const int want = toA ? 2 : 3;
    toA = !toA;
    r.Activate(w);
    std::unique_lock<std::mutex> lock(mu);
    // The predicate guards against spurious wakeups and against an earlier decision; the wait
    // gives up after 5 s.
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return decided == want; }))
      return state.SkipWithError("no decision for the focused window");
  }
  watcher.Stop();
}

// Uses manual time: each round reports the span from the activation request to the keyboard's last
// report of the new profile.
void BM_FocusToLastReport(benchmark::State& state) {
  Rig& r = *TheRig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) {
    // From profile 3's window to profile 2's, each time from quiet.
    r.Activate(r.b);
    r.WaitActive(r.b);
    // Any download caused by switching back to B begins during this sleep, and Quiet then waits it
    // out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r.Quiet();
    long before = 0, writes = 0;
    long long last = 0;
    KeyboardClock(before, last);
    const long long t0 = NowNs();
    r.Activate(r.a);
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      // A rise in key table writes shows the new profile's download has begun.
      if (KeyboardClock(writes, last) && writes > before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (writes <= before) return state.SkipWithError("the new profile's key map never came");
    // Waits for the whole download to finish so that `last` is its final report. Example: t0 =
    // 1.000e9 ns and last = 1.180e9 ns give 0.18 s.
    r.Quiet();
    KeyboardClock(writes, last);
    state.SetIterationTime(static_cast<double>(last - t0) / 1e9);
  }
}

void BM_IdleCpu(benchmark::State& state) {
  Rig& r = *TheRig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  r.Quiet();
  double cpu = 0;
  // Only the last round's value is kept. A CPU delta of 0.004 s over the idle second reports 4 ms.
  for (auto _ : state) {
    const double start = CpuSeconds(r.app);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu = CpuSeconds(r.app) - start;
  }
  state.counters["cpu_ms_per_idle_s"] = cpu * 1000.0;
}

// Fixed iteration counts keep the runs bounded, since each round waits on real processes.
BENCHMARK(BM_FocusChange)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_FocusToDecision)->Unit(benchmark::kMillisecond)->Iterations(40);
// The time reported here comes from SetIterationTime, not from the loop's wall clock.
BENCHMARK(BM_FocusToLastReport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Expands to the main that parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();

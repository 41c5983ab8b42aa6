// The window program driven by an SDK client: UPDATELEDS at 60 per second
// for 10 s against the simulated K100 on its cable. The baseline is the same
// program's idle CPU in the same run; the counters give the CPU above it and
// the frames that reached the keyboard per second (the worker's cycle caps
// them at about 60).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// environ is passed to posix_spawn so that the child inherits the HOME, XDG and KELVO_PLATFORM
// values Drive sets just before spawning.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string BinDir() {
  // BRUMKEY_BIN_DIR at run time wins over the build-time BRUMKEY_BENCH_BIN_DIR; either one names
  // the directory that holds Brumkey and brumkeyctl.
  const char* bin = std::getenv("BRUMKEY_BIN_DIR");
  return bin ? bin : BRUMKEY_BENCH_BIN_DIR;
}

// utime + stime of `pid` in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name in parentheses may contain spaces, so reading resumes two characters past the
  // last ')', which puts the stream on field 3.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Counting from 3, fields 14 and 15 are utime and stime in clock ticks. Dividing their sum by
  // _SC_CLK_TCK gives seconds, so 250 ticks at 100 per second is 2.5 s.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Run(const std::string& command) {
  std::string out;
  // If popen fails, the result stays empty, which Chunks then reads as not found.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Stream chunks the simulated keyboards took (six per frame).
long Chunks() {
  const std::string state = Run("'" + BinDir() + "/brumkeyctl' sim state 2>/dev/null");
  const size_t at = state.find("\nchunks ");
  // The +8 skips the "\nchunks " prefix. A result of -1 means the line was absent or the command
  // gave no output.
  return at == std::string::npos ? -1 : std::stol(state.substr(at + 8));
}

// Writes the four magic bytes, then device, id and size as little-endian 32-bit values, 16 bytes
// in all.
void Header(std::vector<uint8_t>& out, uint32_t device, uint32_t id, uint32_t size) {
  const uint32_t fields[] = {device, id, size};
  out.insert(out.end(), {'O', 'R', 'G', 'B'});
  for (uint32_t f : fields)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(f >> (8 * i)));
}

void Drive(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("brumkey-sdk-bench-" + std::to_string(getpid()));
  for (const char* sub : {"run", "data", "config"}) fs::create_directories(home / sub);
  // The runtime directory is made owner-only, as XDG_RUNTIME_DIR requires.
  fs::permissions(home / "run", fs::perms::owner_all);
  setenv("KELVO_PLATFORM", "headless", 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The port is derived from the pid, so it falls between 20000 and 39999; pid 12345 gives 32345.
  const uint16_t port = static_cast<uint16_t>(20000 + getpid() % 20000);
  const std::string program = BinDir() + "/Brumkey";
  const std::string portArg = "--sdk-server=" + std::to_string(port);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--simulate=101"),
                  const_cast<char*>(portArg.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    state.SkipWithError("cannot start Brumkey");
    return;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  // Up to 200 tries, 50 ms apart, give the server about 10 s to start listening.
  for (int i = 0; i < 200 && !connected; ++i) {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Settled: the first scan's commands are done before the idle figure.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<uint8_t> hello;
  // The first packet carries id 40 with a four-byte payload of 5, and it goes out before any
  // frame.
  Header(hello, 0, 40, 4);
  hello.insert(hello.end(), {5, 0, 0, 0});
  if (!connected || send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0) {
    state.SkipWithError("the SDK server does not answer");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  // UPDATELEDS: every LED of the K100's key grid one colour.
  constexpr uint16_t kLeds = 104;
  std::vector<uint8_t> frame;
  // The header size and the leading length field are both 4 + 2 + 4 * 104 = 422. After them come
  // the LED count as a little-endian 16-bit value and 104 colours of four bytes each.
  Header(frame, 0, 1050, 4 + 2 + 4 * kLeds);
  const uint32_t size = 4 + 2 + 4 * kLeds;
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(size >> (8 * i)));
  frame.push_back(kLeds & 0xFF);
  frame.push_back(kLeds >> 8);
  for (uint16_t i = 0; i < kLeds; ++i) frame.insert(frame.end(), {0x20, static_cast<uint8_t>(i), 0x80, 0});

  for (auto _ : state) {
    // Idle CPU is the share of one core used over 5 s with no traffic, and it is measured before
    // the driven phase.
    const double idleStart = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double idle = (CpuSeconds(pid) - idleStart) / 5.0;
    const long chunksBefore = Chunks();
    const double busyStart = CpuSeconds(pid);
    const auto start = Clock::now();
    int sent = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
      // Byte size-4 is the first byte of the last LED's colour. It follows the frame count, so
      // consecutive frames differ.
      frame[frame.size() - 4] = static_cast<uint8_t>(sent);  // each frame differs
      if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
      ++sent;
      // Sleeping until an absolute deadline of start plus 16667 µs per frame keeps the rate near
      // 60 per second without the drift that relative sleeps would add.
      std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * sent);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double busy = (CpuSeconds(pid) - busyStart) / seconds;
    const long chunksAfter = Chunks();
    state.counters["idle_cpu_pct"] = 100.0 * idle;
    state.counters["driven_cpu_pct"] = 100.0 * busy;
    state.counters["extra_cpu_pct"] = 100.0 * (busy - idle);
    state.counters["frames_sent_per_s"] = sent / seconds;
    // Each frame is counted as six chunks, so the chunk difference is divided by 6 before dividing
    // by the elapsed seconds.
    state.counters["frames_taken_per_s"] = static_cast<double>(chunksAfter - chunksBefore) / 6.0 / seconds;
  }
  close(fd);
  // SIGTERM lets the program exit by itself, and the temporary home is removed only after waitpid
  // returns.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(home);
}
// The body mostly sleeps, so real time is reported instead of the benchmark thread's CPU time; one
// iteration runs for more than 15 s.
BENCHMARK(Drive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

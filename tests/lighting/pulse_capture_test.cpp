// Sound capture against a private PulseAudio server with null sinks: tones
// played into a sink come out of the capture, the level capture and the
// spectrum; default-sink changes and server restarts are followed.
#include "lighting/platform/pulse_audio_capture.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lighting/music_level_capture.h"
#include "lighting/visualizer_thread.h"
#include "support/pulse_server.h"

namespace brumkey {
namespace {

using test::PulseServer;
using test::TonePlayer;
using Clock = std::chrono::steady_clock;

// Loudest value of the packets since the last Take.
class Collector {
 public:
  void Add(const float* s, size_t n) {
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < n; ++i) peak_ = std::max(peak_, std::fabs(s[i]));
    packets_ += 1;
    values_ += n;
  }
  float TakePeak() {
    std::lock_guard lock(mu_);
    const float p = peak_;
    peak_ = 0;
    return p;
  }
  int Packets() {
    std::lock_guard lock(mu_);
    return packets_;
  }

 private:
  std::mutex mu_;
  float peak_ = 0;
  int packets_ = 0;
  size_t values_ = 0;
};

template <typename F>
bool WaitFor(F f, int ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

std::unique_ptr<AudioCapture> Open(const PulseServer& server, Collector& c, std::function<void()> changed = {},
                                   int retryMs = 100) {
  PulseCaptureOptions o;
  o.server = server.Address();
  o.retryMs = retryMs;
  return OpenPulseAudioCapture(o, [&c](const float* s, size_t n) { c.Add(s, n); }, std::move(changed));
}

// Listens at a path and hangs up on everyone who connects, counting them.
class HangUpListener {
 public:
  explicit HangUpListener(const std::string& path) : path_(path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ::chmod(std::filesystem::path(path).parent_path().parent_path().c_str(), 0700);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return;
    ok_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ::close(c);
          ++knocks_;
        }
      }
    });
  }
  ~HangUpListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool Ok() const { return ok_; }
  int Knocks() const { return knocks_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> knocks_{0};
  std::thread thread_;
};

bool HasSource(const AudioCapture& a, const std::string& name) {
  for (const AudioSource& s : a.Sources())
    if (s.name == name) return true;
  return false;
}

TEST(PulseCapture, TonePlayedIntoTheDefaultSinkIsCaptured) {
  PulseServer server;
  std::string why;
  if (!server.Start(&why)) GTEST_FAIL() << why;
  Collector c;
  auto capture = Open(server, c);
  ASSERT_TRUE(WaitFor([&] { return capture->Streaming(); }));
  const auto sources = capture->Sources();
  ASSERT_GE(sources.size(), 2u);
  EXPECT_EQ(sources[0].description, kDefaultLoopbackDevice);
  EXPECT_EQ(sources[0].name, "");
  EXPECT_TRUE(HasSource(*capture, "testsink.monitor"));

  TonePlayer player(server.Address());
  ASSERT_TRUE(player.Ok());
  ASSERT_TRUE(player.Play(0, 0, 200));
  c.TakePeak();
  ASSERT_TRUE(player.Play(0, 0, 100));
  EXPECT_LT(c.TakePeak(), 0.01f);
  ASSERT_TRUE(player.Play(1000, 0.5, 300));
  EXPECT_TRUE(WaitFor([&] { return c.TakePeak() > 0.4f; }, 1000));
  EXPECT_EQ(capture->SampleRate(), 48000);
}

TEST(PulseCapture, FollowsTheDefaultSinkAndListsNewMonitors) {
  PulseServer server;
  std::string why;
  if (!server.Start(&why)) GTEST_FAIL() << why;
  Collector c;
  std::atomic<int> changes{0};
  auto capture = Open(server, c, [&] { ++changes; });
  ASSERT_TRUE(WaitFor([&] { return capture->Streaming(); }));
  const int before = changes;
  ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=othersink"}));
  ASSERT_TRUE(WaitFor([&] { return HasSource(*capture, "othersink.monitor"); }));
  EXPECT_GT(changes.load(), before);
  EXPECT_EQ(capture->Sources().front().description, kDefaultLoopbackDevice);

  TonePlayer other(server.Address(), "othersink");
  ASSERT_TRUE(other.Ok());
  // Still on testsink: the other sink's tone is not heard.
  ASSERT_TRUE(other.Play(1000, 0.5, 200));
  c.TakePeak();
  ASSERT_TRUE(other.Play(1000, 0.5, 200));
  EXPECT_LT(c.TakePeak(), 0.01f);

  ASSERT_TRUE(server.Pactl({"set-default-sink", "othersink"}));
  bool heard = false;
  for (int i = 0; i < 20 && !heard; ++i) {
    ASSERT_TRUE(other.Play(1000, 0.5, 100));
    heard = c.TakePeak() > 0.4f;
  }
  EXPECT_TRUE(heard) << "the capture did not follow the new default sink";

  // A chosen device stays chosen while the default moves back.
  capture->SetSource("othersink.monitor");
  ASSERT_TRUE(server.Pactl({"set-default-sink", "testsink"}));
  // The server tells its events in order: once the capture lists a sink
  // added after the move, it has seen the move too.
  ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=marksink"}));
  ASSERT_TRUE(WaitFor([&] { return HasSource(*capture, "marksink.monitor"); }));
  // The server moves the player along with the default; a new one plays there.
  TonePlayer again(server.Address(), "othersink");
  ASSERT_TRUE(again.Play(1000, 0.5, 200));
  c.TakePeak();
  ASSERT_TRUE(again.Play(1000, 0.5, 200));
  EXPECT_GT(c.TakePeak(), 0.4f);
}

TEST(PulseCapture, NoServerThenAServerThenARestart) {
  PulseServer server;
  Collector c;
  std::string why;
  std::unique_ptr<AudioCapture> capture;
  {
    // Nothing answers yet: a stand-in at the server's socket hangs up on
    // every attempt, and the capture tries again and again, quietly.
    HangUpListener door(server.Socket());
    ASSERT_TRUE(door.Ok());
    capture = Open(server, c);
    ASSERT_TRUE(WaitFor([&] { return door.Knocks() >= 3; })) << door.Knocks() << " attempts";
    EXPECT_FALSE(capture->Streaming());
    EXPECT_EQ(capture->Sources().size(), 1u);
    EXPECT_EQ(c.Packets(), 0);
  }
  if (!server.Start(&why)) GTEST_FAIL() << why;
  ASSERT_TRUE(WaitFor([&] { return capture->Streaming(); }));
  const int packets = c.Packets();
  EXPECT_TRUE(WaitFor([&] { return c.Packets() > packets; }));

  server.Stop();
  EXPECT_TRUE(WaitFor([&] { return !capture->Streaming(); }));
  ASSERT_TRUE(server.Start(&why)) << why;
  ASSERT_TRUE(WaitFor([&] { return capture->Streaming(); }));
  TonePlayer player(server.Address());
  ASSERT_TRUE(player.Ok());
  bool heard = false;
  for (int i = 0; i < 20 && !heard; ++i) {
    ASSERT_TRUE(player.Play(1000, 0.5, 100));
    heard = c.TakePeak() > 0.4f;
  }
  EXPECT_TRUE(heard);
  capture.reset();  // closes without waiting for the next retry
}

TEST(PulseCapture, LevelReportsRiseWithAToneAndFallInSilence) {
  PulseServer server;
  std::string why;
  if (!server.Start(&why)) GTEST_FAIL() << why;
  std::mutex mu;
  std::vector<int> levels;
  MusicLevelCapture level([&](int l) {
    std::lock_guard lock(mu);
    levels.push_back(l);
  }, 33);
  PulseCaptureOptions o;
  o.server = server.Address();
  auto capture = OpenPulseAudioCapture(o, [&](const float* s, size_t n) { level.OnPacket(s, n); });
  ASSERT_TRUE(WaitFor([&] { return capture->Streaming(); }));
  level.SetActive(true);
  level.Start();
  auto take = [&] {
    std::lock_guard lock(mu);
    std::vector<int> out;
    out.swap(levels);
    return out;
  };
  TonePlayer player(server.Address());
  ASSERT_TRUE(player.Ok());
  ASSERT_TRUE(player.Play(0, 0, 300));
  take();
  ASSERT_TRUE(player.Play(0, 0, 300));
  const std::vector<int> quiet = take();
  ASSERT_GE(quiet.size(), 6u);  // a report every 33 ms, data or not
  EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 0);

  ASSERT_TRUE(player.Play(440, 0.9, 600));
  const std::vector<int> loud = take();
  ASSERT_GE(loud.size(), 10u);
  // The value is one sample of the wave: most reports are well up.
  const auto high = std::count_if(loud.begin(), loud.end(), [](int l) { return l > 30; });
  EXPECT_GT(high, static_cast<long>(loud.size()) / 3);
  EXPECT_LE(*std::max_element(loud.begin(), loud.end()), 128);

  ASSERT_TRUE(player.Play(0, 0, 300));
  take();
  ASSERT_TRUE(player.Play(0, 0, 300));
  const std::vector<int> after = take();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0);

  // Once the thread waits for the mode, the report in flight is in; a tone
  // played meanwhile neither wakes it nor brings a report.
  const int idle = level.IdleWaits();
  level.SetActive(false);
  ASSERT_TRUE(WaitFor([&] { return level.IdleWaits() > idle; }));
  take();
  ASSERT_TRUE(player.Play(440, 0.9, 300));
  EXPECT_EQ(level.IdleWaits(), idle + 1);
  EXPECT_TRUE(take().empty()) << "no reports while the mode is not shown";
  level.Stop();
}

// Column of the loudest band.
int PeakColumn(const std::array<double, kSpectrumPoints>& levels) {
  return static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

TEST(PulseCapture, SpectrumPutsEachToneInItsBand) {
  PulseServer server;
  std::string why;
  if (!server.Start(&why)) GTEST_FAIL() << why;
  VisualizerThread viz;
  VisualizerSettings s;
  s.gain = 1;  // keeps the peak below the top of the scale
  viz.SetSettings(s);
  viz.SetActive(true);
  viz.Start();
  PulseCaptureOptions o;
  o.server = server.Address();
  auto capture = OpenPulseAudioCapture(o, [&](const float* p, size_t n) { viz.PushSamples(p, n); });
  ASSERT_TRUE(WaitFor([&] { return capture->Streaming(); }));
  TonePlayer player(server.Address());
  ASSERT_TRUE(player.Ok());
  // 48 kHz, two frames per history entry: 93.75 Hz per bin, four columns a bin.
  struct Case { double hz; int lo, hi; };
  const Case cases[] = {{1000, 36, 52}, {4000, 163, 179}};
  int peaks[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(player.Play(cases[i].hz, 0.05, 400));
    const auto levels = viz.Levels();
    peaks[i] = PeakColumn(levels);
    EXPECT_GE(peaks[i], cases[i].lo) << cases[i].hz;
    EXPECT_LE(peaks[i], cases[i].hi) << cases[i].hz;
    EXPECT_GT(levels[peaks[i]], 0.1) << cases[i].hz;
  }
  EXPECT_GT(peaks[1], peaks[0]);
  viz.Stop();
}

}  // namespace
}  // namespace brumkey

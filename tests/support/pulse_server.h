/*
 * Runs a private PulseAudio daemon for tests and plays tones into it. PulseServer spawns
 * pulseaudio with HOME and XDG_RUNTIME_DIR inside its own temporary folder, so the native socket
 * lands at run/pulse/native. It then polls until a playback stream to testsink opens. Stop kills
 * and reaps the daemon, and the destructor calls Stop. Address feeds TonePlayer and Pactl, which
 * reach the same socket. A TonePlayer opens one stream when it is built, and its Play calls
 * continue one wave across calls.
 */
#pragma once
// A private PulseAudio server with a null sink "testsink", in its own
// runtime folder (no system sound, no D-Bus), and a player that writes
// generated tones into a sink with a short buffer.
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace brumkey::test {

class PulseServer {
 public:
  // socket_ is built from dir_, so dir_ must stay declared before socket_; members initialise in
  // declaration order.
  PulseServer() : socket_(dir_.File("run") + "/pulse/native") {}
  ~PulseServer() { Stop(); }

  // False with *why set when pulseaudio is missing or does not answer.
  bool Start(std::string* why) {
    // Calling Start again while the server runs does nothing.
    if (pid_ > 0) return true;
    const std::string runtime = dir_.File("run");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // -n skips the default script, so only these modules load. --daemonize=no keeps pid_ pointing
    // at the server itself, so Stop can kill and reap it.
    std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--disallow-exit", "--use-pid-file=no", "-L", "module-native-protocol-unix",
                                  "-L", "module-null-sink sink_name=testsink", "-L", "module-always-sink"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server gets only this environment, so it inherits nothing else from the test process.
    std::vector<std::string> env{"HOME=" + dir_.path().string(), "XDG_RUNTIME_DIR=" + runtime,
                                 "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "pulseaudio", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // If the spawn fails, pid_ is reset so that Stop has nothing to kill.
    if (rc != 0) {
      pid_ = -1;
      *why = "pulseaudio is not installed (apt-get install pulseaudio)";
      return false;
    }
    // The server may take a moment before it accepts connections, so this polls every 20 ms for up
    // to 10 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (Answers()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the child is killed so it does not outlive the test.
    Stop();
    *why = "pulseaudio did not start";
    return false;
  }

  void Stop() {
    // A pid_ of -1 means never started or already stopped, so repeated Stop calls and the
    // destructor do nothing more.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // "unix:<socket>", for PulseCaptureOptions::server and pactl.
  std::string Address() const { return "unix:" + socket_; }
  const std::string& Socket() const { return socket_; }

  // Runs pactl against this server; true when it exits with 0.
  bool Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"pactl", "-s", Address()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Unlike the server, pactl inherits the test's environment; -s points it at this socket.
    const int rc = posix_spawnp(&pid, "pactl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A pactl killed by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // Opening a stream needs both the socket and the loaded testsink, so this is the readiness
  // check.
  bool Answers() const {
    pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
    int err = 0;
    pa_simple* s = pa_simple_new(Address().c_str(), "probe", PA_STREAM_PLAYBACK, "testsink", "probe", &format,
                                 nullptr, nullptr, &err);
    if (!s) return false;
    pa_simple_free(s);
    return true;
  }

  TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// Writes float stereo at 48 kHz into a sink with about 10 ms of buffer.
class TonePlayer {
 public:
  static constexpr int kRate = 48000;

  TonePlayer(const std::string& server, const char* sink = "testsink") {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // 10 ms of float stereo at 48 kHz is 48000 × 2 × 4 × 0.01 = 3840 bytes. The -1 fields let the
    // server choose.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(10000, &format));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int err = 0;
    // On failure s_ stays null, which Ok reports; err is not kept.
    s_ = pa_simple_new(server.c_str(), "tone", PA_STREAM_PLAYBACK, sink, "tone", &format, nullptr, &attr, &err);
  }
  ~TonePlayer() {
    if (s_) pa_simple_free(s_);
  }
  bool Ok() const { return s_ != nullptr; }

  // Plays `ms` of a sine (or square) wave of `hz` at `amplitude` (0:
  // silence); blocks about as long as it plays.
  bool Play(double hz, double amplitude, int ms, bool square = false) {
    if (!s_) return false;
    // For example, 250 ms gives 12000 frames, which is 24000 floats once interleaved.
    const size_t frames = static_cast<size_t>(kRate) * ms / 1000;
    std::vector<float> buf(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      // phase_ counts frames across calls, so back-to-back Play calls at one frequency continue
      // the wave without a jump.
      const double wave = std::sin(2 * std::numbers::pi * hz * phase_++ / kRate);
      // The square wave takes the sign of the sine, giving +amplitude where the sine is zero or
      // above.
      const float v = static_cast<float>(amplitude * (square ? (wave < 0 ? -1.0 : 1.0) : wave));
      buf[2 * i] = buf[2 * i + 1] = v;
    }
    int err = 0;
    // This blocks until the server has taken the samples, so each call lasts about as long as its
    // sound.
    return pa_simple_write(s_, buf.data(), buf.size() * sizeof(float), &err) == 0;
  }

 private:
  pa_simple* s_ = nullptr;
  uint64_t phase_ = 0;
};

}  // namespace brumkey::test

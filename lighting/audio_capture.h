#pragma once
// Captured sound for the music modes: what the PC plays, as interleaved
// float stereo. The platform folder has the real one.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace brumkey {

// The first entry of every device list: the monitor of whatever sink is the
// default at the time, followed as it changes.
inline constexpr const char* kDefaultLoopbackDevice = "Default Loopback Device";

struct AudioSource {
  std::string name;         // the server's name; empty for the default entry
  std::string description;  // what the device list shows
};

// Samples in -1..1, left and right interleaved; `count` values (not frames).
using AudioPacketFn = std::function<void(const float* samples, size_t count)>;

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // An empty name follows the default sink's monitor; an unknown name falls
  // back to it. Any thread except the packet callback's.
  virtual void SetSource(const std::string& name) = 0;
  // The default entry first, then every monitor source.
  virtual std::vector<AudioSource> Sources() const = 0;
  // A stream is running right now.
  virtual bool Streaming() const = 0;
  // The sample rate packets arrive at.
  virtual int SampleRate() const = 0;
};

}  // namespace brumkey

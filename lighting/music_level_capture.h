#pragma once
// The second family's level capture: one pass per interval takes the newest
// captured packet and hands its level (0-128) on; no packet since the last
// pass is a level of 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "lighting/wakeable_thread.h"

namespace brumkey {

class MusicLevelCapture {
 public:
  // `onLevel` runs on the capture thread once per pass while active.
  using LevelFn = std::function<void(int level)>;

  explicit MusicLevelCapture(LevelFn onLevel, int intervalMs = 100);
  ~MusicLevelCapture();
  MusicLevelCapture(const MusicLevelCapture&) = delete;
  MusicLevelCapture& operator=(const MusicLevelCapture&) = delete;

  void Start();
  // Joins the thread; returns at once even mid-interval.
  void Stop();
  // Passes wait while inactive, so nothing is reported then.
  void SetActive(bool active);
  // 33, 66 or 99 from the page; anything below 1 keeps the current value.
  void SetInterval(int ms);
  int Interval() const;

  // Interleaved samples in -1..1, from the audio thread. The level reads the
  // tenth 16-bit value from the end, as the keyboard expects.
  void OnPacket(const float* samples, size_t count);

  int Passes() const;
  // For tests: how often the thread has gone into its wait for the mode to
  // be shown (the proof that it stopped reporting).
  int IdleWaits() const;

 private:
  void Run();

  LevelFn onLevel_;
  mutable std::mutex mu_;
  bool active_ = false;
  int intervalMs_;
  // The newest packet's last ten values as 16-bit samples.
  std::array<int16_t, 10> tail_{};
  size_t tailCount_ = 0;
  bool waiting_ = false;
  int passes_ = 0;
  int idleWaits_ = 0;
  WakeableThread thread_{mu_};  // last: stopped before the fields above go
};

// -1..1 to a 16-bit sample, clamped.
int16_t SampleToInt16(float v);

}  // namespace brumkey

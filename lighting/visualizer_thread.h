#pragma once
// The visualizer's thread: a frame every 15 ms while the music mode is
// shown, every 500 ms otherwise, from the samples captured since the last.
#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include "lighting/visualizer.h"
#include "lighting/wakeable_thread.h"

namespace brumkey {

class VisualizerThread {
 public:
  explicit VisualizerThread(int activeMs = 15, int idleMs = 500);
  ~VisualizerThread();
  VisualizerThread(const VisualizerThread&) = delete;
  VisualizerThread& operator=(const VisualizerThread&) = delete;

  void Start();
  // Joins the thread; returns at once even while it idles.
  void Stop();
  bool Running() const;
  void SetActive(bool active);

  // From the audio thread; only the newest samples a frame can use are kept.
  void PushSamples(const float* samples, size_t count);
  // Applied between two frames.
  void SetSettings(const VisualizerSettings& settings);
  VisualizerSettings Settings() const;
  // A device was reopened: old samples and levels are forgotten.
  void ResetAudio();

  void CopyImage(MusicImage& image) const;
  // The filtered band level per image column after the last frame.
  std::array<double, kSpectrumPoints> Levels() const;
  int Frames() const;

 private:
  void Run();

  const int activeMs_, idleMs_;
  Visualizer visualizer_;  // frames and settings under frameMu_
  mutable std::mutex frameMu_;

  mutable std::mutex mu_;  // thread state and the pending samples
  bool active_ = false;
  std::vector<float> pending_;
  bool reset_ = false;
  int frames_ = 0;
  WakeableThread thread_{mu_};  // last: stopped before the fields above go
};

}  // namespace brumkey

#pragma once
// The spectrum visualizer's frame: captured samples in, a 64-band spectrum
// and a 256 x 64 colour image out. No capture and no thread here; the caller
// feeds samples and calls RenderFrame at its own pace.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "lighting/colour_schemes.h"

struct kiss_fft_state;

namespace brumkey {

inline constexpr int kSpectrumPoints = 256;
inline constexpr int kSpectrumBands = 64;

enum class WindowKind { Hann = 1, Hamming = 2, Blackman = 3 };

// The 256-point table of `kind` (anything unknown gives Hann).
const std::array<float, kSpectrumPoints>& WindowTable(int kind);

struct VisualizerSettings {
  int gain = 270;
  int window = static_cast<int>(WindowKind::Hann);
  int decay = 80;          // percent of a band kept per frame
  int bandSmoothing = 1;   // 0 block average, 1 moving average
  int smoothingWidth = 8;  // bands
  double outputSmoothing = 1.0;
  int foreScheme = 15;
  int backScheme = 0;
  int backBrightness = 100;
  int silenceLimit = 120;  // frames
};

class Visualizer {
 public:
  Visualizer();
  ~Visualizer();
  Visualizer(const Visualizer&) = delete;
  Visualizer& operator=(const Visualizer&) = delete;

  // Settings are read by the next frame; call between frames.
  void SetSettings(const VisualizerSettings& settings);
  const VisualizerSettings& Settings() const { return settings_; }

  // Interleaved stereo samples in -1..1; every 4 values (2 frames) become
  // one history entry.
  void PushSamples(const float* samples, size_t count);
  // Forget the history, the bands and the silence count (device reopened).
  void Reset();

  // One frame: analysis, image into the back buffer, swap, hue step.
  void RenderFrame();

  // The filtered band level per image column, 0..1.
  const std::array<double, kSpectrumPoints>& Levels() const { return out_; }
  double Hue() const { return hue_; }
  void SetHue(double hue) { hue_ = hue; }

  // A copy of the front image; safe from another thread.
  void CopyImage(MusicImage& image) const;
  // The front image's colour at (column, row); out of range gives 0.
  uint32_t Pixel(int column, int row) const;

 private:
  void Analyse();
  void Smooth();
  void Compose();

  VisualizerSettings settings_;
  kiss_fft_state* fft_ = nullptr;
  std::array<float, 2 * kSpectrumPoints> history_{};  // complex, oldest first
  int historyStart_ = 0;
  float pending_[4]{};
  int pendingCount_ = 0;
  std::array<double, kSpectrumPoints> bands_{};
  std::array<double, kSpectrumPoints> out_{};
  std::array<float, kSpectrumPoints> weights_{};
  double hue_ = 0.0;
  int silentFrames_ = 0;

  std::vector<MusicImage> images_;  // 0, 1: the two buffers; 2, 3: scratch
  int front_ = 0;
  mutable std::mutex swapLock_;  // held by readers of the front and by the swap
};

}  // namespace brumkey

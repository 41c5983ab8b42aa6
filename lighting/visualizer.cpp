/*
 * Turns interleaved stereo samples into a 256-column level display and a colour image. PushSamples
 * folds every four values into one entry of a ring history. RenderFrame runs four steps in order:
 * Analyse (a windowed 256-point FFT into decaying peak bands), Smooth (across neighbouring
 * columns), a per-column follow of the bands into out_, and Compose, which paints the back image
 * and then flips front_. Only that flip is guarded, by swapLock_, which CopyImage and Pixel also
 * take to read the front image.
 */
#include "lighting/visualizer.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace brumkey {

namespace {
// These are the standard Hann (kind 1 and any unknown kind), Hamming (2) and Blackman (3) formulas
// over n = 255, so the first and last of the 256 points both fall on the window's ends.
std::array<float, kSpectrumPoints> MakeWindow(int kind) {
  std::array<float, kSpectrumPoints> w{};
  constexpr double n = kSpectrumPoints - 1;
  for (int i = 0; i < kSpectrumPoints; ++i) {
    const double x = 2 * std::numbers::pi * i / n;
    switch (kind) {
      case 2: w[i] = static_cast<float>(0.54 - 0.46 * std::cos(x)); break;
      case 3: w[i] = static_cast<float>(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x)); break;
      default: w[i] = static_cast<float>(0.5 - 0.5 * std::cos(x)); break;
    }
  }
  return w;
}
}  // namespace

// Each table is built once, on the first call, as a function-local static.
const std::array<float, kSpectrumPoints>& WindowTable(int kind) {
  static const std::array<float, kSpectrumPoints> hann = MakeWindow(1);
  static const std::array<float, kSpectrumPoints> hamming = MakeWindow(2);
  static const std::array<float, kSpectrumPoints> blackman = MakeWindow(3);
  switch (kind) {
    case 2: return hamming;
    case 3: return blackman;
    default: return hann;
  }
}

Visualizer::Visualizer() : images_(4) {
  fft_ = kiss_fft_alloc(kSpectrumPoints, 0, nullptr, nullptr);
  // Higher bins get more gain: bin 0 is scaled by 0.04, bin 128 by 0.29 and bin 255 by about 0.54.
  for (int i = 0; i < kSpectrumPoints; ++i) weights_[i] = 0.04f + 0.5f * i / kSpectrumPoints;
  for (auto& image : images_) image.fill(0);
}

Visualizer::~Visualizer() { kiss_fft_free(fft_); }

void Visualizer::SetSettings(const VisualizerSettings& settings) {
  settings_ = settings;
  settings_.decay = std::clamp(settings_.decay, 0, 100);
  settings_.smoothingWidth = std::max(settings_.smoothingWidth, 0);
  // A limit of at least 1 keeps Compose's fade span (twice the limit) from being zero.
  settings_.silenceLimit = std::max(settings_.silenceLimit, 1);
}

void Visualizer::Reset() {
  history_.fill(0);
  historyStart_ = 0;
  pendingCount_ = 0;
  bands_.fill(0);
  out_.fill(0);
  silentFrames_ = 0;
}

void Visualizer::PushSamples(const float* samples, size_t count) {
  const float scale = 2.0f * static_cast<float>(settings_.gain);
  for (size_t i = 0; i < count; ++i) {
    pending_[pendingCount_++] = samples[i];
    if (pendingCount_ < 4) continue;
    pendingCount_ = 0;
    // Two stereo frames are averaged into one value and scaled by twice the gain; with the default
    // gain of 270, four samples of 0.01 give 5.4.
    const float v = (pending_[0] + pending_[1] + pending_[2] + pending_[3]) / 4.0f * scale;
    // A ring instead of shifting the whole history for every entry.
    history_[2 * historyStart_] = v;
    // The real and imaginary halves get the same value; historyStart_ then points at the oldest
    // entry, which is the next one overwritten.
    history_[2 * historyStart_ + 1] = v;
    historyStart_ = (historyStart_ + 1) % kSpectrumPoints;
  }
}

void Visualizer::Analyse() {
  const double keep = settings_.decay / 100.0;
  // Bands are peak-held: each frame keeps decay percent of the old level (80 gives 0.8), and the
  // max below raises a band only to a higher new value.
  for (double& b : bands_) b *= keep;

  const auto& window = WindowTable(settings_.window);
  kiss_fft_cpx in[kSpectrumPoints], spectrum[kSpectrumPoints];
  for (int i = 0; i < kSpectrumPoints; ++i) {
    // Starting at historyStart_ reads the ring oldest first, so the window lies over the history
    // in time order.
    const int h = (historyStart_ + i) % kSpectrumPoints;
    in[i].r = history_[2 * h] * window[i];
    in[i].i = history_[2 * h + 1] * window[i];
  }
  kiss_fft(fft_, in, spectrum);
  spectrum[0] = spectrum[2];  // the DC term would light the lowest band for any offset

  for (int k = 0; k < kSpectrumBands; ++k) {
    const double m = std::abs(std::complex<double>(spectrum[k].r, spectrum[k].i)) * weights_[k];
    // A log-plus-linear curve capped at 1: m = 1 gives 0.5·log10(1.1) + 0.9 ≈ 0.92, while m = 0.1
    // gives about −0.39, which the max below turns into 0.
    const double v = m > 0 ? std::min(1.0, 0.5 * std::log10(1.1 * m) + 0.9 * m) : 0.0;
    // Only the first 64 bins are used, and each feeds four adjacent columns, so bin k drives
    // columns 4k to 4k+3.
    for (int c = 4 * k; c < 4 * k + 4; ++c) bands_[c] = std::max({bands_[c], v, 0.0});
  }
}

void Visualizer::Smooth() {
  const int width = settings_.smoothingWidth;
  if (width <= 0) return;
  // Every average reads this copy, so none of them sees values this pass has already written.
  const std::array<double, kSpectrumPoints> in = bands_;
  if (settings_.bandSmoothing == 0) {
    auto average = [&](int from, int to) {  // [from, to)
      double sum = 0;
      for (int i = from; i < to; ++i) sum += in[i];
      const double mean = sum / (to - from);
      for (int i = from; i < to; ++i) bands_[i] = mean;
    };
    // Each block of width columns takes its mean; with a width of 10 the last block is columns 250
    // to 255, and the mirror pass then re-averages 246 to 255 from the unsmoothed copy.
    for (int from = 0; from < kSpectrumPoints; from += width)
      average(from, std::min(from + width, kSpectrumPoints));
    // The first block's mirror at the top end.
    average(std::max(0, kSpectrumPoints - width), kSpectrumPoints);
  } else {
    for (int i = 0; i < kSpectrumPoints; ++i) {
      // The window clips at the ends: with a width of 8, column 0 averages columns 0 to 8 (nine
      // values) and column 100 averages 92 to 108.
      const int from = std::max(0, i - width), to = std::min(kSpectrumPoints - 1, i + width);
      double sum = 0;
      for (int j = from; j <= to; ++j) sum += in[j];
      bands_[i] = sum / (to - from + 1);
    }
  }
}

void Visualizer::Compose() {
  // A hue set through SetHue may hold any value, so it is wrapped into [0, 360) before the schemes
  // are painted.
  hue_ = std::fmod(hue_, 360.0);
  if (hue_ < 0) hue_ += 360.0;
  // The back buffer is written without the lock, because readers only look at images_[front_],
  // which changes only in the flip below.
  MusicImage& back = images_[1 - front_];
  MusicImage& fore = images_[2];
  MusicImage& ground = images_[3];
  PaintColourScheme(settings_.backScheme, settings_.backBrightness, hue_, ground);
  PaintColourScheme(settings_.foreScheme, 100, hue_, fore);

  // Silence: after the limit, fade to black over twice as many frames.
  int fade = 256;
  if (silentFrames_ > settings_.silenceLimit) {
    const int over = silentFrames_ - settings_.silenceLimit;
    const int span = 2 * settings_.silenceLimit;
    // With the default limit of 120, 180 silent frames give over = 60 and span = 240, so fade =
    // 256·180/240 = 192; from 360 frames on, fade is 0.
    fade = over >= span ? 0 : 256 * (span - over) / span;
  }
  for (int r = 0; r < kMusicImageRows; ++r) {
    // Row 0 gets height 1 and row 63 gets 1/64, so a column at level 0.5 shows the foreground on
    // rows 33 to 63.
    const double height = (kMusicImageRows - r) / static_cast<double>(kMusicImageRows);
    for (int c = 0; c < kMusicImageColumns; ++c) {
      const int i = r * kMusicImageColumns + c;
      uint32_t colour = height < out_[c] ? fore[i] : ground[i];
      if (fade < 256) {
        colour = ((colour & 0xFF) * fade >> 8) | (((colour >> 8) & 0xFF) * fade >> 8) << 8 |
                 (((colour >> 16) & 0xFF) * fade >> 8) << 16;
      }
      back[i] = colour;
    }
  }
  std::lock_guard lock(swapLock_);
  front_ = 1 - front_;
}

void Visualizer::RenderFrame() {
  Analyse();
  Smooth();
  bool sound = false;
  for (int i = 0; i < kSpectrumPoints; ++i) {
    // outputSmoothing is the fraction of the gap closed each frame: 1.0 jumps straight to the
    // band, while 0.25 takes a column from 0 to 0.2 toward a band of 0.8.
    out_[i] += (bands_[i] - out_[i]) * settings_.outputSmoothing;
    if (out_[i] > 0.0001) sound = true;
  }
  // The cap stops the counter from overflowing during a long silence.
  silentFrames_ = sound ? 0 : std::min(silentFrames_ + 1, 1 << 20);
  Compose();
  // The hue steps 5 degrees per frame and wraps after 72 frames.
  hue_ += 500.0 / 100.0;
  if (hue_ >= 360.0) hue_ -= 360.0;
}

void Visualizer::CopyImage(MusicImage& image) const {
  std::lock_guard lock(swapLock_);
  image = images_[front_];
}

uint32_t Visualizer::Pixel(int column, int row) const {
  if (column < 0 || column >= kMusicImageColumns || row < 0 || row >= kMusicImageRows) return 0;
  std::lock_guard lock(swapLock_);
  return images_[front_][row * kMusicImageColumns + column];
}

}  // namespace brumkey

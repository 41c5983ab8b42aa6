/*
 * Runs a Visualizer on its own thread. The audio thread appends samples to pending_ under mu_.
 * Each pass of Run takes those samples, renders one frame under frameMu_, then sleeps until its
 * period ends or the active flag changes. mu_ is held only for the handover, so pushing samples
 * never waits for a frame; settings and level readers wait on frameMu_ instead.
 */
#include "lighting/visualizer_thread.h"

#include <chrono>

namespace brumkey {

namespace {
// The history holds 256 entries of 4 values each; older samples never show.
constexpr size_t kKeptSamples = 4 * kSpectrumPoints;
}  // namespace

VisualizerThread::VisualizerThread(int activeMs, int idleMs) : activeMs_(activeMs), idleMs_(idleMs) {}

VisualizerThread::~VisualizerThread() { Stop(); }

void VisualizerThread::Start() { thread_.Start([this] { Run(); }); }

void VisualizerThread::Stop() { thread_.Stop(); }

bool VisualizerThread::Running() const {
  std::lock_guard lock(mu_);
  // WakeableThread::Running must be read with the owner's mutex held, and that mutex is mu_.
  return thread_.Running();
}

void VisualizerThread::SetActive(bool active) {
  {
    std::lock_guard lock(mu_);
    active_ = active;
  }
  thread_.Wake();
}

void VisualizerThread::PushSamples(const float* samples, size_t count) {
  if (samples == nullptr || count == 0) return;
  std::lock_guard lock(mu_);
  if (count >= kKeptSamples) {
    // Whole groups of four, so left and right keep their places.
    const size_t from = count - kKeptSamples;
    pending_.assign(samples + from, samples + count);
    return;
  }
  pending_.insert(pending_.end(), samples, samples + count);
  if (pending_.size() > 2 * kKeptSamples) {
    // Past 2048 values, the oldest are dropped back to about 1024 in whole groups of four: with
    // 2050 values, 1024 are dropped and 1026 kept.
    const size_t drop = (pending_.size() - kKeptSamples) & ~size_t{3};
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
}

void VisualizerThread::SetSettings(const VisualizerSettings& settings) {
  std::lock_guard lock(frameMu_);
  visualizer_.SetSettings(settings);
}

VisualizerSettings VisualizerThread::Settings() const {
  std::lock_guard lock(frameMu_);
  return visualizer_.Settings();
}

void VisualizerThread::ResetAudio() {
  std::lock_guard lock(mu_);
  pending_.clear();
  reset_ = true;
}

// This takes no frameMu_; the Visualizer's own swap lock guards the front image.
void VisualizerThread::CopyImage(MusicImage& image) const { visualizer_.CopyImage(image); }

std::array<double, kSpectrumPoints> VisualizerThread::Levels() const {
  std::lock_guard lock(frameMu_);
  return visualizer_.Levels();
}

int VisualizerThread::Frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}

void VisualizerThread::Run() {
  std::vector<float> samples;
  std::unique_lock lock(mu_);
  while (thread_.Running()) {
    const auto frameStart = WakeableThread::Clock::now();
    // Swapping hands the buffer over without copying it, and the reset flag is taken in the same
    // locked step, so a reset is applied before these samples.
    samples.swap(pending_);
    pending_.clear();
    const bool reset = reset_;
    reset_ = false;
    lock.unlock();
    {
      std::lock_guard frame(frameMu_);
      if (reset) visualizer_.Reset();
      visualizer_.PushSamples(samples.data(), samples.size());
      visualizer_.RenderFrame();
    }
    samples.clear();
    lock.lock();
    ++frames_;
    const bool active = active_;
    // The deadline counts from the frame's start, so rendering time is part of the period; a
    // change of active_ ends the wait early.
    thread_.WaitUntil(lock, frameStart + std::chrono::milliseconds(active ? activeMs_ : idleMs_),
                      [this, active] { return active_ != active; });
  }
}

}  // namespace brumkey

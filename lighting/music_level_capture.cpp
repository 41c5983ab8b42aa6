/*
 * The audio thread puts the newest packet's last ten samples, as 16-bit values, into a shared tail
 * through OnPacket. The capture thread turns that tail into a level once per interval and hands it
 * to the callback. Both sides meet under mu_, and waiting_ marks a tail not yet used, so a pass
 * with no new packet reports 0.
 */
#include "lighting/music_level_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "lighting/music_level.h"

namespace brumkey {

int16_t SampleToInt16(float v) {
  if (!(v == v)) return 0;  // NaN
  // The input is clamped first, so the product stays within ±32767; for example 0.5 gives 16383.5,
  // rounded to 16384.
  const float scaled = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
  return static_cast<int16_t>(scaled);
}

MusicLevelCapture::MusicLevelCapture(LevelFn onLevel, int intervalMs)
    : onLevel_(std::move(onLevel)), intervalMs_(intervalMs > 0 ? intervalMs : 100) {}

MusicLevelCapture::~MusicLevelCapture() { Stop(); }

void MusicLevelCapture::Start() { thread_.Start([this] { Run(); }); }

void MusicLevelCapture::Stop() { thread_.Stop(); }

void MusicLevelCapture::SetActive(bool active) {
  {
    std::lock_guard lock(mu_);
    active_ = active;
    waiting_ = false;  // what played before the mode was shown is stale
  }
  thread_.Wake();
}

void MusicLevelCapture::SetInterval(int ms) {
  if (ms < 1) return;
  std::lock_guard lock(mu_);
  intervalMs_ = ms;
}

int MusicLevelCapture::Interval() const {
  std::lock_guard lock(mu_);
  return intervalMs_;
}

int MusicLevelCapture::Passes() const {
  std::lock_guard lock(mu_);
  return passes_;
}

int MusicLevelCapture::IdleWaits() const {
  std::lock_guard lock(mu_);
  return idleWaits_;
}

void MusicLevelCapture::OnPacket(const float* samples, size_t count) {
  if (samples == nullptr || count == 0) return;
  // Only the last n values are kept: a packet of 1024 copies samples 1014 to 1023, and one of 4
  // copies all four and sets tailCount_ to 4.
  const size_t n = std::min(count, tail_.size());
  std::lock_guard lock(mu_);
  if (!active_) return;
  for (size_t i = 0; i < n; ++i) tail_[i] = SampleToInt16(samples[count - n + i]);
  tailCount_ = n;
  waiting_ = true;
}

void MusicLevelCapture::Run() {
  std::unique_lock lock(mu_);
  while (thread_.Running()) {
    if (!active_) {
      ++idleWaits_;
      thread_.Wait(lock, [this] { return active_; });
      continue;
    }
    const auto passStart = WakeableThread::Clock::now();
    // Fewer than ten values count as silence.
    const int level = waiting_ ? MusicLevel(tail_.data(), tailCount_) : 0;
    waiting_ = false;
    ++passes_;
    // The callback runs without the lock, so OnPacket on the audio thread is not held up by it.
    lock.unlock();
    if (onLevel_) onLevel_(level);
    lock.lock();
    thread_.WaitUntil(lock, passStart + std::chrono::milliseconds(intervalMs_), [this] { return !active_; });
  }
}

}  // namespace brumkey

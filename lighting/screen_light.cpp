/*
 * Runs a thread that, while active, captures the screen at most once per minPassMs and stores key
 * colours for Colours to read; while inactive it waits, checking once a second. All shared state
 * lives under mu_, and the thread owns the capture object itself.
 */
#include "lighting/screen_light.h"

#include <chrono>

#include "lighting/screen_cells.h"

namespace brumkey {

namespace {
constexpr int kIdleCheckMs = 1000;
}

ScreenLight::ScreenLight(CaptureFactory factory, int minPassMs)
    : factory_(std::move(factory)), minPassMs_(minPassMs) {}

ScreenLight::~ScreenLight() { Stop(); }

void ScreenLight::Start(int columns, int rows) {
  {
    std::lock_guard lock(mu_);
    if (thread_.joinable() && columns == columns_ && rows == rows_) return;
  }
  Stop();
  std::lock_guard lock(mu_);
  if (columns <= 0 || rows <= 0) {
    columns_ = rows_ = 0;
    colours_.clear();
    return;
  }
  columns_ = columns;
  rows_ = rows;
  // Colours read black until the first successful pass.
  colours_.assign(static_cast<size_t>(columns) * rows, 0);
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void ScreenLight::SetActive(bool active) {
  std::lock_guard lock(mu_);
  active_ = active;
  wake_.notify_all();
}

void ScreenLight::Stop() {
  std::thread t;
  {
    std::lock_guard lock(mu_);
    running_ = false;
    wake_.notify_all();
    // The thread is moved out under the lock and joined outside it, since Run needs mu_ to see
    // running_ and leave.
    t = std::move(thread_);
  }
  if (t.joinable()) t.join();
}

std::vector<uint32_t> ScreenLight::Colours() const {
  std::lock_guard lock(mu_);
  return colours_;
}

int ScreenLight::Passes() const {
  std::lock_guard lock(mu_);
  return passes_;
}

bool ScreenLight::ThreadStarted() const {
  std::lock_guard lock(mu_);
  return thread_.joinable();
}

int ScreenLight::IdleWaits() const {
  std::lock_guard lock(mu_);
  return idleWaits_;
}

void ScreenLight::Run() {
  std::unique_ptr<ScreenCapture> capture;
  ScreenCells cells{};
  std::unique_lock lock(mu_);
  while (running_) {
    if (!active_) {
      ++idleWaits_;
      // The one-second timeout rechecks the flags even without a notification.
      wake_.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs), [this] { return !running_ || active_; });
      continue;
    }
    const auto passStart = std::chrono::steady_clock::now();
    const int columns = columns_, rows = rows_;
    // Capturing runs without the lock, so Colours and SetActive are not held up; columns and rows
    // are copied first.
    lock.unlock();
    if (!capture) capture = factory_();
    // A failed pass keeps the previous colours.
    const bool ok = capture && capture->Capture(cells);
    // A capture that can give nothing more is opened anew on the next pass.
    if (!ok && capture && capture->Ended()) capture.reset();
    std::vector<uint32_t> colours;
    if (ok) colours = ScreenGridColours(cells, columns, rows);
    lock.lock();
    if (ok) {
      colours_ = std::move(colours);
      ++passes_;
    }
    // No display: wait for the next idle check before trying again.
    const int pause = capture ? minPassMs_ : kIdleCheckMs;
    // Only Stop cuts this wait short, so a SetActive(false) is seen after the pause.
    wake_.wait_until(lock, passStart + std::chrono::milliseconds(pause), [this] { return !running_; });
  }
}

}  // namespace brumkey

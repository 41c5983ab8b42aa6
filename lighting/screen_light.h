#pragma once
// The screen mode's capture thread: one thread, idle (a check a second)
// unless the mode is shown, and then at most one pass per `minPassMs`.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lighting/screen_capture.h"

namespace brumkey {

class ScreenLight {
 public:
  // Opens a capture on the thread; null (no display) is retried each idle
  // check, and the keys stay dark meanwhile.
  using CaptureFactory = std::function<std::unique_ptr<ScreenCapture>()>;

  explicit ScreenLight(CaptureFactory factory, int minPassMs = 20);
  ~ScreenLight();
  ScreenLight(const ScreenLight&) = delete;
  ScreenLight& operator=(const ScreenLight&) = delete;

  // Starts the thread for a key grid of `columns` x `rows`; a running thread
  // is kept for the same size and restarted for another. A grid without
  // rows or columns stops it.
  void Start(int columns, int rows);
  void SetActive(bool active);
  // Joins the thread; returns at once even while it idles.
  void Stop();

  // Key colours, entry column * rows + row (see ScreenGridColours); empty
  // when not started.
  std::vector<uint32_t> Colours() const;
  int Passes() const;
  // For tests: whether a thread is started, and how often it has gone into
  // its idle wait (the proof that it stopped capturing).
  bool ThreadStarted() const;
  int IdleWaits() const;

 private:
  void Run();

  CaptureFactory factory_;
  const int minPassMs_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool running_ = false;
  bool active_ = false;
  int columns_ = 0, rows_ = 0;
  std::vector<uint32_t> colours_;
  int passes_ = 0;
  int idleWaits_ = 0;
};

}  // namespace brumkey

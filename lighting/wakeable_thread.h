#pragma once
// A worker thread that sleeps between passes and wakes at once for Stop or
// whenever its owner's state changes. The owner's mutex guards both the run
// flag here and the owner's own fields, so one lock covers a whole pass.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace brumkey {

class WakeableThread {
 public:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  explicit WakeableThread(std::mutex& mu) : mu_(mu) {}
  // The owner stops the thread before the fields its body uses go.
  ~WakeableThread() { Stop(); }
  WakeableThread(const WakeableThread&) = delete;
  WakeableThread& operator=(const WakeableThread&) = delete;

  // Runs `body` on a new thread unless one runs already. The body takes
  // the owner's mutex itself and loops while Running().
  void Start(std::function<void()> body);
  // Clears the run flag, wakes the body and joins it; at once mid-wait.
  void Stop();
  // Call after changing what the body's wait depends on.
  void Wake() { wake_.notify_all(); }

  // With the owner's mutex held.
  bool Running() const { return running_; }

  // With `lock` held: sleeps until `deadline`, Stop or `until()`.
  template <class Pred>
  void WaitUntil(Lock& lock, Clock::time_point deadline, Pred until) {
    wake_.wait_until(lock, deadline, [&] { return !running_ || until(); });
  }
  // With `lock` held: sleeps until Stop or `until()`.
  template <class Pred>
  void Wait(Lock& lock, Pred until) {
    wake_.wait(lock, [&] { return !running_ || until(); });
  }

 private:
  std::mutex& mu_;
  std::condition_variable wake_;
  std::thread thread_;
  bool running_ = false;
};

}  // namespace brumkey

/*
 * Start runs the body once per run; Stop clears the flag, notifies, and joins outside mu_, which
 * the body needs to leave its wait.
 */
#include "lighting/wakeable_thread.h"

namespace brumkey {

void WakeableThread::Start(std::function<void()> body) {
  std::lock_guard lock(mu_);
  if (running_) return;
  running_ = true;
  thread_ = std::thread(std::move(body));
}

void WakeableThread::Stop() {
  std::thread t;
  {
    std::lock_guard lock(mu_);
    running_ = false;
    t = std::move(thread_);
  }
  wake_.notify_all();
  if (t.joinable()) t.join();
}

}  // namespace brumkey

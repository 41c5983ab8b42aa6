#pragma once
// Suspend and resume as logind announces them: PrepareForSleep(true) before
// the machine sleeps, PrepareForSleep(false) once it is back. Bus work runs
// on a thread of its own; the callback is called there and should only post
// to the window.
#include <functional>
#include <memory>
#include <string>

namespace brumkey {

class SleepWatcher {
 public:
  using Callback = std::function<void(bool sleeping)>;

  SleepWatcher();
  ~SleepWatcher();
  SleepWatcher(const SleepWatcher&) = delete;
  SleepWatcher& operator=(const SleepWatcher&) = delete;

  // Listens on the bus at address, or on the system bus when address is
  // empty. False when that bus cannot be reached; nothing runs then.
  bool Start(Callback callback, const std::string& address = {});
  // Stops listening; no callback runs after it returns.
  void Stop();
  bool Running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brumkey

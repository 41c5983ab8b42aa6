#pragma once
// Whether the user has been idle for a while on an X11 display, from the
// server's IDLETIME counter (XSync): one alarm as the idle time passes the
// threshold, one as input sets it back. Its own connection and thread,
// which only wait on the server's events and a wake-up pipe.
#include <functional>
#include <memory>
#include <string>

namespace brumkey {

class IdleWatcherX11 {
 public:
  // Called on the watcher's thread: once at Start with the state then, and
  // at every change.
  using Callback = std::function<void(bool idle)>;

  explicit IdleWatcherX11(std::string display = {});
  ~IdleWatcherX11();
  IdleWatcherX11(const IdleWatcherX11&) = delete;
  IdleWatcherX11& operator=(const IdleWatcherX11&) = delete;

  // False with Error() saying why (no display, no IDLETIME counter).
  bool Start(int idleMs, Callback callback);
  // Wakes the thread and joins it; no callback runs after it returns.
  void Stop();
  const std::string& Error() const { return error_; }

 private:
  struct State;
  std::string display_;
  std::string error_;
  std::unique_ptr<State> state_;
};

}  // namespace brumkey

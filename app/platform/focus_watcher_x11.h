#pragma once
// Which window has the focus on an X11 display, told as it changes: from
// _NET_ACTIVE_WINDOW where a window manager keeps it, from the input focus
// otherwise, and again whenever the focused window's class, title or
// process change. Its own connection and thread, which only wait on the
// server's events and a wake-up pipe.
#include <functional>
#include <memory>
#include <string>

#include "app/focus_rules.h"

namespace brumkey {

class FocusWatcherX11 {
 public:
  // Called on the watcher's thread with each window that differs from the
  // one told before (the first at once after Start).
  using Callback = std::function<void(const FocusedWindow&)>;

  // display empty: $DISPLAY.
  explicit FocusWatcherX11(std::string display = {});
  ~FocusWatcherX11();
  FocusWatcherX11(const FocusWatcherX11&) = delete;
  FocusWatcherX11& operator=(const FocusWatcherX11&) = delete;

  // False with Error() saying why (no display).
  bool Start(Callback callback);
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

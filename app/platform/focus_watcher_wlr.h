#pragma once
// Which window has the focus on a wlroots compositor (sway and its kin),
// told as it changes: the foreign-toplevel list's activated window, its
// app_id and title. Its own connection and thread, which only wait on the
// compositor's events and a wake-up pipe.
#include <functional>
#include <memory>
#include <string>

#include "app/focus_rules.h"

namespace brumkey {

class FocusWatcherWlr {
 public:
  // Called on the watcher's thread with each window that differs from the
  // one told before. app_id comes as both wmClass and instance.
  using Callback = std::function<void(const FocusedWindow&)>;

  // display empty: $WAYLAND_DISPLAY. Windows whose app_id is `ownAppId`
  // are marked as this program's own; empty: the class the toolkit gives
  // this program's X11 windows (its file name, first letter upper case),
  // which is their app_id under XWayland.
  explicit FocusWatcherWlr(std::string display = {}, std::string ownAppId = {});
  ~FocusWatcherWlr();
  FocusWatcherWlr(const FocusWatcherWlr&) = delete;
  FocusWatcherWlr& operator=(const FocusWatcherWlr&) = delete;

  // False with Error() saying why (no compositor, or one without the
  // foreign-toplevel list).
  bool Start(Callback callback);
  // Wakes the thread and joins it; no callback runs after it returns.
  void Stop();
  const std::string& Error() const { return error_; }

 private:
  struct State;
  std::string display_, ownAppId_;
  std::string error_;
  std::unique_ptr<State> state_;
};

}  // namespace brumkey

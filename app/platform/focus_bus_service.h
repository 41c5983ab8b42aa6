#pragma once
// The focused window as the desktop's own helper tells it over the session
// bus: on GNOME and KDE Plasma under Wayland only the shell knows it, and
// the shipped GNOME Shell extension and KWin script (KWin scripts can only
// call D-Bus) call WindowFocused(app_id, title) on org.brumkey.Brumkey at
// /org/brumkey/Brumkey. Its own connection and thread.
#include <functional>
#include <memory>
#include <string>

#include "app/focus_rules.h"

namespace brumkey {

inline constexpr char kFocusBusName[] = "org.brumkey.Brumkey";
inline constexpr char kFocusBusPath[] = "/org/brumkey/Brumkey";
inline constexpr char kFocusBusInterface[] = "org.brumkey.Brumkey";

class FocusBusService {
 public:
  // Called on the service's thread with each window told; the texts are
  // checked as `brumkeyctl window focus` checks them.
  using Callback = std::function<void(const FocusedWindow&)>;

  FocusBusService();
  ~FocusBusService();
  FocusBusService(const FocusBusService&) = delete;
  FocusBusService& operator=(const FocusBusService&) = delete;

  // False with Error() saying why (no session bus, the name taken).
  bool Start(Callback callback);
  void Stop();
  const std::string& Error() const { return error_; }
  // The helper has told a window since Start: it is there and sees them all.
  bool Heard() const;

 private:
  struct State;
  std::string error_;
  std::unique_ptr<State> state_;
};

}  // namespace brumkey

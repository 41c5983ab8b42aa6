#pragma once
// When the lights should be off because nobody is at the machine: the
// session is locked (logind's Lock and Unlock for this session), the screen
// saver runs (org.freedesktop.ScreenSaver's ActiveChanged on the session
// bus), the machine sleeps (logind's PrepareForSleep) or the user has been
// idle (told by the idle watcher through SetIdle). Bus work runs on a
// thread of its own; the callback is called there, or on the thread that
// calls SetIdle, and should only post to the window.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace brumkey {

// Why the lights are off; off while any holds.
struct SessionAway {
  bool locked = false;
  bool screenSaver = false;
  bool sleeping = false;
  bool idle = false;
  bool Any() const { return locked || screenSaver || sleeping || idle; }
  bool operator==(const SessionAway&) const = default;
};

// logind's object path of a session id, escaped as logind escapes it
// ("c2" -> ".../session/c2", "2" -> ".../session/_32").
std::string LogindSessionPath(const std::string& sessionId);

class SessionWatcher {
 public:
  // Called with every change of the reasons; lightsOff is Any().
  using Callback = std::function<void(bool lightsOff, const SessionAway& why)>;

  SessionWatcher();
  ~SessionWatcher();
  SessionWatcher(const SessionWatcher&) = delete;
  SessionWatcher& operator=(const SessionWatcher&) = delete;

  // Listens on the system bus (logind) and the session bus (screen saver)
  // at the given addresses, or those of the environment when empty; the
  // session is $XDG_SESSION_ID's (its lock is not heard without one). True
  // when at least one bus was reached.
  bool Start(Callback callback, const std::string& systemBus = {}, const std::string& sessionBus = {});
  // Stops listening; no callback runs after it returns.
  void Stop();
  bool Running() const;
  // From the idle watcher.
  void SetIdle(bool idle);
  SessionAway State() const;

 private:
  struct Impl;
  void Change(const std::function<void(SessionAway&)>& edit);
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  SessionAway away_;
  Callback callback_;
};

}  // namespace brumkey

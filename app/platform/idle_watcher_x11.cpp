#include "app/platform/idle_watcher_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

#include "app/platform/x11_errors.h"

namespace brumkey {
namespace {

XSyncValue Value(int64_t v) {
  XSyncValue out;
  XSyncIntsToValue(&out, static_cast<unsigned>(v & 0xFFFFFFFF), static_cast<int>(v >> 32));
  return out;
}

int64_t Int(const XSyncValue& v) {
  return (static_cast<int64_t>(XSyncValueHigh32(v)) << 32) | static_cast<uint32_t>(XSyncValueLow32(v));
}

}  // namespace

struct IdleWatcherX11::State {
  Display* dpy = nullptr;
  int wake[2] = {-1, -1};
  std::thread thread;
  Callback callback;
  int syncEvent = 0;
  XSyncCounter idleTime = 0;
  XSyncAlarm away = 0, back = 0;
  int64_t threshold = 0;

  // Fires as the counter crosses `value` in the direction of `test`.
  XSyncAlarm Alarm(XSyncTestType test, int64_t value) {
    XSyncAlarmAttributes a;
    std::memset(&a, 0, sizeof a);
    a.trigger.counter = idleTime;
    a.trigger.value_type = XSyncAbsolute;
    a.trigger.wait_value = Value(value);
    a.trigger.test_type = test;
    XSyncIntToValue(&a.delta, 0);
    a.events = True;
    return XSyncCreateAlarm(dpy, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta |
                                     XSyncCAEvents,
                            &a);
  }

  void Run() {
    for (;;) {
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type != syncEvent + XSyncAlarmNotify) continue;
        const auto* n = reinterpret_cast<XSyncAlarmNotifyEvent*>(&e);
        if (n->alarm == away && callback) callback(true);
        if (n->alarm == back && callback) callback(false);
      }
      pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
    }
  }
};

IdleWatcherX11::IdleWatcherX11(std::string display) : display_(std::move(display)) {}

IdleWatcherX11::~IdleWatcherX11() { Stop(); }

bool IdleWatcherX11::Start(int idleMs, Callback callback) {
  Stop();
  error_.clear();
  XInitThreads();
  auto s = std::make_unique<State>();
  s->dpy = XOpenDisplay(display_.empty() ? nullptr : display_.c_str());
  if (!s->dpy) {
    error_ = "cannot open the display";
    return false;
  }
  WatchX11Errors(s->dpy);
  const auto fail = [&](const char* why) {
    error_ = why;
    CloseWatchedDisplay(s->dpy);
    return false;
  };
  int syncError = 0, major = 0, minor = 0;
  if (!XSyncQueryExtension(s->dpy, &s->syncEvent, &syncError) || !XSyncInitialize(s->dpy, &major, &minor))
    return fail("the display has no SYNC extension");
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(s->dpy, &count);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(counters[i].name, "IDLETIME") == 0) s->idleTime = counters[i].counter;
  if (counters) XSyncFreeSystemCounterList(counters);
  if (!s->idleTime) return fail("the display has no IDLETIME counter");
  if (pipe2(s->wake, O_CLOEXEC) != 0) return fail("cannot make a pipe");
  s->threshold = idleMs > 1 ? idleMs : 2;
  s->callback = std::move(callback);
  s->away = s->Alarm(XSyncPositiveTransition, s->threshold);
  // One below: the server watches for a fall past a value only while the
  // counter is above it, and the away alarm may leave it exactly at the
  // threshold.
  s->back = s->Alarm(XSyncNegativeTransition, s->threshold - 1);
  // The state now, told first; the alarms made before it tell what follows.
  XSyncValue now;
  const bool read = XSyncQueryCounter(s->dpy, s->idleTime, &now);
  XSync(s->dpy, False);
  if (read && s->callback) s->callback(Int(now) >= s->threshold);
  State* raw = s.get();
  state_ = std::move(s);
  state_->thread = std::thread([raw] { raw->Run(); });
  return true;
}

void IdleWatcherX11::Stop() {
  if (!state_) return;
  const char byte = 1;
  while (write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (state_->thread.joinable()) state_->thread.join();
  CloseWatchedDisplay(state_->dpy);  // its alarms go with it
  close(state_->wake[0]);
  close(state_->wake[1]);
  state_.reset();
}

}  // namespace brumkey

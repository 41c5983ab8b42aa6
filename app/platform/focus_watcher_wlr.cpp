/*
 * Watches a wlroots compositor's foreign-toplevel list on its own connection and thread. Start
 * connects, binds the toplevel manager within one roundtrip and makes a wake pipe; Run then polls
 * the display and the pipe. Each handle event is passed to ToplevelFocus under a small numeric id,
 * and whatever Done or Closed returns goes to the callback. Stop writes to the pipe and joins the
 * thread before State is destroyed, and destroying State releases the protocol objects and the
 * connection.
 */
#include "app/platform/focus_watcher_wlr.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "app/platform/focus_toplevels.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace brumkey {

struct FocusWatcherWlr::State {
  wl_display* dpy = nullptr;
  wl_registry* registry = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  // Maps each handle to an id taken from nextId. Ids start at 1, so 0 keeps meaning "none" in
  // ToplevelFocus.
  std::map<zwlr_foreign_toplevel_handle_v1*, uint32_t> ids;
  uint32_t nextId = 1;
  // The wake pipe: Stop writes one byte to [1], and Run polls [0].
  int wake[2] = {-1, -1};
  std::thread thread;
  Callback callback;
  ToplevelFocus focus;

  explicit State(std::string ownAppId) : focus(std::move(ownAppId)) {}

  // Releases the handles first, then the manager, the registry and last the display, so objects go
  // before the connection they live on.
  ~State() {
    for (auto& [handle, id] : ids) zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
    if (registry) wl_registry_destroy(registry);
    if (dpy) wl_display_disconnect(dpy);
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }

  void Tell(const std::optional<FocusedWindow>& w) {
    if (w && callback) callback(*w);
  }

  static State* Of(void* data) { return static_cast<State*>(data); }
  uint32_t Id(zwlr_foreign_toplevel_handle_v1* h) { return ids[h]; }

  static void OnTitle(void* d, zwlr_foreign_toplevel_handle_v1* h, const char* title) {
    Of(d)->focus.Title(Of(d)->Id(h), title);
  }
  static void OnAppId(void* d, zwlr_foreign_toplevel_handle_v1* h, const char* appId) {
    Of(d)->focus.AppId(Of(d)->Id(h), appId);
  }
  static void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  // The states array holds uint32 values. The toplevel counts as activated if any entry is the
  // activated state; an empty array means it is not activated.
  static void OnState(void* d, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
    bool activated = false;
    const auto* s = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
      if (s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
    Of(d)->focus.Activated(Of(d)->Id(h), activated);
  }
  static void OnDone(void* d, zwlr_foreign_toplevel_handle_v1* h) { Of(d)->Tell(Of(d)->focus.Done(Of(d)->Id(h))); }
  // Erases and destroys the handle before telling, so no later lookup finds it. The resulting Tell
  // may report that the focus has gone elsewhere, or to no window at all.
  static void OnClosed(void* d, zwlr_foreign_toplevel_handle_v1* h) {
    State* s = Of(d);
    const auto it = s->ids.find(h);
    if (it == s->ids.end()) return;
    const uint32_t id = it->second;
    s->ids.erase(it);
    zwlr_foreign_toplevel_handle_v1_destroy(h);
    s->Tell(s->focus.Closed(id));
  }
  static void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandle = {OnTitle, OnAppId, OnOutputEnter, OnOutputLeave,
                                                                       OnState, OnDone,  OnClosed,      OnParent};

  static void OnToplevel(void* d, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h) {
    State* s = Of(d);
    // Ids are never reused. For example, the third toplevel announced gets 3 even if the first two
    // have already closed.
    s->ids[h] = s->nextId++;
    zwlr_foreign_toplevel_handle_v1_add_listener(h, &kHandle, s);
  }
  static void OnFinished(void* d, zwlr_foreign_toplevel_manager_v1*) {
    // The compositor will tell nothing more; the manager goes with the state.
    (void)d;
  }
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager = {OnToplevel, OnFinished};

  // Binds only the first manager global and ignores any later one. The version is capped at 3: an
  // offered 2 stays 2, and an offered 5 becomes 3.
  static void OnGlobal(void* d, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
    State* s = Of(d);
    if (s->manager || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
    // Version 1 already carries app_id, title, the activated state and done.
    s->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_foreign_toplevel_manager_v1_interface, version < 3 ? version : 3));
    zwlr_foreign_toplevel_manager_v1_add_listener(s->manager, &kManager, s);
  }
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

  void Run() {
    const int fd = wl_display_get_fd(dpy);
    for (;;) {
      // The usual prepare/read dance: events queued meanwhile are
      // dispatched first, and nothing is read twice.
      while (wl_display_prepare_read(dpy) != 0) wl_display_dispatch_pending(dpy);
      // Flushes before polling, so requests made during dispatch (such as handle destroys) reach
      // the compositor.
      wl_display_flush(dpy);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // Every path after a successful prepare_read ends in either read_events or cancel_read, as
      // the prepare/read protocol requires; the EINTR path cancels and then starts over.
      if (poll(fds, 2, -1) < 0) {
        wl_display_cancel_read(dpy);
        if (errno == EINTR) continue;
        return;
      }
      // Any activity on the wake pipe ends the loop, even if compositor data is also waiting.
      if (fds[1].revents) {
        wl_display_cancel_read(dpy);
        return;
      }
      if (fds[0].revents & POLLIN) {
        if (wl_display_read_events(dpy) < 0) return;
      } else {
        wl_display_cancel_read(dpy);
      }
      // Whatever did arrive was already read above; a hangup or error on the socket then ends the
      // thread.
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
      // Dispatching runs the listeners, and through them the callback, on this thread.
      if (wl_display_dispatch_pending(dpy) < 0) return;
    }
  }
};

namespace {
// Returns the running executable's file name with its first letter upper-cased, for example
// "/usr/bin/myapp" gives "Myapp". If readlink fails the name is empty; readlink can fill at most
// 4095 bytes.
std::string ProgramClass() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string name = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  // When there is no '/', find_last_of returns npos and npos + 1 wraps to 0, so the whole name is
  // kept.
  name = name.substr(name.find_last_of('/') + 1);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}
}  // namespace

FocusWatcherWlr::FocusWatcherWlr(std::string display, std::string ownAppId)
    : display_(std::move(display)), ownAppId_(ownAppId.empty() ? ProgramClass() : std::move(ownAppId)) {}

FocusWatcherWlr::~FocusWatcherWlr() { Stop(); }

bool FocusWatcherWlr::Start(Callback callback) {
  // Stops any running watcher first, so calling Start again replaces it.
  Stop();
  error_.clear();
  auto s = std::make_unique<State>(ownAppId_);
  // An empty display name becomes nullptr, which makes libwayland use $WAYLAND_DISPLAY.
  s->dpy = wl_display_connect(display_.empty() ? nullptr : display_.c_str());
  if (!s->dpy) {
    error_ = "cannot connect to the Wayland compositor";
    return false;
  }
  // Set first: the toplevels already open may come with the first answers.
  s->callback = std::move(callback);
  s->registry = wl_display_get_registry(s->dpy);
  wl_registry_add_listener(s->registry, &State::kRegistry, s.get());
  // The roundtrip delivers the registry's globals, so by now manager is set if the compositor
  // offers it. On each early return the unique_ptr's State destructor disconnects.
  if (wl_display_roundtrip(s->dpy) < 0) {
    error_ = "the Wayland compositor does not answer";
    return false;
  }
  if (!s->manager) {
    error_ = "the Wayland compositor does not list its windows (no foreign-toplevel manager)";
    return false;
  }
  if (pipe2(s->wake, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    return false;
  }
  // The thread gets a raw pointer because state_ owns the State; the thread starts only once
  // state_ holds it.
  State* raw = s.get();
  state_ = std::move(s);
  state_->thread = std::thread([raw] { raw->Run(); });
  return true;
}

void FocusWatcherWlr::Stop() {
  if (!state_) return;
  const char byte = 1;
  // Retries the write on EINTR. One byte is enough, since any readable data on the pipe ends Run.
  while (write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (state_->thread.joinable()) state_->thread.join();
  // Resets only after the join, so the State's destructor never runs while Run is still using it.
  state_.reset();
}

}  // namespace brumkey

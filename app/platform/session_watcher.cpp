/*
 * Turns logind and screen-saver signals, plus idle reports, into one SessionAway state and a
 * callback on each change. Start hands Impl::Setup and Impl::Teardown to a GLoopThread; Setup
 * opens a connection per bus, subscribes the signals and confirms each bus with a round trip.
 * OnSignal and SetIdle both go through Change, which edits a copy under mutex_ and calls the
 * callback only when a field really changed. Stop ends the thread, then clears the callback.
 */
#include "app/platform/session_watcher.h"

#include <gio/gio.h>

#include <cstdlib>

#include "app/platform/dbus_bus.h"
#include "app/platform/glib_loop.h"

namespace brumkey {
namespace {

std::string SystemBusAddress() {
  const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The environment's address when it is set and non-empty, else the standard system bus socket.
  return env && *env ? env : "unix:path=/var/run/dbus/system_bus_socket";
}

}  // namespace

std::string LogindSessionPath(const std::string& id) {
  static const char kHex[] = "0123456789abcdef";
  std::string path = "/org/freedesktop/login1/session/";
  // An empty id still gets a valid path element, "_".
  if (id.empty()) return path + "_";
  for (size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // Letters are kept anywhere, digits only after the first character, and anything else becomes
    // '_' and two lowercase hex digits: "c-1" gives "c_2d1".
    if (alpha || (digit && i > 0)) {
      path += static_cast<char>(c);
    } else {
      path += '_';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    }
  }
  return path;
}

struct SessionWatcher::Impl {
  // Set by the constructor; OnSignal reaches Change through it.
  SessionWatcher* owner = nullptr;
  GDBusConnection* system = nullptr;
  GDBusConnection* session = nullptr;
  GLoopThread thread;
  bool running = false;

  bool Setup(const std::string& systemAddress, const std::string& sessionAddress);
  void Teardown();
  static bool Sync(GDBusConnection* conn);
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                       GVariant* params, gpointer self);
};

// The match rules reach the bus with the next message: a round trip makes
// sure a signal sent after Start() returns is seen.
bool SessionWatcher::Impl::Sync(GDBusConnection* conn) {
  GVariant* id = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                             G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (id) g_variant_unref(id);
  return id != nullptr;
}

bool SessionWatcher::Impl::Setup(const std::string& systemAddress, const std::string& sessionAddress) {
  const auto subscribe = [this](GDBusConnection* conn, const char* sender, const char* iface, const char* member,
                                const char* path) {
    // this is passed as the handler's user data with no destroy function, so Impl must outlive
    // each subscription.
    g_dbus_connection_signal_subscribe(conn, sender, iface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       &Impl::OnSignal, this, nullptr);
  };
  // Each bus stands alone: one that cannot be opened or does not answer the round trip is dropped,
  // and the other still serves.
  if (!systemAddress.empty()) system = OpenBusConnection(systemAddress);
  if (system) {
    subscribe(system, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
              "/org/freedesktop/login1");
    // Only this session's lock: another user's says nothing of this one.
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
      const std::string path = LogindSessionPath(id);
      subscribe(system, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Lock", path.c_str());
      subscribe(system, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Unlock", path.c_str());
    }
    if (!Sync(system)) {
      CloseBusConnection(system);
      system = nullptr;
    }
  }
  if (!sessionAddress.empty()) session = OpenBusConnection(sessionAddress);
  if (session) {
    subscribe(session, "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr);
    if (!Sync(session)) {
      CloseBusConnection(session);
      session = nullptr;
    }
  }
  return system || session;
}

void SessionWatcher::Impl::Teardown() {
  // Closing drops the subscriptions with the connection.
  CloseBusConnection(system);
  CloseBusConnection(session);
  system = session = nullptr;
}

void SessionWatcher::Impl::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                                    GVariant* params, gpointer self) {
  auto* d = static_cast<Impl*>(self);
  const std::string m = member ? member : "";
  // Lock and Unlock carry no arguments, so they are handled before the boolean check.
  if (m == "Lock" || m == "Unlock") {
    d->owner->Change([&](SessionAway& a) { a.locked = m == "Lock"; });
    return;
  }
  // PrepareForSleep and ActiveChanged carry one boolean; a signal of any other shape is ignored.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  gboolean on = FALSE;
  g_variant_get(params, "(b)", &on);
  if (m == "PrepareForSleep") d->owner->Change([&](SessionAway& a) { a.sleeping = on != FALSE; });
  if (m == "ActiveChanged") d->owner->Change([&](SessionAway& a) { a.screenSaver = on != FALSE; });
}

SessionWatcher::SessionWatcher() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

SessionWatcher::~SessionWatcher() { Stop(); }

bool SessionWatcher::Start(Callback callback, const std::string& systemBus, const std::string& sessionBus) {
  // Stopping first lets a second Start replace the first thread and callback; the state then
  // starts over with every reason false.
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
    away_ = {};
  }
  const std::string systemAddress = systemBus.empty() ? SystemBusAddress() : systemBus;
  const std::string sessionAddress = sessionBus.empty() ? SessionBusAddress() : sessionBus;
  Impl& d = *impl_;
  // d is captured by reference, which holds because the destructor's Stop ends the thread before
  // impl_ goes; the addresses are captured by value. Setup's result becomes running.
  d.running = d.thread.Start([&d, systemAddress, sessionAddress] { return d.Setup(systemAddress, sessionAddress); },
                             [&d] { d.Teardown(); });
  // A failed start still clears the callback.
  if (!d.running) Stop();
  return d.running;
}

void SessionWatcher::Stop() {
  Impl& d = *impl_;
  d.thread.Stop();
  d.running = false;
  // Taking the lock after the thread has stopped waits out a callback still running on an
  // idle-watcher thread; with callback_ cleared, later SetIdle calls change the state silently.
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = nullptr;
}

bool SessionWatcher::Running() const { return impl_->running; }

void SessionWatcher::SetIdle(bool idle) {
  Change([idle](SessionAway& a) { a.idle = idle; });
}

SessionAway SessionWatcher::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return away_;
}

void SessionWatcher::Change(const std::function<void(SessionAway&)>& edit) {
  // Called under the lock, so reports from the bus thread and the idle
  // watcher's come one at a time and in the order of the changes.
  std::lock_guard<std::mutex> lock(mutex_);
  SessionAway next = away_;
  edit(next);
  // Repeated signals, such as ActiveChanged true twice, leave the state equal and call nothing.
  if (next == away_) return;
  away_ = next;
  // The callback runs while mutex_ is held, so it must not call State or SetIdle, which take the
  // same non-recursive lock.
  if (callback_) callback_(away_.Any(), away_);
}

}  // namespace brumkey

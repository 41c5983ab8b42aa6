/*
 * Watches logind's PrepareForSleep signal on a bus and passes its boolean to a callback. Start
 * picks the address (the caller's, else DBUS_SYSTEM_BUS_ADDRESS, else the default socket) and
 * refuses at once when a plain socket path is absent. It then has the loop thread run Setup, which
 * opens the connection, subscribes and makes one round trip; OnSignal runs on that thread for each
 * matching signal. Stop ends the thread and clears the callback, and the destructor calls it.
 */
#include "app/platform/sleep_watcher.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include <cstdlib>

#include "app/platform/dbus_bus.h"
#include "app/platform/glib_loop.h"

namespace brumkey {
namespace {

// The system bus's address as GDBus would choose it.
std::string SystemBusAddress() {
  const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // An empty variable counts as unset.
  return env && *env ? env : "unix:path=/var/run/dbus/system_bus_socket";
}

// A plain socket path that does not exist means there is no bus: known
// without starting GLib's bus threads, which would stay for the process.
bool SocketMissing(const std::string& address) {
  const std::string prefix = "unix:path=";
  if (address.compare(0, prefix.size(), prefix) != 0) return false;
  // Cuts off any further key after a comma: "unix:path=/run/bus,guid=ab" gives "/run/bus". With no
  // comma, find returns npos and substr keeps the rest. Other transports return false above and
  // are left to the connection attempt.
  const std::string path = address.substr(prefix.size(), address.find(',') - prefix.size());
  struct stat st;
  return stat(path.c_str(), &st) != 0;
}

}  // namespace

struct SleepWatcher::Impl {
  Callback callback;
  GDBusConnection* conn = nullptr;
  guint subscription = 0;
  GLoopThread thread;
  bool running = false;

  bool Setup(const std::string& address);
  void Teardown();
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* params, gpointer self);
};

bool SleepWatcher::Impl::Setup(const std::string& address) {
  conn = OpenBusConnection(address);
  if (!conn) return false;
  subscription = g_dbus_connection_signal_subscribe(
      conn, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnSignal, this, nullptr);
  // The match rule reaches the bus with the next message: a round trip
  // makes sure a signal sent after Start() returns is seen.
  GError* err = nullptr;
  GVariant* id = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                             G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!id) {
    g_clear_error(&err);
    return false;
  }
  g_variant_unref(id);
  return subscription != 0;
}

void SleepWatcher::Impl::Teardown() {
  if (conn && subscription) g_dbus_connection_signal_unsubscribe(conn, subscription);
  CloseBusConnection(conn);
  conn = nullptr;
  subscription = 0;
}

void SleepWatcher::Impl::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* params, gpointer self) {
  // Signals whose body is not a single boolean are dropped, so g_variant_get below never sees
  // another type.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(params, "(b)", &sleeping);
  auto* d = static_cast<Impl*>(self);
  if (d->callback) d->callback(sleeping != FALSE);
}

SleepWatcher::SleepWatcher() : impl_(std::make_unique<Impl>()) {}

SleepWatcher::~SleepWatcher() { Stop(); }

bool SleepWatcher::Start(Callback callback, const std::string& busAddress) {
  // Stopping first lets a second Start replace the earlier connection and callback.
  Stop();
  const std::string address = busAddress.empty() ? SystemBusAddress() : busAddress;
  if (SocketMissing(address)) return false;
  Impl& d = *impl_;
  d.callback = std::move(callback);
  // The callback is stored before the thread starts, so a signal arriving right after Setup finds
  // it. The address is captured by value and d by reference; the reference holds because Stop in
  // the destructor ends the thread before impl_ goes.
  d.running = d.thread.Start([&d, address] { return d.Setup(address); }, [&d] { d.Teardown(); });
  if (!d.running) Stop();
  return d.running;
}

void SleepWatcher::Stop() {
  Impl& d = *impl_;
  d.thread.Stop();
  d.running = false;
  d.callback = nullptr;
}

bool SleepWatcher::Running() const { return impl_->running; }

}  // namespace brumkey

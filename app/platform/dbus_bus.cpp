/*
 * Finds the session bus address in the environment, and opens and closes private GDBus connections
 * to it.
 */
#include "app/platform/dbus_bus.h"

#include <unistd.h>

#include <cstdlib>

namespace brumkey {

std::string SessionBusAddress() {
  // DBUS_SESSION_BUS_ADDRESS wins when it is non-empty; otherwise $XDG_RUNTIME_DIR/bus is used,
  // but only if that file exists.
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    const std::string path = std::string(run) + "/bus";
    if (access(path.c_str(), F_OK) == 0) return "unix:path=" + path;
  }
  return {};
}

GDBusConnection* OpenBusConnection(const std::string& address) {
  if (address.empty()) return nullptr;
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  g_clear_error(&err);
  if (conn) g_dbus_connection_set_exit_on_close(conn, FALSE);
  return conn;
}

void CloseBusConnection(GDBusConnection* conn) {
  if (!conn) return;
  // Closing before the unref ends the connection now, whatever other references it still has.
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
}

}  // namespace brumkey

#pragma once
// A private D-Bus daemon for one test, and a stand-in for logind on it: a
// connection that owns org.freedesktop.login1 and announces sleep and
// resume as logind does.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gio/gio.h>

namespace brumkey::testing {

class PrivateBus {
 public:
  // Starts the daemon; false when it could not be started.
  bool Start() {
    FILE* p = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    if (!p) return false;
    char addr[512] = {}, pid[64] = {};
    const bool read = fgets(addr, sizeof addr, p) && fgets(pid, sizeof pid, p);
    pclose(p);
    if (!read) return false;
    address_ = addr;
    address_.erase(address_.find_last_not_of('\n') + 1);
    pid_ = std::atoi(pid);
    return pid_ > 0 && !address_.empty();
  }
  ~PrivateBus() { Stop(); }
  // Ends the daemon: every connection to it closes.
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pid_ = 0;
  }
  const std::string& Address() const { return address_; }

  // A new client connection, or nullptr.
  GDBusConnection* Connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

 private:
  std::string address_;
  int pid_ = 0;
};

// A client on a bus that emits the signals a service would.
class Emitter {
 public:
  // Connects and, when name is given, owns it.
  bool Start(const PrivateBus& bus, const char* name) {
    conn_ = bus.Connect();
    if (!conn_ || !name) return conn_ != nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return false;
    guint32 reply = 0;
    g_variant_get(r, "(u)", &reply);
    g_variant_unref(r);
    return reply == 1;
  }
  ~Emitter() {
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
  }
  // Sent and flushed; params may be null.
  bool Emit(const char* path, const char* iface, const char* member, GVariant* params) {
    return g_dbus_connection_emit_signal(conn_, nullptr, path, iface, member, params, nullptr) &&
           g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
  }

 private:
  GDBusConnection* conn_ = nullptr;
};

class FakeLogind {
 public:
  // Connects and, unless told not to, owns logind's name.
  bool Start(const PrivateBus& bus, bool ownName = true) {
    return bus_.Start(bus, ownName ? "org.freedesktop.login1" : nullptr);
  }
  // PrepareForSleep(sleeping), flushed to the bus before returning.
  bool Announce(bool sleeping) {
    return bus_.Emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                     g_variant_new("(b)", sleeping ? TRUE : FALSE));
  }

 private:
  Emitter bus_;
};

}  // namespace brumkey::testing

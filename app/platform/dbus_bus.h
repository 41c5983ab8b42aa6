#pragma once
// Private GDBus connections to a message bus. Each user owns its own
// connection on its own main context, so none depends on GLib's shared
// bus singletons or their threads' lifetime.
#include <gio/gio.h>

#include <string>

namespace brumkey {

// The session bus as the environment names it; never an autolaunched one,
// which would leave a daemon behind. Empty when there is none.
std::string SessionBusAddress();

// Connects and says hello to the bus at `address`; null when that fails.
// Closing the bus does not end the process.
GDBusConnection* OpenBusConnection(const std::string& address);

// Closes and releases a connection from OpenBusConnection; null is allowed.
void CloseBusConnection(GDBusConnection* conn);

}  // namespace brumkey

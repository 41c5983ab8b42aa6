/*
 * Serves a WindowFocused(app_id, title) D-Bus method on a private session-bus connection and
 * passes each valid call to a callback. Start runs Setup on a GLoopThread, which opens the
 * connection, registers the object and requests the well-known name, so method calls arrive on
 * that thread. Stop ends the thread, and the thread runs Teardown. State lives behind a unique_ptr
 * so that the thread's closures keep a stable pointer. Heard reports whether any valid call has
 * arrived.
 */
#include "app/platform/focus_bus_service.h"

#include <gio/gio.h>

#include <atomic>

#include "app/platform/dbus_bus.h"
#include "app/platform/focus_message.h"
#include "app/platform/glib_loop.h"

namespace brumkey {
namespace {

constexpr char kIntrospection[] =
    "<node><interface name='org.brumkey.Brumkey'>"
    "<method name='WindowFocused'><arg type='s' name='app_id' direction='in'/>"
    "<arg type='s' name='title' direction='in'/></method>"
    "</interface></node>";

}  // namespace

struct FocusBusService::State {
  GLoopThread thread;
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint object = 0;
  Callback callback;
  // Written on the service thread and read by Heard from other threads, hence atomic.
  std::atomic<bool> heard{false};

  // On the service's thread, its context the default: calls are dispatched
  // in the context that was the default when the object was registered.
  bool Setup(const std::string& address, std::string& error) {
    conn = OpenBusConnection(address);
    if (!conn) {
      error = "cannot connect to the session bus";
      return false;
    }
    // Only method calls are handled; the property get and set slots are null.
    static const GDBusInterfaceVTable kVtable = {&State::OnCall, nullptr, nullptr, {}};
    info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    object = g_dbus_connection_register_object(conn, kFocusBusPath, info->interfaces[0], &kVtable, this, nullptr,
                                               nullptr);
    // Flag 4 makes the request fail at once rather than wait in line when another connection owns
    // the name. The call gives up after 5000 ms, and a missing reply leaves answer at 0.
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kFocusBusName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    // 1: now the owner.
    if (object != 0 && answer == 1) return true;
    error = "the name " + std::string(kFocusBusName) + " is taken on the session bus";
    // Releases the registration and connection made so far before reporting failure.
    Teardown();
    return false;
  }
  void Teardown() {
    // Each step clears its handle, so a second Teardown does nothing.
    if (conn && object) g_dbus_connection_unregister_object(conn, object);
    object = 0;
    CloseBusConnection(conn);
    conn = nullptr;
    if (info) g_dbus_node_info_unref(info);
    info = nullptr;
  }

  static void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* s = static_cast<State*>(data);
    const char *app = nullptr, *title = nullptr;
    OutsideMessage msg;
    FocusedWindow w;
    // Name and signature are checked before unpacking, so "(&s&s)" only ever meets a "(ss)" tuple.
    if (g_strcmp0(method, "WindowFocused") != 0 || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
      return;
    }
    g_variant_get(params, "(&s&s)", &app, &title);
    // The same checks as the socket's: what the command would refuse is refused.
    if (!MakeFocusMessage(app, title, msg) || !ParseFocusMessage(msg, w)) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "the application id must be non-empty printable UTF-8");
      return;
    }
    // heard is set before the callback and only for a call that passed both checks.
    s->heard = true;
    s->callback(w);
    // The reply is sent only after the callback returns.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

FocusBusService::FocusBusService() = default;

FocusBusService::~FocusBusService() { Stop(); }

bool FocusBusService::Start(Callback callback) {
  // Any running service is stopped first, so Start may be called again.
  Stop();
  error_.clear();
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    error_ = "no session bus";
    return false;
  }
  auto s = std::make_unique<State>();
  s->callback = std::move(callback);
  State* raw = s.get();
  std::string error;
  // address and error are captured by reference. When thread.Start fails, the text that Setup left
  // in error becomes error_.
  if (!s->thread.Start([raw, &address, &error] { return raw->Setup(address, error); }, [raw] { raw->Teardown(); })) {
    error_ = error;
    return false;
  }
  // state_ is set only on success, so Heard and Stop find nothing after a failed Start.
  state_ = std::move(s);
  return true;
}

bool FocusBusService::Heard() const { return state_ && state_->heard; }

void FocusBusService::Stop() {
  if (!state_) return;
  // The thread stops before State is freed, because its callbacks point into State.
  state_->thread.Stop();
  state_.reset();
}

}  // namespace brumkey

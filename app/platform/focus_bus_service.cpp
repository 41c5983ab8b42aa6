#include "app/platform/focus_bus_service.h"

#include <gio/gio.h>

#include <atomic>
#include <thread>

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
  GMainContext* ctx = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(ctx, FALSE);
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint object = 0;
  std::thread thread;
  Callback callback;
  std::atomic<bool> heard{false};

  ~State() {
    if (conn && object) g_dbus_connection_unregister_object(conn, object);
    CloseBusConnection(conn);
    if (info) g_dbus_node_info_unref(info);
    // What the closing queued runs in this context before it goes.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
  }

  static void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* s = static_cast<State*>(data);
    const char *app = nullptr, *title = nullptr;
    OutsideMessage msg;
    FocusedWindow w;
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
    s->heard = true;
    s->callback(w);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

FocusBusService::FocusBusService() = default;

FocusBusService::~FocusBusService() { Stop(); }

bool FocusBusService::Start(Callback callback) {
  Stop();
  error_.clear();
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    error_ = "no session bus";
    return false;
  }
  auto s = std::make_unique<State>();
  s->callback = std::move(callback);
  // Calls are dispatched in the context that was the thread's default when
  // the object was registered: the service's own.
  g_main_context_push_thread_default(s->ctx);
  s->conn = OpenBusConnection(address);
  bool ok = s->conn != nullptr;
  if (ok) {
    static const GDBusInterfaceVTable kVtable = {&State::OnCall, nullptr, nullptr, {}};
    s->info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    s->object = g_dbus_connection_register_object(s->conn, kFocusBusPath, s->info->interfaces[0], &kVtable, s.get(),
                                                  nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        s->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kFocusBusName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    // 1: now the owner.
    ok = s->object != 0 && answer == 1;
    if (!ok) error_ = "the name " + std::string(kFocusBusName) + " is taken on the session bus";
  } else {
    error_ = "cannot connect to the session bus";
  }
  g_main_context_pop_thread_default(s->ctx);
  if (!ok) return false;
  State* raw = s.get();
  state_ = std::move(s);
  state_->thread = std::thread([raw] {
    g_main_context_push_thread_default(raw->ctx);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->ctx);
  });
  return true;
}

bool FocusBusService::Heard() const { return state_ && state_->heard; }

void FocusBusService::Stop() {
  if (!state_) return;
  QuitLoopFromInside(state_->loop, state_->ctx);
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

}  // namespace brumkey

#include "app/platform/portal_file_chooser.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "app/platform/dbus_bus.h"

namespace brumkey {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kChooserInterface[] = "org.freedesktop.portal.FileChooser";

// Buses already found without a chooser: asking again would only wait.
std::mutex g_mu;
std::set<std::string> g_missing;

// One request's answer. The portal's unique name and the request's path are
// settled before this thread dispatches any signal, so a Response from any
// other sender or for another path is dropped.
struct Wait {
  std::string portal;
  std::string path;
  bool done = false;
  bool portalGone = false;
  unsigned response = 2;
  std::string uri;
};

void OnResponse(GDBusConnection*, const char* sender, const char* path, const char*, const char*, GVariant* params,
                gpointer data) {
  auto* w = static_cast<Wait*>(data);
  if (w->done || !sender || !path || w->portal != sender || w->path != path) return;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &response, &results);
  w->response = response;
  if (results) {
    const char** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) w->uri = uris[0];
    g_free(uris);
    g_variant_unref(results);
  }
  w->done = true;
}

// The bus says a unique name left: the portal that took the request is gone
// and will never answer.
void OnOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                    gpointer data) {
  auto* w = static_cast<Wait*>(data);
  const char *name = nullptr, *newOwner = nullptr;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(params, "(&s&s&s)", &name, nullptr, &newOwner);
  if (w->portal == name && newOwner && !*newOwner) w->portalGone = true;
}

GVariant* Filter(const std::string& name, const std::string& pattern) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());
  return g_variant_new("(sa(us))", name.c_str(), &patterns);
}

class Session {
 public:
  Session() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~Session() {
    Unwatch();
    CloseBusConnection(conn_);
    // Whatever the closing queued runs in this context before it goes.
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  bool Connect(const std::string& address) {
    conn_ = OpenBusConnection(address);
    return conn_ != nullptr;
  }
  // The portal starts on demand; its chooser interface is there only when
  // a backend serves it.
  bool HasChooser(int timeoutMs) {
    GError* err = nullptr;
    GVariant* v = g_dbus_connection_call_sync(conn_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", kChooserInterface, "version"), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &err);
    g_clear_error(&err);
    if (!v) return false;
    g_variant_unref(v);
    return true;
  }
  // The unique name that owns `name` now; "" when none does.
  std::string NameOwner(const char* name, int timeoutMs) {
    GVariant* v = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                              G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr);
    if (!v) return {};
    const char* owner = nullptr;
    g_variant_get(v, "(&s)", &owner);
    std::string out = owner ? owner : "";
    g_variant_unref(v);
    return out;
  }
  // Listens for the answer from `portal` on `path`, and for `portal`
  // leaving the bus. The match rules reach the bus before any later call.
  void Watch(const std::string& portal, const std::string& path, Wait& wait) {
    subs_.push_back(g_dbus_connection_signal_subscribe(conn_, portal.c_str(), "org.freedesktop.portal.Request",
                                                       "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &OnResponse, &wait, nullptr));
    subs_.push_back(g_dbus_connection_signal_subscribe(conn_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                       "NameOwnerChanged", "/org/freedesktop/DBus", portal.c_str(),
                                                       G_DBUS_SIGNAL_FLAGS_NONE, &OnOwnerChanged, &wait, nullptr));
  }
  void Unwatch() {
    for (guint sub : subs_) g_dbus_connection_signal_unsubscribe(conn_, sub);
    subs_.clear();
  }
  GDBusConnection* Conn() const { return conn_; }
  GMainContext* Context() const { return ctx_; }

 private:
  GMainContext* ctx_;
  GDBusConnection* conn_ = nullptr;
  std::vector<guint> subs_;
};

}  // namespace

PortalResult ChooseFileWithPortal(const PortalFileRequest& request, std::string& path,
                                  const std::function<bool()>& idle, int startTimeoutMs) {
  const std::string address = SessionBusAddress();
  if (address.empty()) return PortalResult::Unavailable;
  {
    std::lock_guard lock(g_mu);
    if (g_missing.count(address)) return PortalResult::Unavailable;
  }
  Session session;
  if (!session.Connect(address)) return PortalResult::Unavailable;
  if (!session.HasChooser(startTimeoutMs)) {
    std::lock_guard lock(g_mu);
    g_missing.insert(address);
    return PortalResult::Unavailable;
  }
  GDBusConnection* conn = session.Conn();

  // The answer comes as a signal on a request object whose path the handle
  // token fixes, so the subscription is made before the call. Only the
  // portal's own unique name is listened to: anyone on the bus may send a
  // signal with that path. The random part keeps the path unguessable.
  static std::atomic<unsigned> counter{0};
  const std::string token = "brumkey" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
                            std::to_string(g_random_int());
  std::string sender = g_dbus_connection_get_unique_name(conn);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  Wait wait;
  wait.portal = session.NameOwner(kPortalName, startTimeoutMs);
  wait.path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  if (wait.portal.empty()) return PortalResult::Unavailable;
  session.Watch(wait.portal, wait.path, wait);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (!request.acceptLabel.empty())
    g_variant_builder_add(&options, "{sv}", "accept_label", g_variant_new_string(request.acceptLabel.c_str()));
  GVariantBuilder filters;
  g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
  g_variant_builder_add_value(&filters, Filter(request.filterName, request.pattern));
  g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
  g_variant_builder_add(&options, "{sv}", "current_filter", Filter(request.filterName, request.pattern));
  if (request.save) {
    if (!request.currentName.empty())
      g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.currentName.c_str()));
    if (!request.currentFolder.empty())
      g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request.currentFolder.c_str()));
  }
  // Sent as a message to learn who replied: the portal at call time.
  GDBusMessage* call =
      g_dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface, request.save ? "SaveFile" : "OpenFile");
  g_dbus_message_set_body(
      call, g_variant_new("(ssa{sv})", request.parentWindow.c_str(), request.title.c_str(), &options));
  GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(conn, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                                       startTimeoutMs, nullptr, nullptr, nullptr);
  g_object_unref(call);
  GVariant* body = reply && g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN
                       ? g_dbus_message_get_body(reply)
                       : nullptr;
  const char* from = reply ? g_dbus_message_get_sender(reply) : nullptr;
  if (!body || !from || !g_variant_is_of_type(body, G_VARIANT_TYPE("(o)"))) {
    if (reply) g_object_unref(reply);
    return PortalResult::Unavailable;
  }
  const char* handlePath = nullptr;
  g_variant_get(body, "(&o)", &handlePath);
  // An older portal picks its own path; the answer is then followed there.
  if (wait.portal != from || wait.path != handlePath) {
    wait.portal = from;
    wait.path = handlePath;
    session.Watch(wait.portal, wait.path, wait);
  }
  g_object_unref(reply);

  bool abandoned = false;
  bool lost = false;
  while (!wait.done) {
    while (g_main_context_iteration(session.Context(), FALSE)) {
    }
    if (wait.done) break;
    // No answer can come any more: the caller offers its own dialog.
    if (wait.portalGone || g_dbus_connection_is_closed(conn)) {
      lost = true;
      break;
    }
    if (idle && !idle()) {
      abandoned = true;
      break;
    }
    usleep(5000);
  }
  if (abandoned) {
    g_dbus_connection_call_sync(conn, wait.portal.c_str(), wait.path.c_str(), "org.freedesktop.portal.Request",
                                "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  }
  session.Unwatch();
  if (lost) return PortalResult::Unavailable;
  if (abandoned) return PortalResult::Cancelled;
  // 1 is the cancel button, 2 a dialog closed otherwise (Escape, its
  // close box): both are the user's no.
  if (wait.response != 0 || wait.uri.empty()) return PortalResult::Cancelled;
  char* file = g_filename_from_uri(wait.uri.c_str(), nullptr, nullptr);
  if (!file) return PortalResult::Unavailable;  // not a local file: nothing we can open
  path = file;
  g_free(file);
  return PortalResult::Chosen;
}

}  // namespace brumkey

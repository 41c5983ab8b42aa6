/*
 * Opens a screen cast through the desktop portal and reads its frames from PipeWire, reducing each
 * frame to screen cells. OpenPortalScreenCast drives a Portal object through CreateSession,
 * SelectSources, Start and OpenPipeWireRemote. Each of the first three is a portal request whose
 * Response signal is waited for on Portal's own main context. The bus connection is then released
 * to a PortalScreenCast, because the session lives only as long as that connection. Start runs a
 * PipeWire thread loop on the portal's descriptor; OnProcess on that thread stores the newest
 * cells under mu_, and Capture copies them on the caller's thread.
 */
#include "app/platform/portal_screen_cast.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/platform/dbus_bus.h"

namespace brumkey {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kCastInterface[] = "org.freedesktop.portal.ScreenCast";
// Option values sent with SelectSources below: a monitor as the source type, a cursor left out of
// the frames, and a grant kept until it is revoked.
constexpr guint32 kSourceMonitor = 1;
constexpr guint32 kCursorHidden = 1;
constexpr guint32 kPersistUntilRevoked = 2;

// One portal request's answer (see portal_file_chooser.cpp: only the
// portal's unique name, on the path the handle token fixes, is heard).
struct Answer {
  std::string portal, path;
  bool done = false;
  guint32 code = 2;
  // Set by OnResponse with its own reference; Request hands it to its caller on code 0 and unrefs
  // it otherwise.
  GVariant* results = nullptr;
};

// Takes only the first Response from the awaited sender on the awaited path; a body of any other
// type is ignored and the wait goes on.
void OnResponse(GDBusConnection*, const char* sender, const char* path, const char*, const char*, GVariant* params,
                gpointer data) {
  auto* a = static_cast<Answer*>(data);
  if (a->done || !sender || !path || a->portal != sender || a->path != path) return;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  g_variant_get(params, "(u@a{sv})", &a->code, &a->results);
  a->done = true;
}

// Sets the flag that Request's loop watches, and removes its source so it fires once.
gboolean OnTimeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

class Portal {
 public:
  // Signal subscriptions made while this context is the thread default are dispatched in it, so
  // Request's iterations see this object's signals.
  Portal() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  // A connection not handed over by Release is closed here; the loop then drains what the closing
  // queued before the context is popped and dropped.
  ~Portal() {
    if (conn_) CloseBusConnection(conn_);
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  // Fills version_, portal_ and sender_, all of which Request needs, so Connect must succeed
  // first; every failure is NoPortal with `why` set.
  ScreenCastProblem Connect(std::string& why) {
    const std::string address = SessionBusAddress();
    if (address.empty() || !(conn_ = OpenBusConnection(address))) {
      why = "no session bus";
      return ScreenCastProblem::NoPortal;
    }
    // Reading the interface's version both starts the portal on demand and shows that a ScreenCast
    // backend answers; 10 s allows for a slow start.
    GVariant* v = g_dbus_connection_call_sync(conn_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", kCastInterface, "version"), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!v) {
      why = "no desktop portal with screen casts on the session bus";
      return ScreenCastProblem::NoPortal;
    }
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    // version_ stays 0 when the property is not a uint32, which also leaves persist_mode out
    // later.
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) version_ = g_variant_get_uint32(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(v);
    // The owner's unique name is taken once, so Responses sent by any other bus member are
    // dropped.
    GVariant* owner = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kPortalName),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!owner) {
      why = "the desktop portal left the bus";
      return ScreenCastProblem::NoPortal;
    }
    const char* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    portal_ = name ? name : "";
    g_variant_unref(owner);
    // The request path needs this connection's unique name without its ':' and with '.' as '_':
    // ':1.42' becomes '1_42'.
    std::string sender = g_dbus_connection_get_unique_name(conn_);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.') c = '_';
    sender_ = sender;
    return ScreenCastProblem::None;
  }

  guint32 Version() const { return version_; }
  // The portal ends a session when the connection that made it closes: the
  // cast keeps it.
  GDBusConnection* Release() {
    GDBusConnection* c = conn_;
    conn_ = nullptr;
    return c;
  }
  GDBusConnection* Conn() const { return conn_; }

  // Calls `method` with `args` then the options (`options` gets the handle
  // token), and waits for the request's answer. The results (to unref) on
  // success; null with the problem otherwise.
  GVariant* Request(const char* method, GVariant* leading, GVariantBuilder* options, int timeoutMs,
                    ScreenCastProblem& problem, std::string& why) {
    // The counter is shared by every Portal, so tokens stay distinct within one process; the
    // random part keeps the request path hard to guess.
    static std::atomic<unsigned> counter{0};
    const std::string token =
        "brumkey" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(g_random_int());
    Answer answer;
    answer.portal = portal_;
    answer.path = "/org/freedesktop/portal/desktop/request/" + sender_ + "/" + token;
    // Subscribed before the call: the answer may come before its reply.
    const guint sub = g_dbus_connection_signal_subscribe(conn_, portal_.c_str(), "org.freedesktop.portal.Request",
                                                         "Response", answer.path.c_str(), nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, &OnResponse, &answer, nullptr);
    // Added last, then the caller's builder is ended below, so `options` must arrive open and is
    // used up here.
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_TUPLE);
    // The leading tuple's children are spread into the arguments: (o) plus the options gives
    // (oa{sv}), (os) gives (osa{sv}). Sinking first lets the unref free a floating value.
    if (leading) {
      g_variant_ref_sink(leading);
      GVariantIter it;
      g_variant_iter_init(&it, leading);
      while (GVariant* child = g_variant_iter_next_value(&it)) {
        g_variant_builder_add_value(&args, child);
        g_variant_unref(child);
      }
      g_variant_unref(leading);
    }
    g_variant_builder_add_value(&args, g_variant_builder_end(options));
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn_, kPortalName, kPortalPath, kCastInterface, method,
                                                  g_variant_builder_end(&args), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
    // A refused or timed-out call unsubscribes before returning, so OnResponse never runs with
    // `answer` gone.
    if (!reply) {
      why = std::string(method) + ": " + (err ? err->message : "no answer");
      g_clear_error(&err);
      g_dbus_connection_signal_unsubscribe(conn_, sub);
      problem = ScreenCastProblem::Failed;
      return nullptr;
    }
    g_variant_unref(reply);
    bool late = false;
    // The timer bounds the wait; each blocking iteration returns after any dispatch, so the loop
    // ends on the answer or the timeout without polling.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(timer, &OnTimeout, &late, nullptr);
    g_source_attach(timer, ctx_);
    while (!answer.done && !late) g_main_context_iteration(ctx_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(conn_, sub);
    // Unsubscribed already, so an answer after the timeout is never delivered.
    if (!answer.done) {
      why = std::string(method) + ": the portal did not answer";
      problem = ScreenCastProblem::Failed;
      return nullptr;
    }
    // Code 1 is the user's refusal, any other nonzero code the portal's failure; the results are
    // dropped either way.
    if (answer.code != 0) {
      if (answer.results) g_variant_unref(answer.results);
      why = std::string(method) + (answer.code == 1 ? ": refused" : ": the portal could not do it");
      problem = answer.code == 1 ? ScreenCastProblem::Refused : ScreenCastProblem::Failed;
      return nullptr;
    }
    return answer.results;
  }

 private:
  GMainContext* ctx_;
  GDBusConnection* conn_ = nullptr;
  std::string portal_, sender_;
  guint32 version_ = 0;
};

// Best effort: the reply and any error are ignored, and the call waits at most 2 s.
void CloseSession(GDBusConnection* conn, const std::string& session) {
  GVariant* v = g_dbus_connection_call_sync(conn, kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close",
                                            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (v) g_variant_unref(v);
}

class PortalScreenCast final : public ScreenCapture {
 public:
  // Owns the released connection from here; the session and the connection are closed only in the
  // destructor.
  PortalScreenCast(GDBusConnection* conn, std::string session) : conn_(conn), session_(std::move(session)) {}

  // PipeWire objects go under the loop lock so no callback runs meanwhile; the loop stops before
  // the context and the loop are freed. Close is sent even when Start failed.
  ~PortalScreenCast() override {
    if (loop_) {
      pw_thread_loop_lock(loop_);
      if (stream_) pw_stream_destroy(stream_);
      if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
      if (core_) pw_core_disconnect(core_);
      pw_thread_loop_unlock(loop_);
      pw_thread_loop_stop(loop_);
      if (context_) pw_context_destroy(context_);
      pw_thread_loop_destroy(loop_);
    }
    // The compositor stops casting (and its indicator goes) with the session.
    CloseSession(conn_, session_);
    CloseBusConnection(conn_);
  }

  // `fd` is closed on each failure before the core exists. Callbacks registered here run on
  // PipeWire's thread, so the setup holds the loop lock until its end.
  bool Start(int fd, uint32_t node, int maxFps, std::function<void()> onFrame, std::string& why) {
    onFrame_ = std::move(onFrame);
    static std::once_flag once;
    // pw_init runs once per process, whatever number of casts are opened.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    loop_ = pw_thread_loop_new("brumkey-screen", nullptr);
    if (!loop_) {
      close(fd);
      why = "cannot make the PipeWire loop";
      return false;
    }
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_ || pw_thread_loop_start(loop_) < 0) {
      close(fd);
      why = "cannot start PipeWire";
      return false;
    }
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect_fd(context_, fd, nullptr, 0);  // takes the descriptor
    node_ = node;
    if (core_) {
      // A stream whose node goes (the compositor or the portal stopped the
      // cast) is left waiting, not told: the node's removal says it.
      static const pw_core_events kCoreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &PortalScreenCast::OnCoreError;
        return e;
      }();
      static const pw_registry_events kRegistryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global_remove = &PortalScreenCast::OnGlobalRemove;
        return e;
      }();
      pw_core_add_listener(core_, &coreListener_, &kCoreEvents, this);
      registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
      if (registry_) pw_registry_add_listener(registry_, &registryListener_, &kRegistryEvents, this);
      stream_ = pw_stream_new(core_, "Brumkey screen light",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    bool ok = false;
    if (stream_) {
      static const pw_stream_events kEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PortalScreenCast::OnState;
        e.param_changed = &PortalScreenCast::OnParam;
        e.process = &PortalScreenCast::OnProcess;
        return e;
      }();
      pw_stream_add_listener(stream_, &listener_, &kEvents, this);
      // Offers BGRx or BGRA (the first enum value is the default), any size from 1x1 to
      // 16384x16384 with 1920x1080 preferred, no fixed rate, and 1 to maxFps frames a second.
      uint8_t buffer[1024];
      spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
      const spa_rectangle minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(16384, 16384),
                          defSize = SPA_RECTANGLE(1920, 1080);
      const spa_fraction noRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(static_cast<uint32_t>(maxFps), 1),
                         minRate = SPA_FRACTION(1, 1);
      const spa_pod* params[1];
      params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
          SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
          SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
          SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
          SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&noRate), SPA_FORMAT_VIDEO_maxFramerate,
          SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &minRate, &maxRate)));
      // AUTOCONNECT links to the portal's node; MAP_BUFFERS maps the memory so OnProcess can read
      // d.data. Later trouble arrives through OnState.
      ok = pw_stream_connect(stream_, PW_DIRECTION_INPUT, node,
                             static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                             params, 1) == 0;
    }
    pw_thread_loop_unlock(loop_);
    // `ok` is also false when the core or the stream could not be made.
    if (!ok) why = "cannot connect to the portal's PipeWire stream";
    return ok;
  }

  // False until the first frame is reduced, and from the end on; otherwise a copy of the latest
  // cells.
  bool Capture(ScreenCells& cells) override {
    std::lock_guard lock(mu_);
    if (ended_ || !frames_) return false;
    cells = cells_;
    return true;
  }

  bool Ended() const override {
    std::lock_guard lock(mu_);
    return ended_;
  }

 private:
  // Runs on PipeWire's thread; ERROR or UNCONNECTED ends the cast for good, as ended_ is never
  // cleared.
  static void OnState(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* self = static_cast<PortalScreenCast*>(data);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
      std::lock_guard lock(self->mu_);
      self->ended_ = true;
    }
  }

  void End() {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  static void OnCoreError(void* data, uint32_t id, int, int, const char*) {
    // Errors of the connection itself (id 0), not of one of its objects.
    if (id == PW_ID_CORE) static_cast<PortalScreenCast*>(data)->End();
  }
  // Registry ids are compared with the node from Start.
  static void OnGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<PortalScreenCast*>(data);
    if (id == self->node_) self->End();
  }

  // On format negotiation the size is kept for OnProcess, and buffers are asked for in plain or
  // fd-backed memory.
  static void OnParam(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PortalScreenCast*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    self->width_ = static_cast<int>(info.size.width);
    self->height_ = static_cast<int>(info.size.height);
    // Plain memory only: the frames are read here, never on a GPU.
    uint8_t buffer[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(self->stream_, params, 1);
  }

  static void OnProcess(void* data) {
    auto* self = static_cast<PortalScreenCast*>(data);
    pw_buffer* newest = nullptr;
    // Only the newest frame counts: older ones go straight back.
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream_)) {
      if (newest) pw_stream_queue_buffer(self->stream_, newest);
      newest = b;
    }
    if (!newest) return;
    const spa_data& d = newest->buffer->datas[0];
    if (d.data && d.chunk && d.maxsize > 0 && d.chunk->size > 0 && self->width_ > 0 && self->height_ > 0) {
      // A zero or negative chunk stride falls back to 4 bytes a pixel: 1920 wide gives 7680.
      const int stride = d.chunk->stride > 0 ? d.chunk->stride : self->width_ * 4;
      // The modulo keeps the start inside the mapped buffer even for an offset past its end.
      const uint32_t offset = d.chunk->offset % d.maxsize;
      // Never past the mapped buffer, whatever the chunk claims.
      const uint32_t bytes = std::min(d.chunk->size, d.maxsize - offset);
      const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(d.data) + offset);
      // BGRx and BGRA read as little-endian words are 0xXXRRGGBB, which the
      // reduction takes as it is (the top byte is never read).
      const int rows = std::min<int>(self->height_, static_cast<int>(bytes / static_cast<uint32_t>(stride)));
      ScreenCells cells;
      // A stride that is not a whole number of words cannot be walked as uint32_t, so such frames
      // are skipped; the buffer is still requeued.
      if (stride % 4 == 0 && self->Reduce(pixels, rows, stride / 4, cells)) {
        {
          std::lock_guard lock(self->mu_);
          self->cells_ = cells;
          ++self->frames_;
        }
        // Runs on PipeWire's thread after the lock is released, so the callback may call Capture.
        if (self->onFrame_) self->onFrame_();
      }
    }
    pw_stream_queue_buffer(self->stream_, newest);
  }

  // As the X11 path: the frame shrunk to 480 x 270 by taking every n-th
  // pixel (XRender's nearest filter there), then reduced to the cells.
  bool Reduce(const uint32_t* pixels, int rows, int stride, ScreenCells& cells) {
    // A frame at or under 480 wide or 270 high in either dimension is reduced as it is, at its own
    // stride.
    const int w = width_, h = rows;
    if (w <= kShrunkWidth || h <= kShrunkHeight) return ReduceScreen(pixels, w, h, stride, cells);
    shrunk_.resize(static_cast<size_t>(kShrunkWidth) * kShrunkHeight);
    for (int y = 0; y < kShrunkHeight; ++y) {
      // Row y*h/270 and column x*w/480: for 1920x1080 that takes every fourth row and column, y =
      // 1 giving row 4. Since h is `rows`, no row past the data is read.
      const uint32_t* line = pixels + static_cast<size_t>(y * h / kShrunkHeight) * stride;
      uint32_t* out = shrunk_.data() + static_cast<size_t>(y) * kShrunkWidth;
      for (int x = 0; x < kShrunkWidth; ++x) out[x] = line[x * w / kShrunkWidth];
    }
    return ReduceScreen(shrunk_.data(), kShrunkWidth, kShrunkHeight, kShrunkWidth, cells);
  }
  static constexpr int kShrunkWidth = 480, kShrunkHeight = 270;
  std::vector<uint32_t> shrunk_;  // PipeWire's thread only

  GDBusConnection* conn_;
  std::string session_;
  std::function<void()> onFrame_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  pw_registry* registry_ = nullptr;
  // Written under the loop lock before the registry listener is added, then read by OnGlobalRemove
  // on PipeWire's thread.
  uint32_t node_ = 0;
  spa_hook listener_{}, coreListener_{}, registryListener_{};
  int width_ = 0, height_ = 0;  // PipeWire's thread only
  // Guards cells_, frames_ and ended_ between PipeWire's thread and the callers of Capture and
  // Ended.
  mutable std::mutex mu_;
  ScreenCells cells_{};
  // Counts reduced frames; Capture only checks that one exists.
  long frames_ = 0;
  bool ended_ = false;
};

}  // namespace

// Each failure fills `problem` and `why` when given, and returns null.
std::unique_ptr<ScreenCapture> OpenPortalScreenCast(const ScreenCastOptions& options, ScreenCastProblem* problem,
                                                    std::string* why) {
  ScreenCastProblem p = ScreenCastProblem::None;
  std::string reason;
  auto fail = [&](ScreenCastProblem pr) -> std::unique_ptr<ScreenCapture> {
    if (problem) *problem = pr;
    if (why) *why = reason;
    return nullptr;
  };
  Portal portal;
  if ((p = portal.Connect(reason)) != ScreenCastProblem::None) return fail(p);

  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  // The session token has no counter, unlike the request tokens Portal::Request makes.
  const std::string sessionToken = "brumkey" + std::to_string(getpid()) + "_" + std::to_string(g_random_int());
  g_variant_builder_add(&opts, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
  GVariant* r = portal.Request("CreateSession", nullptr, &opts, 10000, p, reason);
  if (!r) return fail(p);
  const char* handle = nullptr;
  std::string session;
  // An answer without session_handle leaves `session` empty, which fails below.
  if (g_variant_lookup(r, "session_handle", "&s", &handle) && handle) session = handle;
  g_variant_unref(r);
  if (session.empty()) {
    reason = "CreateSession: no session";
    return fail(ScreenCastProblem::Failed);
  }
  // From here on a failure closes the session; a success hands it over.
  GDBusConnection* conn = portal.Conn();
  auto failSession = [&](ScreenCastProblem pr) {
    CloseSession(conn, session);
    return fail(pr);
  };

  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&opts, "{sv}", "types", g_variant_new_uint32(kSourceMonitor));
  g_variant_builder_add(&opts, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&opts, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
  // persist_mode and restore_token are sent only to a portal at version 4 or later.
  if (portal.Version() >= 4) {
    g_variant_builder_add(&opts, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (!options.restoreToken.empty())
      g_variant_builder_add(&opts, "{sv}", "restore_token", g_variant_new_string(options.restoreToken.c_str()));
  }
  r = portal.Request("SelectSources", g_variant_new("(o)", session.c_str()), &opts, 10000, p, reason);
  if (!r) return failSession(p);
  g_variant_unref(r);

  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  // The empty string is the parent window. This request is timed by answerTimeoutMs, as its answer
  // waits on the user.
  r = portal.Request("Start", g_variant_new("(os)", session.c_str(), ""), &opts, options.answerTimeoutMs, p, reason);
  if (!r) return failSession(p);
  uint32_t node = 0;
  bool haveNode = false;
  // Only the first stream's node is used; one source was asked for above.
  GVariant* streams = g_variant_lookup_value(r, "streams", G_VARIANT_TYPE("a(ua{sv})"));
  if (streams && g_variant_n_children(streams) > 0) {
    GVariant* props = nullptr;
    g_variant_get_child(streams, 0, "(u@a{sv})", &node, &props);
    if (props) g_variant_unref(props);
    haveNode = true;
  }
  if (streams) g_variant_unref(streams);
  const char* token = nullptr;
  // Each token serves one start: the new one replaces it every time.
  if (g_variant_lookup(r, "restore_token", "&s", &token) && token && *token && options.tokenChanged)
    options.tokenChanged(token);
  g_variant_unref(r);
  if (!haveNode) {
    reason = "Start: no stream";
    return failSession(ScreenCastProblem::Failed);
  }

  GUnixFDList* fds = nullptr;
  GError* err = nullptr;
  // Not a request: the descriptor comes in the reply as an index into the fd list, and
  // g_unix_fd_list_get returns a duplicate, so unrefing the list keeps it open.
  GVariant* fdReply = g_dbus_connection_call_with_unix_fd_list_sync(
      conn, kPortalName, kPortalPath, kCastInterface, "OpenPipeWireRemote",
      g_variant_new("(o@a{sv})", session.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &fds, nullptr, &err);
  int fd = -1;
  if (fdReply && fds) {
    gint32 index = -1;
    g_variant_get(fdReply, "(h)", &index);
    fd = g_unix_fd_list_get(fds, index, nullptr);
  }
  if (fdReply) g_variant_unref(fdReply);
  if (fds) g_object_unref(fds);
  if (fd < 0) {
    reason = std::string("OpenPipeWireRemote: ") + (err ? err->message : "no descriptor");
    g_clear_error(&err);
    return failSession(ScreenCastProblem::Failed);
  }
  // Release keeps the Portal destructor from closing the connection; the cast's destructor now
  // closes the session and the connection, so a Start failure uses fail, not failSession.
  auto cast = std::make_unique<PortalScreenCast>(portal.Release(), session);
  if (!cast->Start(fd, node, options.maxFps, options.onFrame, reason)) return fail(ScreenCastProblem::Failed);
  return cast;
}

}  // namespace brumkey

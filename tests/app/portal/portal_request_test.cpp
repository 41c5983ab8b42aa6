// The portal chooser's wait for its answer on a private session bus with a
// stand-in portal: only the portal that took the request is heard, on the
// path it returned, and a portal or bus that goes away ends the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "app/platform/portal_file_chooser.h"
#include "tests/app/private_bus.h"

namespace brumkey::testing {
namespace {

constexpr char kRealUri[] = "file:///chosen/Gaming.xml";
constexpr char kForgedUri[] = "file:///forged/evil.xml";

constexpr char kChooserXml[] = R"(<node>
 <interface name='org.freedesktop.portal.FileChooser'>
  <method name='OpenFile'>
   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>
   <arg type='o' direction='out'/>
  </method>
  <method name='SaveFile'>
   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>
   <arg type='o' direction='out'/>
  </method>
  <property name='version' type='u' access='read'/>
 </interface>
</node>)";

// How the stand-in takes a request.
struct Script {
  bool otherPath = false;  // returns a path of its own, not the one the token predicts
  bool forge = false;      // another client sends a made-up answer on the request's paths first
  bool answer = true;      // false: takes the request and never answers
  bool leave = false;      // leaves the bus once it took the request
};

// Owns the portal's name on the bus and serves its file chooser from a
// thread of its own; a second connection plays the forger.
class FakePortal {
 public:
  bool Start(const PrivateBus& bus, Script script) {
    script_ = script;
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    std::promise<bool> ready;
    std::future<bool> result = ready.get_future();
    thread_ = std::thread([this, &bus, &ready] {
      g_main_context_push_thread_default(ctx_);
      ready.set_value(Setup(bus));
      g_main_loop_run(loop_);
      if (reg_) g_dbus_connection_unregister_object(conn_, reg_);
      for (GDBusConnection* c : {conn_, forger_})
        if (c) {
          g_dbus_connection_close_sync(c, nullptr, nullptr);
          g_object_unref(c);
        }
      if (info_) g_dbus_node_info_unref(info_);
      while (g_main_context_iteration(ctx_, FALSE)) {
      }
      g_main_context_pop_thread_default(ctx_);
    });
    return result.get();
  }
  ~FakePortal() {
    if (!loop_) return;
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_,
        nullptr);
    g_source_attach(quit, ctx_);
    g_source_unref(quit);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  bool Asked() const { return asked_; }

 private:
  bool Setup(const PrivateBus& bus) {
    conn_ = bus.Connect();
    forger_ = bus.Connect();
    if (!conn_ || !forger_) return false;
    info_ = g_dbus_node_info_new_for_xml(kChooserXml, nullptr);
    static const GDBusInterfaceVTable vt = {&FakePortal::Call, &FakePortal::Get, nullptr, {}};
    reg_ = g_dbus_connection_register_object(conn_, "/org/freedesktop/portal/desktop", info_->interfaces[0], &vt, this,
                                             nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return false;
    guint32 reply = 0;
    g_variant_get(r, "(u)", &reply);
    g_variant_unref(r);
    return reg_ && reply == 1;
  }
  static GVariant* Get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
    return g_variant_new_uint32(3);
  }
  // Response(0, {uris: [uri]}) from `from` to the caller, on `path`.
  void Answer(GDBusConnection* from, const std::string& path, const char* uri) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    const char* uris[] = {uri, nullptr};
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
    g_dbus_connection_emit_signal(from, caller_.c_str(), path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)), nullptr);
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }
  void Later(int ms, void (*what)(FakePortal*)) {
    GSource* s = g_timeout_source_new(ms);
    g_source_set_callback(
        s,
        [](gpointer p) {
          auto* task = static_cast<std::pair<FakePortal*, void (*)(FakePortal*)>*>(p);
          task->second(task->first);
          return G_SOURCE_REMOVE;
        },
        new std::pair<FakePortal*, void (*)(FakePortal*)>(this, what),
        [](gpointer p) { delete static_cast<std::pair<FakePortal*, void (*)(FakePortal*)>*>(p); });
    g_source_attach(s, ctx_);
    g_source_unref(s);
  }
  static void Call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                   GDBusMethodInvocation* inv, gpointer user) {
    auto* self = static_cast<FakePortal*>(user);
    self->caller_ = sender;
    GVariant* options = g_variant_get_child_value(params, 2);
    const char* token = "";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string escaped = self->caller_.substr(1);
    for (char& c : escaped)
      if (c == '.') c = '_';
    const std::string base = "/org/freedesktop/portal/desktop/request/" + escaped + "/";
    const std::string predicted = base + token;
    g_variant_unref(options);
    self->path_ = self->script_.otherPath ? base + "standin1" : predicted;
    auto forge = [&] {
      self->Answer(self->forger_, predicted, kForgedUri);
      if (self->path_ != predicted) self->Answer(self->forger_, self->path_, kForgedUri);
    };
    if (self->script_.forge) forge();
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", self->path_.c_str()));
    g_dbus_connection_flush_sync(self->conn_, nullptr, nullptr);
    if (self->script_.forge) forge();
    self->asked_ = true;
    if (self->script_.answer) self->Later(200, [](FakePortal* p) { p->Answer(p->conn_, p->path_, kRealUri); });
    if (self->script_.leave)
      self->Later(100, [](FakePortal* p) { g_dbus_connection_close_sync(p->conn_, nullptr, nullptr); });
  }

  Script script_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusConnection* forger_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint reg_ = 0;
  std::thread thread_;
  std::string caller_, path_;
  std::atomic<bool> asked_{false};
};

class PortalRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    saved_ = old ? old : "";
    hadBus_ = old != nullptr;
  }
  void TearDown() override {
    if (hadBus_)
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // A private bus of the test's own as the session bus.
  static bool StartSessionBus(PrivateBus& bus) {
    if (!bus.Start()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    return true;
  }
  // Waits as the window would, giving up after `limit`; `each` runs on
  // every turn.
  static std::function<bool()> Until(std::chrono::milliseconds limit, std::function<void()> each = {}) {
    const auto start = std::chrono::steady_clock::now();
    return [=] {
      if (each) each();
      return std::chrono::steady_clock::now() - start < limit;
    };
  }

  std::string saved_;
  bool hadBus_ = false;
};

TEST_F(PortalRequestTest, OnlyThePortalsAnswerOnTheReturnedPathIsTaken) {
  struct Case {
    const char* name;
    Script script;
  };
  const Case cases[] = {
      {"plain answer", {}},
      {"forged answer first", {.forge = true}},
      {"a path of the portal's own", {.otherPath = true}},
      {"own path, forged on both paths", {.otherPath = true, .forge = true}},
  };
  PrivateBus bus;
  ASSERT_TRUE(StartSessionBus(bus));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal portal;
    ASSERT_TRUE(portal.Start(bus, c.script));
    for (bool save : {false, true}) {
      PortalFileRequest r;
      r.save = save;
      r.title = "Import profile";
      r.filterName = "Profile (*.xml)";
      std::string path;
      EXPECT_EQ(ChooseFileWithPortal(r, path, Until(std::chrono::seconds(8))), PortalResult::Chosen) << save;
      EXPECT_EQ(path, "/chosen/Gaming.xml") << save;
    }
  }
}

// A portal that takes the request and then does not answer: the user's no
// ends the wait, a portal or bus that is gone hands over to the caller's own
// dialog at once. The wait's own limit is far off.
TEST_F(PortalRequestTest, AWaitWithoutAnAnswerEndsWithoutHanging) {
  struct Case {
    const char* name;
    Script script;
    bool giveUp;   // the window gives up once the portal has the request
    bool stopBus;  // the bus ends once the portal has the request
    PortalResult expected;
  };
  const Case cases[] = {
      {"given up", {.answer = false}, true, false, PortalResult::Cancelled},
      {"portal leaves", {.answer = false, .leave = true}, false, false, PortalResult::Unavailable},
      {"bus ends", {.answer = false}, false, true, PortalResult::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateBus bus;
    ASSERT_TRUE(StartSessionBus(bus));
    FakePortal portal;
    ASSERT_TRUE(portal.Start(bus, c.script));
    std::string path;
    const auto start = std::chrono::steady_clock::now();
    bool giveUp = false;
    auto idle = Until(std::chrono::seconds(8), [&] {
      if (!portal.Asked()) return;
      if (c.stopBus) bus.Stop();
      giveUp = c.giveUp;
    });
    EXPECT_EQ(ChooseFileWithPortal({}, path, [&] { return idle() && !giveUp; }), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(path.empty());
  }
}

}  // namespace
}  // namespace brumkey::testing

// The tray icon on a private session bus with a minimal watcher: the item
// registers, activating it shows the window, its menu reads the two items
// and choosing quit ends the program.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <memory>

#include "app/platform/tray_icon.h"
#include "tests/app/window/window_fixture.h"
// After the window headers: GLib defines TRUE and FALSE as macros.
#include <gio/gio.h>

namespace brumkey::testing {
namespace {

using namespace std::chrono_literals;

// A child process whose standard output is read line by line.
class Child {
 public:
  bool Start(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    return pid_ > 0;
  }
  // The next line, or "" when none came within timeoutMs.
  std::string ReadLine(int timeoutMs, const std::function<void()>& meanwhile = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() >= until) return {};
      if (meanwhile) meanwhile();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char b[256];
        const ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) return {};
        buf_.append(b, static_cast<size_t>(n));
      }
    }
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    pid_ = -1;
    fd_ = -1;
  }
  ~Child() { Stop(); }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buf_;
};

class TrayTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A private bus: its address and pid on two lines.
    FILE* p = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    ASSERT_NE(p, nullptr);
    char addr[512] = {}, pid[64] = {};
    ASSERT_NE(fgets(addr, sizeof addr, p), nullptr);
    ASSERT_NE(fgets(pid, sizeof pid, p), nullptr);
    pclose(p);
    address_ = addr;
    address_.erase(address_.find_last_not_of("\n") + 1);
    busPid_ = std::atoi(pid);
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  void TearDown() override {
    watcher_.Stop();
    WindowTest::TearDown();
    if (bus_) g_object_unref(bus_);
    if (busPid_ > 0) kill(busPid_, SIGTERM);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void StartWatcher() {
    // Debian's interpreter, which has the D-Bus bindings.
    ASSERT_TRUE(watcher_.Start({"/usr/bin/python3", std::string(BRUMKEY_TEST_SOURCE_DIR) + "/tests/app/window/sni_watcher.py"}));
    ASSERT_EQ(watcher_.ReadLine(5000), "ready");
  }
  GDBusConnection* Bus() {
    if (!bus_) {
      bus_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    }
    return bus_;
  }
  // Calls a method of the item while the window's loop keeps running.
  GVariant* Call(const std::string& name, const char* path, const char* iface, const char* method, GVariant* args) {
    struct Pending {
      GVariant* result = nullptr;
      bool done = false;
    } pending;
    g_dbus_connection_call(
        Bus(), name.c_str(), path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer user) {
          auto* p = static_cast<Pending*>(user);
          p->result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
          p->done = true;
        },
        &pending);
    PumpUntil([&] {
      g_main_context_iteration(nullptr, FALSE);
      return pending.done;
    });
    return pending.result;
  }

  std::string address_;
  int busPid_ = 0;
  Child watcher_;
  GDBusConnection* bus_ = nullptr;
};

TEST_F(TrayTest, ItemRegistersActivatesShowsItsMenuAndQuits) {
  StartWatcher();
  ASSERT_TRUE(Start()) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  ASSERT_TRUE(w.Tray().Added());
  const std::string line = watcher_.ReadLine(3000);
  ASSERT_EQ(line.rfind("registered " + w.Tray().BusName(), 0), 0u) << line;

  w.ShowWindow(pf::SW_HIDE);
  ASSERT_FALSE(pf::IsWindowVisible(w.GetSafeHwnd()));
  GVariant* r = Call(w.Tray().BusName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                     g_variant_new("(ii)", 10, 10));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  EXPECT_TRUE(PumpUntil([&] { return pf::IsWindowVisible(w.GetSafeHwnd()) != 0; }, 2000));

  r = Call(w.Tray().BusName(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_NE(r, nullptr);
  GVariant* menuPath = nullptr;
  g_variant_get(r, "(v)", &menuPath);
  const std::string path = g_variant_get_string(menuPath, nullptr);
  g_variant_unref(menuPath);
  g_variant_unref(r);

  r = Call(w.Tray().BusName(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(r, nullptr);
  GVariant* layout = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  std::vector<std::pair<int, std::string>> items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(item, "(i@a{sv}@av)", &id, &props, nullptr);
    const gchar* label = "";
    g_variant_lookup(props, "label", "&s", &label);
    items.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(r);
  const std::vector<std::pair<int, std::string>> expected = {{200, "Close button options"}, {100, "Exit"}};
  EXPECT_EQ(items, expected);

  r = Call(w.Tray().BusName(), path.c_str(), "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", 100, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  EXPECT_TRUE(PumpUntil([&] { return !w.GetSafeHwnd(); }, 2000));
  EXPECT_FALSE(w.Tray().Added());
}

TEST_F(TrayTest, WithoutAWatcherNoItemStaysPublished) {
  ASSERT_TRUE(Start()) << err_.str();
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(Window().Tray().Added());
  // Nothing of ours holds a name on the bus.
  GVariant* r = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
  ASSERT_NE(r, nullptr);
  GVariantIter* it = nullptr;
  g_variant_get(r, "(as)", &it);
  const gchar* name;
  while (g_variant_iter_loop(it, "&s", &name)) EXPECT_EQ(std::string(name).find("StatusNotifierItem"), std::string::npos);
  g_variant_iter_free(it);
  g_variant_unref(r);
}

// A quit asked for before the tray's bus thread reaches its loop must not
// be lost: removing right after adding returns every time, by Remove() or by
// the icon going away.
TEST_F(TrayTest, RemovingRightAfterAddingNeverHangs) {
  StartWatcher();
  for (int round = 0; round < 300; ++round) {
    auto tray = std::make_shared<TrayIcon>();
    ASSERT_TRUE(tray->Add(L"brumkey", L"Brumkey", "", {{100, L"Exit"}}, {})) << "round " << round;
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    // Odd rounds hand the only reference to the stopper, which drops it.
    const bool byDestructor = round % 2;
    std::shared_ptr<TrayIcon> held = byDestructor ? std::move(tray) : tray;
    std::thread stopper([held = std::move(held), stopped]() mutable {
      if (held.use_count() == 1)
        held.reset();
      else
        held->Remove();
      stopped->set_value();
    });
    if (done.wait_for(5s) != std::future_status::ready) {
      // The stuck thread keeps its own references; the process ends anyway.
      stopper.detach();
      FAIL() << "the tray's stop did not return, round " << round;
    }
    stopper.join();
    if (tray) EXPECT_FALSE(tray->Added());
  }
}

}  // namespace
}  // namespace brumkey::testing

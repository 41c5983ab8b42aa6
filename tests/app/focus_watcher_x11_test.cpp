// The X11 focused-window watcher on a private Xvfb: with a real window
// manager (openbox) that keeps _NET_ACTIVE_WINDOW, and with none, where
// only the input focus tells. Windows are this test's own Xlib windows,
// focused from outside with xdotool as a user's clicks would.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/focus_watcher_x11.h"
#include "app/platform/window_list_x11.h"
#include "ui/xvfb_server.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace brumkey {
namespace {

using Clock = std::chrono::steady_clock;

// What the watcher told, in order.
class Heard {
 public:
  void Add(const FocusedWindow& w) {
    std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back(w);
    changed_.notify_all();
  }
  // Waits up to 10 s for the latest report to satisfy `ok`.
  template <typename Ok>
  bool WaitFor(Ok ok) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + std::chrono::seconds(10),
                               [&] { return !all_.empty() && ok(all_.back()); });
  }
  FocusedWindow Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_.empty() ? FocusedWindow{} : all_.back();
  }
  std::vector<FocusedWindow> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FocusedWindow> all_;
};

// A client of its own: windows as an application makes them.
class Client {
 public:
  explicit Client(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~Client() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool Ok() const { return dpy_ != nullptr; }

  // Mapped and waited for; class and title set first unless empty.
  Window Make(const std::string& instance, const std::string& cls, const std::string& title, Window owner = 0) {
    Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 10, 10, 80, 60, 0, 0, 0);
    if (!cls.empty()) SetClass(w, instance, cls, false);
    if (!title.empty()) SetTitle(w, title, false);
    if (owner) XSetTransientForHint(dpy_, w, owner);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(dpy_, w, StructureNotifyMask);
    XMapWindow(dpy_, w);
    XFlush(dpy_);
    // A window manager still starting may drop the request: it is asked
    // again, and a window that never maps fails the test, never hangs it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto again = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (XEvent e; std::chrono::steady_clock::now() < until;) {
      if (XCheckTypedWindowEvent(dpy_, w, MapNotify, &e)) break;
      if (std::chrono::steady_clock::now() > again) {
        XMapWindow(dpy_, w);
        XFlush(dpy_);
        again += std::chrono::milliseconds(500);
      }
      usleep(5000);
    }
    XSync(dpy_, False);
    return w;
  }
  void SetClass(Window w, const std::string& instance, const std::string& cls, bool sync = true) {
    XClassHint hint{const_cast<char*>(instance.c_str()), const_cast<char*>(cls.c_str())};
    XSetClassHint(dpy_, w, &hint);
    if (sync) XSync(dpy_, False);
  }
  void SetTitle(Window w, const std::string& title, bool sync = true) {
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    if (sync) XSync(dpy_, False);
  }
  void Destroy(Window w) {
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
  }
  Display* Dpy() { return dpy_; }

 private:
  Display* dpy_;
};

int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Id(Window w) { return std::to_string(w); }

class FocusWatcherX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Start(&why)) GTEST_SKIP() << why;
    setenv("DISPLAY", server_.display().c_str(), 1);
  }
  void TearDown() override {
    watcher_.reset();
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
  }

  // Openbox, waited for until it has taken the windows there were (its
  // client list is on the root window): a window mapped before that is
  // never managed.
  bool StartWindowManager() {
    std::vector<std::string> args{"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&wm_, "openbox", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    Client probe(server_.display());
    const Atom check = XInternAtom(probe.Dpy(), "_NET_CLIENT_LIST", False);
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(probe.Dpy(), DefaultRootWindow(probe.Dpy()), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                         &after, &data);
      if (data) XFree(data);
      if (type == XA_WINDOW) return true;
      usleep(20000);
    }
    return false;
  }

  void StartWatcher() {
    watcher_ = std::make_unique<FocusWatcherX11>(server_.display());
    ASSERT_TRUE(watcher_->Start([this](const FocusedWindow& w) { heard_.Add(w); })) << watcher_->Error();
  }

  // As a user's click: through the window manager when there is one.
  void Focus(Window w) {
    ASSERT_EQ(RunProgram({"xdotool", wm_ > 0 ? "windowactivate" : "windowfocus", "--sync", Id(w)}), 0);
  }

  kelvo::testing::XvfbServer server_;
  pid_t wm_ = 0;
  Heard heard_;
  std::unique_ptr<FocusWatcherX11> watcher_;
};

std::string SelfExe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST_F(FocusWatcherX11Test, WithAWindowManagerEachFocusedWindowIsToldWithItsClassTitleAndProcess) {
  ASSERT_TRUE(StartWindowManager());
  Client app(server_.display());
  ASSERT_TRUE(app.Ok());
  const Window a = app.Make("alpha", "AlphaClass", "Straße — one");
  const Window b = app.Make("beta", "BetaClass", "two");
  StartWatcher();
  for (int round = 0; round < 2; ++round) {
    Focus(a);
    ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == a; })) << heard_.Last().wmClass;
    FocusedWindow w = heard_.Last();
    EXPECT_EQ(w.wmClass, "AlphaClass");
    EXPECT_EQ(w.instance, "alpha");
    EXPECT_EQ(w.title, "Straße — one");
    EXPECT_EQ(w.pid, getpid());
    EXPECT_EQ(w.exe, SelfExe());
    EXPECT_FALSE(w.transientResolved);
    EXPECT_FALSE(w.helper);
    Focus(b);
    ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& f) { return f.window == b && f.wmClass == "BetaClass"; }));
  }
  // A title that changes while it has the focus (more than once: the
  // first may come in with the focus change's last events).
  for (const std::string title : {"two — edited", "two — saved", "two"}) {
    app.SetTitle(b, title);
    EXPECT_TRUE(heard_.WaitFor([&](const FocusedWindow& f) { return f.window == b && f.title == title; })) << title;
  }
}

// What the rule editor offers to pick from: the window manager's list, each
// window named as the watcher names it when it has the focus.
TEST_F(FocusWatcherX11Test, TheWindowManagersListNamesEachWindowAsTheWatcherWould) {
  std::vector<FocusedWindow> listed;
  std::string error;
  Client app(server_.display());
  ASSERT_TRUE(app.Ok());
  const Window early = app.Make("early", "EarlyClass", "before any manager");
  EXPECT_FALSE(ListWindowsX11(server_.display(), listed, error, 0)) << "no window manager keeps a list";
  EXPECT_NE(error.find("_NET_CLIENT_LIST"), std::string::npos) << error;

  ASSERT_TRUE(StartWindowManager());
  const Window a = app.Make("alpha", "AlphaClass", "Straße — one");
  const Window b = app.Make("beta", "BetaClass", "two");
  ASSERT_TRUE(ListWindowsX11(server_.display(), listed, error, 0)) << error;
  auto find = [&](Window w) -> const FocusedWindow* {
    for (const FocusedWindow& f : listed)
      if (f.window == w) return &f;
    return nullptr;
  };
  const FocusedWindow* fa = find(a);
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->wmClass, "AlphaClass");
  EXPECT_EQ(fa->instance, "alpha");
  EXPECT_EQ(fa->title, "Straße — one");
  EXPECT_EQ(fa->pid, getpid());
  EXPECT_EQ(fa->exe, SelfExe());
  ASSERT_NE(find(b), nullptr);
  EXPECT_EQ(find(b)->wmClass, "BetaClass");
  EXPECT_NE(find(early), nullptr) << "openbox takes the windows that were there";
  // Watched, the same window is told with the same words.
  StartWatcher();
  Focus(a);
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == a; }));
  const FocusedWindow told = heard_.Last();
  EXPECT_EQ(std::tie(told.wmClass, told.instance, told.title, told.exe), std::tie(fa->wmClass, fa->instance, fa->title, fa->exe));
  // A process's own windows are left out when asked.
  ASSERT_TRUE(ListWindowsX11(server_.display(), listed, error, getpid())) << error;
  EXPECT_TRUE(listed.empty());
}

TEST_F(FocusWatcherX11Test, AClassSetAfterMappingAndADialogResolvedToItsMainWindow) {
  ASSERT_TRUE(StartWindowManager());
  Client app(server_.display());
  const Window late = app.Make("", "", "");
  const Window main = app.Make("editor", "MainClass", "Document");
  const Window dialog = app.Make("dialog", "DialogClass", "Save as", main);
  StartWatcher();
  Focus(late);
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == late; }));
  EXPECT_EQ(heard_.Last().wmClass, "");
  app.SetClass(late, "late", "LateClass");
  EXPECT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == late && w.wmClass == "LateClass"; }));

  Focus(dialog);
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.transientResolved; }));
  const FocusedWindow w = heard_.Last();
  EXPECT_EQ(w.window, main);
  EXPECT_EQ(w.wmClass, "MainClass");
  EXPECT_EQ(w.title, "Document");
  EXPECT_FALSE(w.helper);
  // The dialog's main window goes away: the dialog says nothing any more.
  app.Destroy(main);
  EXPECT_TRUE(heard_.WaitFor([&](const FocusedWindow& f) { return f.helper; })) << heard_.Last().wmClass;
}

TEST_F(FocusWatcherX11Test, WithoutAWindowManagerTheInputFocusTells) {
  Client app(server_.display());
  const Window a = app.Make("alpha", "AlphaClass", "one");
  StartWatcher();
  // Made after the watcher started: heard of through the root window.
  const Window b = app.Make("beta", "BetaClass", "two");
  for (int round = 0; round < 2; ++round) {
    Focus(a);
    ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == a && w.wmClass == "AlphaClass"; }));
    Focus(b);
    ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == b && w.wmClass == "BetaClass"; }));
  }
  // A client of another machine: its process id names no process here.
  const Window remote = app.Make("remote", "RemoteClass", "far");
  XChangeProperty(app.Dpy(), remote, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("elsewhere.invalid"), 17);
  XSync(app.Dpy(), False);
  Focus(remote);
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == remote; }));
  EXPECT_EQ(heard_.Last().wmClass, "RemoteClass");
  EXPECT_EQ(heard_.Last().pid, 0);
  EXPECT_EQ(heard_.Last().exe, "");
  Focus(b);
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == b; }));
  EXPECT_EQ(heard_.Last().pid, getpid()) << "this machine's client";
  // Nothing but the window itself says its title changed.
  for (const std::string title : {"two — edited", "two"}) {
    app.SetTitle(b, title);
    EXPECT_TRUE(heard_.WaitFor([&](const FocusedWindow& f) { return f.window == b && f.title == title; })) << title;
  }
  // Nobody kept an active window for the watcher to read.
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(app.Dpy(), DefaultRootWindow(app.Dpy()), XInternAtom(app.Dpy(), "_NET_ACTIVE_WINDOW", False), 0,
                     1, False, AnyPropertyType, &type, &format, &n, &after, &data);
  if (data) XFree(data);
  EXPECT_EQ(type, 0u);
  // The focused window vanishes: the focus reverts, the watcher carries on.
  app.Destroy(b);
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window != b; }));
  Focus(a);
  EXPECT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == a; }));
}

TEST_F(FocusWatcherX11Test, ABurstOfTwentyFocusChangesEndsOnTheLastWindow) {
  ASSERT_TRUE(StartWindowManager());
  Client app(server_.display());
  const Window a = app.Make("alpha", "AlphaClass", "one");
  const Window b = app.Make("beta", "BetaClass", "two");
  StartWatcher();
  for (int i = 0; i < 20; ++i) {
    std::vector<std::string> args{"xdotool", "windowactivate", Id(i % 2 ? b : a)};
    ASSERT_EQ(RunProgram(args), 0);
  }
  // The last was b.
  ASSERT_TRUE(heard_.WaitFor([&](const FocusedWindow& w) { return w.window == b; }));
  for (const FocusedWindow& w : heard_.All())
    if (w.window == a || w.window == b) EXPECT_EQ(w.wmClass, w.window == a ? "AlphaClass" : "BetaClass");
  watcher_->Stop();
  const size_t told = heard_.All().size();
  Focus(a);
  XSync(app.Dpy(), False);
  EXPECT_EQ(heard_.All().size(), told) << "nothing after Stop";
}

int g_othersErrors = 0;
int CountErrors(Display*, XErrorEvent*) {
  ++g_othersErrors;
  return 0;
}

TEST_F(FocusWatcherX11Test, ErrorsOfOtherConnectionsStillReachTheirHandler) {
  // The toolkit's handler, installed before the watcher.
  XErrorHandler before = XSetErrorHandler(CountErrors);
  Client other(server_.display());
  StartWatcher();
  char* name = nullptr;
  g_othersErrors = 0;
  XFetchName(other.Dpy(), 0x1fffff, &name);  // no such window
  XSync(other.Dpy(), False);
  EXPECT_EQ(g_othersErrors, 1);
  watcher_->Stop();
  EXPECT_EQ(XSetErrorHandler(before), CountErrors) << "put back as it was";
}

}  // namespace
}  // namespace brumkey

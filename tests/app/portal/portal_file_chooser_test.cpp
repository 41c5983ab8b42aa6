// The desktop portal's file chooser answering on a private session bus
// under Xvfb: xdg-desktop-portal with its GTK backend shows the dialog and
// xdotool answers it as a user would.
#include "app/platform/portal_file_chooser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "tests/ui/xvfb_server.h"

// X headers last: their macros clash with gtest.
#include <X11/Xlib.h>

namespace brumkey::testing {
namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path().string();
    for (const char* sub : {"/home", "/run", "/files"}) fs::create_directories(root_ + sub);
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    saved_ = {Env("HOME"), Env("XDG_RUNTIME_DIR"), Env("DISPLAY"), Env("DBUS_SESSION_BUS_ADDRESS"), Env("NO_AT_BRIDGE")};
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    // No accessibility bus or other daemons that would outlive the test.
    setenv("NO_AT_BRIDGE", "1", 1);
    std::string why;
    if (!xvfb_.Start(&why)) GTEST_FAIL() << why;
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    const std::string started = Shell("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1");
    const size_t nl = started.find('\n');
    if (nl == std::string::npos) GTEST_FAIL() << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", started.substr(0, nl).c_str(), 1);
    busPid_ = std::atoi(started.c_str() + nl + 1);
    // Without this the portal starts without a display and its chooser
    // interface is silently missing.
    Shell("dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR HOME NO_AT_BRIDGE 2>&1");
    const std::string version =
        Shell("gdbus call --session -t 10 -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop "
            "-m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.FileChooser version 2>&1");
    if (version.find("uint32") == std::string::npos)
      GTEST_FAIL() << "the portal's file chooser did not start: " << version;
  }
  void TearDown() override {
    // The portal's processes leave with the bus.
    if (busPid_ > 0) kill(busPid_, SIGTERM);
    xvfb_.Stop();
    const char* names[] = {"HOME", "XDG_RUNTIME_DIR", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE"};
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].second)
        setenv(names[i], saved_[i].first.c_str(), 1);
      else
        unsetenv(names[i]);
    }
  }
  static std::pair<std::string, bool> Env(const char* name) {
    const char* v = std::getenv(name);
    return {v ? v : "", v != nullptr};
  }
  // Waits for the dialog titled `title` and then sends it `keys` (xdotool
  // arguments), once; the chooser's wait calls this between its polls.
  // Waits for the dialog titled `title` and sends it `keys` (xdotool
  // arguments); the chooser's wait calls this between its polls. A busy
  // machine may map the dialog before it takes keys: the keys go again
  // every few seconds until the dialog answers.
  // Each entry of `keys` is one xdotool command line ("type" takes the rest
  // of its line as text, so it cannot be chained).
  std::function<bool()> Answer(const std::string& title, const std::vector<std::string>& keys) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = std::make_shared<Clock::time_point>();
    return [=, this] {
      const auto now = Clock::now();
      if (now - start > std::chrono::seconds(60)) return false;
      if (*last != Clock::time_point() && now - *last < std::chrono::seconds(3)) return true;
      const std::string win = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
      if (win.empty()) return true;
      shownTitle_ = title;
      // No window manager gives it the focus.
      Shell("xdotool windowfocus --sync " + win + " sleep 0.3 2>/dev/null");
      for (const std::string& k : keys) Shell("xdotool " + k + " 2>/dev/null");
      *last = Clock::now();
      return true;
    };
  }

  brumkey::test::TempDir dir_;
  std::string root_;
  kelvo::testing::XvfbServer xvfb_;
  int busPid_ = 0;
  std::vector<std::pair<std::string, bool>> saved_;
  std::string shownTitle_;
};

TEST_F(PortalTest, SaveDialogReturnsTheChosenPath) {
  PortalFileRequest r;
  r.save = true;
  r.title = "Export profile";
  r.acceptLabel = "Export";
  r.filterName = "Profile (*.xml)";
  r.currentName = "Gaming.xml";
  r.currentFolder = root_ + "/files";
  std::string path;
  ASSERT_EQ(ChooseFileWithPortal(r, path, Answer("Export profile", {"key Return"})), PortalResult::Chosen);
  EXPECT_EQ(shownTitle_, "Export profile");
  EXPECT_EQ(path, root_ + "/files/Gaming.xml");
}

TEST_F(PortalTest, OpenDialogReturnsATypedPathAndEscapeCancels) {
  const std::string file = root_ + "/files/Import me.xml";
  std::ofstream(file) << "<profile/>";
  PortalFileRequest r;
  r.title = "Import profile";
  r.filterName = "Custom Key (*.xml)";
  std::string path;
  ASSERT_EQ(ChooseFileWithPortal(r, path, Answer("Import profile", {"key ctrl+l ctrl+a", "type --delay 20 '" + file + "'", "sleep 1 key Return"})),
            PortalResult::Chosen)
      << "typed " << file;
  EXPECT_EQ(path, file);

  path.clear();
  EXPECT_EQ(ChooseFileWithPortal(r, path, Answer("Import profile", {"key Escape"})), PortalResult::Cancelled);
  EXPECT_TRUE(path.empty());
}

TEST_F(PortalTest, AnAbandonedWaitClosesTheRequest) {
  PortalFileRequest r;
  r.title = "Import profile";
  r.filterName = "Custom Key (*.xml)";
  std::string path;
  // Given up once the dialog is on screen, as a window that closes would.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ChooseFileWithPortal(r, path, [&] {
              if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) return false;
              return Shell("xdotool search --onlyvisible --name '^Import profile$' 2>/dev/null").empty();
            }),
            PortalResult::Cancelled);
  // The portal took the dialog down again.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = Shell("xdotool search --onlyvisible --name '^Import profile$' 2>/dev/null").empty();
    if (!gone) usleep(100000);
  }
  EXPECT_TRUE(gone);
}

// The dialog is kept over the window named as its parent (the desktop's
// transient-for hint), and over none without one.
TEST_F(PortalTest, TheDialogStandsOverTheParentWindowItIsGiven) {
  ::Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const ::Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 320, 240, 0, 0, 0);
  XMapWindow(dpy, parent);
  XSync(dpy, False);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(parent));
  struct Case {
    std::string parentWindow;
    bool transient;
    std::string title;  // each its own: the one before may still be going
  };
  const Case cases[] = {{"x11:" + std::string(id + 2), true, "Import profile"}, {"", false, "Import macro"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parentWindow);
    PortalFileRequest r;
    r.title = c.title;
    r.filterName = "Custom Key (*.xml)";
    r.parentWindow = c.parentWindow;
    std::string hint;
    auto answer = Answer(c.title, {"key Escape"});
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point seen{};
    std::string path;
    // The hint may come just after the dialog maps: it is read for a while
    // before the dialog is answered.
    EXPECT_EQ(ChooseFileWithPortal(r, path, [&] {
                const auto now = std::chrono::steady_clock::now();
                if (hint.find("window id") != std::string::npos ||
                    (seen != std::chrono::steady_clock::time_point{} && now - seen > std::chrono::seconds(2)))
                  return answer();
                const std::string win =
                    Shell("xdotool search --onlyvisible --name '^" + c.title + "$' 2>/dev/null | head -1");
                if (win.empty()) return now - start < std::chrono::seconds(60);
                if (seen == std::chrono::steady_clock::time_point{}) seen = now;
                hint = Shell("xprop -id " + win + " WM_TRANSIENT_FOR 2>&1");
                return true;
              }),
              PortalResult::Cancelled);
    ASSERT_FALSE(hint.empty()) << "the dialog was never seen";
    // "WM_TRANSIENT_FOR(WINDOW): window id # 0x..." or "...: not found."
    EXPECT_EQ(hint.find(std::string("# ") + id) != std::string::npos, c.transient) << hint;
  }
  XDestroyWindow(dpy, parent);
  XCloseDisplay(dpy);
}

TEST(PortalUnavailable, WithoutASessionBusTheCallerIsToldAtOnce) {
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  const std::string run = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  std::string path;
  bool idled = false;
  EXPECT_EQ(ChooseFileWithPortal({}, path, [&] { return idled = true; }), PortalResult::Unavailable);
  EXPECT_FALSE(idled);
  // A bus address nobody answers on is no portal either.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_EQ(ChooseFileWithPortal({}, path, [&] { return idled = true; }), PortalResult::Unavailable);
  if (!bus.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1); else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!run.empty()) setenv("XDG_RUNTIME_DIR", run.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace brumkey::testing

// The toolkit's GLib thread publishing a headless window on a private
// accessibility bus, driven by a pyatspi client: the window found by its
// role and name, a button pressed and a slider set through the bus, each
// landing on the window thread; then a shutdown with the client still there.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/controls/slider.h"
#include "kelvo/manager.h"
#include "support/temp_dir.h"
#include "tests/ui/core_test_util.h"
#include "ui/platform/common/accessibility.h"

extern char** environ;

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::TestDialog;

pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string ReadAll(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// The client: finds the window, presses the button, sets the slider, and
// says what it found.
constexpr char kClient[] = R"(
import sys, time, pyatspi
def find(acc, role, name):
    if acc.getRole() == role and acc.name == name: return acc
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        f = find(c, role, name) if c is not None else None
        if f: return f
end = time.time() + 30
while time.time() < end:
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == 'KelvoAccessTest']
    button = find(apps[0], pyatspi.ROLE_PUSH_BUTTON, 'Press me') if apps else None
    if button: break
    time.sleep(0.1)
else:
    print('no window'); sys.exit(1)
frame = find(apps[0], pyatspi.ROLE_FRAME, 'Access test')
print('frame' if frame else 'no frame')
print('action', button.queryAction().getName(0))
button.queryAction().doAction(0)
slider = find(apps[0], pyatspi.ROLE_SLIDER, 'Speed')
v = slider.queryValue()
print('range', int(v.minimumValue), int(v.maximumValue))
v.currentValue = 3
sys.stdout.flush()
time.sleep(60)
)";

class AccessibilityBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The accessibility bus itself, which starts the registry on demand.
    bus_ = Spawn({"/usr/bin/dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                  "--nofork", "--print-address=1"},
                 dir_.File("bus"));
    ASSERT_GT(bus_, 0);
    std::string address;
    for (int i = 0; i < 200 && address.empty(); ++i) {
      address = ReadAll(dir_.File("bus"));
      if (address.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(address.empty()) << "the accessibility bus did not start";
    address.erase(address.find_last_not_of('\n') + 1);
    setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    // Started by hand: the bus would start it to join a desktop session
    // there is none of.
    registry_ = Spawn({"/usr/libexec/at-spi2-registryd"}, dir_.File("registry"));
    ASSERT_GT(registry_, 0);
    bool running = false;
    for (int i = 0; i < 250 && !running; ++i) {
      running = ReadAll(dir_.File("registry")).find("running") != std::string::npos;
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(running) << "the registry did not start";
    setenv("KELVO_ACCESSIBILITY", "1", 1);
    unsetenv("NO_AT_BRIDGE");
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    Manager::SetWindowClassName(L"KelvoAccessTest");
  }
  void TearDown() override {
    if (client_ > 0) {
      ::kill(client_, SIGKILL);
      ::waitpid(client_, nullptr, 0);
    }
    dlg_.reset();
    pf::ShutdownBackend();
    unsetenv("KELVO_ACCESSIBILITY");
    unsetenv("AT_SPI_BUS_ADDRESS");
    if (registry_ > 0) {
      ::kill(registry_, SIGTERM);
      ::waitpid(registry_, nullptr, 0);
    }
    if (bus_ > 0) {
      ::kill(bus_, SIGTERM);
      ::waitpid(bus_, nullptr, 0);
    }
  }
  // Runs the window thread's loop until done() or the time is up.
  template <class F>
  bool PumpUntil(F done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      testing::Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  brumkey::test::TempDir dir_;
  pid_t bus_ = -1, registry_ = -1, client_ = -1;
  std::unique_ptr<TestDialog> dlg_;
};

TEST_F(AccessibilityBridgeTest, AClientFindsTheWindowPressesAButtonAndSetsASlider) {
  dlg_ = std::make_unique<TestDialog>();
  ASSERT_NE(dlg_->Open(CRect(0, 0, 400, 300)), nullptr);
  pf::SetWindowText(dlg_->GetSafeHwnd(), L"Access test");
  PaintManager& pm = dlg_->GetPaintManager();
  MControl* button = pm.CreateControl(dlg_.get(), L"MButton", 7, CRect(20, 20, 140, 60), L"Press me", 1, 1);
  auto* slider = static_cast<MSlider*>(pm.CreateControl(dlg_.get(), L"MSlider", 8, CRect(20, 100, 320, 160),
                                                         L"Speed", 1, 1));
  slider->SetMinProgress(0);
  slider->SetMaxProgress(4);
  ASSERT_TRUE(PumpUntil([] { return pf::AccessibilityPublished(); }, 20000)) << "the bridge did not connect";

  client_ = Spawn({"/usr/bin/python3", "-c", kClient}, dir_.File("client"));
  ASSERT_GT(client_, 0);
  auto clicked = [&] {
    for (const auto& n : dlg_->notes)
      if (n.id == button->GetControlID() && n.code == NOTIFY_CLICK) return true;
    return false;
  };
  EXPECT_TRUE(PumpUntil([&] { return clicked() && slider->GetProgress() == 3; }, 40000))
      << "client said: " << ReadAll(dir_.File("client"));
  const std::string said = ReadAll(dir_.File("client"));
  EXPECT_NE(said.find("frame\n"), std::string::npos) << said;
  EXPECT_NE(said.find("action click\n"), std::string::npos) << said;
  EXPECT_NE(said.find("range 0 4\n"), std::string::npos) << said;
  // Shut down with the client still listening: the GLib thread ends and
  // nothing waits on the other.
  const auto start = std::chrono::steady_clock::now();
  dlg_.reset();
  pf::ShutdownBackend();
  EXPECT_FALSE(pf::AccessibilityPublished());
  // Every object the bus was told of is freed with the bridge.
  EXPECT_EQ(pf::AccessibleObjectsAlive(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kelvo

// The session with no display at all: scans, the model, commands and their
// tickets, outside messages and stopping, against the simulated keyboards.
#include "app/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/paths.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

class RecordingView : public SessionView {
 public:
  SingleInstance::Loop EventLoop() override { return {}; }
  void WakeUi() override { ++wakes; }
  void SetEnabled(bool e) override { enabled.push_back(e); }
  void ShowFailure(const std::wstring& t) override { failures.push_back(t); }
  void ReloadPages(bool afterReset, bool) override { reloads.push_back(afterReset); }
  void ModelLoaded(const KeyboardLayout& l) override { models.push_back(l.currentDeviceType); }
  void ShowScan(const ScanShown& s) override { scans.push_back(s); }
  void Raise() override { ++raised; }
  void PostOutsideMessage(unsigned m, long, long l) override { outside.push_back({m, l}); }

  std::atomic<int> wakes{0};
  std::vector<bool> enabled;
  std::vector<std::wstring> failures;
  std::vector<bool> reloads;
  std::vector<int> models;
  std::vector<ScanShown> scans;
  int raised = 0;
  std::vector<std::pair<unsigned, long>> outside;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("KELVO_PLATFORM");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string root = dir_.path().string();
    for (const char* sub : {"/run", "/data", "/config"}) std::filesystem::create_directories(root + sub);
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/run/no-system-bus").c_str(), 1);
    const std::string bin = BRUMKEY_TEST_BIN_DIR;
    SetProgramDirectoryOverride(std::wstring(bin.begin(), bin.end()));
    SetDataRootOverride(L"");
    SetSettingsPathOverride(L"");
  }
  void TearDown() override { SetProgramDirectoryOverride(L""); }

  void Open(std::vector<std::pair<int, int>> plugged) {
    AppOptions o;
    o.simulate = true;
    o.simulated = std::move(plugged);
    o.watchHotplug = false;
    services_ = std::make_unique<AppServices>(o);
    std::string error;
    ASSERT_TRUE(services_->Init(error)) << error;
    session_ = std::make_unique<Session>(*services_, nullptr, view_);
  }
  // Runs the posted tasks, as the window's loop would, until `done`.
  bool RunUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      session_->RunTasks();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  bool Settled() {
    return RunUntil([this] { return session_->FirstScanDone() && session_->Idle(); });
  }

  test::TempDir dir_;
  RecordingView view_;
  std::unique_ptr<AppServices> services_;
  std::unique_ptr<Session> session_;
};

TEST_F(SessionTest, FirstScanChoosesTheModelAndLoadsThePages) {
  Open({{101, 0}, {201, 0}});
  session_->Start();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(view_.scans.size(), 1u);
  const ScanShown& s = view_.scans[0];
  EXPECT_TRUE(s.first);
  EXPECT_TRUE(s.pages);
  EXPECT_EQ(s.deviceType, Session::kPreferredDeviceType);
  EXPECT_EQ(view_.models, std::vector<int>{201});
  EXPECT_EQ(session_->Layout().currentDeviceType, 201);
  // The scan's reload reached the pages, and the window was disabled only
  // while a command ran.
  EXPECT_EQ(view_.reloads, std::vector<bool>{false});
  ASSERT_FALSE(view_.enabled.empty());
  EXPECT_TRUE(view_.enabled.back());
  EXPECT_TRUE(view_.failures.empty());

  // The other model picked by hand: loaded and selected, once.
  EXPECT_TRUE(session_->SelectModel(101));
  EXPECT_FALSE(session_->SelectModel(101));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(view_.models, (std::vector<int>{201, 101}));
  EXPECT_EQ(session_->Worker().State().deviceFound, true);
}

TEST_F(SessionTest, UnplugScansAgainAndCommandsWithoutAKeyboardEndDropped) {
  Open({{201, 0}});
  session_->Start();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(services_->UnplugSimulated(201, 0));
  ASSERT_TRUE(RunUntil([this] { return view_.scans.size() >= 2 && session_->Idle(); }));
  EXPECT_FALSE(view_.scans.back().first);
  EXPECT_FALSE(view_.scans.back().state.deviceFound);
  EXPECT_FALSE(view_.scans.back().pages);

  const uint64_t ticket = session_->QueueCommand(kCmdSendKeyMap);
  ASSERT_TRUE(RunUntil([this] { return session_->Idle(); }));
  // Nobody waited: the ticket is there to take once.
  EXPECT_TRUE(session_->TakeFinished(ticket));
  EXPECT_FALSE(session_->TakeFinished(ticket));
  // A dropped command is not a failed one: nothing reached the keyboard
  // because there is none, which the home page already says.
  EXPECT_TRUE(view_.failures.empty());
}

TEST_F(SessionTest, OutsideMessagesReachTheViewOrTheSimulatedKeyboards) {
  Open({{201, 0}});
  session_->Start();
  ASSERT_TRUE(Settled());
  session_->HandleOutsideMessage(OutsideMessage{});
  EXPECT_EQ(view_.raised, 1);
  session_->HandleOutsideMessage(OutsideMessage{1691, 0, 610});
  ASSERT_EQ(view_.outside.size(), 1u);
  EXPECT_EQ(view_.outside[0], (std::pair<unsigned, long>{1691, 610}));
  session_->HandleOutsideMessage(OutsideMessage{OutsideMessage::kSimPlug, 101, 0});
  // Each interface of the keyboard arrives on its own; the last scan sees both.
  ASSERT_TRUE(RunUntil([this] {
    return session_->Idle() && view_.scans.back().state.connectedDeviceTypes.size() == 2;
  }));

  // After the stop nothing reaches the view, not even what was posted.
  session_->Stop();
  EXPECT_FALSE(session_->Worker().Running());
  const size_t scans = view_.scans.size();
  session_->Post([this] { view_.scans.push_back({}); });
  session_->HandleOutsideMessage(OutsideMessage{});
  session_->RunTasks();
  EXPECT_EQ(view_.scans.size(), scans);
  EXPECT_EQ(view_.raised, 1);
}

}  // namespace
}  // namespace brumkey

// The session with no display at all: scans, the model, commands and their
// tickets, outside messages and stopping, against the simulated keyboards.
#include "app/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/paths.h"
#include "app/platform/focus_message.h"
#include "app/platform/os.h"
#include "app/platform/session_watcher.h"
#include "device/sim/firmware_model.h"
#include "tests/app/private_bus.h"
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
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/run/no-system-bus").c_str(), 1);
    const std::string bin = BRUMKEY_TEST_BIN_DIR;
    SetProgramDirectoryOverride(std::wstring(bin.begin(), bin.end()));
    SetDataRootOverride(L"");
    // No device name is read here: the settings file is named outright.
    const std::string settings = root + "/config/settings.ini";
    SetSettingsPathOverride(std::wstring(settings.begin(), settings.end()));
    std::ofstream(settings) << "[SOFTWARE\\Brumkey]\n";
    // The program's start makes its data folders; here there is no start.
    ASSERT_TRUE(CreateDirectoryTree(GetDataRoot() + L"db"));
  }
  void TearDown() override {
    SetProgramDirectoryOverride(L"");
    SetSettingsPathOverride(L"");
  }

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

namespace brumkey {
namespace {

// The window's part in switching: it records the switch and makes the
// profile active as the profile list would; its timers run when the test says.
class SwitchingView : public RecordingView {
 public:
  explicit SwitchingView(ProfileStore& store) : store_(store) {}
  void After(int, std::function<void()> f) override { later.push_back(std::move(f)); }
  bool SwitchProfile(int profile) override {
    if (recording) return false;
    switches.push_back(profile);
    store_.SetActiveProfile(profile);
    return true;
  }
  void ProfileChosenAutomatically(int profile) override { automatic = profile; }
  void RunLater() {
    auto now = std::move(later);
    later.clear();
    for (auto& f : now) f();
  }
  ProfileStore& store_;
  std::vector<std::function<void()>> later;
  std::vector<int> switches;
  int automatic = -1;
  bool recording = false;
};

FocusedWindow Window(const std::string& cls, int pid = 4242) {
  FocusedWindow w;
  w.window = 7;
  w.wmClass = cls;
  w.instance = cls;
  w.pid = pid;
  return w;
}

TEST_F(SessionTest, TheFocusedWindowChoosesTheProfileAfterABurstSettles) {
  Open({{201, 0}});
  SwitchingView view(services_->Store());
  session_ = std::make_unique<Session>(*services_, nullptr, view);
  session_->Start();
  ASSERT_TRUE(RunUntil([this] { return session_->FirstScanDone() && session_->Idle(); }));
  // The profiles the list makes on first use.
  ProfileStore& store = services_->Store();
  for (const wchar_t* name : {L"One", L"Two", L"Three"}) {
    ProfileInfo p;
    p.name = name;
    ASSERT_GT(store.AddProfile(p), 0) << store.Database().LastFailure();
  }
  ASSERT_TRUE(store.SetActiveProfile(1));
  ASSERT_EQ(store.GetActiveProfile(), 1);
  FocusRule rule;
  rule.profile = 2;
  rule.kind = FocusRuleKind::kClass;
  rule.match = FocusMatch::kExact;
  rule.pattern = L"Editor";
  ASSERT_GT(store.AddFocusRule(rule), 0);

  // Twenty changes in a row: one decision, for the last.
  for (int i = 0; i < 20; ++i) session_->OnFocus(Window(i % 2 ? "Editor" : "Terminal"));
  EXPECT_TRUE(view.switches.empty()) << "nothing before the burst settles";
  view.RunLater();
  EXPECT_EQ(view.switches, std::vector<int>{2});
  EXPECT_EQ(view.automatic, 2);
  EXPECT_EQ(session_->AutoProfile(), 2);

  // No rule matches: the profile chosen by hand comes back.
  session_->OnFocus(Window("Terminal"));
  view.RunLater();
  EXPECT_EQ(view.switches, (std::vector<int>{2, 1}));
  EXPECT_EQ(view.automatic, 0);

  // This program's own windows never switch.
  FocusedWindow own = Window("Editor", os::ProcessId());
  session_->OnFocus(own);
  view.RunLater();
  EXPECT_EQ(view.switches.size(), 2u);

  // A recording defers the switch until it has ended.
  view.recording = true;
  session_->OnFocus(Window("Editor"));
  view.RunLater();
  EXPECT_EQ(view.switches.size(), 2u);
  view.recording = false;
  view.RunLater();
  EXPECT_EQ(view.switches, (std::vector<int>{2, 1, 2}));

  // From outside, as `brumkeyctl window focus` sends it; paused, nothing.
  OutsideMessage m;
  ASSERT_TRUE(MakeFocusMessage("Terminal", "a title", m));
  session_->HandleOutsideMessage(m);
  view.RunLater();
  EXPECT_EQ(view.switches.back(), 1);
  session_->SetAutoSwitch(false);
  session_->OnFocus(Window("Editor"));
  view.RunLater();
  EXPECT_EQ(view.switches.back(), 1);
  session_->SetAutoSwitch(true);
  EXPECT_EQ(view.switches.back(), 2) << "on again: the focused window decides at once";
  session_->Stop();
}

}  // namespace
}  // namespace brumkey

namespace brumkey {
namespace {

// Lights follow the session on two private buses: a stand-in logind locks
// and unlocks this session; the keyboard goes dark and comes back as it was.
TEST_F(SessionTest, TheLightsGoOffWhileTheSessionIsLockedAndComeBackAsTheyWere) {
  testing::PrivateBus system, sessionBus;
  ASSERT_TRUE(system.Start());
  ASSERT_TRUE(sessionBus.Start());
  setenv("DBUS_SYSTEM_BUS_ADDRESS", system.Address().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.Address().c_str(), 1);
  setenv("XDG_SESSION_ID", "2", 1);
  WriteRegistryText(L"lights_off_locked", L"1");
  ASSERT_EQ(ReadRegistryNumber(L"lights_off_locked"), 1);
  testing::Emitter logind;
  ASSERT_TRUE(logind.Start(system, "org.freedesktop.login1"));

  Open({{101, 0}});
  session_->Start();
  ASSERT_TRUE(Settled());
  ProfileStore& store = services_->Store();
  ProfileInfo p;
  p.name = L"One";
  ASSERT_EQ(store.AddProfile(p), 1);
  ASSERT_TRUE(store.SetActiveProfile(1));
  LightSetting row;
  row.profile = 1;
  row.mode = 3;
  row.brightness = 4;
  row.speed = 2;
  row.config_func = 0x33;
  ASSERT_GT(store.AddLight(row), 0);
  ASSERT_TRUE(store.SetActiveLight(1, 3));
  session_->QueueProfileLighting();
  auto light = [this] { return ReadFirmwareState(*services_->Plugged().front()).light; };
  ASSERT_TRUE(RunUntil([&] { return session_->Idle() && light().brightness == 4; }))
      << "brightness " << light().brightness << " commands " << light().commands << " active " << store.GetActiveLightMode(1);
  const FirmwareLight before = light();
  // The lighting page's per-key stream runs.
  session_->SetStreamSource([](std::vector<KeyColour>& out) {
    out = {{4, 0x0000FF}};
    return true;
  });
  ASSERT_TRUE(session_->Worker().Streaming());

  const std::string mine = LogindSessionPath("2");
  ASSERT_TRUE(logind.Emit(mine.c_str(), "org.freedesktop.login1.Session", "Lock", nullptr));
  ASSERT_TRUE(RunUntil([&] { return session_->LightsAway() && session_->Idle() && light().brightness == 0; }));
  EXPECT_EQ(light().mode, before.mode) << "the same mode, dark";
  EXPECT_FALSE(session_->Worker().Streaming()) << "no stream while nobody is there";
  LightSetting stored;
  ASSERT_TRUE(store.GetLight(1, 3, stored));
  EXPECT_EQ(stored.brightness, 4) << "nothing stored changes";

  ASSERT_TRUE(logind.Emit(mine.c_str(), "org.freedesktop.login1.Session", "Unlock", nullptr));
  ASSERT_TRUE(RunUntil([&] { return !session_->LightsAway() && session_->Idle() && light().brightness == 4; }));
  EXPECT_EQ(light().mode, before.mode);
  EXPECT_EQ(light().speed, before.speed);
  EXPECT_TRUE(session_->Worker().Streaming()) << "the page's stream carries on";
  session_->Stop();
  unsetenv("XDG_SESSION_ID");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace brumkey

// The home page with a keyboard that is plugged in but cannot be opened:
// each state told whole in both languages, the udev rule installed through
// a stand-in pkexec, and a new look taken on request.
#include <sys/stat.h>

#include "app/access_strings.h"
#include "app/app_services.h"
#include "app/window/ui_helpers.h"
#include "device/sim/simulated_keyboard.h"
#include "kelvo/controls/text.h"
#include "kelvo/render.h"
#include "util/text.h"
#include "window_fixture.h"

namespace brumkey::testing {
namespace {

// The home page's controls.
constexpr unsigned kStatus = 55, kDeviceList = 56, kAccessText = 1100, kInstallRule = 1101, kCheckAgain = 1102,
                   kOutcome = 1103;

std::wstring Filled(int stringId, const std::wstring& detail) {
  std::wstring text = ui::Str(stringId);
  if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, detail);
  return text;
}

class HomePageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    rules_ = dir_.path().string() + "/rules";
    std::filesystem::create_directories(rules_);
    setenv("BRUMKEY_UDEV_RULE_DIRS", rules_.c_str(), 1);
  }
  void TearDown() override {
    WindowTest::TearDown();
    unsetenv("BRUMKEY_UDEV_RULE_DIRS");
    SetActiveLanguage(1033);
  }
  void InstallRuleFile() { std::ofstream(rules_ + "/" + kUdevRuleName) << "# the rule\n"; }

  kelvo::MControl* Control(unsigned id) { return Window().GetControl(id); }
  std::wstring Text(unsigned id) { return ui::GetText(Control(id)); }
  bool Shown(unsigned id) { return ui::Visible(Control(id)); }
  // The page has looked into the plugged keyboards after the last scan.
  bool Told() {
    return PumpUntil([this] { return Window().Idle() && !Window().Home().Diagnosing() && Shown(kStatus); });
  }
  void StartWith(const char* fault) {
    ASSERT_TRUE(Start({"--simulate=201", "--access-fault", fault})) << err_.str();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Told());
  }
  void SetFault(SimAccessFault fault) {
    for (const auto& kb : Window().Services().Plugged()) kb->SetAccessFault(fault);
  }
  // A click in the middle of control `id`.
  void ClickOn(unsigned id) {
    kelvo::MControl* c = Control(id);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(ui::Visible(c));
    const kelvo::CRect r = c->GetRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The text control shows `text` whole: its text is all of it, it wraps,
  // and its box holds every wrapped line.
  void ExpectWhole(unsigned id, const std::wstring& text) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Text(id), text);
    auto* t = dynamic_cast<kelvo::MText*>(Control(id));
    ASSERT_NE(t, nullptr);
    const kelvo::CRect r = t->GetRect();
    kelvo::TextFormat fmt = t->GetTextFormat();
    fmt.wrap = true;
    const kelvo::CSize need = kelvo::MRender::GetTextBounds(t->GetGDIFont(), fmt, r.Width(), text);
    EXPECT_LE(need.cx, r.Width());
    EXPECT_GE(r.Height(), need.cy) << WideToUtf8(text);
    // The one-line measure is what a cut text would be laid out with.
    const kelvo::CSize line = kelvo::MRender::GetTextBounds(t->GetGDIFont(), fmt, text);
    if (line.cx > r.Width()) EXPECT_GT(r.Height(), line.cy) << "wider than its box: it must take lines";
  }

  std::string rules_;
};

TEST_F(HomePageTest, EachStateIsToldWholeInBothLanguages) {
  struct Case {
    const char* fault;
    bool ruleThere;
    int status;    // the headline
    int text;      // the explanation under it, 0 when the headline is it
    bool install;  // the rule can be installed from here
  };
  const Case cases[] = {
      {"denied", false, kStrAccessHeadline, kStrAccessNoRule, true},
      {"denied", true, kStrAccessHeadline, kStrAccessReplug, false},
      {"busy", false, kStrAccessBusy, 0, false},
      {"unbound", false, kStrAccessNoDriver, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.ruleThere ? " with the rule" : ""));
    if (c.ruleThere) InstallRuleFile();
    StartWith(c.fault);
    for (int language : {1033, 1046}) {
      SCOPED_TRACE(language);
      SetActiveLanguage(language);
      Window().ApplyLanguage();
      EXPECT_EQ(Window().CurrentPage(), kTabHome);
      EXPECT_FALSE(Window().TabBarVisible());
      ExpectWhole(kStatus, ui::Str(c.status));
      if (c.text) {
        // The node the page names is the first refused interface's.
        const AccessReport report = Window().Services().Link().DiagnoseAccess({rules_});
        ASSERT_FALSE(report.interfaces.empty());
        std::wstring text = Filled(c.text, Utf8ToWide(report.interfaces.front().facts.node));
        if (c.install) text += L"\n\n" + ui::Str(kStrAccessInstallNote);
        ASSERT_TRUE(Shown(kAccessText));
        ExpectWhole(kAccessText, text);
      } else {
        EXPECT_FALSE(Shown(kAccessText));
      }
      EXPECT_EQ(Shown(kInstallRule), c.install);
      if (c.install) EXPECT_EQ(Text(kInstallRule), ui::Str(kStrAccessInstallButton));
      ASSERT_TRUE(Shown(kCheckAgain));
      EXPECT_EQ(Text(kCheckAgain), ui::Str(kStrAccessCheckAgain));
      EXPECT_FALSE(Shown(kDeviceList));
      // Nothing below the buttons but the outcome line.
      EXPECT_GT(Control(kCheckAgain)->GetRect().top, Control(kStatus)->GetRect().bottom);
    }
    SetActiveLanguage(1033);
    app_.reset();
    std::filesystem::remove(rules_ + "/" + kUdevRuleName);
  }
}

TEST_F(HomePageTest, NoKeyboardAtAllIsToldWholeInBothLanguages) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(Send({OutsideMessage::kSimUnplug, 201, 0}));
  ASSERT_TRUE(PumpUntil([&] { return Window().StatusString() == 61 && Window().Idle(); }));
  ASSERT_TRUE(Told());
  for (int language : {1033, 1046}) {
    SCOPED_TRACE(language);
    SetActiveLanguage(language);
    Window().ApplyLanguage();
    ExpectWhole(kStatus, ui::Str(61));
    EXPECT_TRUE(Shown(kDeviceList));
    for (unsigned id : {kAccessText, kInstallRule, kCheckAgain}) EXPECT_FALSE(Shown(id)) << id;
  }
}

TEST_F(HomePageTest, EachRefusedModelIsNamedWithItsState) {
  ASSERT_TRUE(Start({"--simulate=201,101", "--access-fault", "denied"})) << err_.str();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(Told());
  const AccessReport report = Window().Services().Link().DiagnoseAccess({rules_});
  std::wstring text;
  for (const auto& [type, name] : {std::pair{201, L"Brumkey K201"}, std::pair{101, L"Brumkey K100"}}) {
    const DeviceEntry* mode = nullptr;
    for (const DeviceEntry& m : Window().Services().Config().modes)
      if (m.deviceType == type && !mode) mode = &m;
    ASSERT_NE(mode, nullptr);
    const auto it = std::find_if(report.interfaces.begin(), report.interfaces.end(), [&](const InterfaceAccess& a) {
      return a.facts.vid == mode->vid && a.facts.pid == mode->pid;
    });
    ASSERT_NE(it, report.interfaces.end()) << type;
    if (!text.empty()) text += L"\n\n";
    text += std::wstring(name) + L": " + Filled(kStrAccessNoRule, Utf8ToWide(it->facts.node));
  }
  text += L"\n\n" + ui::Str(kStrAccessInstallNote);
  ExpectWhole(kStatus, ui::Str(kStrAccessHeadline));
  ExpectWhole(kAccessText, text);
  EXPECT_TRUE(Shown(kInstallRule));
}

// A stand-in pkexec first in PATH: it waits for `go` to appear (the
// password being asked for), writes `say` on standard error and exits with
// `status`.
class StandInPkexec {
 public:
  StandInPkexec(const std::string& dir, int status, const std::string& say) : dir_(dir) {
    std::filesystem::create_directories(dir + "/bin");
    const std::string exe = dir + "/bin/pkexec";
    std::ofstream(exe) << "#!/bin/sh\n"
                       << "while [ ! -e '" << Go() << "' ]; do sleep 0.01; done\n"
                       << "printf '%s\\n' '" << say << "' >&2\n"
                       << "exit " << status << "\n";
    chmod(exe.c_str(), 0755);
    old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + "/bin:" + old_).c_str(), 1);
  }
  ~StandInPkexec() {
    Answer();  // a pkexec still waiting ends
    setenv("PATH", old_.c_str(), 1);
  }
  std::string Go() const { return dir_ + "/go"; }
  void Answer() { std::ofstream(Go()) << "\n"; }

 private:
  std::string dir_;
  std::string old_;
};

TEST_F(HomePageTest, InstallingTheRuleTellsEachEndingInBothLanguages) {
  struct Case {
    int status;
    std::string say;
    int told;
    std::wstring detail;
  };
  const Case cases[] = {
      {126, "Error executing command as another user: Request dismissed", kStrRuleRefused, L""},
      {127, "Error executing command as another user: Not authorized", kStrRuleUnavailable, L""},
      {1, "udevadm: Failed to send reload request", kStrRuleFailed, L"udevadm: Failed to send reload request"},
  };
  StartWith("denied");
  int n = 0;
  for (int language : {1033, 1046}) {
    SetActiveLanguage(language);
    Window().ApplyLanguage();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.status) + " in " + std::to_string(language));
      StandInPkexec pkexec(dir_.path().string() + "/pkexec" + std::to_string(++n), c.status, c.say);
      ClickOn(kInstallRule);
      // Asking for the password takes the user's time; the window goes on.
      ASSERT_TRUE(PumpUntil([&] { return Text(kOutcome) == ui::Str(kStrRuleInstalling); }));
      ExpectWhole(kOutcome, ui::Str(kStrRuleInstalling));
      EXPECT_FALSE(Control(kInstallRule)->IsEnabled()) << "one install at a time";
      pkexec.Answer();
      ASSERT_TRUE(PumpUntil([&] { return Text(kOutcome) != ui::Str(kStrRuleInstalling); }));
      ExpectWhole(kOutcome, Filled(c.told, c.detail));
      EXPECT_TRUE(Control(kInstallRule)->IsEnabled());
      // Nothing changed: the keyboard is still refused, and told so.
      ASSERT_TRUE(Told());
      EXPECT_EQ(Text(kStatus), ui::Str(kStrAccessHeadline));
      EXPECT_TRUE(Shown(kInstallRule));
    }
  }
}

TEST_F(HomePageTest, AnInstalledRuleIsToldAndTheKeyboardTakenAtOnce) {
  StartWith("denied");
  StandInPkexec pkexec(dir_.path().string() + "/pkexec", 0, "");
  ClickOn(kInstallRule);
  ASSERT_TRUE(PumpUntil([&] { return Text(kOutcome) == ui::Str(kStrRuleInstalling); }));
  // What the helper does: the rule applies to the plugged keyboard.
  SetFault(SimAccessFault::kNone);
  pkexec.Answer();
  ASSERT_TRUE(PumpUntil([&] { return Window().StatusString() == 60 && Window().Idle(); }))
      << "the success is followed by a scan that finds the keyboard";
  EXPECT_EQ(Window().CurrentPage(), kTabKeys);
  EXPECT_TRUE(Window().TabBarVisible());
  EXPECT_EQ(Window().Layout().currentDeviceType, 201);
}

TEST_F(HomePageTest, CheckAgainLooksAgain) {
  StartWith("busy");
  ASSERT_EQ(Text(kStatus), ui::Str(kStrAccessBusy));
  // Another program still has it: the same words again.
  ClickOn(kCheckAgain);
  ASSERT_TRUE(Told());
  EXPECT_EQ(Text(kStatus), ui::Str(kStrAccessBusy));
  // Now it let go of it, then it is unbound.
  SetFault(SimAccessFault::kUnbound);
  ClickOn(kCheckAgain);
  ASSERT_TRUE(PumpUntil([&] { return Text(kStatus) == ui::Str(kStrAccessNoDriver); }));
  SetFault(SimAccessFault::kNone);
  ClickOn(kCheckAgain);
  ASSERT_TRUE(PumpUntil([&] { return Window().StatusString() == 60 && Window().Idle(); }));
  EXPECT_EQ(Window().CurrentPage(), kTabKeys);
  EXPECT_FALSE(Shown(kCheckAgain));
}

}  // namespace
}  // namespace brumkey::testing

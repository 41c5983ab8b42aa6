// The screen mode in a Wayland session, through the whole program on the
// headless window system: the screen comes from the desktop portal's cast
// and PipeWire (tests/wayland/wayland_run.sh starts the session, the portal
// and a red window over the whole output), the portal's restore token
// spares the user the question on the next start, and a portal that is
// missing or refused is told on the lighting page.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "app/window/lighting_page.h"
#include "app/window/music_controls.h"
#include "app/window/ui_helpers.h"
#include "device/sim/firmware_model.h"
#include "kelvo/controls/list_box.h"
#include "tests/app/window/window_fixture.h"
#include "util/text.h"

namespace brumkey::testing {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class WaylandScreenTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_FALSE(Env("WL_TEST_WAYLAND").empty()) << "run through tests/wayland/wayland_run.sh";
    // The session the runner started, which the window fixture hid.
    setenv("DBUS_SESSION_BUS_ADDRESS", Env("WL_TEST_DBUS").c_str(), 1);
    setenv("WAYLAND_DISPLAY", Env("WL_TEST_WAYLAND").c_str(), 1);
    work_ = Env("WL_TEST_WORK");
    std::filesystem::remove(work_ + "/refuse");
  }
  void TearDown() override {
    WindowTest::TearDown();
    std::filesystem::remove(work_ + "/refuse");
    unsetenv("WAYLAND_DISPLAY");
  }
  void Open() {
    ASSERT_TRUE(Start({"--simulate=101"})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    Window().SelectPage(kTabLighting);
    auto* list = dynamic_cast<kelvo::DListBox*>(Window().GetControl(kLightModeList));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->GetItemCount(); ++i) {
      if (list->GetItemText(i) != L"Screen sync") continue;
      Click(list->GetRect().left + 60, list->GetRect().top + 32 * i + 16);
      ASSERT_TRUE(Settled());
      return;
    }
    FAIL() << "no screen mode";
  }
  FirmwareState Fw() { return ReadFirmwareState(*app_->Services()->Plugged().front()); }
  // Positions of the last stream frame that are red, and that are neither
  // red nor dark.
  std::pair<int, int> RedAndOther() {
    const auto frame = Fw().streamFrame;
    int red = 0, other = 0;
    for (size_t i = 0; i + 2 < frame.size(); i += 3) {
      const bool isRed = frame[i] == 0xFF && frame[i + 1] == 0 && frame[i + 2] == 0;
      const bool dark = frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0;
      red += isRed;
      other += !isRed && !dark;
    }
    return {red, other};
  }
  bool KeysRed() {
    return PumpUntil([&] { return RedAndOther().first >= 100; }, 15000);
  }
  int ChooserCalls() {
    std::ifstream in(work_ + "/chooser.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  std::string SavedToken() {
    std::ifstream in(dir_.path() / "config" / "Brumkey" / "settings.ini");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("screen_cast_token=", 0) == 0) return line.substr(18);
    return {};
  }
  std::wstring Status() {
    auto* c = dynamic_cast<kelvo::MControlFont*>(Window().GetControl(kMusicStatus));
    return c && c->IsVisible() ? std::wstring(c->GetTitle()) : std::wstring();
  }
  std::string work_;
};

TEST_F(WaylandScreenTest, ANativeWindowFilledRedMakesTheKeysRed) {
  Open();
  ASSERT_TRUE(KeysRed()) << RedAndOther().first << " red positions";
  EXPECT_EQ(RedAndOther().second, 0) << "positions neither red nor dark";
  EXPECT_EQ(Status(), L"");
}

TEST_F(WaylandScreenTest, TheRestoreTokenSparesTheQuestionOnTheNextStart) {
  const int before = ChooserCalls();
  Open();
  ASSERT_TRUE(KeysRed());
  EXPECT_EQ(ChooserCalls(), before + 1);
  const std::string first = SavedToken();
  ASSERT_FALSE(first.empty()) << "no restore token kept";

  // The next start of the program: the token answers for the user, and the
  // one that start brings is kept for the start after.
  app_.reset();
  Open();
  ASSERT_TRUE(KeysRed());
  EXPECT_EQ(ChooserCalls(), before + 1) << "the user was asked again";
  EXPECT_FALSE(SavedToken().empty());
  app_.reset();
  Open();
  ASSERT_TRUE(KeysRed());
  EXPECT_EQ(ChooserCalls(), before + 1) << "the user was asked on the third start";
}

TEST_F(WaylandScreenTest, ARefusalIsToldOnThePage) {
  std::ofstream(work_ + "/refuse").put('\n');
  Open();
  EXPECT_TRUE(PumpUntil([&] { return Status() == ui::Str(1301); }, 15000)) << WideToUtf8(Status());
  EXPECT_EQ(RedAndOther().first, 0);
}

// Last of the portal cases: it ends the portal's backend, and with it the
// stream.
TEST_F(WaylandScreenTest, AStreamThatEndsIsToldOnThePage) {
  Open();
  ASSERT_TRUE(KeysRed());
  const int backend = std::atoi(Env("WL_TEST_XDPW_PID").c_str());
  ASSERT_GT(backend, 0);
  ASSERT_EQ(kill(backend, SIGTERM), 0);
  EXPECT_TRUE(PumpUntil([&] { return Status() == ui::Str(1303); }, 15000)) << WideToUtf8(Status());
}

// Run by wayland_run.sh without the portal on the session bus.
TEST_F(WaylandScreenTest, NoPortalIsToldOnThePage) {
  Open();
  EXPECT_TRUE(PumpUntil([&] { return Status() == ui::Str(1300); }, 15000)) << WideToUtf8(Status());
  // In the user's language.
  const std::wstring english = Status();
  SetActiveLanguage(1046);
  Window().ApplyLanguage();
  EXPECT_EQ(Status(), ui::Str(1300));
  EXPECT_NE(Status(), english);
  SetActiveLanguage(1033);
}

}  // namespace
}  // namespace brumkey::testing

// The window's updates against a loopback server: the check at start only
// sets the software upgrade button; nothing is fetched until the user
// presses it and agrees to the version the box names; a package without
// this program's signature is refused with a box saying so.
#include <regex>

#include "app/update_commands.h"
#include "kelvo/controls/upgrade_button.h"
#include "tests/app/window/window_fixture.h"
#include "tests/update/loopback_server.h"
#include "tests/update/package_keys.h"
#include "update/sha256.h"

namespace brumkey::testing {
namespace {

namespace fs = std::filesystem;

class UpdateStartTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The program directory of the build with config.xml's update address
    // pointed at the loopback server.
    const fs::path bin(BinDir());
    for (const auto& e : fs::directory_iterator(bin))
      if (e.path().filename() != "config.xml") fs::create_symlink(e.path(), program_ / e.path().filename());
    std::string config = test::ReadFile(bin / "config.xml");
    config = std::regex_replace(config, std::regex(R"(<upgrade url="[^"]*")"),
                                "<upgrade url=\"" + server_.Url("software/") + "\"");
    test::WriteFile(program_ / "config.xml", config);
    SetProgramDirectoryOverride(program_.wstring());
    SetUpdateKeyOverride(keys_.publicKey);
  }
  void TearDown() override {
    WindowTest::TearDown();
    SetUpdateKeyOverride("");
  }
  // Version 1.2.4 signed by `signer`, or unsigned. Neither case gets as
  // far as unpacking, so any bytes do for the package.
  void Publish(const test::PackageKeys* signer) {
    const std::string zip = "PK not unpacked";
    test::WriteFile(www_ / "software" / "version", "1.2.4\n");
    test::WriteFile(www_ / "software" / "Keyboard-Software-1.2.4.zip", zip);
    test::WriteFile(www_ / "software" / "Keyboard-Software-1.2.4.zip.sha256", Sha256Hex(zip) + "\n");
    fs::remove(www_ / "software" / "Keyboard-Software-1.2.4.zip.sig");
    if (signer) test::WriteFile(www_ / "software" / "Keyboard-Software-1.2.4.zip.sig", signer->SignatureText(zip));
  }
  void ClickControl(unsigned id) {
    const kelvo::CRect r = Window().GetControl(id)->GetRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  int PackageRequests() {
    int n = 0;
    for (const std::string& p : server_.Requests()) n += p.find("Keyboard-Software-1.2.4.zip") != std::string::npos;
    return n;
  }

  test::PackageKeys keys_, otherKeys_;
  fs::path www_ = dir_.path() / "www";
  fs::path program_ = dir_.path() / "program";
  test::LoopbackServer server_{(fs::create_directories(www_ / "software"), fs::create_directories(program_), www_)};
};

TEST_F(UpdateStartTest, StartupCheckOnlyTellsAndTheButtonAsksBeforeAnyDownload) {
  Publish(nullptr);
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SelectPage(kTabSettings);
  auto* button = dynamic_cast<kelvo::UpgradeButton*>(Window().GetControl(241));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return button->GetUpgradeStatus() == 1; }));
  EXPECT_EQ(server_.Requests(), std::vector<std::string>{"/software/version"});
  EXPECT_FALSE(Window().Updates().lastInstall.has_value());

  // The box names the version; cancelling fetches nothing.
  Window().SetScriptedAnswer(2);
  ClickControl(241);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window().LastAsked(), std::make_pair(156, 980));
  EXPECT_NE(Window().LastTold().second.find(L"1.2.4"), std::wstring::npos);
  EXPECT_EQ(PackageRequests(), 0);
  EXPECT_FALSE(Window().Updates().lastInstall.has_value());

  // Agreed, with no signature beside the package: refused before the
  // package is fetched, and the box says why.
  Window().SetScriptedAnswer(1);
  ClickControl(241);
  ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked().second != 980; }));
  EXPECT_EQ(Window().LastAsked(), std::make_pair(156, 983));
  EXPECT_EQ(Window().LastTold().second, GetLangString(983));
  EXPECT_EQ(PackageRequests(), 2);  // its digest and its signature file
  ASSERT_TRUE(Window().Updates().lastInstall.has_value());
  EXPECT_EQ(Window().Updates().lastInstall->step, InstallStep::SignatureMissing);

  // Signed with another key: fetched, never unpacked.
  Publish(&otherKeys_);
  ClickControl(241);
  ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked().second == 984; }));
  EXPECT_EQ(Window().Updates().lastInstall->step, InstallStep::SignatureInvalid);
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "Brumkey Files" / "temp" / "Keyboard-Software-1.2.4"));
  EXPECT_TRUE(Window().WorkerRunning());
}

}  // namespace
}  // namespace brumkey::testing

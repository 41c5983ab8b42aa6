// The autostart entry: written where the desktop looks, valid for the
// desktop's own validator whatever the name and path hold, removed again,
// and a clear failure when the folder cannot be written.
#include "app/platform/autostart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace brumkey::os {
namespace {

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // desktop-file-validate's verdict; its complaints go to the test log.
  static int Validate(const std::string& path) {
    const std::string cmd = "desktop-file-validate '" + path + "' 1>&2";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  test::TempDir dir_;
};

TEST_F(AutostartTest, EntriesForAwkwardNamesAndPathsAreValidAndRunTheProgram) {
  struct Case {
    std::wstring name;
    std::string exe;
    std::string file;  // expected file name
    std::string exec;  // expected Exec line
  };
  const Case cases[] = {
      {L"Brumkey", "/usr/bin/Brumkey", "Brumkey.desktop", "Exec=\"/usr/bin/Brumkey\""},
      {L"My Keys", "/opt/my keys/Brumkey", "My Keys.desktop", "Exec=\"/opt/my keys/Brumkey\""},
      {L"a/../b", "/x/$HOME/\"q\"/100%/Brumkey", "a_.._b.desktop",
       "Exec=\"/x/\\\\$HOME/\\\\\"q\\\\\"/100%%/Brumkey\""},
      {L"..", "/usr/bin/Brumkey", "Brumkey.desktop", "Exec=\"/usr/bin/Brumkey\""},
      {L"Teclado \u00e7\nX", "/usr/bin/Brumkey", "Teclado \u00e7_X.desktop", "Exec=\"/usr/bin/Brumkey\""},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(EnableAutostart(c.name, c.exe, error)) << error;
    const std::string path = AutostartEntryPath(c.name);
    EXPECT_EQ(path, dir_.File("autostart/" + c.file));
    EXPECT_TRUE(AutostartEnabled(c.name));
    const std::string text = Read(path);
    EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
    EXPECT_EQ(Validate(path), 0) << text;
    ASSERT_TRUE(DisableAutostart(c.name, error)) << error;
    EXPECT_FALSE(AutostartEnabled(c.name));
  }
}

TEST_F(AutostartTest, WritingTwiceKeepsOneEntryAndRemovingAMissingOneSucceeds) {
  std::string error;
  ASSERT_TRUE(EnableAutostart(L"Brumkey", "/usr/bin/Brumkey", error));
  ASSERT_TRUE(EnableAutostart(L"Brumkey", "/usr/bin/Brumkey", error));
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path() / "autostart")) ++files;
  EXPECT_EQ(files, 1);
  ASSERT_TRUE(DisableAutostart(L"Brumkey", error));
  EXPECT_TRUE(DisableAutostart(L"Brumkey", error)) << error;
}

TEST_F(AutostartTest, AFolderThatCannotBeWrittenIsReportedAndChangesNothing) {
  // A file where the folder belongs: no user, not even root, can write there.
  std::ofstream(dir_.File("autostart")) << "not a folder";
  std::string error;
  EXPECT_FALSE(EnableAutostart(L"Brumkey", "/usr/bin/Brumkey", error));
  EXPECT_NE(error.find(dir_.File("autostart")), std::string::npos) << error;
  EXPECT_FALSE(AutostartEnabled(L"Brumkey"));
  EXPECT_EQ(Read(dir_.File("autostart")), "not a folder");
}

TEST_F(AutostartTest, ALinkPlantedAtATemporaryNameIsNeverFollowed) {
  namespace fs = std::filesystem;
  const std::string path = AutostartEntryPath(L"Brumkey");
  fs::create_directories(fs::path(path).parent_path());
  const std::string victim = dir_.File("victim");
  std::ofstream(victim) << "untouched";
  // Every fixed name a writer might use beside the entry.
  for (const char* suffix : {".tmp", ".tmp~", "~"}) fs::create_symlink(victim, path + suffix);
  std::string error;
  ASSERT_TRUE(EnableAutostart(L"Brumkey", "/usr/bin/brumkey", error)) << error;
  EXPECT_EQ(Read(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_NE(Read(path).find("Exec=\"/usr/bin/brumkey\""), std::string::npos) << Read(path);
}

}  // namespace
}  // namespace brumkey::os

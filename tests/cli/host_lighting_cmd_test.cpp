// brumkeyctl music and screen against the simulated keyboards: a line per
// second with the reports sent and the CPU used, and clear refusals.
#include <regex>

#include "cli_fixture.h"

namespace brumkey::cli {
namespace {

using HostLightingCmd = CliTest;

TEST_F(HostLightingCmd, MusicOnASecondFamilyKeyboardReportsEachInterval) {
  const Result r = Run({"--simulate=201", "music", "--seconds", "1"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(1 s:\s+(\d+) level reports,\s+0 stream frames, CPU [0-9.]+ %)")))
      << r.out;
  // 33 ms passes: about thirty a second, whether or not sound plays.
  EXPECT_GE(std::stoi(m[1]), 15) << r.out;
  EXPECT_LE(std::stoi(m[1]), 40) << r.out;
  EXPECT_NE(r.out.find("total: "), std::string::npos) << r.out;
}

TEST_F(HostLightingCmd, ScreenOnAFirstFamilyKeyboardRunsAndEnds) {
  const Result r = Run({"--simulate=101", "--model", "101", "screen", "--seconds", "1"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(1 s:\s+0 level reports,\s+\d+ stream frames)"))) << r.out;
}

TEST_F(HostLightingCmd, Refusals) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {{"--simulate=201", "music", "--seconds", "0"}, 2, "--seconds takes 1 to 3600"},
      {{"--simulate=201", "music", "--seconds", "x"}, 2, "--seconds takes 1 to 3600"},
      {{"--simulate=201", "screen", "extra"}, 2, "screen [--seconds N]"},
      {{"--simulate=101", "music", "--seconds", "1"}, 1, "no keyboard of model 201 is connected"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace brumkey::cli

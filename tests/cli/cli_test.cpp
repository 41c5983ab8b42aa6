/*
 * Drives brumkeyctl's Main in-process, with string streams standing in for output and error. It
 * checks the devices lines for each form of --simulate. Malformed command lines must exit with the
 * usage status, and unusable config files with the failure status. A Context built directly shows
 * the trace of a failed write, its retry and a paced feature send, all advancing a virtual clock
 * instead of sleeping. TraceLine output is checked per event kind, and JsonWriter escaping and
 * comma placement are checked on one nested document.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/json.h"

namespace brumkey::cli {
namespace {

const std::string kConfig = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/config.xml";

struct Result {
  int rc;
  std::string out, err;
};

// The path and then "--config" are inserted at the same position, which leaves "brumkeyctl
// --config PATH" ahead of the given arguments. withConfig false lets a case supply its own config
// or none at all.
Result RunCli(std::vector<std::string> args, bool withConfig = true) {
  args.insert(args.begin(), "brumkeyctl");
  if (withConfig) {
    args.insert(args.begin() + 1, kConfig);
    args.insert(args.begin() + 1, "--config");
  }
  std::ostringstream out, err;
  int rc = Main(args, out, err);
  return {rc, out.str(), err.str()};
}

// Each case gives the expected connection for K201 and K100. Options may come before or after the
// command, and an --simulate list chooses which keyboards and modes are plugged in. With two K201
// entries, the line shows mode 2.
TEST(CliDevices, ConnectionFollowsTheSimulatedKeyboards) {
  struct Case {
    std::vector<std::string> args;
    std::string k201, k100;
  } cases[] = {
      {{"--simulate", "devices"}, "connected in mode 0", "connected in mode 0"},
      {{"devices"}, "not connected", "not connected"},
      {{"devices", "--simulate=201:1,201:2"}, "connected in mode 2", "not connected"},
      {{"--simulate=201:1", "devices"}, "connected in mode 1", "not connected"},
      {{"--simulate=101", "--real-time", "devices"}, "not connected", "connected in mode 0"},
  };
  // Both model lines appear whether or not a keyboard is connected, and a successful listing
  // writes nothing to err.
  for (const Case& c : cases) {
    Result r = RunCli(c.args);
    SCOPED_TRACE(r.out + r.err);
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Brumkey K201: device type 201, family 2, modes 0,1,2, " + c.k201 + "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Brumkey K100: device type 101, family 1, modes 0, " + c.k100 + "\n"),
              std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
}

TEST(CliDevices, UsageErrorsExitWithTwo) {
  // The folder name includes the process id, so suite runs in parallel do not share it.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("brumkeyctl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string broken = (dir / "config.xml").string();
  // An unclosed element makes this config unparsable.
  std::ofstream(broken) << "<config><device.info>";
  struct Case {
    std::vector<std::string> args;
    bool withConfig;
  } cases[] = {
      {{"--bogus", "devices"}, true},
      {{"devices", "--bogus"}, true},
      {{"nosuch"}, true},
      {{}, true},
      {{"devices", "extra"}, true},
      {{"--simulate=abc", "devices"}, true},
      {{"--simulate=201:", "devices"}, true},
      {{"--simulate=300", "devices"}, true},
      {{"--simulate=101:1", "devices"}, true},
      {{"--trace=yes", "devices"}, true},
      {{"--model", "x", "devices"}, true},
      {{"devices", "--config"}, false},
  };
  // Each malformed line must exit with kExitUsage, explain itself on err and print nothing to out.
  for (const Case& c : cases) {
    Result r = RunCli(c.args, c.withConfig);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.rc, kExitUsage) << shown;
    EXPECT_FALSE(r.err.empty()) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
  }
  // A config.xml that cannot be used is a failure, not a usage error.
  for (const std::string& config : {std::string("/nonexistent/config.xml"), broken}) {
    // The default config is not inserted here, so the given path is the only one.
    Result r = RunCli({"--config", config, "devices"}, false);
    EXPECT_EQ(r.rc, kExitFailure) << config;
    EXPECT_NE(r.err.find("cannot use " + config + ": "), std::string::npos) << r.err;
  }
  std::filesystem::remove_all(dir);
}

TEST(CliTrace, PrintsTransfersAndPausesInOrderWithoutSleeping) {
  GlobalOptions g;
  g.simulate = true;
  g.trace = true;
  g.configPath = kConfig;
  std::ostringstream out, err;
  Context ctx(g, out, err);
  ASSERT_EQ(ctx.Prepare(), kExitOk);
  ctx.ScanDevices();
  ctx.Link().SetSelectedDeviceType(201);
  const uint8_t f[8] = {0x07, 0xab, 0, 0, 0, 0, 0, 0xff};
  // The first transfer fails once, so the trace shows the retry path.
  ctx.SimulatedKeyboards()[0]->FailNextTransfers(1);
  const uint8_t r[64] = {0x8b};
  EXPECT_TRUE(ctx.Link().WriteReportZero(r));
  EXPECT_TRUE(ctx.Link().SendFeaturePaced(f));

  // The expected write line is 0x8b followed by 63 zero bytes, matching the 64-byte report r.
  std::string zero = "write 00 8b";
  for (int i = 0; i < 63; ++i) zero += " 00";
  // The failed write is retried after 32 ms and then succeeds. The paced send pauses 16 ms before
  // its feature send, so the virtual clock reads 32 + 16 = 48.
  EXPECT_EQ(out.str(), zero + " failed: transfer failed\nretry after 32 ms\n" + zero +
                           "\npause 16\nfeature-send 07 ab 00 00 00 00 00 ff\n");
  // The pauses passed on the virtual clock, not in real time.
  EXPECT_EQ(ctx.ClockInUse().NowMs(), 48);
}

TEST(CliTrace, LineFormats) {
  struct Case {
    LinkEvent event;
    const char* line;
  } cases[] = {
      {{LinkEvent::Kind::Write, {0x00, 0x0a, 0xff}, 3}, "write 00 0a ff"},
      {{LinkEvent::Kind::Stream, {0x10}, 1}, "stream 10"},
      {{LinkEvent::Kind::FeatureSend, {0x07, 0x80}, 2}, "feature-send 07 80"},
      {{LinkEvent::Kind::FeatureGet, {0x07, 0xfb}, -1}, "feature-get 07 fb failed"},
      {{LinkEvent::Kind::FeatureSend, {0x07, 0xf7}, -1, "Broken pipe"},
       "feature-send 07 f7 failed: Broken pipe"},
      {{LinkEvent::Kind::Pause, {}, 100}, "pause 100"},
      {{LinkEvent::Kind::Retry, {}, 10}, "retry after 10 ms"},
  };
  // A negative length marks a failed transfer, and an optional message follows after a colon.
  // Pause and Retry lines use the third field as milliseconds.
  for (const Case& c : cases) EXPECT_EQ(TraceLine(c.event), c.line);
}

TEST(CliJson, WriterEscapesAndSeparates) {
  JsonWriter j;
  j.BeginObject().Key("a").String(std::string("q\"\\\n\x01")).Key("b").BeginArray().Int(-1).Bool(
      true).Null().BeginObject().EndObject().EndArray().Key("w").String(std::wstring(L"\u00e9"));
  j.EndObject();
  EXPECT_EQ(j.Text(), "{\"a\":\"q\\\"\\\\\\n\\u0001\",\"b\":[-1,true,null,{}],\"w\":\"\xc3\xa9\"}");
}

}  // namespace
}  // namespace brumkey::cli

// brumkeyctl update against a loopback server: versions and outcome in text
// and JSON, a check that downloads nothing, the install starting the new
// program only when its signature verifies, failures as exit status 1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "app/update_commands.h"
#include "cli/cli.h"
#include "loopback_server.h"
#include "package_keys.h"
#include "support/temp_dir.h"
#include "update/sha256.h"
#include "zip_builder.h"

namespace brumkey::cli {
namespace {

namespace fs = std::filesystem;

// Holds the exit status of one Main call and the text it wrote to its output and error streams.
struct Result {
  int rc;
  std::string out, err;
};

// Members are built in declaration order, so `server_` starts last and is given `www_` once that
// path exists. SetUp then rewrites the shipped configuration so every address points at that
// server.
class UpdateCliTest : public ::testing::Test {
 protected:
  // The marker program reads BRUMKEY_TEST_MARKER when it starts. The override makes packages
  // signed with `keys_` verify, and TearDown sets it back.
  void SetUp() override {
    setenv("BRUMKEY_TEST_MARKER", marker_.c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
    SetUpdateKeyOverride(keys_.publicKey);
    fs::create_directories(www_);
    const fs::path data = fs::path(BRUMKEY_TEST_SOURCE_DIR) / "data";
    // The shipped files with their addresses pointed at the loopback server.
    std::string config = test::ReadFile(data / "config.xml");
    // Only the value inside the quotes of `<upgrade url="...">` is swapped for the loopback
    // software folder. A config without that attribute passes through unchanged.
    config = std::regex_replace(config, std::regex(R"(<upgrade url="[^"]*")"),
                                "<upgrade url=\"" + server_.Url("software/") + "\"");
    test::WriteFile(prog_ / "config.xml", config);
    for (const auto& e : fs::directory_iterator(data / "layouts")) {
      std::string layout = test::ReadFile(e.path());
      // `$1` puts back everything matched up to and including `url="`, so only the address itself
      // changes in each firmware element.
      layout = std::regex_replace(layout, std::regex(R"((<firmware [^>]*url=")[^"]*")"),
                                  "$1" + server_.Url("firmware/") + "\"");
      test::WriteFile(prog_ / "layouts" / e.path().filename(), layout);
    }
  }

  void TearDown() override { SetUpdateKeyOverride(""); }

  // The temp folder is derived from `--data-root` with a trailing slash, so the tests expect
  // packages under dir_/data/temp.
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"brumkeyctl", "--config", (prog_ / "config.xml").string(), "--data-root",
                               (dir_.path() / "data").string() + "/"});
    std::ostringstream out, err;
    const int rc = Main(args, out, err);
    return {rc, out.str(), err.str()};
  }

  enum class Signer { Ours, Another, Nobody };
  // `program` plus `version` names both the zip entry and the zip. For example,
  // "Keyboard-Software-" and "1.2.4" give entry Keyboard-Software-1.2.4 inside
  // Keyboard-Software-1.2.4.zip.
  void Publish(const std::string& dir, const std::string& program, const std::string& version,
               bool tamper = false, Signer signer = Signer::Ours) {
    test::WriteFile(www_ / dir / "version", version + "\n");
    std::string zip = test::BuildZip(
        {{.name = program + version, .data = test::ReadFile(BRUMKEY_MARKER_PROGRAM), .deflate = true}});
    // The digest and the signature are both taken from the unaltered bytes. A tampered package
    // therefore matches neither.
    const std::string digest = Sha256Hex(zip);
    const fs::path zipPath = www_ / dir / (program + version + ".zip");
    if (signer != Signer::Nobody)
      test::WriteFile(zipPath.string() + ".sig", (signer == Signer::Ours ? keys_ : otherKeys_).SignatureText(zip));
    // Flipping one bit at offset 40 happens after signing, so only the served zip differs.
    if (tamper) zip[40] ^= 1;
    test::WriteFile(zipPath, zip);
    test::WriteFile(zipPath.string() + ".sha256", digest + "\n");
  }

  // Polls every 10 ms until the deadline. A missing marker file reads as an empty string and
  // counts as not started.
  bool MarkerAppears(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (test::ReadFile(marker_) == "started") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  test::PackageKeys keys_, otherKeys_;
  test::TempDir dir_;
  fs::path www_ = dir_.path() / "www";
  fs::path prog_ = dir_.path() / "prog";
  fs::path marker_ = dir_.path() / "marker";
  test::LoopbackServer server_{www_};
};

TEST_F(UpdateCliTest, CheckPrintsTheVersionsAndInstallsNothing) {
  Publish("software", "Keyboard-Software-", "1.2.4");
  Result r = Run({"update", "check"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "software: local 1.0.0, remote 1.2.4, newer\n");
  r = Run({"--json", "update", "check"});
  EXPECT_EQ(r.out,
            "{\"target\":\"software\",\"local\":\"1.0.0\",\"remote\":\"1.2.4\",\"fetch\":1,"
            "\"compare\":1,\"newer\":true,\"install\":null}\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "temp"));
  EXPECT_FALSE(MarkerAppears(std::chrono::milliseconds(50)));
  // Two checks mean two version fetches and no other request.
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"/software/version", "/software/version"}));
}

TEST_F(UpdateCliTest, CheckWithoutAVersionFails) {
  Result r = Run({"update", "check"});  // a 404 whose body looks like a version
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "software: local 1.0.0, remote unknown\n");
  EXPECT_EQ(r.err, "brumkeyctl: the version file could not be fetched\n");
  // A different exit status than the failed check's 1.
  EXPECT_EQ(Run({"update", "now"}).rc, 2);
}

TEST_F(UpdateCliTest, InstallStartsTheNewProgram) {
  Publish("software", "Keyboard-Software-", "1.2.4");
  const Result r = Run({"update", "install"});
  EXPECT_EQ(r.rc, 0) << r.err;
  const std::string program = (dir_.path() / "data" / "temp" / "Keyboard-Software-1.2.4").string();
  EXPECT_EQ(r.out, "software: local 1.0.0, remote 1.2.4, newer\ninstall: started " + program + "\n");
  EXPECT_TRUE(MarkerAppears(std::chrono::seconds(10)));
}

TEST_F(UpdateCliTest, TamperedPackageIsRefused) {
  Publish("software", "Keyboard-Software-", "1.2.4", /*tamper=*/true);
  const Result r = Run({"--json", "update", "install"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("\"outcome\":\"digest-mismatch\""), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "brumkeyctl: the package does not match its published SHA-256; nothing was unpacked\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "temp" / "Keyboard-Software-1.2.4"));
  EXPECT_FALSE(MarkerAppears(std::chrono::milliseconds(100)));
}

TEST_F(UpdateCliTest, PackagesWithoutOurSignatureAreRefused) {
  const std::string program = (dir_.path() / "data" / "temp" / "Keyboard-Software-1.2.4").string();
  struct Row {
    Signer signer;
    const char* outcome;
    const char* message;
  } rows[] = {
      {Signer::Nobody, "signature-missing",
       "the package is not signed: its .sig file could not be fetched or holds no signature; "
       "the package was not downloaded"},
      {Signer::Another, "signature-invalid",
       "the package's signature does not verify with this program's update key (a wrong signature, "
       "or a package signed with another key); nothing was unpacked"},
  };
  for (const Row& r : rows) {
    // Each row starts from an empty folder, so no .sig file left by the previous row is served.
    fs::remove_all(www_ / "software");
    Publish("software", "Keyboard-Software-", "1.2.4", false, r.signer);
    Result out = Run({"update", "install"});
    EXPECT_EQ(out.rc, 1) << r.outcome;
    EXPECT_EQ(out.out, std::string("software: local 1.0.0, remote 1.2.4, newer\ninstall: ") + r.message + "\n");
    EXPECT_EQ(out.err, std::string("brumkeyctl: ") + r.message + "\n");
    out = Run({"--json", "update", "install"});
    EXPECT_NE(out.out.find(std::string("\"outcome\":\"") + r.outcome + "\""), std::string::npos) << out.out;
    // Neither the unpacked program nor the downloaded zip may remain after a refused signature.
    EXPECT_FALSE(fs::exists(program)) << r.outcome;
    EXPECT_FALSE(fs::exists(program + ".zip")) << r.outcome;
  }
  EXPECT_FALSE(MarkerAppears(std::chrono::milliseconds(100)));
}

TEST_F(UpdateCliTest, FirmwareToolOfTheSimulatedKeyboard) {
  // The simulated K201 reports 0x105, compared as 105.
  Publish("firmware", "FirmwareUpdateTool-", "104");
  // The remote 104 is below the local 105, so the install step reports nothing to install and
  // still exits 0.
  Result r = Run({"--simulate=201", "update", "install", "--firmware"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "firmware tool: local 0x105, remote 104, not newer\ninstall: nothing to install\n");
  EXPECT_FALSE(MarkerAppears(std::chrono::milliseconds(50)));

  // Overwrites the version file, so the remote becomes 106, which is newer than 105.
  Publish("firmware", "FirmwareUpdateTool-", "106");
  r = Run({"--simulate=201", "update", "check", "--firmware"});
  EXPECT_EQ(r.out, "firmware tool: local 0x105, remote 106, newer\n");
  EXPECT_FALSE(MarkerAppears(std::chrono::milliseconds(50)));
  r = Run({"--simulate=201", "update", "install", "--firmware"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("install: started "), std::string::npos) << r.out;
  EXPECT_TRUE(MarkerAppears(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace brumkey::cli

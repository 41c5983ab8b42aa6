// The update commands end to end: the worker runs commands 12-15, packages
// come from a real HTTP server on loopback, signed with a key pair of the
// test's own, and the started "new program" writes a marker file. The
// checks only tell; with any fault of an install nothing is started, the
// program keeps running and the upgrade status is 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/update_commands.h"
#include "app/worker.h"
#include "device/sim/firmware_model.h"
#include "loopback_server.h"
#include "package_keys.h"
#include "protocol_fixture.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "zip_builder.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// The main window's side, with posted tasks run at once.
class UpdateWorkerHost final : public WorkerHost {
 public:
  // Runs each posted task on the calling thread, so hooks fire on the worker's own thread before
  // the command returns.
  void PostToUi(std::function<void()> task) override { task(); }
  void RunSoftwareCheck() override { commands->RunSoftwareCheck(); }
  void RunFirmwareCheck(bool ok, uint16_t v) override { commands->RunFirmwareCheck(ok, v); }
  void RunInstallSoftware() override { commands->RunInstallSoftware(); }
  void RunDownloadFirmware() override { commands->RunDownloadFirmware(); }
  // Replaced on every Reconfigure. It must be set before any forwarding method above runs.
  UpdateCommands* commands = nullptr;
};

std::string MarkerProgram() { return test::ReadFile(BRUMKEY_MARKER_PROGRAM); }

// One loopback server serving a folder; rigs publish under their own site.
struct Site {
  test::TempDir dir;
  test::LoopbackServer server{dir.path()};
};

struct FlowRig {
  testing::ProtocolRig rig{201, 0};
  std::shared_ptr<Site> site;
  fs::path root;  // what this rig publishes, served at `prefix`
  std::string prefix;
  fs::path dataRoot = rig.dir.path() / "data";
  fs::path temp = dataRoot / "temp";
  fs::path marker = rig.dir.path() / "marker";
  // Refers into the Site, which stays alive because `site` holds it.
  test::LoopbackServer& server;
  UpdateWorkerHost host;
  CommandWorker worker{rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, 201};
  test::PackageKeys keys, otherKeys;
  UpdateConfig config;
  std::unique_ptr<UpdateCommands> commands;
  // Filled on the worker's thread. `lastProgress` is atomic so another thread can poll it while a
  // download runs.
  std::vector<int> progress;  // read after the worker is done
  std::atomic<int> lastProgress{0};
  std::vector<std::pair<UpdateTarget, int>> statuses;
  bool quit = false;

  explicit FlowRig(std::shared_ptr<Site> shared = std::make_shared<Site>(), std::string sub = "site")
      : site(std::move(shared)), root(site->dir.path() / sub), prefix(sub + "/"), server(site->server) {
    // Overwrites any earlier rig's value, so a started program writes this rig's own marker.
    setenv("BRUMKEY_TEST_MARKER", marker.c_str(), 1);
    fs::create_directories(root);
    config.localVersion = "1.0.0";
    config.softwareAddress = server.Url(prefix + "software/");
    config.firmwareAddress = server.Url(prefix + "firmware/k201/");
    config.tempFolder = temp.string() + "/";
    config.programFolder = "/opt/brumkey/";
    config.publicKey = keys.publicKey;
    // Short timeouts keep stalled or dripping transfers from holding a test for long.
    config.http.connectTimeoutMs = 2000;
    config.http.stallTimeoutMs = 1000;
    // An empty change still builds the first UpdateCommands and points `host` at it.
    Reconfigure([](UpdateConfig&) {});
    WorkerModel model;
    model.deviceType = 201;
    worker.SetModel(model);
  }

  // The update service anew with a changed configuration.
  void Reconfigure(const std::function<void(UpdateConfig&)>& change) {
    // Changes land in the stored `config`, so a later Reconfigure keeps earlier changes. The new
    // UpdateCommands replaces the old one, along with its lastInstall.
    change(config);
    UpdateCommands::Hooks hooks;
    hooks.progress = [this](int p) {
      progress.push_back(p);
      lastProgress = p;
    };
    hooks.statusChanged = [this](UpdateTarget t, int s) { statuses.push_back({t, s}); };
    // Closing the store is how tests see that the quit path ran: they check `rig.store.IsOpen()`.
    hooks.quit = [this] {
      rig.store.Close();
      quit = true;
    };
    commands = std::make_unique<UpdateCommands>(config, hooks);
    host.commands = commands.get();
  }

  // Publishes version `v` of the software (or the tool) holding `entries`;
  // the digest and signature files match the zip unless told otherwise.
  fs::path Publish(const std::string& dir, const std::string& prefix, const std::string& v,
                   const std::vector<ZipEntry>& entries) {
    // The version ends in CRLF and the digest file uses the "hash  name" layout, unlike the bare
    // forms in the CLI test.
    test::WriteFile(root / dir / "version", v + "\r\n");
    const std::string zip = test::BuildZip(entries);
    const fs::path zipPath = root / dir / (prefix + v + ".zip");
    test::WriteFile(zipPath, zip);
    test::WriteFile(root / dir / (prefix + v + ".zip.sha256"),
                    Sha256Hex(zip) + "  " + prefix + v + ".zip\n");
    test::WriteFile(zipPath.string() + ".sig", keys.SignatureText(zip));
    return zipPath;
  }
  fs::path PublishSoftware(const std::vector<ZipEntry>& entries, const std::string& v = "1.2.4") {
    return Publish("software", "Keyboard-Software-", v, entries);
  }
  // The program entry is deflated and holds the marker program. README is a plain extra file.
  static std::vector<ZipEntry> GoodPackage(const std::string& program = "Keyboard-Software-1.2.4") {
    return {{.name = program, .data = MarkerProgram(), .deflate = true}, {.name = "README", .data = "notes"}};
  }

  // Queues one command and processes it on the calling thread.
  void Run(int code) {
    worker.QueueCommand(code);
    worker.RunOnce();
  }
  // The start-up check, then the upgrade button's command once the user
  // agreed (command 14 needs the keyboard).
  void CheckAndInstall() {
    Run(kCmdCheckSoftware);
    Run(kCmdDeviceArrived);
    Run(kCmdInstallSoftware);
  }
  // What the server was asked for below this rig's site (runs of slashes
  // read as one, as the server reads them).
  std::vector<std::string> Requests() const {
    std::vector<std::string> mine;
    for (const std::string& p : server.Requests()) {
      // A `rfind` at position 0 is a prefix test. It skips requests made by the other rigs on a
      // shared site.
      if (p.rfind("/" + prefix, 0) != 0) continue;
      std::string path;
      // Strips "/" plus the prefix and collapses runs of slashes. For example,
      // "/site/software//x.zip" becomes "software/x.zip".
      for (char c : p.substr(prefix.size() + 1))
        if (c != '/' || path.empty() || path.back() != '/') path += c;
      mine.push_back(path);
    }
    return mine;
  }
  bool MarkerAppears(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (test::ReadFile(marker) == "started") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST(UpdateFlow, StartupCheckOnlyTellsAndNothingIsDownloadedUntilTheUserInstalls) {
  FlowRig f;
  f.PublishSoftware(FlowRig::GoodPackage());
  // The check alone only sets status 1 and fetches the version file.
  f.Run(kCmdCheckSoftware);
  EXPECT_FALSE(f.commands->lastInstall);
  EXPECT_EQ(f.statuses, (std::vector<std::pair<UpdateTarget, int>>{{UpdateTarget::Software, 1}}));
  EXPECT_EQ(f.commands->Service().RemoteVersion(UpdateTarget::Software), "1.2.4");
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"software/version"});
  EXPECT_FALSE(fs::exists(f.temp));
  EXPECT_FALSE(f.MarkerAppears(std::chrono::milliseconds(100)));
  EXPECT_FALSE(f.quit);

  // The user pressed the upgrade button and agreed.
  f.Run(kCmdDeviceArrived);
  f.Run(kCmdInstallSoftware);
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::Started);
  // The digest and the signature are fetched before the package itself.
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"software/version", "software/Keyboard-Software-1.2.4.zip.sha256",
                                                    "software/Keyboard-Software-1.2.4.zip.sig",
                                                    "software/Keyboard-Software-1.2.4.zip"}));
  EXPECT_TRUE(f.MarkerAppears(std::chrono::seconds(10)));
  EXPECT_TRUE(f.quit);
  EXPECT_FALSE(f.rig.store.IsOpen());  // the quit path ran
  const fs::path program = f.temp / "Keyboard-Software-1.2.4";
  // The program is left with mode 0700, while README gets no execute bit.
  EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(f.temp / "README").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(f.temp / "Keyboard-Software-1.2.4.zip"));  // removed once unpacked
  EXPECT_EQ(f.progress.front(), 2);
  EXPECT_EQ(f.progress.back(), 100);
}

TEST(UpdateFlow, SameOrOlderVersionInstallsNothing) {
  auto site = std::make_shared<Site>();
  int n = 0;
  // The rows cover an equal version, an equal version with fewer parts, an older version, and a
  // body that is not a version. None of them sets a status.
  for (const char* remote : {"1.0.0", "1.0", "0.9.9", "Not Found"}) {
    FlowRig f(site, "row" + std::to_string(n++));
    test::WriteFile(f.root / "software" / "version", remote);
    f.Run(kCmdCheckSoftware);
    EXPECT_FALSE(f.commands->lastInstall) << remote;
    EXPECT_TRUE(f.statuses.empty()) << remote;
    EXPECT_TRUE(f.rig.store.IsOpen());
    EXPECT_FALSE(fs::exists(f.temp));
  }
}

TEST(UpdateFlow, AnyFaultStartsNothingAndKeepsTheProgramRunning) {
  const std::string program = "Keyboard-Software-1.2.4";
  // `packageFetched` is false where the fault shows before the zip is requested: a missing
  // signature or a missing digest.
  struct Row {
    const char* what;
    std::function<void(FlowRig&)> publish;
    InstallStep step;
    bool packageFetched = true;
  } rows[] = {
      {"unsigned package",
       [](FlowRig& f) {
         const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
         fs::remove(zip.string() + ".sig");
       },
       InstallStep::SignatureMissing, false},
      {"signature file without a signature",
       [](FlowRig& f) {
         const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
         // A signature file whose body is not a signature counts as missing, like an absent one.
         test::WriteFile(zip.string() + ".sig", "Not Found");
       },
       InstallStep::SignatureMissing, false},
      {"signed with another key",
       [](FlowRig& f) {
         const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
         test::WriteFile(zip.string() + ".sig", f.otherKeys.SignatureText(test::ReadFile(zip)));
       },
       InstallStep::SignatureInvalid},
      {"signature of other bytes, digest republished",
       [](FlowRig& f) {
         // The server's digest follows the altered package; only the
         // signature can tell.
         const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
         std::vector<ZipEntry> e = FlowRig::GoodPackage();
         // Changes only README's bytes. The signature still covers the original zip.
         e[1].data = "altered";
         const std::string altered = test::BuildZip(e);
         test::WriteFile(zip, altered);
         test::WriteFile(zip.string() + ".sha256", Sha256Hex(altered) + "\n");
       },
       InstallStep::SignatureInvalid},
      {"tampered zip",
       [](FlowRig& f) {
         const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
         std::string bytes = test::ReadFile(zip);
         // Both the digest and the signature now fail, and the outcome is DigestMismatch, so the
         // digest check takes precedence.
         bytes[bytes.size() / 2] ^= 0x40;
         test::WriteFile(zip, bytes);
       },
       InstallStep::DigestMismatch},
      {"no digest file",
       [](FlowRig& f) {
         f.PublishSoftware(FlowRig::GoodPackage());
         fs::remove(f.root / "software" / "Keyboard-Software-1.2.4.zip.sha256");
       },
       InstallStep::DigestUnavailable, false},
      {"digest file without a digest",
       [](FlowRig& f) {
         f.PublishSoftware(FlowRig::GoodPackage());
         test::WriteFile(f.root / "software" / "Keyboard-Software-1.2.4.zip.sha256", "Not Found");
       },
       InstallStep::DigestUnavailable, false},
      {"package cut short",
       [](FlowRig& f) {
         f.PublishSoftware(FlowRig::GoodPackage());
         // The row names tie each `.fault` word to how the server misserves the package: "short"
         // cuts it short and "stall" stalls it.
         test::WriteFile(f.root / "software" / "Keyboard-Software-1.2.4.zip.fault", "short");
       },
       InstallStep::DownloadFailed},
      {"package server stalls",
       [](FlowRig& f) {
         f.PublishSoftware(FlowRig::GoodPackage());
         test::WriteFile(f.root / "software" / "Keyboard-Software-1.2.4.zip.fault", "stall");
       },
       InstallStep::DownloadFailed},
      {"package missing",
       [](FlowRig& f) {
         f.PublishSoftware(FlowRig::GoodPackage());
         fs::remove(f.root / "software" / "Keyboard-Software-1.2.4.zip");
       },
       InstallStep::DownloadFailed},
      {"an entry escapes",
       [&](FlowRig& f) {
         std::vector<ZipEntry> e = FlowRig::GoodPackage();
         // Unpacked into rig/data/temp, "../../escaped" would land at rig/escaped, which the loop
         // checks below.
         e.push_back({.name = "../../escaped", .data = "x"});
         f.PublishSoftware(e);
       },
       InstallStep::ExtractFailed},
      {"program fails its CRC",
       [&](FlowRig& f) {
         // A CRC of 7 does not match the data, so extraction must fail.
         f.PublishSoftware({{.name = program, .data = MarkerProgram(), .deflate = true, .crc = 7u}});
       },
       InstallStep::ExtractFailed},
      {"program is a link",
       [&](FlowRig& f) {
         // 0120777 is the symlink file type with all permissions, and the data is the link target.
         f.PublishSoftware({{.name = program, .data = "/bin/true", .unixMode = 0120777}});
       },
       InstallStep::ExtractFailed},
      {"no program in the package",
       [](FlowRig& f) {
         f.PublishSoftware({{.name = "README", .data = "notes"}});
         // A program left from before is removed first, not started.
         test::WriteFile(f.temp / "Keyboard-Software-1.2.4", MarkerProgram());
       },
       InstallStep::ProgramMissing},
      {"program cannot start",
       [&](FlowRig& f) { f.PublishSoftware({{.name = program, .data = "not a program"}}); },
       InstallStep::StartFailed},
  };
  auto site = std::make_shared<Site>();
  int n = 0;
  for (const Row& r : rows) {
    FlowRig f(site, "row" + std::to_string(n++));
    r.publish(f);
    // Check, device arrival, then install, as in the real start-up and button path.
    f.CheckAndInstall();
    ASSERT_TRUE(f.commands->lastInstall) << r.what;
    EXPECT_EQ(f.commands->lastInstall->step, r.step) << r.what;
    const std::vector<std::string> asked = f.Requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "software/Keyboard-Software-1.2.4.zip"), r.packageFetched ? 1 : 0)
        << r.what;
    if (r.step == InstallStep::SignatureMissing || r.step == InstallStep::SignatureInvalid) {
      EXPECT_FALSE(fs::exists(f.temp / "README")) << r.what;  // nothing unpacked
      EXPECT_FALSE(fs::exists(f.temp / "Keyboard-Software-1.2.4.zip")) << r.what;
    }
    EXPECT_FALSE(f.quit) << r.what;
    EXPECT_TRUE(f.rig.store.IsOpen()) << r.what;
    // The failed install leaves the status the check set, 1, and reports no further status.
    EXPECT_EQ(f.commands->Service().UpgradeStatus(UpdateTarget::Software), 1) << r.what;
    EXPECT_EQ(f.statuses, (std::vector<std::pair<UpdateTarget, int>>{{UpdateTarget::Software, 1}}))
        << r.what;
    if (r.step != InstallStep::StartFailed)
      EXPECT_FALSE(fs::exists(f.temp / program)) << r.what;
    EXPECT_FALSE(fs::exists(f.rig.dir.path() / "escaped")) << r.what;
    EXPECT_FALSE(f.MarkerAppears(std::chrono::milliseconds(100))) << r.what;
  }
}

TEST(UpdateFlow, StoppedDownloadStartsNothing) {
  FlowRig f;
  std::vector<ZipEntry> e = FlowRig::GoodPackage();
  // The padding makes the package large enough that, served with "drip", the download is still
  // running once progress passes 10.
  e.push_back({.name = "padding.bin", .data = std::string(300000, 'p')});
  f.PublishSoftware(e);
  test::WriteFile(f.root / "software" / "Keyboard-Software-1.2.4.zip.fault", "drip");
  // The worker downloads; this thread clears the flag once the package is
  // on its way.
  std::thread worker([&] { f.CheckAndInstall(); });
  while (f.lastProgress.load() <= 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Stop is called from this thread while the worker is inside the download.
  f.commands->Service().Stop();
  worker.join();
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::DownloadFailed);
  EXPECT_EQ(f.commands->lastInstall->downloadResult, kTransferStopped);
  // The partly downloaded zip is removed.
  EXPECT_FALSE(fs::exists(f.temp / "Keyboard-Software-1.2.4.zip"));
  EXPECT_FALSE(f.quit);
  EXPECT_EQ(f.commands->Service().UpgradeStatus(UpdateTarget::Software), 1);
  EXPECT_FALSE(f.MarkerAppears(std::chrono::milliseconds(100)));
}

TEST(UpdateFlow, ClosingEndsTheTransferNowAndEveryLaterOne) {
  FlowRig f;
  std::vector<ZipEntry> e = FlowRig::GoodPackage();
  e.push_back({.name = "padding.bin", .data = std::string(300000, 'p')});
  f.PublishSoftware(e);
  test::WriteFile(f.root / "software" / "Keyboard-Software-1.2.4.zip.fault", "drip");
  std::thread worker([&] { f.CheckAndInstall(); });
  while (f.lastProgress.load() <= 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  // Close must end the dripping transfer within 3 seconds. Any later fetch then returns
  // kTransferStopped without a request.
  f.commands->Service().Close();  // the window is quitting
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->downloadResult, kTransferStopped);
  // Nothing goes out any more.
  EXPECT_EQ(f.commands->Service().CheckSoftwareVersion().fetchResult, kTransferStopped);
  EXPECT_FALSE(f.MarkerAppears(std::chrono::milliseconds(100)));
}

TEST(UpdateFlow, AFailedInstallCanBeTriedAgain) {
  FlowRig f;
  const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
  // A fault file makes the first attempt fail with an HTTP 503 status.
  test::WriteFile(zip.string() + ".fault", "status 503");
  f.CheckAndInstall();
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::DownloadFailed);
  EXPECT_EQ(f.commands->Service().UpgradeStatus(UpdateTarget::Software), 1);
  fs::remove(zip.string() + ".fault");
  // No new check is needed, because the status is still 1 after the failure.
  f.Run(kCmdInstallSoftware);
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::Started);
  EXPECT_TRUE(f.MarkerAppears(std::chrono::seconds(10)));
  EXPECT_TRUE(f.quit);
}

// Under /usr the package manager owns the program: its software is never
// fetched; the firmware tool replaces nothing and still comes when asked.
TEST(UpdateFlow, SoftwareUnderUsrIsLeftToThePackageManager) {
  // Folders count as managed after their paths are normalised, so "/usr/./games/../bin" is
  // /usr/bin, and the trailing slash is optional. "usr" inside another path does not count.
  struct Row {
    const char* folder;
    bool managed;
  } rows[] = {{"/usr/bin/", true},          {"/usr/local/bin", true}, {"/usr/./games/../bin", true},
              {"/home/u/usrbin/", false},  {"/opt/usr/bin/", false}};
  auto site = std::make_shared<Site>();
  int n = 0;
  for (const Row& r : rows) {
    FlowRig f(site, "row" + std::to_string(n++));
    f.Reconfigure([&](UpdateConfig& c) { c.programFolder = r.folder; });
    EXPECT_EQ(f.commands->Service().PackageManaged(), r.managed) << r.folder;
    // Unmanaged rows stop after the PackageManaged check.
    if (!r.managed) continue;
    f.PublishSoftware(FlowRig::GoodPackage());
    f.CheckAndInstall();
    ASSERT_TRUE(f.commands->lastInstall) << r.folder;
    EXPECT_EQ(f.commands->lastInstall->step, InstallStep::PackageManaged) << r.folder;
    // Only the version is fetched; no digest, signature or package is requested.
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"software/version"}) << r.folder;
    EXPECT_FALSE(fs::exists(f.temp)) << r.folder;
    EXPECT_FALSE(f.quit) << r.folder;
  }

  // Even with the program under /usr/bin, the firmware tool is fetched and started.
  FlowRig f(site, "tool");
  f.Reconfigure([](UpdateConfig& c) { c.programFolder = "/usr/bin/"; });
  // The keyboard reports 0x0210, and the remote 211 is newer.
  SetSimFirmwareVersion(*f.rig.kb, 0x0210);
  f.Publish("firmware/k201", "FirmwareUpdateTool-", "211", FlowRig::GoodPackage("FirmwareUpdateTool-211"));
  f.Run(kCmdDeviceArrived);
  f.Run(kCmdCheckFirmware);
  f.Run(kCmdDownloadFirmware);
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::Started);
  EXPECT_TRUE(f.MarkerAppears(std::chrono::seconds(10)));
}

// The signing tool's keys and signatures are what the service checks.
TEST(UpdateFlow, PackagesSignedWithTheSigningToolInstall) {
  FlowRig f;
  const fs::path keys = f.rig.dir.path() / "keys";
  fs::create_directories(keys);
  const std::string tool = BRUMKEY_SIGN_TOOL;
  const std::string sec = (keys / "update.sec").string(), pub = (keys / "update.pub").string();
  // The single quotes keep the temp paths as single shell words.
  ASSERT_EQ(std::system((tool + " keygen '" + sec + "' '" + pub + "'").c_str()), 0);
  // The secret key is written with mode 0600.
  EXPECT_EQ(fs::status(sec).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string secretText = test::ReadFile(sec);
  // An existing key is never replaced.
  EXPECT_NE(std::system((tool + " keygen '" + sec + "' '" + pub + ".2' 2>/dev/null").c_str()), 0);
  EXPECT_EQ(test::ReadFile(sec), secretText);
  EXPECT_FALSE(fs::exists(pub + ".2"));

  const fs::path zip = f.PublishSoftware(FlowRig::GoodPackage());
  // The tool's signature overwrites the one Publish wrote with the rig's key.
  ASSERT_EQ(std::system((tool + " sign '" + sec + "' '" + zip.string() + "' > '" + zip.string() + ".sig'").c_str()),
            0);
  const std::string sig = zip.string() + ".sig";
  EXPECT_EQ(std::system((tool + " verify '" + pub + "' '" + zip.string() + "' '" + sig + "' >/dev/null").c_str()), 0);
  // The public key file holds hex text that decodes to exactly kUpdateKeyBytes bytes.
  const std::optional<std::string> key = ParseHexBytes(test::ReadFile(pub), kUpdateKeyBytes);
  ASSERT_TRUE(key);

  // Against the rig's own key the tool's signature is another signer's.
  f.CheckAndInstall();
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::SignatureInvalid);
  // Verifying the .sig file as its own message must fail.
  EXPECT_NE(std::system((tool + " verify '" + pub + "' '" + sig + "' '" + sig + "' 2>/dev/null").c_str()), 0);

  // With the tool's public key, the same package now verifies.
  f.Reconfigure([&](UpdateConfig& c) { c.publicKey = *key; });
  f.CheckAndInstall();
  ASSERT_TRUE(f.commands->lastInstall);
  EXPECT_EQ(f.commands->lastInstall->step, InstallStep::Started);
  EXPECT_TRUE(f.MarkerAppears(std::chrono::seconds(10)));
}

// The check after a scan only sets the status; the tool comes when the
// user asks for it.
TEST(UpdateFlow, FirmwareCheckComparesHexDigitsAndOnlyTells) {
  struct Row {
    const char* remote;
    bool newer;
  } rows[] = {{"209", false}, {"210", false}, {"211", true}};
  auto site = std::make_shared<Site>();
  int n = 0;
  for (const Row& r : rows) {
    FlowRig f(site, "row" + std::to_string(n++));
    SetSimFirmwareVersion(*f.rig.kb, 0x0210);
    f.Publish("firmware/k201", "FirmwareUpdateTool-", r.remote,
              FlowRig::GoodPackage(std::string("FirmwareUpdateTool-") + r.remote));
    f.Run(kCmdDeviceArrived);
    f.worker.QueueCommand(kCmdCheckFirmware);
    f.worker.RunOnce();
    EXPECT_EQ(f.commands->Service().RemoteVersion(UpdateTarget::Firmware), r.remote);
    // The check queues no download by itself; the tool comes only when the user asks.
    EXPECT_TRUE(f.worker.QueueEmpty()) << r.remote;
    EXPECT_EQ(f.commands->Service().UpgradeStatus(UpdateTarget::Firmware), r.newer ? 1 : 0);
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"firmware/k201/version"}) << r.remote;
    EXPECT_FALSE(f.commands->lastInstall);
    if (!r.newer) continue;
    f.Run(kCmdDownloadFirmware);  // the user agreed
    ASSERT_TRUE(f.commands->lastInstall);
    EXPECT_EQ(f.commands->lastInstall->step, InstallStep::Started);
    EXPECT_TRUE(f.MarkerAppears(std::chrono::seconds(10)));
    EXPECT_TRUE(f.quit);
  }
}

TEST(UpdateFlow, UnreadFirmwareVersionQueuesNothing) {
  FlowRig f;
  f.Publish("firmware/k201", "FirmwareUpdateTool-", "999", FlowRig::GoodPackage("FirmwareUpdateTool-999"));
  f.Run(kCmdDeviceArrived);
  // Every device transfer fails, so the keyboard's version stays unread.
  f.rig.kb->FailNextTransfers(100);
  f.worker.QueueCommand(kCmdCheckFirmware);
  f.worker.RunOnce();
  EXPECT_EQ(f.commands->Service().RemoteVersion(UpdateTarget::Firmware), "999");
  EXPECT_TRUE(f.worker.QueueEmpty());
  // The remote version is still fetched, but an unread local version never gives status 1.
  EXPECT_EQ(f.commands->Service().UpgradeStatus(UpdateTarget::Firmware), 0);
}

}  // namespace
}  // namespace brumkey

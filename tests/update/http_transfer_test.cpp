// FetchText and DownloadFile against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "loopback_server.h"
#include "support/temp_dir.h"
#include "update/http_transfer.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Setup for each test: a temp dir with www, served by a loopback server, and an out folder for the
// package. progress records every value the callback reports.
struct HttpRig {
  test::TempDir dir;
  fs::path root = dir.path() / "www";
  fs::path target = dir.path() / "out" / "package.zip";
  std::unique_ptr<test::LoopbackServer> server;
  std::vector<int> progress;

  HttpRig() {
    fs::create_directories(root);
    fs::create_directories(target.parent_path());
    server = std::make_unique<test::LoopbackServer>(root);
  }
  // Writes body to root/name and, when fault is set, writes its text to root/name.fault beside it
  // in the server's root.
  void Serve(const std::string& name, const std::string& body, const std::string& fault = "") {
    test::WriteFile(root / name, body);
    if (!fault.empty()) test::WriteFile(root / (name + ".fault"), fault);
  }
  // Short limits keep the failing cases quick: 2000 ms to connect and 1000 ms without data.
  static HttpOptions Fast() {
    HttpOptions o;
    o.connectTimeoutMs = 2000;
    o.stallTimeoutMs = 1000;
    return o;
  }
  int Download(Downloader& d, const std::string& path) {
    return d.DownloadFile(server->Url(path), target.string(), [this](int p) { progress.push_back(p); });
  }
};

TEST(FetchText, SendsTheAgentAndNoCacheHeaders) {
  HttpRig rig;
  Downloader d;
  std::string text;
  ASSERT_EQ(d.FetchText(rig.server->Url("echo-headers"), text), kTransferComplete);
  EXPECT_NE(text.find("User-Agent: IIC2.0/PC 5.5.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("Accept: */*"), std::string::npos);
  EXPECT_NE(text.find("Pragma: no-cache"), std::string::npos);
  EXPECT_NE(text.find("Cache-Control: no-cache"), std::string::npos);
  // Running is false once FetchText has returned.
  EXPECT_FALSE(d.Running());
}

TEST(FetchText, StatusAndBodyDecideTheResult) {
  HttpRig rig;
  rig.Serve("version", "1.2.4\n");
  rig.Serve("error/version", "1.2.4", "status 500");
  rig.Serve("short/version", "1.2.4", "short");
  rig.Serve("nolength/version", "1.2.4", "nolength");
  // A redirect back to this server is followed; the rows below expect redirects to file: and ftp:
  // to fail.
  rig.Serve("moved/version", "", "redirect " + rig.server->Url("version"));
  rig.Serve("to-file/version", "", "redirect file:///etc/hostname");
  rig.Serve("to-ftp/version", "", "redirect ftp://127.0.0.1/version");
  struct Row {
    std::string address;
    int result;
    std::string text;
  } rows[] = {
      {rig.server->Url("version"), kTransferComplete, "1.2.4\n"},
      {rig.server->Url("missing/version"), kTransferFailed, ""},  // a 404 whose body is "9.9.9"
      {rig.server->Url("error/version"), kTransferFailed, ""},
      {rig.server->Url("short/version"), kTransferFailed, ""},
      {rig.server->Url("nolength/version"), kTransferComplete, "1.2.4"},
      {rig.server->Url("moved/version"), kTransferComplete, "1.2.4\n"},
      {rig.server->Url("to-file/version"), kTransferFailed, ""},
      {rig.server->Url("to-ftp/version"), kTransferFailed, ""},
      {"file:///etc/hostname", kTransferFailed, ""},
      {"http://127.0.0.1:1/version", kTransferFailed, ""},
  };
  for (const Row& r : rows) {
    Downloader d(HttpRig::Fast());
    // text starts as "stale", so a failure must also clear it to an empty string.
    std::string text = "stale";
    EXPECT_EQ(d.FetchText(r.address, text), r.result) << r.address;
    EXPECT_EQ(text, r.text) << r.address;
  }
}

TEST(FetchText, OversizedBodyIsNoText) {
  HttpRig rig;
  rig.Serve("big", std::string(100000, '1'));
  rig.Serve("big-nolength", std::string(100000, '1'), "nolength");
  // A 100000-byte body is refused whether or not a length is sent.
  for (const char* name : {"big", "big-nolength"}) {
    Downloader d;
    std::string text;
    EXPECT_EQ(d.FetchText(rig.server->Url(name), text), kTransferFailed) << name;
  }
}

TEST(DownloadFile, ProgressAsTheChunksArrive) {
  struct Row {
    std::string fault;
    size_t size;
    std::vector<int> progress;
  } rows[] = {
      {"", 25600, {2, 8, 10, 55, 100}},     // N = 2; the third chunk clamps to 100
      {"", 102400, {2, 8, 10, 19, 28, 37, 46, 55, 64, 73, 82, 91, 100}},
      {"", 5000, {2, 8, 10, 100}},          // N = 0
      {"nolength", 30000, {2, 8, 10, 100}}, // no length sent
      {"", 0, {2, 8, 10, 100}},             // Content-Length: 0
  };
  for (const Row& r : rows) {
    HttpRig rig;
    std::string body(r.size, 'b');
    // Each byte is i*7, so a misplaced chunk would show in the file comparison.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    rig.Serve("p.zip", body, r.fault);
    Downloader d;
    EXPECT_EQ(rig.Download(d, "p.zip"), kTransferComplete);
    // Every run starts 2, 8, 10 and ends at 100, whatever the size.
    EXPECT_EQ(rig.progress, r.progress) << r.fault << " " << r.size;
    EXPECT_EQ(test::ReadFile(rig.target), body);
  }
}

TEST(DownloadFile, FailuresLeaveNoFile) {
  HttpRig rig;
  rig.Serve("short.zip", std::string(30000, 's'), "short");
  rig.Serve("gone.zip", "x", "status 410");
  rig.Serve("away.zip", "", "redirect file:///etc/hostname");
  for (const char* name : {"short.zip", "gone.zip", "missing.zip", "away.zip"}) {
    // An old file already at the target must be removed by the failure, not left in place.
    test::WriteFile(rig.target, "old package");
    Downloader d(HttpRig::Fast());
    EXPECT_EQ(rig.Download(d, name), kTransferFailed) << name;
    EXPECT_FALSE(fs::exists(rig.target)) << name;
  }
}

TEST(DownloadFile, SizeCapRefusesAnOversizedPackage) {
  HttpRig rig;
  rig.Serve("big.zip", std::string(50000, 'b'));
  rig.Serve("big-nolength.zip", std::string(50000, 'b'), "nolength");
  for (const char* name : {"big.zip", "big-nolength.zip"}) {
    HttpOptions o;
    // The 40000 cap is below the 50000 body, so the download is refused with or without
    // Content-Length.
    o.maxFileBytes = 40000;
    Downloader d(o);
    EXPECT_EQ(rig.Download(d, name), kTransferFailed) << name;
    EXPECT_FALSE(fs::exists(rig.target));
  }
}

TEST(DownloadFile, StalledServerHitsTheTimeout) {
  HttpRig rig;
  rig.Serve("half.zip", std::string(40000, 'h'), "stall");
  rig.Serve("silent.zip", "x", "stall-headers");
  for (const char* name : {"half.zip", "silent.zip"}) {
    Downloader d(HttpRig::Fast());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.Download(d, name), kTransferFailed) << name;
    const auto took = std::chrono::steady_clock::now() - start;
    // Finishing under 10 s shows the stall timeout ended the transfer rather than a hang.
    EXPECT_LT(took, std::chrono::seconds(10)) << name;
    EXPECT_FALSE(fs::exists(rig.target));
  }
}

TEST(DownloadFile, ClearingTheRunningFlagFromAnotherThreadStops) {
  HttpRig rig;
  rig.Serve("drip.zip", std::string(400000, 'd'), "drip");
  Downloader d;
  std::atomic<bool> moving{false};
  std::thread stopper([&] {
    while (!moving.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    d.Stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const int r = d.DownloadFile(rig.server->Url("drip.zip"), rig.target.string(), [&](int p) {
    rig.progress.push_back(p);
    if (p > 10) moving = true;
  });
  stopper.join();
  EXPECT_EQ(r, kTransferStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // the drip takes 8 s
  EXPECT_FALSE(fs::exists(rig.target));
  EXPECT_FALSE(d.Running());
  // Even a stopped transfer reports 100 last.
  EXPECT_EQ(rig.progress.back(), 100);
  // The next transfer sets the flag again and starts from progress 0.
  rig.progress.clear();
  rig.Serve("p.zip", "small");
  EXPECT_EQ(rig.Download(d, "p.zip"), kTransferComplete);
  // The same Downloader is reused, and its progress starts again at 0.
  EXPECT_EQ(rig.progress, (std::vector<int>{0, 2, 8, 10, 100}));
}

}  // namespace
}  // namespace brumkey

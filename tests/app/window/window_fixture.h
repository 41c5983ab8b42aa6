#pragma once
// Runs the real window program in this process on the headless window
// system, with the simulated keyboards, a private data folder, settings
// file and runtime folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/language.h"
#include "app/paths.h"
#include "app/platform/single_instance.h"
#include "app/window/brumkey_app.h"
#include "support/temp_dir.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/headless/headless.h"

namespace brumkey::testing {

namespace pf = kelvo::platform;

// Names of this process's threads.
inline std::vector<std::string> Threads() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KELVO_PLATFORM", "headless", 1);
    const std::string root = dir_.path().string();
    for (const char* sub : {"/run", "/data", "/config"}) std::filesystem::create_directories(root + sub);
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // The simulated keyboards' memory: each test starts with new ones.
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);
    // No desktop or system bus unless a test brings its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/run/no-system-bus").c_str(), 1);
    SetProgramDirectoryOverride(BinDir());
    SetDataRootOverride(L"");
    SetSettingsPathOverride(L"");
    // The toolkit's tick service is one thread for the whole process, idle
    // once its events are gone; it counts as already there.
    pf::timeKillEvent(pf::timeSetEvent(1000, 1, [](pf::UINT, pf::UINT, pf::DWORD_PTR, pf::DWORD_PTR, pf::DWORD_PTR) {}, 0,
                                       pf::TIME_ONESHOT));
    threadsBefore_ = Threads();
  }
  void TearDown() override {
    app_.reset();
    SetProgramDirectoryOverride(L"");
  }

  static std::wstring BinDir() {
    const char* bin = std::getenv("BRUMKEY_BIN_DIR");
    std::string s = bin ? bin : BRUMKEY_TEST_BIN_DIR;
    return std::wstring(s.begin(), s.end());
  }

  // Starts the program; false when it ended at once.
  bool Start(std::vector<std::string> args = {"--simulate"}) {
    app_ = std::make_unique<BrumkeyApp>(err_);
    return app_->Start(args) < 0;
  }
  KeyboardDlg& Window() { return *app_->Window(); }

  // Runs the UI loop until `done` holds (checked between messages) or the
  // time is up.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      pf::MSG m;
      while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
        pf::TranslateMessage(&m);
        pf::DispatchMessage(&m);
        if (done()) return true;
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // The worker has nothing left to do and the window has seen all of it.
  bool Settled() {
    return PumpUntil([this] {
      return app_->Window() && Window().FirstScanDone() && !Window().WaitShown() && Window().Idle();
    });
  }
  // A left click at a point of the main window's client area.
  void Click(int x, int y) {
    pf::RECT r;
    pf::GetWindowRect(Window().GetSafeHwnd(), &r);
    namespace hl = pf::headless;
    hl::AdvanceInputClock(1000);
    hl::MouseMove(r.left + x - 1, r.top + y);
    PumpUntil([] { return false; }, 5);
    hl::MouseMove(r.left + x, r.top + y);
    PumpUntil([] { return false; }, 5);
    hl::MouseButton(1, true);
    PumpUntil([] { return false; }, 5);
    hl::MouseButton(1, false);
    PumpUntil([] { return false; }, 5);
  }
  bool Send(const OutsideMessage& m) { return SingleInstance(GetDeviceName()).Send(m); }
  std::string DatabasePath(const std::string& model) {
    return dir_.path().string() + "/data/Brumkey Files/db/Brumkey " + model + "_data_v1.db";
  }
  static std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
  }

  test::TempDir dir_;
  std::ostringstream err_;
  std::unique_ptr<BrumkeyApp> app_;
  std::vector<std::string> threadsBefore_;
};

}  // namespace brumkey::testing

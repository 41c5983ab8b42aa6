#pragma once
// A real X input method server for the x11 tests: uim-xim with its
// Emacs-style Latin method ("~" then "a" composes "ã", the "~" shown as
// pre-edit meanwhile), in a private home, on the tests' own display.
// Include after the toolkit's headers: X defines None and friends as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace kelvo::testing {

class XimServer {
 public:
  // What a client sets in XMODIFIERS to reach it.
  static constexpr const char* kModifiers = "@im=uim";

  ~XimServer() { Stop(); }

  enum class Result { Running, NotInstalled, Failed };

  // Starts the server on display and waits until it owns its selection.
  Result Start(const std::string& display, std::string* why) {
    // uim-xim offers only the locales the system has under a language's
    // name; a minimal system has C.UTF-8 alone, so it runs on C.UTF-8 under
    // the name en_US.UTF-8 from a locale folder of its own.
    const std::filesystem::path cUtf8 = "/usr/lib/locale/C.utf8";
    std::error_code ec;
    if (!std::filesystem::is_directory(cUtf8, ec)) {
      *why = "no C.UTF-8 locale in /usr/lib/locale";
      return Result::Failed;
    }
    const std::string locales = dir_.File("locale"), home = dir_.File("home");
    std::filesystem::create_directories(locales);
    std::filesystem::create_directories(home);
    std::filesystem::create_directory_symlink(cUtf8, locales + "/en_US.UTF-8", ec);
    std::vector<std::string> args{"uim-xim", "--engine=elatin"};
    std::vector<std::string> env{"DISPLAY=" + display, "HOME=" + home, "LOCPATH=" + locales,
                                 "LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "uim-xim", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      pid_ = -1;
      *why = "uim-xim is not installed (apt-get install uim-xim)";
      return Result::NotInstalled;
    }
    // Ready once it owns the selection named in XIM_SERVERS; loading its
    // methods takes a few seconds on a busy machine.
    ::Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
      *why = "cannot open " + display;
      return Result::Failed;
    }
    const Atom selection = XInternAtom(dpy, "@server=uim", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      owned = XGetSelectionOwner(dpy, selection) != None;
      if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(dpy);
    if (!owned) {
      Stop();
      *why = "uim-xim did not take its selection within 15 s";
      return Result::Failed;
    }
    return Result::Running;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  brumkey::test::TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace kelvo::testing

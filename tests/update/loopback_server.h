#pragma once
// Starts the Python update server on loopback for one test and stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "update/http_transfer.h"

namespace brumkey::test {

class LoopbackServer {
 public:
  explicit LoopbackServer(const std::filesystem::path& root) {
    // A proxy from the environment must not take loopback traffic elsewhere.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    int out[2];
    if (pipe(out) != 0) return;
    const std::string script = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/tests/update/http_server.py";
    const std::string dir = root.string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // Debian's interpreter itself: a version manager's shim in PATH costs
      // a second per start.
      execl("/usr/bin/python3", "python3", script.c_str(), dir.c_str(), static_cast<char*>(nullptr));
      execlp("python3", "python3", script.c_str(), dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
    EXPECT_GT(port_, 0) << "the loopback server did not start";
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  int port() const { return port_; }
  // The paths asked for so far, in order.
  std::vector<std::string> Requests() const {
    Downloader d;
    std::string text;
    EXPECT_EQ(d.FetchText(Url("requests"), text), kTransferComplete);
    std::vector<std::string> paths;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    return paths;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace brumkey::test

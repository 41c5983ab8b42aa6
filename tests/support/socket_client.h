#pragma once
// A client of a Unix stream socket on a thread of its own, for servers that
// must not wait on their clients: it sends its bytes on a schedule (one at a
// time with a gap, or all at once) and holds the connection, noting when the
// server closed it.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace brumkey::test {

class SocketClient {
 public:
  // gapMs 0: all of `bytes` at once. Then the connection stays open until
  // holdMs have passed since connecting (or the server closes it).
  SocketClient(const std::string& path, std::string bytes, int gapMs, int holdMs)
      : thread_([this, path, bytes = std::move(bytes), gapMs, holdMs] { Run(path, bytes, gapMs, holdMs); }) {
    while (!connected_ && !failed_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SocketClient() { thread_.join(); }
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  bool Connected() const { return connected_; }
  // The whole schedule ran out (bytes sent and hold time over).
  bool Finished() const { return finished_; }
  // The server closed the connection while the client still held it.
  bool ClosedByServer() const { return closedByServer_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run(const std::string& path, const std::string& bytes, int gapMs, int holdMs) {
    using Clock = std::chrono::steady_clock;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (fd >= 0) close(fd);
      failed_ = true;
      return;
    }
    const auto start = Clock::now();
    connected_ = true;
    // Watches for the server's close for up to ms.
    auto hold = [&](int ms) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) > 0) {
        char c;
        if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0) closedByServer_ = true;
      }
    };
    if (gapMs == 0) {
      if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) closedByServer_ = true;
    } else {
      for (char c : bytes) {
        if (closedByServer_) break;
        if (send(fd, &c, 1, MSG_NOSIGNAL) < 0) closedByServer_ = true;
        if (!closedByServer_) hold(gapMs);
      }
    }
    for (;;) {
      const int left = holdMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (closedByServer_ || left <= 0) break;
      hold(left);
    }
    close(fd);
    finished_ = true;
  }

  std::atomic<bool> connected_{false}, failed_{false}, finished_{false}, closedByServer_{false};
  std::thread thread_;
};

}  // namespace brumkey::test

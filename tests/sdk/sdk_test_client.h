#pragma once
// A blocking TCP client of the SDK server for tests: sends raw bytes and
// reads whole packets back, with a time limit on every wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/packet.h"

namespace brumkey::test {

class SdkTestClient {
 public:
  explicit SdkTestClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~SdkTestClient() {
    if (fd_ >= 0) close(fd_);
  }
  SdkTestClient(const SdkTestClient&) = delete;
  SdkTestClient& operator=(const SdkTestClient&) = delete;

  bool Connected() const { return connected_; }
  bool Send(const std::vector<uint8_t>& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(uint32_t device, uint32_t id, const std::vector<uint8_t>& body = {}) {
    std::vector<uint8_t> bytes;
    sdk::AppendPacket(bytes, device, id, body);
    return Send(bytes);
  }
  void EndWriting() { shutdown(fd_, SHUT_WR); }

  // The next packet; false when none came within `ms` or the server closed.
  bool Read(sdk::Packet& packet, int ms = 3000) {
    std::vector<sdk::Packet> got;
    while (pending_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return false;
      uint8_t buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return false;
      }
      reader_.Feed(buf, static_cast<size_t>(n), got);
      for (sdk::Packet& g : got) pending_.push_back(std::move(g));
      got.clear();
    }
    packet = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return true;
  }
  // Reads until the server closes; false if it sent a packet or kept the
  // connection open for `ms`.
  bool ClosedByServer(int ms = 3000) {
    sdk::Packet p;
    if (Read(p, ms)) return false;
    return closed_;
  }
  // Asks for the controller count and returns it, -1 without an answer.
  int Count() {
    if (!Send(0, sdk::kRequestControllerCount)) return -1;
    sdk::Packet p;
    if (!Read(p) || p.id != sdk::kRequestControllerCount || p.body.size() != 4) return -1;
    uint32_t n = 0;
    sdk::Reader(p.body).U32(n);
    return static_cast<int>(n);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  // Replies are bounded by what our server sends, not by what it accepts.
  sdk::PacketReader reader_{[](uint32_t) { return uint32_t{16} << 20; }};
  std::vector<sdk::Packet> pending_;
};

}  // namespace brumkey::test

#pragma once
// The SDK server's socket service: a thread of its own with non-blocking
// TCP sockets and poll, serving up to eight clients. A client that breaks
// the protocol is closed alone; the others go on.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/controller.h"
#include "sdk/protocol.h"

namespace brumkey::sdk {

// The port programs of that protocol probe for their own server is left to them.
inline constexpr uint16_t kReservedPort = 6742;
inline constexpr uint16_t kDefaultPort = 6743;
inline constexpr int kMaxClients = 8;

struct ServerOptions {
  std::string address = "127.0.0.1";  // IPv4 dotted address
  uint16_t port = kDefaultPort;       // 0: any free port (tests)
};

class Server {
 public:
  explicit Server(Listener& listener, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and starts the thread. False, with the reason in
  // `error`, when the address or port cannot be used.
  bool Start(std::string* error = nullptr);
  // Closes every client and joins the thread. Safe to call twice.
  void Stop();
  uint16_t Port() const { return port_; }
  int ClientCount() const { return clients_.load(); }

  // Replaces the controllers and tells every client the list changed. Any
  // thread, the listener's calls included.
  void SetControllers(std::vector<Controller> controllers);

 private:
  struct Client;
  void Run();
  void ApplyPending(std::vector<Client>& clients);
  void Wake();

  Listener& listener_;
  ServerOptions options_;
  Protocol protocol_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> clients_{0};

  std::mutex mutex_;  // guards pending_
  std::vector<Controller> pending_;
  std::atomic<bool> hasPending_{false};
};

}  // namespace brumkey::sdk

/*
 * Runs the SDK socket service on its own thread. Start binds a non-blocking IPv4 listening socket
 * and an eventfd, then starts Run, which polls the eventfd, the listener and each client. Each
 * pass hands received bytes to Protocol, which queues replies in each client's out buffer, then
 * flushes those queues, closes failed clients and accepts new ones. Other threads reach the loop
 * only through SetControllers, which stores the list under mutex_ and wakes poll; ApplyPending
 * installs it on the server thread.
 */
#include "sdk/platform/sdk_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brumkey::sdk {
namespace {

// A client that stops reading while we keep queueing is dropped, not buffered forever.
constexpr size_t kMaxQueued = 32u << 20;
// Reads per client per wake-up, so one sender cannot starve the others.
constexpr int kReadsPerTurn = 16;

}  // namespace

// closing only marks a client; it is closed and erased after the read and send passes, so
// clients[i] stays aligned with fds[i + 2] while they run.
struct Server::Client {
  int fd = -1;
  ClientState state;
  bool closing = false;
};

Server::Server(Listener& listener, ServerOptions options)
    : listener_(listener), options_(std::move(options)), protocol_(listener) {}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  if (thread_.joinable()) return fail("already running");
  if (options_.port == kReservedPort) return fail("port 6742 is left to other lighting programs");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1)
    return fail("not an IPv4 address: " + options_.address);
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail(options_.address + ":" + std::to_string(options_.port) + ": " + std::strerror(errno));
  if (listen(listenFd_, 16) != 0) return fail(std::string("listen: ") + std::strerror(errno));
  socklen_t len = sizeof addr;
  // Reads back the bound port, which is how a port of 0 learns the one the system picked.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  stop_ = false;
  thread_ = std::thread(&Server::Run, this);
  return true;
}

void Server::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    Wake();
    // Run uses both descriptors until it returns, so they are closed only after the join; a second
    // call finds nothing joinable and both at -1.
    thread_.join();
  }
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void Server::Wake() {
  const uint64_t one = 1;
  // Adds 1 to the eventfd counter, which ends the wait in Run's poll; Run's read resets it.
  if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

void Server::SetControllers(std::vector<Controller> controllers) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(controllers);
    hasPending_ = true;
  }
  Wake();
}

void Server::ApplyPending(std::vector<Client>& clients) {
  // The flag is cleared before the list is taken, so a SetControllers landing in between sets it
  // again and is applied on a later pass, not lost.
  if (!hasPending_.exchange(false)) return;
  std::vector<Controller> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next = std::move(pending_);
    pending_.clear();
  }
  protocol_.SetControllers(std::move(next));
  // The notices are only queued here; they go out in Run's send pass.
  for (Client& c : clients) Protocol::NotifyDeviceListChanged(c.state);
}

void Server::Run() {
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  std::vector<uint8_t> buffer(64 * 1024);
  while (!stop_) {
    ApplyPending(clients);
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Client& c : clients)
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.state.out.empty() ? 0 : POLLOUT)), 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t n = 0;
      (void)!read(wakeFd_, &n, sizeof n);
    }
    if (stop_) break;

    // Only clients that were in this poll are visited, and none has been erased yet, so fds[i + 2]
    // belongs to clients[i].
    const size_t polled = fds.size() - 2;
    for (size_t i = 0; i < polled; ++i) {
      const short ev = fds[i + 2].revents;
      // POLLHUP and POLLERR are read too, so recv reports the end of stream or the error and the
      // client is marked closing.
      if (ev & (POLLIN | POLLHUP | POLLERR)) {
        for (int turn = 0; turn < kReadsPerTurn && !clients[i].closing; ++turn) {
          const ssize_t got = recv(clients[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
          if (got > 0) {
            // The listener may change the device list while a packet is
            // handled; the notice then goes out before the next reply.
            if (!protocol_.Receive(clients[i].state, buffer.data(), static_cast<size_t>(got),
                                   [&] { ApplyPending(clients); }))
              clients[i].closing = true;
            continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (got < 0 && errno == EINTR) continue;
          // Reached when recv returns 0, the peer's orderly close, or on any error other than
          // EAGAIN and EINTR.
          clients[i].closing = true;
        }
      }
    }
    // Everything queued, including notices for clients that said nothing.
    for (Client& c : clients) {
      std::vector<uint8_t>& out = c.state.out;
      size_t sent = 0;
      while (!c.closing && sent < out.size()) {
        const ssize_t n = send(c.fd, out.data() + sent, out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else if (!(n < 0 && errno == EINTR)) {
          c.closing = true;
        }
      }
      out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sent));
      if (out.size() > kMaxQueued) c.closing = true;
    }

    const size_t before = clients.size();
    // Walks backwards so erasing an entry does not shift entries not yet visited.
    for (size_t i = clients.size(); i-- > 0;) {
      if (!clients[i].closing) continue;
      close(clients[i].fd);
      clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }

    if (fds[1].revents & POLLIN) {
      for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // A connection over the limit is accepted and closed at once, which drains the backlog
        // instead of leaving it waiting.
        if (static_cast<int>(clients.size()) >= kMaxClients) {
          close(fd);
          continue;
        }
        Client client;
        client.fd = fd;
        clients.push_back(std::move(client));
      }
    }
    // before is counted ahead of the closes, so a pass that closes one client and accepts one
    // reports nothing, the count being unchanged.
    if (clients.size() != before) {
      clients_ = static_cast<int>(clients.size());
      listener_.OnClientCountChanged(clients_);
    }
  }
  for (Client& c : clients) close(c.fd);
  clients_ = 0;
}

}  // namespace brumkey::sdk

/*
 * Keeps one running copy per device name and carries one-line commands to it over a Unix socket.
 * The constructor derives the lock and socket paths; Acquire takes an flock on the lock file and,
 * when it wins, binds the socket, while a second copy uses Send instead. Accepted connections live
 * in connections_, each with a byte buffer and a deadline; they are read either from a caller's
 * loop after Serve, with a timerfd set to the earliest deadline, or by WaitAndHandle's own poll.
 * ReadOutsideMessage and ParseOutsideMessage turn the bytes into an OutsideMessage for the
 * handler.
 */
#include "app/platform/single_instance.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <sstream>

#include "app/platform/focus_message.h"
#include "app/platform/os.h"
#include "app/platform/sim_state_message.h"
#include "util/text.h"

namespace brumkey {
namespace {

// '/' and NUL become '_' so the name stays a single path component; an empty result falls back to
// "Brumkey".
std::string SafeName(const std::wstring& name) {
  std::string s = WideToUtf8(name);
  for (auto& c : s)
    if (c == '/' || c == '\0') c = '_';
  return s.empty() ? "Brumkey" : s;
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds on CLOCK_MONOTONIC, the clock the timerfd is armed on, so deadlines and timer
  // agree.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, which is copied with it.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool ParseOutsideMessage(const std::string& line, OutsideMessage& out) {
  // Its texts are checked whole here, so the window only ever gets one it
  // can read.
  constexpr std::string_view kFocus = "focus ";
  // The focus check comes before word splitting, so everything after "focus " reaches
  // ValidFocusArguments whole.
  if (line.compare(0, kFocus.size(), kFocus) == 0) {
    const std::string arguments = line.substr(kFocus.size());
    if (!ValidFocusArguments(arguments)) return false;
    out = OutsideMessage{kFocusMessage, 0, 0, arguments};
    return true;
  }
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == "show") {
    out = OutsideMessage{};
    std::string rest;
    // A trailing word makes the line invalid: "show now" is refused.
    return !(in >> rest);
  }
  if (word == "simstate") {
    out = OutsideMessage{kSimStateMessage, 0, 0};
    std::string rest;
    return !(in >> rest);
  }
  if (word == "sim") {
    std::string action, rest;
    long long type, mode;
    if (!(in >> action >> type >> mode) || (in >> rest)) return false;
    if (action != "plug" && action != "unplug") return false;
    // "sim plug 3 1" gives kSimPlug with wParam 3 and lParam 1; a type of 0 or a mode of 256 is
    // refused.
    if (type <= 0 || type > 0xFFFF || mode < 0 || mode > 0xFF) return false;
    out.message = action == "plug" ? OutsideMessage::kSimPlug : OutsideMessage::kSimUnplug;
    out.wParam = static_cast<long>(type);
    out.lParam = static_cast<long>(mode);
    return true;
  }
  if (word != "msg") return false;
  long long n, w, l;
  if (!(in >> n >> w >> l)) return false;
  std::string rest;
  if (in >> rest) return false;
  // n is kept to 1..0xFFFF, so "msg" can never produce kShow (0) or the sim and state values above
  // 0xFFFF.
  if (n <= 0 || n > 0xFFFF) return false;
  out.message = static_cast<unsigned>(n);
  out.wParam = static_cast<long>(w);
  out.lParam = static_cast<long>(l);
  return true;
}

OutsideRead ReadOutsideMessage(std::string_view received, bool closed, OutsideMessage& out) {
  const size_t end = received.find('\n');
  if (end == std::string_view::npos) {
    if (received.size() > kMaxOutsideLine) return OutsideRead::Refused;
    // A client may close instead of ending its line; one that closes
    // having sent nothing has no message.
    if (!closed) return OutsideRead::More;
    if (received.empty()) return OutsideRead::Refused;
  }
  // Without a '\n', end is npos and the line is everything received, reached only once the client
  // has closed.
  const std::string_view line = received.substr(0, end);
  if (line.size() > kMaxOutsideLine) return OutsideRead::Refused;
  // Only printable ASCII passes; a '\r' before the '\n' gets the line refused.
  for (char c : line)
    if (c < 0x20 || c > 0x7E) return OutsideRead::Refused;
  OutsideMessage msg;
  if (!ParseOutsideMessage(std::string(line), msg)) return OutsideRead::Refused;
  out = msg;
  return OutsideRead::Message;
}

std::string OutsideMessageLine(const OutsideMessage& msg) {
  // Writes the forms ParseOutsideMessage reads, one per kind of message.
  if (msg.message == OutsideMessage::kShow) return "show\n";
  if (msg.message == kSimStateMessage) return "simstate\n";
  if (msg.message == kFocusMessage) return "focus " + msg.text + "\n";
  if (msg.message == OutsideMessage::kSimPlug || msg.message == OutsideMessage::kSimUnplug)
    return std::string(msg.message == OutsideMessage::kSimPlug ? "sim plug " : "sim unplug ") +
           std::to_string(msg.wParam) + " " + std::to_string(msg.lParam) + "\n";
  return "msg " + std::to_string(msg.message) + " " + std::to_string(msg.wParam) + " " + std::to_string(msg.lParam) +
         "\n";
}

SingleInstance::SingleInstance(const std::wstring& deviceName, std::string runtimeDir) {
  if (runtimeDir.empty()) {
    std::string why;
    runtimeDir = os::RuntimeDir(&why);
    if (runtimeDir.empty()) {
      // Without a private folder there is no lock or socket: this copy
      // runs on its own and cannot be reached from outside.
      std::fprintf(stderr, "Brumkey: no private runtime folder (%s); running without single-instance check\n",
                   why.c_str());
      // lockPath_ and socketPath_ stay empty, so Acquire's open fails and it returns true without
      // listening.
      return;
    }
  }
  // A folder that cannot be made leaves the lock file unopenable, which Acquire treats as no other
  // copy.
  if (!os::IsDirectory(runtimeDir)) mkdir(runtimeDir.c_str(), 0700);
  const std::string base = runtimeDir + "/" + SafeName(deviceName);
  lockPath_ = base + ".lock";
  socketPath_ = base + ".sock";
}

SingleInstance::~SingleInstance() {
  StopServing();
  while (!connections_.empty()) CloseConnection(connections_.back()->fd);
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) close(lockFd_);
}

bool SingleInstance::Acquire() {
  lockFd_ = open(lockPath_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return true;
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another copy holds the lock; any other flock error counts as no other
    // copy.
    const bool held = errno == EWOULDBLOCK;
    close(lockFd_);
    lockFd_ = -1;
    return !held;
  }
  // The lock is ours, so any socket file left behind is stale.
  unlink(socketPath_.c_str());
  sockaddr_un addr;
  // A path too long for sun_path, or a socket that cannot be made or bound, leaves this copy
  // running with listenFd_ at -1.
  if (!FillAddress(socketPath_, addr)) return true;
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return true;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 8) != 0) {
    close(listenFd_);
    listenFd_ = -1;
  } else {
    // The socket file is narrowed to this user, on top of the peer check in AcceptWaiting.
    chmod(socketPath_.c_str(), 0600);
  }
  return true;
}

bool SingleInstance::Send(const OutsideMessage& msg) const {
  sockaddr_un addr;
  if (!FillAddress(socketPath_, addr)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    const std::string line = OutsideMessageLine(msg);
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a send that writes less
    // than the whole line counts as failure.
    ok = send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  close(fd);
  return ok;
}

void SingleInstance::SetHandler(std::function<void(const OutsideMessage&)> handler) {
  handler_ = std::move(handler);
}

void SingleInstance::Serve(Loop loop) {
  StopServing();
  if (listenFd_ < 0 || !loop.watch || !loop.unwatch) return;
  loop_ = std::move(loop);
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd_ < 0) return;
  serving_ = true;
  listenWatch_ = loop_.watch(listenFd_, [this] { AcceptWaiting(); });
  timerWatch_ = loop_.watch(timerFd_, [this] {
    uint64_t expirations;
    // The timerfd is non-blocking, so this drains its expiration count until read fails.
    while (read(timerFd_, &expirations, sizeof expirations) > 0) {
    }
    ExpireConnections();
  });
  // Connections accepted earlier, during WaitAndHandle, get their watches now.
  for (auto& c : connections_) {
    const int fd = c->fd;
    c->watch = loop_.watch(fd, [this, fd] { ReadConnection(fd); });
  }
  ArmTimer();
}

void SingleInstance::StopServing() {
  if (!serving_) return;
  // serving_ goes false before the connections close, so CloseConnection does not unwatch ids
  // already dropped here.
  serving_ = false;
  for (auto& c : connections_) {
    if (c->watch) loop_.unwatch(c->watch);
    c->watch = 0;
  }
  if (listenWatch_) loop_.unwatch(listenWatch_);
  if (timerWatch_) loop_.unwatch(timerWatch_);
  listenWatch_ = timerWatch_ = 0;
  close(timerFd_);
  timerFd_ = -1;
  while (!connections_.empty()) CloseConnection(connections_.back()->fd);
  loop_ = {};
}

void SingleInstance::AcceptWaiting() {
  if (listenFd_ < 0) return;
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The listening socket is non-blocking, so the loop ends once no connection waits.
    if (fd < 0) break;
    // Only the same user may steer the program.
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool sameUser = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
    // A peer of another user, or one past kMaxOutsideConnections, is closed without a byte read.
    if (!sameUser || connections_.size() >= kMaxOutsideConnections) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->deadline = MonotonicMs() + kOutsideMessageDeadlineMs;
    // Without a loop the connection is only polled by WaitAndHandle.
    if (serving_) c->watch = loop_.watch(fd, [this, fd] { ReadConnection(fd); });
    connections_.push_back(std::move(c));
  }
  ArmTimer();
}

SingleInstance::Connection* SingleInstance::Find(int fd) {
  for (auto& c : connections_)
    if (c->fd == fd) return c.get();
  return nullptr;
}

bool SingleInstance::ReadConnection(int fd) {
  Connection* c = Find(fd);
  // A readiness report for an fd already closed finds nothing and is ignored.
  if (!c) return false;
  bool closed = false;
  char buf[128];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c->received.append(buf, static_cast<size_t>(n));
      // Past the longest line nothing more is needed to refuse it.
      if (c->received.size() > kMaxOutsideLine + 1) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closed = true;  // the client finished, or the connection broke
    break;
  }
  OutsideMessage msg;
  const OutsideRead r = ReadOutsideMessage(c->received, closed, msg);
  if (r == OutsideRead::More) return false;
  // c is not used after this: CloseConnection erases it.
  CloseConnection(fd);
  // Last: the handler may stop serving or run a loop that comes back here.
  if (r == OutsideRead::Message && handler_) handler_(msg);
  return r == OutsideRead::Message;
}

void SingleInstance::ExpireConnections() {
  const int64_t now = MonotonicMs();
  std::vector<int> late;
  for (auto& c : connections_)
    if (c->deadline <= now) late.push_back(c->fd);
  for (int fd : late) CloseConnection(fd);
  ArmTimer();
}

void SingleInstance::CloseConnection(int fd) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if ((*it)->fd != fd) continue;
    if ((*it)->watch && serving_) loop_.unwatch((*it)->watch);
    close(fd);
    connections_.erase(it);
    return;
  }
}

void SingleInstance::ArmTimer() {
  if (timerFd_ < 0) return;
  itimerspec due{};
  if (!connections_.empty()) {
    int64_t first = connections_.front()->deadline;
    for (auto& c : connections_) first = std::min(first, c->deadline);
    // An all-zero it_value disarms a timerfd, so an empty list disarms it and a deadline is kept
    // at least 1 ms; a deadline of 5250 ms becomes 5 s and 250000000 ns, absolute on the monotonic
    // clock.
    first = std::max<int64_t>(first, 1);
    due.it_value.tv_sec = static_cast<time_t>(first / 1000);
    due.it_value.tv_nsec = static_cast<long>(first % 1000) * 1000000L;
  }
  timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &due, nullptr);
}

bool SingleInstance::WaitAndHandle(int timeoutMs) {
  if (listenFd_ < 0) return false;
  const int64_t until = MonotonicMs() + timeoutMs;
  for (;;) {
    const int64_t now = MonotonicMs();
    if (now >= until) return false;
    int64_t wait = until - now;
    // The poll wakes by the earliest connection deadline, clamped at 0 for those already late, so
    // expiry runs on time.
    for (auto& c : connections_) wait = std::min(wait, std::max<int64_t>(c->deadline - now, 0));
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (auto& c : connections_) fds.push_back({c->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) return false;
    // Connections are read before new ones are accepted; index 0 is the listening socket.
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents && ReadConnection(fds[i].fd)) return true;
    if (fds[0].revents) AcceptWaiting();
    // Late connections are closed each round, whether or not poll reported anything.
    ExpireConnections();
  }
}

}  // namespace brumkey

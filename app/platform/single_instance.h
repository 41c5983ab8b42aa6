#pragma once
// One running copy per device name: a lock file in the runtime directory and
// a Unix socket through which a second start (or a script) talks to it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brumkey {

// What arrives on the socket. kShow asks the window to come forward; other
// values are window messages from outside (1691/610 exit, 2022, 1092).
struct OutsideMessage {
  static constexpr unsigned kShow = 0;
  // With --simulate: plug or unplug a simulated keyboard, wParam the device
  // type, lParam the mode. Outside the range of window messages.
  static constexpr unsigned kSimPlug = 0x10001;
  static constexpr unsigned kSimUnplug = 0x10002;
  OutsideMessage() = default;
  OutsideMessage(unsigned m, long w, long l, std::string t = {})
      : message(m), wParam(w), lParam(l), text(std::move(t)) {}
  unsigned message = kShow;
  long wParam = 0;
  long lParam = 0;
  // The focused-window message's arguments as the line carries them
  // (see focus_message.h); empty for every other message.
  std::string text;
};

// A connection carries one line. The longest that is read (without its
// '\n'; room for a percent-encoded window title), and the time a client has from
// connecting to sending all of it: a slow or silent client is cut off.
inline constexpr size_t kMaxOutsideLine = 1024;
inline constexpr int kOutsideMessageDeadlineMs = 100;
// Connections read at the same time; more are closed at once.
inline constexpr size_t kMaxOutsideConnections = 16;

enum class OutsideRead { More, Message, Refused };
// What the bytes a connection sent so far amount to. `closed`: the client
// has finished sending. Message: `out` holds it; More: wait for more bytes;
// Refused: close the connection (too long, not a message, nothing sent).
OutsideRead ReadOutsideMessage(std::string_view received, bool closed, OutsideMessage& out);
// The line Send writes for msg, '\n' included.
std::string OutsideMessageLine(const OutsideMessage& msg);
// "show", "simstate", "msg <n> <w> <l>", "sim plug|unplug <type> <mode>"
// or "focus <app id> [<title>]" (no line end); false for anything else.
bool ParseOutsideMessage(const std::string& line, OutsideMessage& out);

class SingleInstance {
 public:
  // runtimeDir empty: $XDG_RUNTIME_DIR (or a private folder under /tmp).
  explicit SingleInstance(const std::wstring& deviceName, std::string runtimeDir = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when no other copy holds the lock; this copy then listens. A lock
  // that cannot be created counts as no other copy.
  bool Acquire();
  // Sends a message to the copy that holds the lock; false if none answers.
  bool Send(const OutsideMessage& msg) const;

  void SetHandler(std::function<void(const OutsideMessage&)> handler);
  // True when this copy listens.
  bool Listening() const { return listenFd_ >= 0; }

  // The loop the socket is served from: watch(fd, ready) calls ready() on
  // the loop's thread whenever fd is readable or closed, and returns an id
  // for unwatch (0 when it cannot watch).
  struct Loop {
    std::function<unsigned(int fd, std::function<void()> ready)> watch;
    std::function<void(unsigned id)> unwatch;
  };
  // Serves from loop: each connection is watched on its own and read only
  // as far as its bytes have come, so no client ever holds the loop up.
  void Serve(Loop loop);
  // Stops watching and closes the connections still being read.
  void StopServing();
  // Without a loop (start-up, tests): serves up to timeoutMs, returning
  // once a message was handled (true) or the time is up (false).
  bool WaitAndHandle(int timeoutMs);

  const std::string& SocketPath() const { return socketPath_; }

 private:
  struct Connection {
    int fd = -1;
    std::string received;
    int64_t deadline = 0;  // monotonic ms
    unsigned watch = 0;
  };
  void AcceptWaiting();
  // Reads what has come; true when the connection delivered a message.
  bool ReadConnection(int fd);
  void ExpireConnections();
  void CloseConnection(int fd);
  void ArmTimer();
  Connection* Find(int fd);

  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::function<void(const OutsideMessage&)> handler_;
  std::vector<std::unique_ptr<Connection>> connections_;
  Loop loop_;
  bool serving_ = false;
  int timerFd_ = -1;
  unsigned listenWatch_ = 0;
  unsigned timerWatch_ = 0;
};

}  // namespace brumkey

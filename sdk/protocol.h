#pragma once
// What the SDK server answers and whom it tells: per-client protocol state,
// the replies to each request and the calls to the session's listener. Pure
// code; the socket service feeds it bytes and sends what it queues.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/controller.h"
#include "sdk/packet.h"

namespace brumkey::sdk {

struct KeyColour {
  uint32_t code = 0;  // key code
  Colour colour = 0;  // 0x00BBGGRR
  bool operator==(const KeyColour&) const = default;
};

// The session's side. Called on the server thread with copied values; it
// must hand them on (to the worker) and never touch the device or the store
// itself. It may call the server's SetControllers.
class Listener {
 public:
  virtual ~Listener() = default;
  // Every LED of controller `controller`, in LED order, after any colour request.
  virtual void OnDirectColours(int controller, std::vector<KeyColour> colours) = 0;
  virtual void OnModeChosen(const ModeChoice& choice) = 0;
  virtual void OnModeSaved(const ModeChoice& choice) = 0;
  // Clients connected or gone; not called for the ones Stop closes.
  virtual void OnClientCountChanged(int clients) = 0;
};

struct ClientState {
  PacketReader reader;
  // Layout of this client's requests and replies: what it negotiated, else
  // the version its last controller data request named (0 for a client
  // that never says).
  uint32_t version = 0;
  bool negotiated = false;
  std::string name;
  std::vector<uint8_t> out;  // queued for sending
};

class Protocol {
 public:
  explicit Protocol(Listener& listener) : listener_(listener) {}

  void SetControllers(std::vector<Controller> controllers) { controllers_ = std::move(controllers); }
  const std::vector<Controller>& controllers() const { return controllers_; }

  // Feeds received bytes; `afterEach` runs after every whole packet handled.
  // False when the client sent something malformed and must be closed.
  bool Receive(ClientState& client, const uint8_t* data, size_t n, const std::function<void()>& afterEach = {});
  bool Handle(ClientState& client, const Packet& packet);

  // Queues the device-list notification for a client that knows it.
  static void NotifyDeviceListChanged(ClientState& client);

 private:
  bool UpdateColours(const Packet& p, size_t skip, bool zone);
  bool ModeRequestPacket(ClientState& client, const Packet& p, bool save);
  void TellColours(size_t controller);

  Listener& listener_;
  std::vector<Controller> controllers_;
};

}  // namespace brumkey::sdk

// Any bytes as what a client of the SDK server sent, cut into reads of the
// sizes the first byte picks: handling never crashes, a reader that failed
// stays failed, every reply is a whole packet, and nothing the server holds
// for an unfinished packet exceeds what its id may need.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sdk/controller.h"
#include "sdk/protocol.h"

namespace {

using namespace brumkey::sdk;

class QuietListener : public Listener {
 public:
  void OnDirectColours(int controller, std::vector<KeyColour> colours) override {
    if (controller != 0 || colours.size() != 4) std::abort();
  }
  void OnModeChosen(const ModeChoice& c) override {
    if (c.controller != 0 || c.modeIndex < 0 || c.modeIndex > 2) std::abort();
  }
  void OnModeSaved(const ModeChoice& c) override {
    if (c.modeIndex < 1 || c.modeIndex > 2) std::abort();
  }
  void OnClientCountChanged(int) override {}
};

Controller Keyboard() {
  KeyboardDescription kb;
  kb.name = "fuzz";
  kb.brightnessMax = 5;
  kb.speedMax = 5;
  kb.rows = 2;
  kb.cols = 3;
  for (int i = 0; i < 4; ++i) kb.keys.push_back(KeyboardKey{uint32_t(4 + i), "k", i, i / 3, i % 3});
  kb.modes.push_back(KeyboardMode{"Wave", 3, 0x47, 5, 3, 1, 0, 1, 0xFDA810});
  kb.modes.push_back(KeyboardMode{"Static", 1, 0x31, 4, 2, 0, 1, 0, 0x123456});
  return BuildController(kb);
}

// Every queued reply is a run of whole packets with our magic.
void CheckReplies(const std::vector<uint8_t>& out) {
  PacketReader reader([](uint32_t) { return uint32_t{16} << 20; });
  std::vector<Packet> packets;
  if (reader.Feed(out.data(), out.size(), packets) != PacketReader::Status::kOk || reader.Pending() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] == 0 ? size : data[0];
  ++data;
  --size;
  QuietListener listener;
  Protocol protocol(listener);
  protocol.SetControllers({Keyboard()});
  ClientState client;
  bool open = true;
  for (size_t at = 0; at < size && open; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    open = protocol.Receive(client, data + at, n);
    if (client.version > kProtocolVersion) std::abort();
    if (client.reader.Pending() > kHeaderSize + 4 + 4 + 0xFFFF + 2 + 12 * 4 + 2 + 4 * 0xFFFF) std::abort();
  }
  if (!open) {
    // A broken stream takes nothing more.
    std::vector<Packet> more;
    const uint8_t again[16] = {'O', 'R', 'G', 'B'};
    if (client.reader.status() != PacketReader::Status::kOk &&
        client.reader.Feed(again, sizeof again, more) == PacketReader::Status::kOk)
      std::abort();
  }
  CheckReplies(client.out);
  return 0;
}

#pragma once
// Packets of the lighting SDK protocol that other programs speak to us: the
// 16-byte header (magic "ORGB", device index, packet id, body size, all
// little-endian), an incremental reader that turns received bytes into whole
// packets and a writer of packets and their fields. Pure code: no sockets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brumkey::sdk {

// The newest protocol version served; clients of every version up to it are
// answered in their own layout.
inline constexpr uint32_t kProtocolVersion = 5;
inline constexpr size_t kHeaderSize = 16;
inline constexpr char kMagic[4] = {'O', 'R', 'G', 'B'};

enum PacketId : uint32_t {
  kRequestControllerCount = 0,
  kRequestControllerData = 1,
  kRequestProtocolVersion = 40,
  kSetClientName = 50,
  kDeviceListUpdated = 100,
  kRequestRescanDevices = 140,
  kRequestProfileList = 150,
  kSaveProfile = 151,
  kLoadProfile = 152,
  kDeleteProfile = 153,
  kRequestPluginList = 200,
  kPluginSpecific = 201,
  kResizeZone = 1000,
  kClearSegments = 1001,
  kAddSegment = 1002,
  kUpdateLeds = 1050,
  kUpdateZoneLeds = 1051,
  kUpdateSingleLed = 1052,
  kSetCustomMode = 1100,
  kUpdateMode = 1101,
  kSaveMode = 1102,
};

struct Packet {
  uint32_t device = 0;
  uint32_t id = 0;
  std::vector<uint8_t> body;
};

// The largest body a packet id can need; anything larger is not a packet of
// ours but a broken or hostile sender, and is refused before it is buffered.
uint32_t MaxBodySize(uint32_t id);

// Bytes in, whole packets out. After an error every later call fails too:
// the stream has lost its framing and the connection must be closed.
class PacketReader {
 public:
  enum class Status { kOk, kBadMagic, kTooLarge };
  using Bound = uint32_t (*)(uint32_t id);
  // `bound` gives the largest body per id; the server's requests by default.
  explicit PacketReader(Bound bound = MaxBodySize) : bound_(bound) {}

  // Appends `n` bytes and moves every packet they complete to `out`.
  Status Feed(const uint8_t* data, size_t n, std::vector<Packet>& out);
  Status status() const { return status_; }
  // Bytes held for a packet not yet complete (header included).
  size_t Pending() const { return inBody_ ? kHeaderSize + body_.size() : header_.size(); }

 private:
  Bound bound_;
  Status status_ = Status::kOk;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> body_;
  uint32_t device_ = 0, id_ = 0, size_ = 0;
  bool inBody_ = false;
};

// Little-endian field writer.
class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Length (u16, the terminating zero included), the bytes, the zero. Text
  // longer than a length can say is cut.
  void String(std::string_view text);
  void Bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  // Overwrites a u32 written before.
  void PatchU32(size_t at, uint32_t v);
  size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Header and body of one packet, appended to `out`.
void AppendPacket(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& body);

// Little-endian field reader over a body; every read past the end fails and
// leaves the reader failed.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  bool String(std::string& text);
  bool Skip(size_t n);
  size_t Left() const { return ok_ ? n_ - at_ : 0; }
  bool ok() const { return ok_; }
  const uint8_t* Here() const { return p_ + at_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace brumkey::sdk

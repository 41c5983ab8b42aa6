/*
 * Frames the SDK byte stream and encodes its little-endian fields. PacketReader::Feed collects
 * each 16-byte header, checks the magic and decodes device, id and size. It refuses a size above
 * the bound for that id, then gathers exactly that many body bytes into a Packet. Reader then
 * reads that body field by field, while replies are built with Writer and framed by AppendPacket.
 */
#include "sdk/packet.h"

#include <algorithm>
#include <cstring>

namespace brumkey::sdk {
namespace {

// Assembles four bytes lowest first: 01 02 03 04 gives 0x04030201.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A counted list of colours (u16 count, 4 bytes each).
constexpr uint32_t kColourList = 2 + 4 * 0xFFFFu;
// A counted string (u16 length, at most 65535 bytes).
constexpr uint32_t kStringField = 2 + 0xFFFFu;
// Everything a mode description can hold in the newest layout served.
constexpr uint32_t kModeData = kStringField + 12 * 4 + kColourList;
// Names of clients and profiles: generous for a name, small for a buffer.
constexpr uint32_t kNameLimit = 4096;
// Requests that are read and then ignored.
constexpr uint32_t kIgnoredLimit = 64 * 1024;

}  // namespace

// Each bound is the largest body its request can carry: 0 for bodyless requests, one or two u32
// fields for 4 and 8, and for colour and mode requests their leading u32 fields plus a full list
// or mode; any other id may still send up to 64 KiB.
uint32_t MaxBodySize(uint32_t id) {
  switch (id) {
    case kRequestControllerCount:
    case kSetCustomMode:
    case kRequestRescanDevices:
    case kRequestProfileList:
    case kRequestPluginList:
      return 0;
    case kRequestControllerData:
    case kRequestProtocolVersion:
    case kClearSegments:
      return 4;
    case kResizeZone:
    case kUpdateSingleLed:
      return 8;
    case kSetClientName:
    case kSaveProfile:
    case kLoadProfile:
    case kDeleteProfile:
      return kNameLimit;
    case kUpdateLeds:
      return 4 + kColourList;
    case kUpdateZoneLeds:
      return 4 + 4 + kColourList;
    case kUpdateMode:
    case kSaveMode:
      return 4 + 4 + kModeData;
    default:
      return kIgnoredLimit;
  }
}

PacketReader::Status PacketReader::Feed(const uint8_t* data, size_t n, std::vector<Packet>& out) {
  // Once status_ leaves kOk the loop never runs again, so every later call returns the same error
  // without consuming bytes.
  while (status_ == Status::kOk && n > 0) {
    if (!inBody_) {
      // A header may arrive split over calls; header_ keeps what was seen and takes at most what
      // completes it.
      const size_t take = std::min(n, kHeaderSize - header_.size());
      header_.insert(header_.end(), data, data + take);
      data += take;
      n -= take;
      if (header_.size() < kHeaderSize) break;
      if (std::memcmp(header_.data(), kMagic, sizeof kMagic) != 0) {
        status_ = Status::kBadMagic;
        break;
      }
      device_ = ReadU32(&header_[4]);
      id_ = ReadU32(&header_[8]);
      size_ = ReadU32(&header_[12]);
      header_.clear();
      // Checked before any body byte is buffered, so a claimed size cannot make the reader
      // allocate past the bound.
      if (size_ > bound_(id_)) {
        status_ = Status::kTooLarge;
        break;
      }
      inBody_ = true;
      body_.clear();
    }
    // Reached in the same pass that completed the header even when n is now 0, so a zero-size body
    // yields its packet at once.
    const size_t take = std::min<size_t>(n, size_ - body_.size());
    body_.insert(body_.end(), data, data + take);
    data += take;
    n -= take;
    if (body_.size() == size_) {
      out.push_back(Packet{device_, id_, std::move(body_)});
      // Puts the moved-from vector into a known empty state for the next packet.
      body_ = {};
      inBody_ = false;
    }
  }
  return status_;
}

void Writer::U16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::String(std::string_view text) {
  // Capped at 0xFFFE so the length, which counts the zero, still fits a u16: "abc" is written as
  // 04 00 'a' 'b' 'c' 00.
  const size_t n = std::min<size_t>(text.size(), 0xFFFE);
  U16(static_cast<uint16_t>(n + 1));
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + n);
  bytes_.push_back(0);
}

void Writer::PatchU32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendPacket(std::vector<uint8_t>& out, uint32_t device, uint32_t id, const std::vector<uint8_t>& body) {
  Writer h;
  h.Bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
  h.U32(device);
  h.U32(id);
  h.U32(static_cast<uint32_t>(body.size()));
  out.insert(out.end(), h.bytes().begin(), h.bytes().end());
  out.insert(out.end(), body.begin(), body.end());
}

bool Reader::Skip(size_t n) {
  // Compares with the bytes left rather than computing at_ + n, which could wrap; a failure clears
  // ok_, so every later read fails too.
  if (!ok_ || n > n_ - at_) return ok_ = false;
  at_ += n;
  return true;
}

bool Reader::U16(uint16_t& v) {
  if (!ok_ || n_ - at_ < 2) return ok_ = false;
  v = static_cast<uint16_t>(p_[at_] | p_[at_ + 1] << 8);
  at_ += 2;
  return true;
}

bool Reader::U32(uint32_t& v) {
  if (!ok_ || n_ - at_ < 4) return ok_ = false;
  v = ReadU32(p_ + at_);
  at_ += 4;
  return true;
}

bool Reader::I32(int32_t& v) {
  uint32_t u = 0;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool Reader::String(std::string& text) {
  uint16_t len = 0;
  if (!U16(len)) return false;
  if (len > n_ - at_) return ok_ = false;
  const char* s = reinterpret_cast<const char*>(p_ + at_);
  // The length counts the terminating zero; a sender that left it out still
  // means the whole text.
  text.assign(s, std::find(s, s + len, '\0'));
  at_ += len;
  return true;
}

}  // namespace brumkey::sdk

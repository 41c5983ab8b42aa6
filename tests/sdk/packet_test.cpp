// The packet reader frames a byte stream however it is cut, and refuses a
// header whose size no request of that id can need before buffering it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sdk/packet.h"

namespace brumkey::sdk {
namespace {

// Builds only the 16-byte header: four magic bytes, then device, id and body size as U32s, with no
// body after it, so a test can announce any size, even 0xFFFFFFFF, without sending that many
// bytes.
std::vector<uint8_t> Header(uint32_t device, uint32_t id, uint32_t size, const char* magic = "ORGB") {
  Writer w;
  for (int i = 0; i < 4; ++i) w.U8(static_cast<uint8_t>(magic[i]));
  w.U32(device);
  w.U32(id);
  w.U32(size);
  return w.bytes();
}

// Three packets, the middle one with an empty body, so framing must also find a packet boundary
// where a zero-length body sits between two packets that have bodies.
std::vector<uint8_t> Stream() {
  std::vector<uint8_t> s;
  AppendPacket(s, 0, kRequestProtocolVersion, {5, 0, 0, 0});
  AppendPacket(s, 0, kRequestControllerCount, {});
  AppendPacket(s, 1, kUpdateSingleLed, {3, 0, 0, 0, 0x11, 0x22, 0x33, 0});
  return s;
}

void ExpectStreamPackets(const std::vector<Packet>& got) {
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, kRequestProtocolVersion);
  EXPECT_EQ(got[0].body, (std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_EQ(got[1].id, kRequestControllerCount);
  EXPECT_TRUE(got[1].body.empty());
  EXPECT_EQ(got[2].device, 1u);
  EXPECT_EQ(got[2].id, kUpdateSingleLed);
  EXPECT_EQ(got[2].body, (std::vector<uint8_t>{3, 0, 0, 0, 0x11, 0x22, 0x33, 0}));
}

TEST(PacketReader, FramesTheSamePacketsWholeOrByteByByte) {
  const std::vector<uint8_t> s = Stream();
  // The chunk sizes 1, 5 and 17 do not divide the 16-byte header, so their cuts fall inside
  // headers and bodies at different offsets; the whole stream at once is the baseline they must
  // match.
  for (size_t chunk : {s.size(), size_t{1}, size_t{5}, size_t{17}}) {
    SCOPED_TRACE(chunk);
    PacketReader reader;
    std::vector<Packet> got;
    // The min trims the last chunk so no feed reads past the end of the stream.
    for (size_t at = 0; at < s.size(); at += chunk)
      ASSERT_EQ(reader.Feed(s.data() + at, std::min(chunk, s.size() - at), got), PacketReader::Status::kOk);
    ExpectStreamPackets(got);
    // No bytes left buffered means each chunking ended exactly on a packet boundary.
    EXPECT_EQ(reader.Pending(), 0u);
  }
}

TEST(PacketReader, HoldsAPartialPacketUntilItsLastByte) {
  std::vector<uint8_t> s;
  AppendPacket(s, 0, kUpdateLeds, std::vector<uint8_t>(10, 7));
  PacketReader reader;
  std::vector<Packet> got;
  // Every byte but the last is buffered, and no packet comes out until the final byte completes
  // the 10-byte body.
  reader.Feed(s.data(), s.size() - 1, got);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(reader.Pending(), s.size() - 1);
  reader.Feed(&s.back(), 1, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body.size(), 10u);
}

TEST(PacketReader, WrongMagicStopsTheStreamForGood) {
  PacketReader reader;
  std::vector<Packet> got;
  const std::vector<uint8_t> bad = Header(0, kRequestControllerCount, 0, "ORGC");
  EXPECT_EQ(reader.Feed(bad.data(), bad.size(), got), PacketReader::Status::kBadMagic);
  const std::vector<uint8_t> good = Stream();
  // A bad magic is sticky: later valid bytes get the same status and yield no packets.
  EXPECT_EQ(reader.Feed(good.data(), good.size(), got), PacketReader::Status::kBadMagic);
  EXPECT_TRUE(got.empty());
}

// The largest body each id may carry: what its fields can need at most.
struct Bound {
  uint32_t id;
  // Largest accepted body size; the test expects max itself to pass and max + 1 to fail.
  uint32_t max;
};
// Worked example: kUpdateLeds needs 4 for the data size, 2 for the count and 4 per colour for up
// to 65535 colours, so 4 + 2 + 262140 = 262146.
const Bound kBounds[] = {
    {kRequestControllerCount, 0},
    {kRequestControllerData, 4},
    {kRequestProtocolVersion, 4},
    {kSetCustomMode, 0},
    {kUpdateSingleLed, 8},
    {kUpdateLeds, 4 + 2 + 4 * 65535},
    {kUpdateZoneLeds, 4 + 4 + 2 + 4 * 65535},
    // data size, index, name, twelve fields, colours
    {kUpdateMode, 4 + 4 + (2 + 65535) + 12 * 4 + (2 + 4 * 65535)},
    {kSaveMode, 4 + 4 + (2 + 65535) + 12 * 4 + (2 + 4 * 65535)},
    {kSetClientName, 4096},
    {777, 64 * 1024},
};

TEST(PacketReader, RefusesASizeAboveWhatTheIdCanNeed) {
  for (const Bound& b : kBounds) {
    // No max is near 0xFFFFFFFF, so b.max + 1 never wraps around.
    for (uint32_t size : {b.max, b.max + 1, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "id " << b.id << " size " << size);
      PacketReader reader;
      std::vector<Packet> got;
      const std::vector<uint8_t> h = Header(0, b.id, size);
      const PacketReader::Status want = size <= b.max ? PacketReader::Status::kOk : PacketReader::Status::kTooLarge;
      EXPECT_EQ(reader.Feed(h.data(), h.size(), got), want);
      // Nothing of a refused packet is kept.
      if (want != PacketReader::Status::kOk) EXPECT_EQ(reader.Pending(), 0u);
      // Only an accepted size of 0 completes a packet from the header alone; a larger accepted
      // size waits for its body.
      EXPECT_EQ(got.size(), size == 0 && want == PacketReader::Status::kOk ? 1u : 0u);
    }
  }
}

TEST(PacketFields, StringsCountTheirZeroAndReadBack) {
  Writer w;
  w.String("Esc");
  w.String("");
  // Each string is a U16 length that counts the trailing zero, then the bytes and that zero: "Esc"
  // is 4 bytes and "" is 1.
  EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{4, 0, 'E', 's', 'c', 0, 1, 0, 0}));
  Reader r(w.bytes());
  std::string a, b;
  ASSERT_TRUE(r.String(a));
  ASSERT_TRUE(r.String(b));
  EXPECT_EQ(a, "Esc");
  EXPECT_EQ(b, "");
  EXPECT_EQ(r.Left(), 0u);
  // A length past the end fails instead of reading beyond it.
  const std::vector<uint8_t> cut{9, 0, 'a', 'b'};
  Reader c(cut);
  EXPECT_FALSE(c.String(a));
  // The failure stays on the reader, so later reads also see it.
  EXPECT_FALSE(c.ok());
}

}  // namespace
}  // namespace brumkey::sdk

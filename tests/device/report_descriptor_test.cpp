/*
 * Each simulated collection's report descriptor, for both keyboard types, is run through a small
 * HID short-item reader. The test checks the top-level usage page and usage, and the total bits
 * declared for every input, output and feature report id. A collection with no usage page must
 * give an empty descriptor.
 */
#include "device/sim/report_descriptor.h"

#include <gtest/gtest.h>

#include <map>

namespace brumkey {
namespace {

// What a host's parser makes of a descriptor: the top-level usage and the
// bit size of each (kind, report id) pair.
struct Parsed {
  bool ok = true;
  uint16_t page = 0, usage = 0;
  // Keyed by kind ('I', 'O' or 'F') and report id, with each main item adding size times count.
  std::map<std::pair<char, int>, int> bits;
};

Parsed Parse(const std::vector<uint8_t>& d) {
  Parsed p;
  int page = 0, size = 0, count = 0, id = 0, depth = 0;
  bool top = false;
  for (size_t i = 0; i < d.size();) {
    const uint8_t prefix = d[i];
    // The low two bits give the data length, with 3 meaning four bytes: a prefix of 0x75 carries
    // one byte, 0x27 carries four.
    const int n = (prefix & 3) == 3 ? 4 : (prefix & 3);
    // An item whose data runs past the end marks the parse as failed and stops it.
    if (i + 1 + n > d.size()) return p.ok = false, p;
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
    switch (prefix & 0xFC) {
      case 0x04: page = static_cast<int>(v); break;
      case 0x74: size = static_cast<int>(v); break;
      case 0x94: count = static_cast<int>(v); break;
      case 0x84: id = static_cast<int>(v); break;
      case 0x08:
        // Only a usage seen outside every collection and before the first one becomes the
        // top-level usage.
        if (depth == 0 && !top) p.page = static_cast<uint16_t>(page), p.usage = static_cast<uint16_t>(v);
        break;
      case 0xA0: ++depth; top = true; break;
      case 0xC0: if (--depth < 0) p.ok = false; break;
      // The current size, count and id apply, so size 8 and count 64 add 512 bits to input id 0.
      case 0x80: p.bits[{'I', id}] += size * count; break;
      case 0x90: p.bits[{'O', id}] += size * count; break;
      case 0xB0: p.bits[{'F', id}] += size * count; break;
      default: break;
    }
    i += 1 + n;
  }
  // Any collection left open, or no collection at all, fails the parse.
  if (depth != 0 || !top) p.ok = false;
  return p;
}

TEST(ReportDescriptor, EveryCollectionShowsItsUsageAndReports) {
  for (int type : {101, 201}) {
    for (const SimCollection& c : SimulatedKeyboard::StandardCollections(type)) {
      SCOPED_TRACE(testing::Message() << type << " interface " << c.interfaceNumber);
      const Parsed p = Parse(ReportDescriptor(c));
      ASSERT_TRUE(p.ok);
      EXPECT_EQ(p.page, c.usagePage);
      EXPECT_EQ(p.usage, c.usage);
      if (c.usagePage >= 0xFF00) {
        // What the firmware model takes: 64 bytes each way without id and
        // feature report 7 with 7 data bytes, nothing else.
        const std::map<std::pair<char, int>, int> want = {
            {{'I', 0}, 512}, {{'O', 0}, 512}, {{'F', 7}, 56}};
        EXPECT_EQ(p.bits, want);
      } else if (c.usagePage == 0x0001) {
        EXPECT_EQ(p.bits.at({'I', 0}), 64);  // boot keyboard report
        EXPECT_EQ(p.bits.at({'O', 0}), 8);   // LEDs
      } else {
        EXPECT_EQ(p.bits.at({'I', 0}), 16);
      }
    }
  }
}

TEST(ReportDescriptor, NoUsagePageGivesNoDescriptor) {
  EXPECT_TRUE(ReportDescriptor(SimCollection{}).empty());
}

}  // namespace
}  // namespace brumkey

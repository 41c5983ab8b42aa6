#pragma once
// The three report shapes every keyboard command is made of.
#include <array>
#include <cstdint>

namespace brumkey {

using Report65 = std::array<uint8_t, 65>;   // output report, byte 0 = report id 0
using Feature8 = std::array<uint8_t, 8>;    // feature report, byte 0 = report id 7
using Receiver64 = std::array<uint8_t, 64>; // what WriteReportZero takes (bytes 1-64)

inline constexpr uint8_t kFeatureReportId = 0x07;

}  // namespace brumkey

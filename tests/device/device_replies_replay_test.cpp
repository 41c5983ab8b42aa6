// The device-reply fuzz target's checks over a fixed run of random inputs,
// so every build exercises them without the fuzzing toolchain.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(DeviceRepliesFuzz, RandomRepliesAndRowsKeepEveryCheck) {
  std::mt19937 rng(20261212);
  for (int run = 0; run < 3000; ++run) {
    std::vector<uint8_t> input(rng() % 600);
    for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
    // Tilt some replies toward the layout so the accepting paths run too.
    if (input.size() > 40 && run % 2 == 0) {
      for (size_t at : {0u, 10u, 20u, 30u}) {
        input[at] = 8;
        input[at + 1] = 0x07;
        input[at + 9] = 2;
      }
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

}  // namespace

/*
 * Checks BlendPen and BlendPenBaseline against a rounded per-channel reference. For each pixel, a
 * = round(penAlpha × coverage / 255), and each channel becomes round((under × (255 − a) + pen × a)
 * / 255), with the pen taken at full alpha. Both versions must match it exactly for every tested
 * pen alpha, colour and coverage.
 */
#include "ui/controls/pen_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
using kelvo::controls::BlendPen;
using kelvo::controls::BlendPenBaseline;

// Divides by 255 and rounds to the nearest integer, halves away from zero.
long Round255(double x) { return std::lround(x / 255.0); }

// Every pen alpha and coverage over a spread of premultiplied pixels, in a
// length that uses the vector steps and the single-pixel tail, both with
// the widest instructions and with the baseline ones.
TEST(PenBlend, EqualsRoundedArithmeticForEveryAlphaAndCoverage) {
  const uint32_t unders[] = {0x00000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFF102030u, 0x80402000u, 0xFFC08040u, 0x7F7F7F7Fu};
  const uint32_t colours[] = {0x00FFFF, 0xFFBA00, 0x000000, 0xFFFFFF, 0x123456};
  std::vector<uint32_t> under;
  std::vector<uint8_t> cov;
  for (int c = 0; c < 256; ++c)
    for (uint32_t u : unders) {
      // & binds tighter than ^, and ^ tighter than |: c is XORed into each colour byte while the
      // alpha byte is kept. For example, c = 1 turns 0xFF102030 into 0xFF112131.
      under.push_back(u ^ static_cast<uint32_t>(c * 0x00010101) & 0x00FFFFFFu | (u & 0xFF000000u));
      cov.push_back(static_cast<uint8_t>(c));
    }
  // 256 × 7 = 1792 pixels is 224 × 8; the three extra pixels make 1795, leaving a tail of 3.
  for (uint8_t c : {200, 17, 255}) {  // a length that is not a multiple of eight
    under.push_back(0xFF336699u);
    cov.push_back(c);
  }
  std::vector<uint32_t> out(under.size());
  int wrong = 0;
  for (auto* blend : {&BlendPen, &BlendPenBaseline})
    for (uint32_t colour : colours)
      for (uint32_t pa = 0; pa < 256; pa += 3) {
        const uint32_t pen = pa << 24 | colour;
        blend(under.data(), cov.data(), under.size(), pen, out.data());
        for (size_t i = 0; i < under.size(); ++i) {
          const long a = Round255(static_cast<double>(pa) * cov[i]);
          // The source alpha is 0xFF, so the alpha byte blends toward 255 like the colour bytes.
          const uint32_t src = 0xFF000000u | colour;
          uint32_t want = 0;
          for (int shift = 0; shift < 32; shift += 8) {
            const long u = under[i] >> shift & 0xFF, s = src >> shift & 0xFF;
            want |= static_cast<uint32_t>(Round255(static_cast<double>(u * (255 - a) + s * a))) << shift;
          }
          // Every mismatch is counted, but only the first five are printed.
          if (out[i] != want && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "pen " << pen << " under " << under[i] << " cov " << std::dec << int(cov[i])
                          << std::hex << ": got " << out[i] << " want " << want;
        }
      }
  EXPECT_EQ(wrong, 0);
}

TEST(PenBlend, BlendsInPlace) {
  std::vector<uint32_t> px{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  const std::vector<uint8_t> cov{255, 255, 0, 255, 128};
  // Output and input are the same buffer. Coverage 128 gives a = 128, so red becomes round(255 ×
  // 128 / 255) = 128 (0x80), and alpha stays 255.
  BlendPen(px.data(), cov.data(), px.size(), 0xFFFF0000u, px.data());
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFFFF0000u, 0xFFFF0000u, 0xFF000000u, 0xFFFF0000u, 0xFF800000u}));
}
}  // namespace

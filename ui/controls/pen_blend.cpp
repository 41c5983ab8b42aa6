#include "ui/controls/pen_blend.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelvo::controls {

namespace {
// The four channels of a pixel in four 16-bit lanes, so one multiply
// weighs them all; no lane overflows as keep + a = 255.
inline uint64_t Lanes(uint32_t p) { return (p & 0x00FF00FFu) | (static_cast<uint64_t>(p & 0xFF00FF00u) << 24); }

inline uint32_t BlendOne(uint32_t under, uint32_t cov, uint32_t pa, uint64_t src) {
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  // x / 255 rounded as (x + 128) * 257 >> 16.
  const uint64_t a = (pa * cov + 128) * 257 >> 16;
  uint64_t t = Lanes(under) * (255 - a) + src * a + 0x0080008000800080ull;
  t = ((t + ((t >> 8) & kLow)) >> 8) & kLow;
  return static_cast<uint32_t>(t & 0x00FF00FFu) | static_cast<uint32_t>((t >> 24) & 0xFF00FF00u);
}

#if defined(__x86_64__)
#define KELVO_AVX2 __attribute__((target("avx2")))
// Four pixels' weights, each over its four channels: 64-bit lanes of one value.
KELVO_AVX2 inline __m256i Spread(__m128i a4) {
  __m256i t = _mm256_cvtepu16_epi64(a4);
  t = _mm256_or_si256(t, _mm256_slli_epi64(t, 16));
  return _mm256_or_si256(t, _mm256_slli_epi64(t, 32));
}

KELVO_AVX2 inline __m256i Blend16(__m256i u, __m256i a, __m256i src) {
  const __m256i t = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_sub_epi16(_mm256_set1_epi16(255), a)), _mm256_mullo_epi16(src, a)),
      _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Eight pixels a step: the same sums as the four-pixel step, in 256 bits.
KELVO_AVX2 size_t BlendAvx2(const uint32_t* under, const uint8_t* cov, size_t n, uint32_t pa, uint32_t colour,
                            uint32_t* out) {
  const __m128i vpa = _mm_set1_epi16(static_cast<short>(pa)), h128 = _mm_set1_epi16(128), h257 = _mm_set1_epi16(257);
  const __m256i src = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(colour)));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i c = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov + i)));
    c = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(c, vpa), h128), h257);
    const __m256i lo =
        Blend16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i))), Spread(c), src);
    const __m256i hi =
        Blend16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i + 4))),
                Spread(_mm_srli_si128(c, 8)), src);
    // Packing works within halves: put the pixels back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return i;
}
#endif
}  // namespace

void BlendPenBaseline(const uint32_t* under, const uint8_t* cov, size_t n, uint32_t pen, uint32_t* out) {
  const uint32_t pa = pen >> 24, colour = 0xFF000000u | (pen & 0x00FFFFFFu);
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels a step, each channel in a 16-bit lane: the same sums as
  // BlendOne, none above 65,535.
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
  const __m128i vpa = _mm_set1_epi16(static_cast<short>(pa));
  const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
  for (; i + 4 <= n; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    int c4;
    __builtin_memcpy(&c4, cov + i, 4);
    // Coverage of the four pixels, each repeated over its four channels.
    __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(c4), zero);           // c0 c1 c2 c3 (16-bit)
    c = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(c, vpa), c128), c257);  // a per pixel
    const __m128i aLo = _mm_unpacklo_epi16(c, c), aLoLo = _mm_unpacklo_epi32(aLo, aLo), aLoHi = _mm_unpackhi_epi32(aLo, aLo);
    auto blend = [&](__m128i u, __m128i a) {
      __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_sub_epi16(c255, a)), _mm_mullo_epi16(src, a)), c128);
      return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    const __m128i lo = blend(_mm_unpacklo_epi8(px, zero), aLoLo);
    const __m128i hi = blend(_mm_unpackhi_epi8(px, zero), aLoHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  const uint64_t src64 = Lanes(colour);
  for (; i < n; ++i) out[i] = BlendOne(under[i], cov[i], pa, src64);
}

void BlendPen(const uint32_t* under, const uint8_t* cov, size_t n, uint32_t pen, uint32_t* out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    const size_t done = BlendAvx2(under, cov, n, pen >> 24, 0xFF000000u | (pen & 0x00FFFFFFu), out);
    under += done, cov += done, out += done, n -= done;
  }
#endif
  BlendPenBaseline(under, cov, n, pen, out);
}

}  // namespace kelvo::controls

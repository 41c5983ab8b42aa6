// A pen laid over pixels with per-pixel coverage, for outlines redrawn on
// every animation frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::controls {

// out[i] = under[i] with the opaque colour of `pen` over it at
// alpha(pen) * cov[i] / 255; premultiplied ARGB, every division by 255
// rounded. `out` may be `under`.
// Uses the widest vector instructions the processor has.
void BlendPen(const uint32_t* under, const uint8_t* cov, size_t n, uint32_t pen, uint32_t* out);
// The same with the instructions every processor of the build target has.
void BlendPenBaseline(const uint32_t* under, const uint8_t* cov, size_t n, uint32_t pen, uint32_t* out);

}  // namespace kelvo::controls

#pragma once
// What a screenshot shows, for tests that must tell a drawn frame from a
// blank one: how many colours it has (in all or in a rectangle) and which
// one fills most of it.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace brumkey::testing {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // ARGB, row by row

  bool Load(const std::string& file) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
      cairo_surface_flush(s);
      width = cairo_image_surface_get_width(s);
      height = cairo_image_surface_get_height(s);
      const int stride = cairo_image_surface_get_stride(s);
      const unsigned char* data = cairo_image_surface_get_data(s);
      pixels.resize(static_cast<size_t>(width) * height);
      for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        std::copy(row, row + width, pixels.begin() + static_cast<size_t>(y) * width);
      }
    }
    cairo_surface_destroy(s);
    return ok;
  }

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

  // The colour most pixels have, and their share of the frame.
  uint32_t Dominant(double* share = nullptr) const {
    std::unordered_map<uint32_t, size_t> count;
    for (uint32_t p : pixels) ++count[p];
    uint32_t best = 0;
    size_t most = 0;
    for (const auto& [colour, n] : count)
      if (n > most) best = colour, most = n;
    if (share) *share = pixels.empty() ? 1.0 : double(most) / pixels.size();
    return best;
  }

  // Distinct colours in [x0, x1) x [y0, y1), clipped to the frame.
  size_t Colours(int x0, int y0, int x1, int y1) const {
    std::unordered_map<uint32_t, bool> seen;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) seen[At(x, y)] = true;
    return seen.size();
  }
  size_t Colours() const { return Colours(0, 0, width, height); }
};

}  // namespace brumkey::testing

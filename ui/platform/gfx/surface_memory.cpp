#include "ui/platform/gfx/surface_memory.h"

#include <cairo.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kelvo::gfx {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// Below this a surface does not span enough rows for the page walks to matter,
// and rounding up to a huge page would waste more than it holds.
constexpr size_t kHugeFrom = size_t{1} << 20;
const cairo_user_data_key_t kPixelsKey{};

void FreePixels(void* p) { std::free(p); }
}  // namespace

cairo_surface_t* NewImageSurface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  const size_t bytes = stride > 0 && height > 0 ? static_cast<size_t>(stride) * static_cast<size_t>(height) : 0;
  if (bytes < kHugeFrom) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* pixels = std::aligned_alloc(kHugePage, rounded);
  if (!pixels) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Advice only: without transparent huge pages the memory is ordinary.
  madvise(pixels, rounded, MADV_HUGEPAGE);
  std::memset(pixels, 0, bytes);
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kPixelsKey, pixels, FreePixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    std::free(pixels);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  return s;
}

}  // namespace kelvo::gfx

#include "ui/platform/gfx/surface_memory.h"

#include <cairo.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace kelvo::gfx {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// Below this a surface does not span enough rows for the page walks to
// matter, and rounding up to a huge page would waste more than it holds.
constexpr size_t kHugeFrom = size_t{1} << 20;
const cairo_user_data_key_t kPixelsKey{};

struct Mapping {
  void* at;
  size_t length;
};

void Unmap(void* p) {
  auto* m = static_cast<Mapping*>(p);
  munmap(m->at, m->length);
  delete m;
}

// Fresh anonymous pages, so they come cleared without a pass over them;
// aligned so that whole huge pages fit.
void* MapAligned(size_t length) {
  const size_t span = length + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + span, used = aligned + length;
  if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
  // Advice only: without transparent huge pages the memory is ordinary.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}
}  // namespace

cairo_surface_t* NewImageSurface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  const size_t bytes = stride > 0 && height > 0 ? static_cast<size_t>(stride) * static_cast<size_t>(height) : 0;
  if (bytes < kHugeFrom) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* pixels = MapAligned(length);
  auto* mapping = pixels ? new (std::nothrow) Mapping{pixels, length} : nullptr;
  if (!mapping) {
    if (pixels) munmap(pixels, length);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kPixelsKey, mapping, Unmap) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    Unmap(mapping);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  return s;
}

}  // namespace kelvo::gfx

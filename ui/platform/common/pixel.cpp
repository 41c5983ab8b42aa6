// Reading a pixel back from a window's back buffer.
#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "ui/platform/common/platform.h"

namespace kelvo::platform {

COLORREF GetPixel(HDC hdc, int x, int y) {
  if (!hdc || cairo_surface_get_type(hdc) != CAIRO_SURFACE_TYPE_IMAGE) return CLR_INVALID;
  cairo_surface_flush(hdc);
  // x and y are logical: the pixel that covers them.
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(hdc, &sx, &sy);
  x = static_cast<int>(x * sx);
  y = static_cast<int>(y * sy);
  const int w = cairo_image_surface_get_width(hdc), h = cairo_image_surface_get_height(hdc);
  const unsigned char* data = cairo_image_surface_get_data(hdc);
  if (!data || x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
  uint32_t p;
  std::memcpy(&p, data + static_cast<size_t>(y) * cairo_image_surface_get_stride(hdc) + x * 4, 4);
  const unsigned a = p >> 24;
  unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  // Premultiplied in the buffer; the colour is what it stands for.
  if (a > 0 && a < 255) {
    r = r * 255 / a;
    g = g * 255 / a;
    b = b * 255 / a;
  }
  return RGB(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

}  // namespace kelvo::platform

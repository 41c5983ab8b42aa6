#include "app/window/screenshot.h"

#include <cairo.h>

#include <cstring>

#include "ui/platform/headless/headless.h"

namespace brumkey {

namespace pf = kelvo::platform;

bool WriteWindowPng(kelvo::HWND window, const std::string& file) {
  if (!window || !pf::IsWindow(window)) return false;
  pf::UpdateWindow(window);
  const bool headless = std::strcmp(pf::BackendName(), "headless") == 0;
  cairo_surface_t* frame = headless ? pf::headless::CopyFrame(window) : cairo_surface_reference(pf::GetDC(window));
  if (!frame) return false;
  const bool ok = cairo_surface_write_to_png(frame, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(frame);
  return ok;
}

}  // namespace brumkey

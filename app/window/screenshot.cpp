/*
 * Writes the window's current frame to a PNG file through the rendering library.
 */
#include "app/window/screenshot.h"

#include "kelvo/render.h"

namespace brumkey {

bool WriteWindowPng(kelvo::HWND window, const std::string& file) {
  return kelvo::MRender::SaveWindowFrame(window, file);
}

}  // namespace brumkey

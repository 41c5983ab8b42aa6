#pragma once
// The picture of a window as the screen shows it, as a PNG file.
#include <string>

#include "kelvo/window.h"

namespace brumkey {

// Repaints what is pending and writes the window's frame; false when the
// window has no frame or the file cannot be written.
bool WriteWindowPng(kelvo::HWND window, const std::string& file);

}  // namespace brumkey

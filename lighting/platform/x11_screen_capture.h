#pragma once
// The X11 screen capture: the root window shrunk to 480 x 270 by XRender on
// the server and read with MIT-SHM; plain XGetImage where either is missing.
#include <memory>
#include <string>

#include "lighting/screen_capture.h"

namespace brumkey {

struct X11CaptureOptions {
  bool useRender = true;  // off: read the whole root and shrink it here
  bool useShm = true;
};

// Opens its own connection to `display` (nullptr: $DISPLAY). Null with *why
// set when no X server answers.
std::unique_ptr<ScreenCapture> OpenX11ScreenCapture(const char* display, std::string* why,
                                                    X11CaptureOptions options = {});

// True when `display` (nullptr: $DISPLAY) is XWayland's: its root shows
// only the X11 programs' windows, the rest of the screen black.
bool X11DisplayIsXWayland(const char* display);

}  // namespace brumkey

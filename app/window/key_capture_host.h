#pragma once
// The key capture the window uses: the X server's grab on X11, the scripted
// one elsewhere, its events read on the UI thread's loop.
#include <memory>

#include "app/platform/key_capture.h"

namespace brumkey {

// A capture whose callbacks run on the calling (UI) thread.
std::unique_ptr<KeyCapture> OpenKeyCapture();

}  // namespace brumkey

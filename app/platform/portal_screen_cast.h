#pragma once
// The screen through the desktop portal (org.freedesktop.portal.ScreenCast)
// and a PipeWire stream: what a Wayland session offers instead of reading
// the X root window. One monitor, the cursor hidden; the user is asked once
// and the portal's restore token lets later starts skip the question.
#include <functional>
#include <memory>
#include <string>

#include "lighting/screen_capture.h"

namespace brumkey {

struct ScreenCastOptions {
  // From the last start; empty: the user is asked.
  std::string restoreToken;
  // Called with each new token a start returns (each is good for one start).
  std::function<void(const std::string&)> tokenChanged;
  int maxFps = 30;             // frames beyond the screen light's pace are not sent
  // Called on PipeWire's thread after each frame is reduced (benchmarks
  // count them).
  std::function<void()> onFrame;
  int answerTimeoutMs = 120000;  // the user may take a while to choose
};

enum class ScreenCastProblem {
  None,
  NoPortal,  // no session bus, no portal, or one without screen casts
  Refused,   // the user said no
  Failed,    // the portal or PipeWire could not start the cast
};

// Null with `problem` (and `why`, for the log) set when the cast does not
// start. Frames arrive on PipeWire's own thread; a stream that dies makes
// Capture fail and Ended() true from then on.
std::unique_ptr<ScreenCapture> OpenPortalScreenCast(const ScreenCastOptions& options, ScreenCastProblem* problem,
                                                    std::string* why);

}  // namespace brumkey

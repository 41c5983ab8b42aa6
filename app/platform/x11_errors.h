#pragma once
// Xlib has one error handler per process, and the toolkit's connection has
// its own. The watchers' connections (the focused window, the idle time)
// register here: their errors (a window that went away between an event
// and a request) are never fatal, and every other display's go to the
// handler that was there before.
#include <X11/Xlib.h>

namespace brumkey {

// After XOpenDisplay: the connection's errors are ignored from now on.
void WatchX11Errors(Display* d);
// Closes the connection while its errors are still ignored (closing sends
// what is queued), then forgets it; puts back the handler it replaced when
// no watched connection is left, unless another was set since.
void CloseWatchedDisplay(Display* d);

}  // namespace brumkey

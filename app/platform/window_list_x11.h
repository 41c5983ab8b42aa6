#pragma once
// The top-level windows of an X11 display as its window manager lists them
// (_NET_CLIENT_LIST), each described as the focus watcher describes the
// focused one, so a rule made from one matches it when it has the focus.
#include <string>
#include <vector>

#include "app/focus_rules.h"

struct _XDisplay;  // Xlib's Display, kept out of the window's headers

namespace brumkey {

// Class, instance, title, process and program of client window `w`; the
// process only when the client runs on `host` (this machine's name).
void DescribeWindowX11(_XDisplay* dpy, unsigned long w, const std::string& host, FocusedWindow& out);

// The listed windows in the window manager's order, without those of
// process `skip` (this program's own never choose a profile). False with
// `error` when the display cannot be opened or no window manager keeps the
// list. `display` empty: $DISPLAY.
bool ListWindowsX11(const std::string& display, std::vector<FocusedWindow>& out, std::string& error, pid_t skip);

}  // namespace brumkey

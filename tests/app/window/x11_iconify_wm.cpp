// Stands in for a window manager's part in iconifying (ICCCM 4.1.4) on an
// Xvfb that has none: a WM_CHANGE_STATE message asking for IconicState
// unmaps the window and sets its WM_STATE to Iconic, as a window manager
// does. Prints "ready" once it listens, and "iconic 0x..." per window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Window root = DefaultRootWindow(d);
  // Notify, not redirect: windows still map on their own.
  XSelectInput(d, root, SubstructureNotifyMask);
  const Atom change = XInternAtom(d, "WM_CHANGE_STATE", False);
  const Atom state = XInternAtom(d, "WM_STATE", False);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != change || e.xclient.data.l[0] != IconicState) continue;
    const Window w = e.xclient.window;
    const long data[2] = {IconicState, None};
    XChangeProperty(d, w, state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
    XUnmapWindow(d, w);
    XFlush(d);
    std::printf("iconic 0x%lx\n", w);
    std::fflush(stdout);
  }
}

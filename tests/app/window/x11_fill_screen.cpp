// Covers the whole screen with one colour (RRGGBB) above every other window
// until it is killed: what the screen mode is shown to capture.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x11_fill_screen RRGGBB\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const int s = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = std::strtoul(argv[1], nullptr, 16);
  const Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, DisplayWidth(d, s), DisplayHeight(d, s), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XSelectInput(d, w, ExposureMask);
  XMapRaised(d, w);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.count == 0) {
      std::printf("shown\n");
      std::fflush(stdout);
    }
  }
}

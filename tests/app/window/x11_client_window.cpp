// A client window as an application makes one, for the whole-program focus
// tests: WM_CLASS, title and _NET_WM_PID set before mapping (or the class
// only when SIGUSR1 comes, as a window that names itself late), optionally
// transient for another window. Prints its id once mapped; runs until killed.
// Usage: x11_client_window INSTANCE CLASS TITLE [--late] [--transient-for ID]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
volatile sig_atomic_t nameNow = 0;
void OnSignal(int) { nameNow = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: x11_client_window INSTANCE CLASS TITLE [--late] [--transient-for ID]\n");
    return 2;
  }
  bool late = false;
  Window owner = 0;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--late") == 0) late = true;
    if (std::strcmp(argv[i], "--transient-for") == 0 && i + 1 < argc) owner = std::strtoul(argv[++i], nullptr, 0);
  }
  signal(SIGUSR1, OnSignal);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0x303030);
  XClassHint hint{argv[1], argv[2]};
  if (!late) XSetClassHint(d, w, &hint);
  XStoreName(d, w, argv[3]);
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (owner) XSetTransientForHint(d, w, owner);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  std::printf("%lu\n", w);
  std::fflush(stdout);
  for (;;) {
    if (nameNow) {
      nameNow = 0;
      XSetClassHint(d, w, &hint);
      XSync(d, False);
    }
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 50);
  }
}

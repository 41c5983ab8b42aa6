/*
 * Reads the window manager's _NET_CLIENT_LIST on a fresh display connection and turns each listed
 * client into a FocusedWindow. Each one is built from its class hint, title, WM_CLIENT_MACHINE,
 * _NET_WM_PID and /proc link. Text and Items wrap XGetWindowProperty for 8-bit text and 32-bit
 * lists. ListWindowsX11 registers the connection with the X11 error watcher, so requests about
 * windows that vanish meanwhile are not fatal, and closes it the same way.
 */
#include "app/platform/window_list_x11.h"

#include <unistd.h>

#include <climits>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/platform/x11_errors.h"

namespace brumkey {
namespace {

std::string Text(Display* dpy, Window w, Atom property) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // Reads at most 1 << 16 32-bit units (256 KiB). Only 8-bit data counts as text, whatever its
  // type; anything else leaves the string empty.
  if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, AnyPropertyType, &actual, &format, &n, &after, &data) ==
          Success &&
      data && format == 8)
    text.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return text;
}

// The 32-bit items of a property of `type`.
std::vector<unsigned long> Items(Display* dpy, Window w, Atom property, Atom type, long most) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, w, property, 0, most, False, type, &actual, &format, &n, &after, &data) == Success &&
      data && actual == type && format == 32) {
    const auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + n);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

void DescribeWindowX11(Display* dpy, unsigned long w, const std::string& host, FocusedWindow& out) {
  out.window = w;
  XClassHint hint{};
  if (XGetClassHint(dpy, w, &hint)) {
    if (hint.res_name) out.instance = hint.res_name;
    if (hint.res_class) out.wmClass = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  out.title = Text(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False));
  // _NET_WM_NAME is preferred; WM_NAME fills in only when it is missing or empty.
  if (out.title.empty()) out.title = Text(dpy, w, XA_WM_NAME);
  // A process id means something here only for a client of this machine.
  const std::string machine = Text(dpy, w, XA_WM_CLIENT_MACHINE);
  // An empty WM_CLIENT_MACHINE counts as this machine.
  if (!machine.empty() && machine != host) return;
  const std::vector<unsigned long> pid = Items(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 1);
  if (pid.size() == 1 && pid[0] > 0 && pid[0] < static_cast<unsigned long>(INT_MAX)) {
    out.pid = static_cast<pid_t>(pid[0]);
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(out.pid) + "/exe";
    // readlink does not terminate the path, so its returned length is used; a link that cannot be
    // read leaves exe empty.
    const ssize_t len = readlink(link.c_str(), path, sizeof path - 1);
    if (len > 0) out.exe.assign(path, static_cast<size_t>(len));
  }
}

bool ListWindowsX11(const std::string& display, std::vector<FocusedWindow>& out, std::string& error, pid_t skip) {
  out.clear();
  XInitThreads();
  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy) {
    error = "cannot open the display";
    return false;
  }
  // A window may go between the list and reading it: not fatal.
  WatchX11Errors(dpy);
  char name[256] = {};
  // The buffer is zeroed and one byte is kept back, so a truncated host name still ends in a NUL.
  const std::string host = gethostname(name, sizeof name - 1) == 0 ? name : "";
  // With True the atom is only looked up, giving 0 when no client has created it, which is treated
  // as no list.
  const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", True);
  const Window root = DefaultRootWindow(dpy);
  bool listed = false;
  if (clientList != 0) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Length 0 fetches no items; this only checks that the root has the property with type WINDOW.
    listed = XGetWindowProperty(dpy, root, clientList, 0, 0, False, XA_WINDOW, &actual, &format, &n, &after, &data) ==
                 Success &&
             actual == XA_WINDOW;
    if (data) XFree(data);
  }
  if (!listed) {
    error = "no window manager lists the windows (_NET_CLIENT_LIST)";
    CloseWatchedDisplay(dpy);
    return false;
  }
  for (unsigned long w : Items(dpy, root, clientList, XA_WINDOW, 1 << 16)) {
    FocusedWindow f;
    DescribeWindowX11(dpy, w, host, f);
    // Leaves out windows of process skip, and those with neither class nor title, which is how a
    // vanished window reads back.
    if ((skip != 0 && f.pid == skip) || (f.wmClass.empty() && f.title.empty())) continue;
    out.push_back(std::move(f));
  }
  CloseWatchedDisplay(dpy);
  return true;
}

}  // namespace brumkey

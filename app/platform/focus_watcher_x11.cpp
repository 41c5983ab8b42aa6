/*
 * Tracks the focused X11 window on a second connection and a thread of its own. Start opens the
 * display, interns the atoms, selects property, focus and substructure events on the root, and
 * syncs. Run then listens for focus changes on every top-level window. On each relevant event,
 * Update reads the focused client through Focused, Client and the WM_TRANSIENT_FOR chain, moves
 * its property watch to the windows that reading touched, and calls the callback when the result
 * differs from the last one told. Stop wakes the thread through a pipe, joins it, and closes the
 * display.
 */
#include "app/platform/focus_watcher_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/platform/window_list_x11.h"
#include "app/platform/x11_errors.h"

namespace brumkey {

struct FocusWatcherX11::State {
  Display* dpy = nullptr;
  Window root = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
  Callback callback;
  // Atoms interned once in Start and compared against in Run and the readers.
  Atom activeWindow = 0, wmState = 0, netWmName = 0, netWmPid = 0, utf8 = 0, windowType = 0;
  std::vector<Atom> helperTypes;
  // Event masks this connection asked for, per window.
  std::map<Window, long> masks;
  std::set<Window> watchedProps;  // the focused client and its main window
  FocusedWindow last;
  // Stays false until the first Update, so the first reading is always told, even when nothing is
  // focused.
  bool told = false;
  std::string host;  // this machine's name, as clients put it in WM_CLIENT_MACHINE

  // XSelectInput replaces this connection's whole mask for a window, so masks accumulate here.
  // This keeps the FocusChangeMask set by WatchTopLevel and the property mask set by Update on the
  // same window. If the mask adds nothing new, no request is sent.
  void Select(Window w, long mask) {
    long& m = masks[w];
    if ((m | mask) == m) return;
    m |= mask;
    XSelectInput(dpy, w, m);
  }
  // Clears only the given bits. Once none are left, the entry is dropped so the map does not grow.
  void Deselect(Window w, long mask) {
    auto it = masks.find(w);
    if (it == masks.end()) return;
    it->second &= ~mask;
    XSelectInput(dpy, w, it->second);
    if (it->second == 0) masks.erase(it);
  }

  // Reads exactly one 32-bit item of the given type, such as _NET_ACTIVE_WINDOW. Xlib hands
  // format-32 data back as an array of unsigned long, hence the cast.
  bool WindowProperty(Window w, Atom property, Atom type, Window& out) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actual, &format, &n, &after, &data) ==
                        Success &&
                    actual == type && format == 32 && n == 1;
    if (ok) out = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return ok;
  }

  // Asks for zero length, which reports only whether the property exists: an actual type of 0
  // (None) means it is absent.
  bool HasProperty(Window w, Atom property) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &actual, &format, &n, &after,
                                       &data) == Success &&
                    actual != 0;
    if (data) XFree(data);
    return ok;
  }

  // Text of a property as stored (UTF8_STRING or STRING), whatever its bytes.
  std::string Text(Window w, Atom property) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so up to 256 KiB is read. Only format-8 data is
    // taken; any other format gives an empty text.
    if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, AnyPropertyType, &actual, &format, &n, &after,
                           &data) == Success &&
        data && format == 8)
      text.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return text;
  }

  // Returns false when XQueryTree fails, for example when the window was destroyed in the
  // meantime.
  bool Parent(Window w, Window& parent) {
    Window r = 0, p = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &r, &p, &children, &n)) return false;
    if (children) XFree(children);
    parent = p;
    return true;
  }

  std::vector<Window> Children(Window w) {
    Window r = 0, p = 0, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &r, &p, &children, &n) && children) out.assign(children, children + n);
    if (children) XFree(children);
    return out;
  }

  // A window manager's client under `w` (the one with WM_STATE).
  Window ManagedClient(Window w, int depth = 0) {
    if (HasProperty(w, wmState)) return w;
    if (depth > 4) return 0;
    for (Window c : Children(w))
      if (Window found = ManagedClient(c, depth + 1)) return found;
    return 0;
  }

  // The client window that `w` (the focus, or the active window) is, or is
  // inside of; 0 for none.
  Window Client(Window w) {
    // The root and PointerRoot as the focus both mean no client is focused.
    if (w == 0 || w == root || w == PointerRoot) return 0;
    Window top = w;
    // Climbs to the top-level window (a child of the root), with the climb capped at 64 hops.
    for (int hops = 0; hops < 64; ++hops) {
      Window parent = 0;
      if (!Parent(top, parent)) return 0;  // gone meanwhile
      if (parent == root || parent == 0) break;
      top = parent;
    }
    // Under a reparenting window manager, top is the frame, and the client carrying WM_STATE lies
    // somewhere inside it.
    if (Window managed = ManagedClient(top)) return managed;
    // No window manager: the focused window, or its first ancestor, that
    // says what it is.
    for (Window x = w; x != 0 && x != root;) {
      if (HasProperty(x, XA_WM_CLASS)) return x;
      Window parent = 0;
      if (!Parent(x, parent)) break;
      x = parent;
    }
    // Falls back to the top-level window when nothing in the chain carries WM_CLASS.
    return top;
  }

  Window Focused() {
    Window active = 0;
    // Prefers the window manager's _NET_ACTIVE_WINDOW and uses the input focus only when the root
    // lacks it.
    if (WindowProperty(root, activeWindow, XA_WINDOW, active)) return Client(active);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return Client(focus);
  }

  bool Helper(Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool helper = false;
    // Reads up to 16 atoms of the window's type list. The window is a helper if any of them
    // matches any entry of helperTypes.
    if (XGetWindowProperty(dpy, w, windowType, 0, 16, False, XA_ATOM, &actual, &format, &n, &after, &data) ==
            Success &&
        data && format == 32) {
      const auto* types = reinterpret_cast<unsigned long*>(data);
      for (unsigned long i = 0; i < n; ++i)
        for (Atom h : helperTypes) helper = helper || types[i] == h;
    }
    if (data) XFree(data);
    return helper;
  }

  // Every window whose properties feed the result is added to `watch`: the focused client and each
  // main window the chain leads to.
  FocusedWindow Read(std::vector<Window>& watch) {
    FocusedWindow f;
    Window w = Focused();
    if (w == 0) return f;
    watch.push_back(w);
    f.window = w;
    // A dialog stands for the window it belongs to.
    std::set<Window> seen{w};
    // Follows the transient chain to the end. For example, a dialog D transient for M, where M is
    // transient for N, resolves to N.
    for (Window owner = 0; WindowProperty(w, XA_WM_TRANSIENT_FOR, XA_WINDOW, owner);) {
      if (owner == 0 || owner == root) break;
      f.transientResolved = true;
      Window main = Client(owner);
      // The seen set stops cycles. For example, if A is transient for B and B for A, revisiting A
      // marks the reading as a helper.
      if (main == 0 || !seen.insert(main).second) {
        // Belongs to a window that is gone (or to itself): says nothing.
        f.helper = true;
        return f;
      }
      w = main;
      watch.push_back(w);
    }
    f.window = w;
    f.helper = Helper(w);
    DescribeWindowX11(dpy, w, host, f);
    return f;
  }

  // Compares every field that Read fills, so a change in any one of them is told.
  static bool Same(const FocusedWindow& a, const FocusedWindow& b) {
    return a.window == b.window && a.wmClass == b.wmClass && a.instance == b.instance && a.title == b.title &&
           a.exe == b.exe && a.pid == b.pid && a.transientResolved == b.transientResolved && a.helper == b.helper;
  }

  void Update() {
    std::vector<Window> watch;
    const FocusedWindow now = Read(watch);
    // Changes of what is read are heard from the windows it came from.
    const std::set<Window> wanted(watch.begin(), watch.end());
    // Windows no longer read lose only their property and structure masks; a top-level window
    // keeps its FocusChangeMask.
    for (Window w : std::set<Window>(watchedProps))
      if (!wanted.count(w)) Deselect(w, PropertyChangeMask | StructureNotifyMask);
    for (Window w : wanted) Select(w, PropertyChangeMask | StructureNotifyMask);
    watchedProps = wanted;
    if (told && Same(now, last)) return;
    last = now;
    told = true;
    if (callback) callback(now);
  }

  // Without a window manager the focus moves between top-level windows,
  // each of which says so to those that listen on it.
  void WatchTopLevel(Window w) { Select(w, FocusChangeMask); }

  void Run() {
    // Watches the top-level windows that already exist. New ones arrive through the root's
    // SubstructureNotifyMask, as CreateNotify and ReparentNotify.
    for (Window w : Children(root)) WatchTopLevel(w);
    Update();
    for (;;) {
      // Drains Xlib's queue before polling, because events Xlib has already read from the socket
      // would not wake poll.
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        bool update = false;
        switch (e.type) {
          case CreateNotify:
            if (e.xcreatewindow.parent == root) WatchTopLevel(e.xcreatewindow.window);
            break;
          case ReparentNotify:
            if (e.xreparent.parent == root) WatchTopLevel(e.xreparent.window);
            update = watchedProps.count(e.xreparent.window) > 0;
            break;
          case DestroyNotify:
            // A destroyed window takes its masks with it. A new reading is needed only if it was
            // one of the watched windows.
            masks.erase(e.xdestroywindow.window);
            update = watchedProps.erase(e.xdestroywindow.window) > 0;
            break;
          case UnmapNotify: update = watchedProps.count(e.xunmap.window) > 0; break;
          case FocusIn:
          case FocusOut: update = true; break;
          // On the root only a change of the active window matters; on watched windows, any
          // property that Read depends on triggers a new reading.
          case PropertyNotify: {
            const Atom a = e.xproperty.atom;
            if (e.xproperty.window == root)
              update = a == activeWindow;
            else
              update = a == XA_WM_CLASS || a == XA_WM_NAME || a == netWmName || a == netWmPid ||
                       a == XA_WM_TRANSIENT_FOR || a == windowType || a == wmState;
            break;
          }
          default: break;
        }
        if (update) Update();
      }
      XFlush(dpy);
      pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
      // On EINTR the revents stay zero, so neither check below fires and the loop goes round
      // again.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
    }
  }
};

FocusWatcherX11::FocusWatcherX11(std::string display) : display_(std::move(display)) {}

FocusWatcherX11::~FocusWatcherX11() { Stop(); }

bool FocusWatcherX11::Start(Callback callback) {
  Stop();
  error_.clear();
  // Called before this connection is opened, as Xlib requires for it to take effect.
  XInitThreads();  // the error handler is shared with the toolkit's connection
  auto s = std::make_unique<State>();
  s->dpy = XOpenDisplay(display_.empty() ? nullptr : display_.c_str());
  if (!s->dpy) {
    error_ = "cannot open the display";
    return false;
  }
  if (pipe2(s->wake, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    XCloseDisplay(s->dpy);
    return false;
  }
  WatchX11Errors(s->dpy);
  s->callback = std::move(callback);
  s->root = DefaultRootWindow(s->dpy);
  char host[256] = {};
  // Passing the size minus one leaves the zeroed last byte in place, so host is always terminated.
  if (gethostname(host, sizeof host - 1) == 0) s->host = host;
  s->activeWindow = XInternAtom(s->dpy, "_NET_ACTIVE_WINDOW", False);
  s->wmState = XInternAtom(s->dpy, "WM_STATE", False);
  s->netWmName = XInternAtom(s->dpy, "_NET_WM_NAME", False);
  s->netWmPid = XInternAtom(s->dpy, "_NET_WM_PID", False);
  s->utf8 = XInternAtom(s->dpy, "UTF8_STRING", False);
  s->windowType = XInternAtom(s->dpy, "_NET_WM_WINDOW_TYPE", False);
  // Window types treated as helpers rather than as windows in their own right.
  for (const char* type : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                           "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"})
    s->helperTypes.push_back(XInternAtom(s->dpy, type, False));
  // On the root: changes of the active window, focus changes, and creation, reparenting and
  // destruction of its children.
  s->Select(s->root, PropertyChangeMask | FocusChangeMask | SubstructureNotifyMask);
  // The whole tree is read on the thread; requests up to here are sent
  // before it starts, so no event after them is missed.
  XSync(s->dpy, False);
  State* raw = s.get();
  state_ = std::move(s);
  state_->thread = std::thread([raw] { raw->Run(); });
  return true;
}

void FocusWatcherX11::Stop() {
  if (!state_) return;
  const char byte = 1;
  while (write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (state_->thread.joinable()) state_->thread.join();
  // The display is closed only after the join, so the thread never touches a closed connection.
  CloseWatchedDisplay(state_->dpy);
  close(state_->wake[0]);
  close(state_->wake[1]);
  state_.reset();
}

}  // namespace brumkey

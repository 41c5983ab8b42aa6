/*
 * Keeps a process-wide set of watched displays behind one Xlib error handler. WatcherErrors
 * swallows errors from watched connections and forwards the rest to the handler installed before.
 * g_installs counts the watches, so the handler goes in with the first and comes out with the
 * last.
 */
#include "app/platform/x11_errors.h"

#include <mutex>
#include <set>

namespace brumkey {
namespace {

// Recursive because XCloseDisplay below may call WatcherErrors on the same thread while the lock
// is held.
std::recursive_mutex g_handlerMutex;
std::set<Display*> g_watched;
XErrorHandler g_previous = nullptr;
int g_installs = 0;

int WatcherErrors(Display* d, XErrorEvent* e) {
  XErrorHandler previous;
  {
    std::lock_guard<std::recursive_mutex> lock(g_handlerMutex);
    if (g_watched.count(d)) return 0;
    previous = g_previous;
  }
  return previous ? previous(d, e) : 0;
}

}  // namespace

void WatchX11Errors(Display* d) {
  std::lock_guard<std::recursive_mutex> lock(g_handlerMutex);
  g_watched.insert(d);
  if (g_installs++ == 0) {
    XErrorHandler was = XSetErrorHandler(WatcherErrors);
    // Never records itself as previous, so forwarding cannot loop back.
    g_previous = was == WatcherErrors ? nullptr : was;
  }
}

void CloseWatchedDisplay(Display* d) {
  std::lock_guard<std::recursive_mutex> lock(g_handlerMutex);
  XCloseDisplay(d);
  g_watched.erase(d);
  if (--g_installs == 0) {
    // Put back only what ours replaced; a handler set since (the toolkit
    // starting later) stays.
    XErrorHandler now = XSetErrorHandler(g_previous);
    if (now != WatcherErrors) XSetErrorHandler(now);
    g_previous = nullptr;
  }
}

}  // namespace brumkey

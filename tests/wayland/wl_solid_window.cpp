// A native Wayland window filled with one colour, as an application would
// show one: xdg-shell, shared-memory buffers, redrawn every PERIOD ms (a
// screen cast sends frames only when the screen changes). Prints "shown"
// once the first frame is on screen.
// Usage: wl_solid_window APP_ID RRGGBB [PERIOD_MS]
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// Shared state of the client: the three bound globals, the surface objects, the buffer size (640 ×
// 480 until the compositor asks for another), the colour as 0xRRGGBB, and the flags the listeners
// set and main's loops read.
struct App {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  int width = 640, height = 480;
  uint32_t colour = 0;
  bool configured = false, closed = false, shown = false;
};

// Binds the globals main needs as the registry announces them; a global that is not announced
// leaves its pointer null, which main checks after the first roundtrip. Version 4 is asked for
// wl_compositor, 1 for the others.
void OnGlobal(void* d, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  App* a = static_cast<App*>(d);
  if (!std::strcmp(iface, wl_compositor_interface.name))
    a->compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
  else if (!std::strcmp(iface, wl_shm_interface.name))
    a->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  else if (!std::strcmp(iface, xdg_wm_base_interface.name))
    a->wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
}
// Removed globals are ignored.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

// Answers the compositor's liveness ping; an unanswered ping lets the compositor treat the window
// as unresponsive.
void OnPing(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWm = {OnPing};

// A configure must be acknowledged before a commit that carries a buffer; the flag releases main
// from its wait for the first one.
void OnSurfaceConfigure(void* d, xdg_surface* s, uint32_t serial) {
  xdg_surface_ack_configure(s, serial);
  static_cast<App*>(d)->configured = true;
}
const xdg_surface_listener kSurface = {OnSurfaceConfigure};

// A size of 0 leaves the choice to the client, so the current size is kept; a positive size, such
// as the one a tiling layout gives, makes the next Draw fill exactly that.
void OnToplevelConfigure(void* d, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
  App* a = static_cast<App*>(d);
  if (w > 0 && h > 0) {
    a->width = w;
    a->height = h;
  }
}
// Ends main's event loop.
void OnToplevelClose(void* d, xdg_toplevel*) { static_cast<App*>(d)->closed = true; }
const xdg_toplevel_listener kToplevel = {OnToplevelConfigure, OnToplevelClose};

// Draw makes a new buffer on each call; destroying each one when the compositor releases it keeps
// them from piling up while the window redraws every period.
void OnBufferRelease(void*, wl_buffer* b) { wl_buffer_destroy(b); }
const wl_buffer_listener kBuffer = {OnBufferRelease};

// Builds one buffer the size of the window, filled with the colour, and commits it; false when the
// shared memory cannot be made or mapped. At 640 × 480 the stride is 2560 bytes and the buffer
// 1,228,800 bytes.
bool Draw(App& a) {
  const int stride = a.width * 4, size = stride * a.height;
  const int fd = memfd_create("wl_solid_window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return false;
  auto* px = static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (px == MAP_FAILED) return false;
  // XRGB ignores the top byte, which is set to 0xFF anyway: a colour of 808080 gives pixels of
  // 0xFF808080.
  for (int i = 0; i < a.width * a.height; ++i) px[i] = 0xFF000000u | a.colour;
  // The pixels stay in the memfd after unmapping; the pool gives the compositor its own view of
  // them.
  munmap(px, size);
  wl_shm_pool* pool = wl_shm_create_pool(a.shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, a.width, a.height, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps its memory after its pool and the fd go, so both are released at once.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(buffer, &kBuffer, nullptr);
  wl_surface_attach(a.surface, buffer, 0, 0);
  wl_surface_damage(a.surface, 0, 0, a.width, a.height);
  wl_surface_commit(a.surface);
  return true;
}

}  // namespace

// Exit 2 on a usage error, 1 when there is no display, a needed global is missing or the first
// buffer fails, and 0 once the event loop ends.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wl_solid_window APP_ID RRGGBB [PERIOD_MS]\n");
    return 2;
  }
  App a;
  // Hex text: "FF0000" gives 0xFF0000; text that is not hex gives 0, black.
  a.colour = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16));
  // Without a period the window is drawn once and the timer is left unarmed.
  const int period = argc > 3 ? std::atoi(argv[3]) : 0;
  wl_display* dpy = wl_display_connect(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(dpy), &kRegistry, &a);
  // The roundtrip delivers the registry's globals to OnGlobal before the check below.
  wl_display_roundtrip(dpy);
  if (!a.compositor || !a.shm || !a.wm) {
    std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
    return 1;
  }
  xdg_wm_base_add_listener(a.wm, &kWm, &a);
  a.surface = wl_compositor_create_surface(a.compositor);
  a.xsurface = xdg_wm_base_get_xdg_surface(a.wm, a.surface);
  xdg_surface_add_listener(a.xsurface, &kSurface, &a);
  a.toplevel = xdg_surface_get_toplevel(a.xsurface);
  xdg_toplevel_add_listener(a.toplevel, &kToplevel, &a);
  xdg_toplevel_set_app_id(a.toplevel, argv[1]);
  xdg_toplevel_set_title(a.toplevel, argv[1]);
  // A commit with no buffer asks for the first configure; no buffer may be attached before that is
  // acknowledged.
  wl_surface_commit(a.surface);
  // Handles events until OnSurfaceConfigure has run or the connection fails.
  while (!a.configured && wl_display_dispatch(dpy) >= 0) {
  }
  if (!Draw(a)) return 1;
  // Waits until the compositor has handled the attach and commit before "shown" goes out; the
  // flush makes the line reach a parent reading a pipe at once.
  wl_display_roundtrip(dpy);
  std::printf("shown\n");
  std::fflush(stdout);
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (period > 0) {
    itimerspec t{};
    t.it_interval.tv_sec = period / 1000;
    t.it_interval.tv_nsec = (period % 1000) * 1000000L;
    // The first expiry comes one period after start, then one each period: 1500 ms gives 1 s and
    // 500,000,000 ns.
    t.it_value = t.it_interval;
    timerfd_settime(timer, 0, &t, nullptr);
  }
  while (!a.closed) {
    // Requests queued by Draw or by dispatched handlers are sent before poll blocks.
    wl_display_flush(dpy);
    pollfd fds[2] = {{wl_display_get_fd(dpy), POLLIN, 0}, {timer, POLLIN, 0}};
    // With no period only the display's fd is polled, leaving the unarmed timer out.
    if (poll(fds, period > 0 ? 2 : 1, -1) < 0) break;
    // A hang-up or error on the connection ends the loop.
    if (fds[0].revents & (POLLHUP | POLLERR)) break;
    if ((fds[0].revents & POLLIN) && wl_display_dispatch(dpy) < 0) break;
    if (period > 0 && (fds[1].revents & POLLIN)) {
      uint64_t n;
      // Reading the expiry count clears the timer's readiness; one Draw covers however many
      // periods passed.
      if (read(timer, &n, sizeof n) > 0) Draw(a);
    }
  }
  wl_display_disconnect(dpy);
  return 0;
}

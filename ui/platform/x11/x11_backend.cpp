// X11 backend: Xlib windows, MIT-SHM presents, ARGB visual for layered
// windows when a compositor runs and a shape mask otherwise, EWMH hints.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelvo/scale.h"
#include "ui/platform/common/internal.h"
#include "ui/platform/x11/input_method.h"
#include "ui/platform/x11/keymap.h"
#include "ui/platform/common/wide.h"

namespace kelvo::platform {
namespace {

// Last protocol error code seen by IgnoreErrors; CreateBackBuffer zeroes it, sends XShmAttach,
// then XSyncs and reads it, so a nonzero value means the attach was refused.
int g_lastError = 0;
// Installed for the whole process in MakeX11Backend: it records the error and returns, so a
// refused request (a shared-memory attach to a remote server, a call on a window already gone)
// does not end the program the way Xlib's default handler does.
int IgnoreErrors(Display*, XErrorEvent* e) {
  g_lastError = e->error_code;
  return 0;
}

// Returning lets each connection's exit handler decide what a broken
// connection means (Xlib's own ends the process).
int ReportLostConnection(Display* d) {
  std::fprintf(stderr, "the connection to the display %s was lost\n", DisplayString(d));
  return 0;
}

// One back buffer: a cairo ARGB32 surface over memory that is either a SysV shared segment the
// server has attached (useShm) or heap memory; buffers_ finds it by surface. Width and height are
// in device pixels.
struct Buffer {
  cairo_surface_t* surface = nullptr;
  unsigned char* data = nullptr;
  XShmSegmentInfo shm{};
  // Decides how FreeBackBuffer gives the memory back: detach from server and shmdt when true, free
  // otherwise.
  bool useShm = false;
  int width = 0, height = 0;
  // The shared image, made once: a frame may put hundreds of pieces.
  XImage* image = nullptr;
  // Depth the cached image was made for; PutLocked remakes the image when the window's depth
  // differs, e.g. 32 after StyleChanged moved a window to the ARGB visual.
  int imageDepth = 0;
};

// Frees only the XImage header; called before the buffer's memory is released and whenever the
// depth changes. Does nothing when no image is cached.
void DropImage(Buffer* b) {
  if (!b->image) return;
  b->image->data = nullptr;  // the buffer's memory is not the image's to free
  XDestroyImage(b->image);
  b->image = nullptr;
}

// Per-window X state kept in WindowObject::native; made by CreateNative, reset and rebuilt by
// StyleChanged, deleted by DestroyNative.
struct XWin {
  Window win = 0;
  // Set only when the window was created with the 32-bit visual and its own colormap; it cannot
  // change without making the window again.
  bool argb = false;
  Colormap cmap = 0;
  GC gc = nullptr;
  // wantMapped is what the program asked for; everMapped turns true at the first map and from then
  // on state changes go out as _NET_WM_STATE messages (SendState) instead of being written as a
  // property (ApplyHints).
  bool wantMapped = false;
  bool everMapped = false;
  // ConfigureNotify events whose serial is below this value were caused before our last request
  // and are ignored.
  unsigned long configSerial = 0;  // request serial of our last move/resize
  cairo_surface_t* stage = nullptr;  // unpremultiplied frame for shaped layered windows
  // True when the last present shaped the window from its pixels; while set, every present
  // reshapes, and one more reshape happens when it turns false so the pixel shape is replaced.
  bool shapeFromPixels = false;
  // A bounding shape is set on the server; ShapeLocked only sends a reset when this is true.
  bool shaped = false;
  // Whether the input shape is currently empty, so pointer events pass through the window.
  bool clickThrough = false;
  std::vector<XRectangle> lastShape;  // reshaping exposes the window: only on change
};

// Backend for X through Xlib. One recursive mutex guards the Display and every map; methods may
// call one another while holding it (PutLocked calls CreateBackBuffer and FreeBackBuffer). Methods
// whose names end in Locked expect mu_ already held.
class X11Backend : public Backend {
 public:
  explicit X11Backend(Display* d) : dpy_(d) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    int major, minor;
    Bool pixmaps;
    // True when the server has MIT-SHM; CreateBackBuffer turns it off for good if an attach is
    // refused.
    shm_ = XShmQueryVersion(dpy_, &major, &minor, &pixmaps);
    const char* noShm = std::getenv("KELVO_NO_SHM");
    // Only a value whose first character is '1' disables shared memory; any other value leaves it
    // as queried.
    if (noShm && *noShm == '1') shm_ = false;
    int ev, err;
    shape_ = XShapeQueryExtension(dpy_, &ev, &err);
    xtest_ = XTestQueryExtension(dpy_, &ev, &err, &major, &minor);
    Bool supported;
    // With detectable auto-repeat a held key sends repeated presses and a single release, instead
    // of release/press pairs the key handler would see as separate strokes.
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    XVisualInfo vi;
    // A 32-bit TrueColor visual lets layered windows have real alpha under a compositor; without
    // one they stay on the default visual and are cut to shape instead.
    if (XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &vi)) argbVisual_ = vi.visual;
    // only_if_exists is False, so each name is created on the server if no client has made it yet.
    auto atom = [&](const char* n) { return XInternAtom(dpy_, n, False); };
    wmProtocols_ = atom("WM_PROTOCOLS");
    wmDelete_ = atom("WM_DELETE_WINDOW");
    netWmName_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
    netWmType_ = atom("_NET_WM_WINDOW_TYPE");
    typeNormal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    typeDialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    typeUtility_ = atom("_NET_WM_WINDOW_TYPE_UTILITY");
    netWmState_ = atom("_NET_WM_STATE");
    stateAbove_ = atom("_NET_WM_STATE_ABOVE");
    stateSkipTaskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
    stateMaxH_ = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    stateMaxV_ = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    motifHints_ = atom("_MOTIF_WM_HINTS");
    netWmIcon_ = atom("_NET_WM_ICON");
    netWmPid_ = atom("_NET_WM_PID");
    opacity_ = atom("_NET_WM_WINDOW_OPACITY");
    moveResize_ = atom("_NET_WM_MOVERESIZE");
    netSupported_ = atom("_NET_SUPPORTED");
    workArea_ = atom("_NET_WORKAREA");
    resourceManager_ = atom("RESOURCE_MANAGER");
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    textAtom_ = atom("TEXT");
    clipProp_ = atom("KELVO_CLIPBOARD");
    // The compositing manager owns the selection named after the screen number, e.g. screen 0
    // gives "_NET_WM_CM_S0"; HasCompositor and MakeXWindowLocked ask who owns it.
    cmAtom_ = atom(("_NET_WM_CM_S" + std::to_string(screen_)).c_str());
    netStartupId_ = atom("_NET_STARTUP_ID");
    startupBegin_ = atom("_NET_STARTUP_INFO_BEGIN");
    startupInfo_ = atom("_NET_STARTUP_INFO");
    // Ours alone: a program this one starts must not end our notification.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) startupId_ = id;
    unsetenv("DESKTOP_STARTUP_ID");
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    // Hidden 1x1 InputOnly window off screen: it owns the clipboard and primary selections,
    // receives converted selection data in clipProp_, and is named in startup-notification
    // messages.
    clipWin_ = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &a);
    // Opened after the atoms and windows above; the destructor resets it before closing the
    // display, since its method and contexts live on that connection.
    im_ = std::make_unique<x11::InputMethod>(dpy_);
    // Xft.dpi changes arrive as a new RESOURCE_MANAGER on the root window.
    XWindowAttributes rootAttr;
    // ORs PropertyChangeMask into this client's existing mask on the root window rather than
    // replacing it.
    if (XGetWindowAttributes(dpy_, root_, &rootAttr))
      XSelectInput(dpy_, root_, rootAttr.your_event_mask | PropertyChangeMask);
    XFlush(dpy_);
  }

  // Cursors and clipWin_ need the connection, and the input method is dropped before XCloseDisplay
  // for the same reason.
  ~X11Backend() override {
    for (auto& [id, c] : cursors_) XFreeCursor(dpy_, c);
    XDestroyWindow(dpy_, clipWin_);
    im_.reset();
    XCloseDisplay(dpy_);
  }

  const char* Name() const override { return "x11"; }

  // Asked of the server on every call, so the answer follows a compositor that starts or stops
  // while the program runs.
  bool HasCompositor() override {
    std::lock_guard lk(mu_);
    return XGetSelectionOwner(dpy_, cmAtom_) != None;
  }

  // ---- windows -----------------------------------------------------------------
  bool CreateNative(WindowObject* w) override {
    // Attached before MakeXWindow so failure can undo it in one place: the XWin is deleted and
    // native cleared, and every other method then returns early for this window.
    auto* x = new XWin;
    w->native = x;
    if (!MakeXWindow(w, x)) {
      delete x;
      w->native = nullptr;
      return false;
    }
    std::lock_guard lk(mu_);
    // The input context is made only once the X window exists.
    im_->Attach(x->win);
    return true;
  }

  void DestroyNative(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // The input context goes before its window; a stage buffer lives in buffers_ like any back
    // buffer and is freed the same way.
    im_->Detach(x->win);
    if (x->stage) FreeBackBuffer(w, x->stage);
    DropXWindow(x);
    delete x;
    w->native = nullptr;
  }

  void Show(WindowObject* w, bool show) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // Recorded before ApplyHints: on the first show wantMapped is true and everMapped false, so
    // the initial _NET_WM_STATE property is still written; later shows skip it.
    x->wantMapped = show;
    if (show) {
      ApplyHints(w, x);
      // EndStartupLocked clears the id, so only the first top-level window shown ends the launch
      // notification.
      if (!(w->style & WS_CHILD)) EndStartupLocked(x);
      XMapRaised(dpy_, x->win);
      x->everMapped = true;
      // Runs after this window is raised so windows marked topmost stay above it.
      RaiseTopmost();
    } else if (w->style & WS_CHILD) {
      XUnmapWindow(dpy_, x->win);
    } else {
      // XWithdrawWindow also tells the window manager the window is withdrawn; child windows are
      // simply unmapped.
      XWithdrawWindow(dpy_, x->win, screen_);
    }
    XFlush(dpy_);
  }

  void Geometry(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // While minimized the window is only iconified, and only if it is meant to be shown; its place
    // and size are left for the restore.
    if (w->minimized) {
      if (x->wantMapped) XIconifyWindow(dpy_, x->win, screen_);
      XFlush(dpy_);
      return;
    }
    // Maps the window again when a restore arrives after iconifying; a window never shown is not
    // mapped by a geometry change.
    if (x->wantMapped && x->everMapped) XMapWindow(dpy_, x->win);
    const RECT r = DeviceRect(w);
    // X rejects zero width or height, so the size is at least 1 pixel each way.
    int width = std::max(1, static_cast<int>(r.right - r.left));
    int height = std::max(1, static_cast<int>(r.bottom - r.top));
    SetSizeHints(w, x);
    // NextRequest is the serial the XMoveResizeWindow below will carry; ConfigureNotify events
    // with a lower serial predate it.
    x->configSerial = NextRequest(dpy_);
    XMoveResizeWindow(dpy_, x->win, r.left, r.top, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    // Sends the maximize state only when it differs from the last one sent; a window never sent
    // one counts as not maximized, since the map's default is false.
    if (w->maximized != maximizedSent_[x]) {
      maximizedSent_[x] = w->maximized;
      SendState(x, w->maximized, stateMaxH_, stateMaxV_);
    }
    XFlush(dpy_);
  }

  void Title(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // _NET_WM_NAME carries the UTF-8 title for EWMH window managers; XStoreName sets WM_NAME for
    // those that only read the older property.
    std::string t = WideToUtf8(w->title);
    XChangeProperty(dpy_, x->win, netWmName_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    XStoreName(dpy_, x->win, t.c_str());
    XFlush(dpy_);
  }

  void Restack(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // Raising and state messages apply only to windows meant to be visible.
    if (x->wantMapped) {
      XRaiseWindow(dpy_, x->win);
      SendState(x, w->topmost, stateAbove_, 0);
      RaiseTopmost();
    }
    XFlush(dpy_);
  }

  void StyleChanged(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    // Same rule MakeXWindowLocked uses for choosing the ARGB visual, worked out here to see
    // whether the current window still fits it.
    bool wantArgb = (w->exStyle & WS_EX_LAYERED) && !(w->style & WS_CHILD) && argbVisual_ &&
                    HasCompositor();
    std::lock_guard lk(mu_);
    // E.g. a layered window made while no compositor ran has the default visual; once a compositor
    // starts, this style change remakes it with the 32-bit visual.
    if (wantArgb != x->argb) {
      // The visual is fixed at creation: make the window again.
      bool mapped = x->wantMapped;
      if (x->stage) FreeBackBuffer(w, x->stage);
      // DropXWindow removes the old window from byWindow_ and maximizedSent_, and the reset clears
      // its shape, click-through and mapping state so the new window starts fresh.
      DropXWindow(x);
      *x = XWin{};
      // MakeXWindowLocked decides the visual again from the current compositor state.
      MakeXWindowLocked(w, x);
      if (mapped) {
        x->wantMapped = true;
        ApplyHints(w, x);
        XMapRaised(dpy_, x->win);
        x->everMapped = true;
      }
    } else {
      ApplyHints(w, x);
    }
    // Shape and click-through are applied after a style change and to a remade window, whose
    // server-side shape starts empty.
    ShapeLocked(w, x);
    XFlush(dpy_);
  }

  // ---- buffers and presenting ----------------------------------------------------
  cairo_surface_t* CreateBackBuffer(WindowObject*, int width, int height) override {
    // The stride comes from cairo for ARGB32, i.e. 4 bytes per pixel: 100x50 gives stride 400 and
    // 20000 bytes.
    auto* b = new Buffer;
    b->width = width;
    b->height = height;
    size_t stride = static_cast<size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width));
    size_t bytes = stride * static_cast<size_t>(height);
    if (shm_) {
      std::lock_guard lk(mu_);
      // A new private segment readable and writable only by this user.
      int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (id >= 0) {
        void* p = shmat(id, nullptr, 0);
        if (p != reinterpret_cast<void*>(-1)) {
          b->shm.shmid = id;
          b->shm.shmaddr = static_cast<char*>(p);
          b->shm.readOnly = False;
          // The error code is cleared and XSync waits for the server, so a refused XShmAttach is
          // reported through IgnoreErrors before it is checked.
          g_lastError = 0;
          XShmAttach(dpy_, &b->shm);
          XSync(dpy_, False);
          if (g_lastError == 0) {
            b->useShm = true;
            b->data = static_cast<unsigned char*>(p);
          } else {
            shmdt(p);
            shm_ = false;  // a remote display: plain images from now on
          }
        }
        // Marked for removal at once: the segment lasts while this process or the server has it
        // attached and goes away after both detach, even if the process dies.
        shmctl(id, IPC_RMID, nullptr);
      }
    }
    // Without shared memory the pixels live in zeroed heap memory, i.e. transparent black.
    if (!b->data) b->data = static_cast<unsigned char*>(std::calloc(1, bytes));
    b->surface = cairo_image_surface_create_for_data(b->data, CAIRO_FORMAT_ARGB32, width, height,
                                                     static_cast<int>(stride));
    // The Buffer pointer is stored on the surface without a destroy function; lookups go through
    // buffers_.
    static cairo_user_data_key_t key;
    cairo_surface_set_user_data(b->surface, &key, b, nullptr);
    std::lock_guard lk(mu_);
    buffers_[b->surface] = b;
    return b->surface;
  }

  // Surfaces not in buffers_ are ignored, so freeing one twice does nothing.
  void FreeBackBuffer(WindowObject*, cairo_surface_t* s) override {
    Buffer* b;
    {
      std::lock_guard lk(mu_);
      auto it = buffers_.find(s);
      if (it == buffers_.end()) return;
      b = it->second;
      buffers_.erase(it);
      cairo_surface_destroy(s);
      DropImage(b);
      if (b->useShm) {
        // XSync makes the server process the detach before this process drops its own mapping.
        XShmDetach(dpy_, &b->shm);
        XSync(dpy_, False);
        shmdt(b->shm.shmaddr);
      } else {
        std::free(b->data);
      }
    }
    // Deleted outside the lock once it is out of buffers_.
    delete b;
  }

  void Present(WindowObject* w, const RECT& r) override { PresentRects(w, std::vector<RECT>{r}); }

  void PresentRects(WindowObject* w, const std::vector<RECT>& rects) override {
    auto* x = X(w);
    if (!x || !w->back) return;
    std::lock_guard lk(mu_);
    bool put = false;
    // Written as PutLocked(...) || put so every rectangle is put; put is true if any had visible
    // area after clipping.
    for (const RECT& r : rects) put = PutLocked(w, x, core::ToDevice(r)) || put;
    if (!put) return;
    // A layered window is shaped from its pixels when it has no ARGB visual, or when a colour key
    // cuts holes in it.
    bool pixelShape = (w->exStyle & WS_EX_LAYERED) && (!x->argb || (w->lwaFlags & LWA_COLORKEY));
    // Also runs once when pixel shaping turns off, so the old pixel shape is replaced by the
    // region or removed.
    if (pixelShape || x->shapeFromPixels) {
      x->shapeFromPixels = pixelShape;
      ShapeLocked(w, x);
    }
    // The server reads shared memory after we return; the next frame may be
    // drawn into it right away.
    XSync(dpy_, False);
  }

  // Copies one rectangle of the back buffer to the window; mu_ held.
  bool PutLocked(WindowObject* w, XWin* x, const RECT& r) {
    // Rectangles are clipped to the buffer: r = {-5,10,120,60} on a 100x50 buffer becomes
    // {0,10,100,50}; nothing left means false.
    auto it = buffers_.find(w->back);
    if (it == buffers_.end()) return false;
    Buffer* b = it->second;
    RECT c{std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(b->width, r.right),
           std::min<LONG>(b->height, r.bottom)};
    if (c.right <= c.left || c.bottom <= c.top) return false;
    bool layered = w->exStyle & WS_EX_LAYERED;
    // Depth and visual must match the window's or the put fails with BadMatch.
    int depth = x->argb ? 32 : DefaultDepth(dpy_, screen_);
    Visual* visual = x->argb ? argbVisual_ : DefaultVisual(dpy_, screen_);
    unsigned char* src = b->data;
    // Pixels go through a stage buffer of the same size, un-premultiplied, and the stage is what
    // the server receives.
    if (layered && !x->argb) {
      // No compositor: what is inside the shape is shown opaque, so undo the
      // premultiplication or half-transparent pixels would look dark.
      static const auto* lut = [] {
        // lut[a][v] = v * 255 / a, rounded and clamped.
        auto* t = new std::array<std::array<std::uint8_t, 256>, 256>;
        // Built once on first use, 256x256 bytes. a=128, v=64: (16320+64)/128 = 128. a=100, v=200
        // gives 510, clamped to 255; a=0 gives 0.
        for (unsigned a = 0; a < 256; ++a)
          for (unsigned v = 0; v < 256; ++v)
            (*t)[a][v] = static_cast<std::uint8_t>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0u);
        return t;
      }();
      // A resized back buffer makes the old stage the wrong size, so it is freed and made again.
      if (x->stage && (cairo_image_surface_get_width(x->stage) != b->width ||
                       cairo_image_surface_get_height(x->stage) != b->height)) {
        FreeBackBuffer(w, x->stage);
        x->stage = nullptr;
      }
      // A new stage is converted whole, not just the dirty rectangle, so later partial updates
      // land on valid pixels everywhere.
      if (!x->stage) {
        x->stage = CreateBackBuffer(w, b->width, b->height);
        c = RECT{0, 0, b->width, b->height};
      }
      // The stage was made by CreateBackBuffer, so its Buffer is in buffers_.
      Buffer* st = buffers_[x->stage];
      auto* in = reinterpret_cast<std::uint32_t*>(b->data);
      auto* out = reinterpret_cast<std::uint32_t*>(st->data);
      // Rows are indexed by width: ARGB32 rows are exactly 4*width bytes, so pixel (x,y) is
      // element y*width+x of both buffers.
      for (LONG yy = c.top; yy < c.bottom; ++yy) {
        size_t row = static_cast<size_t>(yy) * static_cast<size_t>(b->width);
        for (LONG xx = c.left; xx < c.right; ++xx) {
          std::uint32_t p = in[row + static_cast<size_t>(xx)];
          unsigned a = p >> 24;
          // Alpha 0 (premultiplied, so all zero) and alpha 255 are already unpremultiplied and
          // copied as they are.
          if (a == 0 || a == 255) {
            out[row + static_cast<size_t>(xx)] = p;
            continue;
          }
          const auto& u = (*lut)[a];
          // E.g. 0x80404040: alpha 128, each channel 64 becomes 128, giving 0x80808080.
          out[row + static_cast<size_t>(xx)] = (p & 0xFF000000u) |
                                               (static_cast<std::uint32_t>(u[(p >> 16) & 0xFF]) << 16) |
                                               (static_cast<std::uint32_t>(u[(p >> 8) & 0xFF]) << 8) |
                                               u[p & 0xFF];
        }
      }
      // From here b is the stage, so its shared segment and cached image are used for the put.
      b = st;
      src = st->data;
    }
    if (b->useShm) {
      // The cached image spans the whole buffer and is made once; only a depth change remakes it.
      if (b->image && b->imageDepth != depth) DropImage(b);
      if (!b->image) {
        b->image = XShmCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap,
                                   reinterpret_cast<char*>(b->data), &b->shm, static_cast<unsigned>(b->width),
                                   static_cast<unsigned>(b->height));
        b->imageDepth = depth;
      }
      // No completion event is asked for; PresentRects' XSync waits for the server instead.
      if (b->image)
        XShmPutImage(dpy_, x->win, x->gc, b->image, c.left, c.top, c.left, c.top,
                     static_cast<unsigned>(c.right - c.left), static_cast<unsigned>(c.bottom - c.top), False);
    } else {
      // Plain images are wrapped around the pixels for each put: 32-bit pad and cairo's stride,
      // then the data pointer is cleared so XDestroyImage frees only the header.
      XImage* img = XCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(src), static_cast<unsigned>(b->width),
                                 static_cast<unsigned>(b->height), 32,
                                 cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, b->width));
      if (img) {
        XPutImage(dpy_, x->win, x->gc, img, c.left, c.top, c.left, c.top,
                  static_cast<unsigned>(c.right - c.left), static_cast<unsigned>(c.bottom - c.top));
        img->data = nullptr;
        XDestroyImage(img);
      }
    }
    // True once the rectangle was visible, even if no image could be made; callers use it only to
    // decide on reshaping.
    return true;
  }

  void ShapeChanged(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // constAlpha 0..255 is scaled onto the full 32-bit range: 128 gives 128/255*0xFFFFFFFF =
    // 0x80808080. Full opacity removes the property.
    double op = (w->exStyle & WS_EX_LAYERED) ? w->constAlpha / 255.0 : 1.0;
    if (op < 1.0) {
      unsigned long v = static_cast<unsigned long>(op * 0xFFFFFFFFu);
      XChangeProperty(dpy_, x->win, opacity_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&v), 1);
    } else {
      XDeleteProperty(dpy_, x->win, opacity_);
    }
    ShapeLocked(w, x);
    XFlush(dpy_);
  }

  void Cursor(WindowObject* w, HCURSOR c) override {
    auto* x = X(w);
    // A null cursor is ignored; font cursors are created once per id and reused.
    if (!x || !c) return;
    std::lock_guard lk(mu_);
    XDefineCursor(dpy_, x->win, FontCursor(c->id));
    XFlush(dpy_);
  }

  void Icon(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    WriteIconLocked(w, x);
    XFlush(dpy_);
  }

  // The window's own icons, else the program's.
  void WriteIconLocked(WindowObject* w, XWin* x) {
    // _NET_WM_ICON holds width, height, then width*height non-premultiplied ARGB values, for each
    // icon in turn: a 16x16 icon adds 258 values.
    HICON big = w->iconBig, small = w->iconSmall;
    if (!big && !small) GetApplicationIcon(&big, &small);
    std::vector<unsigned long> data;
    for (HICON i : {big, small}) {
      if (!i || !i->image) continue;
      int iw = cairo_image_surface_get_width(i->image), ih = cairo_image_surface_get_height(i->image);
      int stride = cairo_image_surface_get_stride(i->image);
      unsigned char* d = cairo_image_surface_get_data(i->image);
      data.push_back(static_cast<unsigned long>(iw));
      data.push_back(static_cast<unsigned long>(ih));
      for (int yy = 0; yy < ih; ++yy)
        for (int xx = 0; xx < iw; ++xx) {
          std::uint32_t p = reinterpret_cast<std::uint32_t*>(d + yy * stride)[xx];
          unsigned a = p >> 24;
          // Undoes premultiplication with the same rounding as the present path's table: alpha 128
          // and channel 64 gives 128.
          auto un = [a](unsigned v) { return a ? std::min(255u, (v * 255 + a / 2) / a) : 0u; };
          data.push_back((static_cast<unsigned long>(a) << 24) | (un((p >> 16) & 0xFF) << 16) |
                         (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF));
        }
    }
    // With no icon at all the property is removed.
    if (data.empty())
      XDeleteProperty(dpy_, x->win, netWmIcon_);
    else
      XChangeProperty(dpy_, x->win, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  }

  // The launcher's startup notification ends when the first window shows
  // (the "remove" message of the startup-notification protocol, sent in
  // 20-byte pieces to the root window).
  void EndStartupLocked(XWin* x) {
    // The id is consumed on first use, so later calls return here.
    if (startupId_.empty()) return;
    // _NET_STARTUP_ID on the window lets the window manager link it to the launch.
    XChangeProperty(dpy_, x->win, netStartupId_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(startupId_.data()), static_cast<int>(startupId_.size()));
    std::string text = "remove: ID=";
    for (char c : startupId_) {
      if (c == ' ' || c == '"' || c == '\\') text += '\\';
      text += c;
    }
    // The message ends with a NUL; a 45-byte text goes out as three messages of 20, 20 and 5
    // bytes, the first typed _NET_STARTUP_INFO_BEGIN and the rest _NET_STARTUP_INFO.
    text += '\0';
    startupId_.clear();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy_;
    e.xclient.window = clipWin_;
    e.xclient.format = 8;
    e.xclient.message_type = startupBegin_;
    for (size_t at = 0; at < text.size(); at += 20) {
      std::memset(e.xclient.data.b, 0, sizeof e.xclient.data.b);
      std::memcpy(e.xclient.data.b, text.data() + at, std::min<size_t>(20, text.size() - at));
      // Sent to the root window with PropertyChangeMask, where listeners for startup notification
      // receive it.
      XSendEvent(dpy_, root_, False, PropertyChangeMask, &e);
      e.xclient.message_type = startupInfo_;
    }
  }

  bool BeginMove(WindowObject* w, POINT p) override {
    auto* x = X(w);
    // Only when the window manager lists _NET_WM_MOVERESIZE in _NET_SUPPORTED; otherwise false and
    // the caller moves the window itself.
    if (!x || !Supports(moveResize_)) return false;
    std::lock_guard lk(mu_);
    // The pointer is released first so the window manager can grab it for the move.
    XUngrabPointer(dpy_, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x->win;
    e.xclient.message_type = moveResize_;
    e.xclient.format = 32;
    // Root position of the pointer in device pixels, direction 8 (move), the button held, and
    // source 1 for a normal application.
    e.xclient.data.l[0] = core::ToDevice(p.x);
    e.xclient.data.l[1] = core::ToDevice(p.y);
    e.xclient.data.l[2] = 8;  // move
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
    return true;
  }

  void Capture(WindowObject* w, bool on) override {
    auto* x = X(w);
    std::lock_guard lk(mu_);
    if (on && x) {
      // owner_events False sends every pointer event to this window; grabbed_ makes Handle give
      // the core no hint window so it picks the target itself.
      XGrabPointer(dpy_, x->win, False,
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                       LeaveWindowMask,
                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
      grabbed_ = true;
    } else {
      // Capture off, or no native window, releases any grab.
      XUngrabPointer(dpy_, CurrentTime);
      grabbed_ = false;
    }
    XFlush(dpy_);
  }

  void Focus(WindowObject* w) override {
    auto* x = X(w);
    if (!x || !x->wantMapped) return;
    std::lock_guard lk(mu_);
    XWindowAttributes attr;
    // Focus is given only to viewable windows, since XSetInputFocus on an unmapped one fails with
    // BadMatch.
    if (XGetWindowAttributes(dpy_, x->win, &attr) && attr.map_state == IsViewable)
      XSetInputFocus(dpy_, x->win, RevertToParent, CurrentTime);
    XFlush(dpy_);
  }

  void Screen(RECT* screen, RECT* work) override {
    std::lock_guard lk(mu_);
    *screen = RECT{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
    *work = *screen;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // The first four values of _NET_WORKAREA are x, y, width, height: 0,32,1920,1048 gives
    // {0,32,1920,1080}. Format-32 data arrives as longs.
    if (XGetWindowProperty(dpy_, root_, workArea_, 0, 4, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        data && n >= 4 && format == 32) {
      auto* v = reinterpret_cast<long*>(data);
      *work = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                   static_cast<LONG>(v[1] + v[3])};
    }
    if (data) XFree(data);
    *screen = core::ToLogical(*screen);
    *work = core::ToLogical(*work);
  }

  POINT CursorPos() override {
    std::lock_guard lk(mu_);
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    // Root-relative device coordinates, converted to logical.
    XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return Logical(rx, ry);
  }

  void WarpCursor(int x, int y) override {
    std::lock_guard lk(mu_);
    // Moves the pointer to an absolute root position in device pixels.
    XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, core::ToDevice(x), core::ToDevice(y));
    XFlush(dpy_);
  }

  double ResourceScale() override {
    std::lock_guard lk(mu_);
    // Reads the current RESOURCE_MANAGER text on every call.
    return ScaleFromResources(ResourcesLocked());
  }

  // X confines the pointer only to a window during a grab; keeping it inside
  // the rectangle by moving it back in is what stands in for it.
  void ClipCursor(const RECT* r) override {
    // A null rectangle releases the clip; nothing is kept, so there is nothing to undo.
    if (!r) return;
    POINT p = CursorPos();
    // right and bottom are exclusive, hence -1; max keeps an empty rectangle from inverting the
    // range. {0,0,100,50} with the cursor at (150,20) warps it to (99,20).
    int cx = std::clamp<int>(p.x, r->left, std::max(r->left, r->right - 1));
    int cy = std::clamp<int>(p.y, r->top, std::max(r->top, r->bottom - 1));
    if (cx != p.x || cy != p.y) WarpCursor(cx, cy);
  }

  void SynthesizeKey(UINT vk, bool down) override {
    std::lock_guard lk(mu_);
    if (!xtest_) return;
    KeySym sym = x11::VkToKeysym(vk);
    if (sym == NoSymbol) return;
    // Keysyms with no keycode in the current keyboard map are dropped.
    KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (!code) return;
    XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
    XFlush(dpy_);
  }

  // ---- clipboard ---------------------------------------------------------------------
  bool SetClipboard(const std::wstring& text) override { return SetSelection(clipboard_, text); }
  bool GetClipboard(std::wstring* text) override { return GetSelection(clipboard_, text); }
  bool SetPrimary(const std::wstring& text) override { return SetSelection(XA_PRIMARY, text); }
  bool GetPrimary(std::wstring* text) override { return GetSelection(XA_PRIMARY, text); }

  bool SetSelection(Atom which, const std::wstring& text) {
    std::lock_guard lk(mu_);
    (which == clipboard_ ? clipText_ : primaryText_) = WideToUtf8(text);
    XSetSelectionOwner(dpy_, which, clipWin_, CurrentTime);
    // XSetSelectionOwner returns no status; reading the owner back shows whether the server gave
    // it to us.
    bool ok = XGetSelectionOwner(dpy_, which) == clipWin_;
    (which == clipboard_ ? ownClip_ : ownPrimary_) = ok;
    return ok;
  }

  bool GetSelection(Atom which, std::wstring* text) {
    // mu_ is held throughout, so the pump cannot take the answer first.
    std::lock_guard lk(mu_);
    Window owner = XGetSelectionOwner(dpy_, which);
    if (owner == None) return false;
    // Our own selection is answered from the stored text without a round trip.
    if (owner == clipWin_) {
      *text = Utf8ToWide(which == clipboard_ ? clipText_ : primaryText_);
      return true;
    }
    // Deleted first so data left by an earlier transfer is not read as this answer.
    XDeleteProperty(dpy_, clipWin_, clipProp_);
    XConvertSelection(dpy_, which, utf8_, clipProp_, clipWin_, CurrentTime);
    XFlush(dpy_);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    XEvent e;
    for (;;) {
      // Waits at most one second for the owner's answer, sleeping on the socket in 10 ms steps
      // between checks.
      if (XCheckTypedWindowEvent(dpy_, clipWin_, SelectionNotify, &e)) break;
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    // None means the owner refused, e.g. it offers no UTF8_STRING.
    if (e.xselection.property == None) return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ok = false;
    // Read with delete True, up to 1<<24 longs; an answer in any format other than 8-bit returns
    // false.
    if (XGetWindowProperty(dpy_, clipWin_, clipProp_, 0, 1 << 24, True, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 8) {
      *text = Utf8ToWide(std::string(reinterpret_cast<char*>(data), n));
      ok = true;
    }
    if (data) XFree(data);
    return ok;
  }

  // After the quit has been posted, -1 is returned instead of the connection's descriptor.
  int EventFd() override { return quitPosted_ ? -1 : ConnectionNumber(dpy_); }
  bool HasQueued() override {
    std::lock_guard lk(mu_);
    // QueuedAlready counts only events Xlib has already read, without touching the socket.
    return XEventsQueued(dpy_, QueuedAlready) > 0;
  }

  // Times come from the process's own clock, not from X server timestamps.
  DWORD InputTime() override { return static_cast<DWORD>(core::NowMs()); }

  // ---- events ----------------------------------------------------------------------------
  void Pump() override {
    PumpEvents();
    // The connection broke (the server went, or someone killed this
    // client): the loop ends as after a quit, so the program closes its
    // windows and gives back what it holds the usual way.
    if (!lost_ || quitPosted_.exchange(true)) return;
    // One WM_QUIT per distinct thread that owns a window.
    std::vector<DWORD> threads;
    {
      std::lock_guard lk(mu_);
      for (const auto& [win, w] : byWindow_)
        if (std::find(threads.begin(), threads.end(), w->tid) == threads.end()) threads.push_back(w->tid);
    }
    for (DWORD tid : threads) PostThreadMessage(tid, WM_QUIT, 0, 0);
  }

  // Xlib calls this connection's exit handler after a broken connection;
  // returning keeps the process, and every call on the connection then
  // returns at once.
  static void ConnectionLost(Display*, void* self) { static_cast<X11Backend*>(self)->lost_ = true; }

  // Reads and filters under mu_, then handles outside it; Handle and HandlePreedit take the lock
  // only around their own X calls.
  void PumpEvents() {
    for (;;) {
      XEvent e;
      std::vector<x11::InputMethod::PreeditChange> preedit;
      {
        std::lock_guard lk(mu_);
        if (!XPending(dpy_)) return;
        XNextEvent(dpy_, &e);
        // A dead key waits inside the input method for its letter.
        const bool filtered = im_->Filter(e);
        preedit = im_->TakePreedit();
        // Later moves for the same window replace the one in e, so 5 queued moves give one
        // MotionNotify, the last.
        if (!filtered && e.type == MotionNotify) {
          // Only the latest of a run of moves matters.
          while (XCheckTypedWindowEvent(dpy_, e.xmotion.window, MotionNotify, &e)) {
          }
        }
        // An event the input method took is not handled, but the composing text it produced is
        // still passed on.
        if (filtered) {
          HandlePreedit(preedit);
          continue;
        }
      }
      HandlePreedit(preedit);
      Handle(e);
    }
  }

  std::string ExportHandle(WindowObject* w) override {
    auto* x = X(w);
    if (!x) return {};
    char name[32];
    // E.g. window 0x3a00007 gives "x11:3a00007".
    std::snprintf(name, sizeof name, "x11:%lx", static_cast<unsigned long>(x->win));
    return name;
  }

  void PreeditSpot(WindowObject* w, POINT at, int height) override {
    auto* x = X(w);
    if (!x) return;
    std::lock_guard lk(mu_);
    // The spot is the baseline below the caret, i.e. its top plus its height, in device pixels.
    im_->SetSpot(x->win, core::ToDevice(at.x), core::ToDevice(at.y + height));
  }

 private:
  XWin* X(WindowObject* w) { return w ? static_cast<XWin*>(w->native) : nullptr; }

  // The window's place and size in device pixels: the place scaled, the
  // size rounded so the back buffer and the window agree.
  static RECT DeviceRect(WindowObject* w) {
    // The size is converted from the logical width and height, not from the two edges, so the same
    // logical size gives the same device size wherever the window sits.
    const int l = core::ToDevice(w->rect.left), t = core::ToDevice(w->rect.top);
    return RECT{l, t, l + core::ToDevice(w->rect.right - w->rect.left), t + core::ToDevice(w->rect.bottom - w->rect.top)};
  }
  static int LogicalSize(int device) {
    // Rounded to nearest: 151 device pixels at scale 1.5 is 100.67, i.e. 101.
    return static_cast<int>(std::lround(device / DisplayScale()));
  }
  static POINT Logical(int x, int y) { return POINT{core::ToLogical(x), core::ToLogical(y)}; }

  // The RESOURCE_MANAGER property of the root window as text; mu_ held.
  std::string ResourcesLocked() {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // Up to 1<<20 longs of text; empty when the property is missing or is not 8-bit STRING.
    if (XGetWindowProperty(dpy_, root_, resourceManager_, 0, 1 << 20, False, XA_STRING, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 8)
      out.assign(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
    return out;
  }

  // Outside our lock: the core posts to the window.
  void HandlePreedit(const std::vector<x11::InputMethod::PreeditChange>& changes) {
    // Changes for windows no longer in byWindow_ are dropped.
    for (const auto& p : changes)
      if (HWND w = Find(p.window)) core::Preedit(w, p.text, p.caret);
  }

  HWND Find(Window win) {
    std::lock_guard lk(mu_);
    auto it = byWindow_.find(win);
    // Null for windows that are not ours, such as the root or clipWin_.
    return it == byWindow_.end() ? nullptr : it->second;
  }

  bool MakeXWindow(WindowObject* w, XWin* x) {
    std::lock_guard lk(mu_);
    return MakeXWindowLocked(w, x);
  }

  bool MakeXWindowLocked(WindowObject* w, XWin* x) {
    bool child = w->style & WS_CHILD;
    Window parent = root_;
    // A child goes inside its parent's X window when the parent has one, else on the root.
    if (child && w->parent && w->parent->native) parent = static_cast<XWin*>(w->parent->native)->win;
    bool argb = (w->exStyle & WS_EX_LAYERED) && !child && argbVisual_ &&
                XGetSelectionOwner(dpy_, cmAtom_) != None;
    XSetWindowAttributes a{};
    // No background, so the server does not clear exposed areas before repaint; north-west bit
    // gravity keeps contents on resize; a border pixel is needed for a window whose visual differs
    // from its parent's.
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel | CWBitGravity;
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask |
                   KeyReleaseMask | FocusChangeMask | PropertyChangeMask;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (argb) {
      // ARGB windows need a colormap of their own visual; DropXWindow frees it.
      x->cmap = XCreateColormap(dpy_, root_, argbVisual_, AllocNone);
      a.colormap = x->cmap;
      mask |= CWColormap;
      visual = argbVisual_;
      depth = 32;
    }
    const RECT r = DeviceRect(w);
    x->win = XCreateWindow(dpy_, parent, r.left, r.top,
                           static_cast<unsigned>(std::max<LONG>(1, r.right - r.left)),
                           static_cast<unsigned>(std::max<LONG>(1, r.bottom - r.top)), 0, depth,
                           InputOutput, visual, mask, &a);
    if (!x->win) return false;
    x->argb = argb;
    x->gc = XCreateGC(dpy_, x->win, 0, nullptr);
    // Routes events from this X window to its HWND.
    byWindow_[x->win] = w;
    if (!child) {
      // With WM_DELETE_WINDOW the close button arrives as a ClientMessage, handled as
      // CloseRequested, instead of the window manager ending the connection.
      XSetWMProtocols(dpy_, x->win, &wmDelete_, 1);
      XClassHint ch;
      std::string cls = WideToUtf8(GetApplicationClass());
      std::string inst = cls;
      // The instance name is the class in lower case, e.g. class "MyApp" gives instance "myapp".
      for (char& c : inst) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ch.res_name = inst.data();
      ch.res_class = cls.data();
      XSetClassHint(dpy_, x->win, &ch);
      // Format-32 property data is passed as long.
      long pid = static_cast<long>(::getpid());
      XChangeProperty(dpy_, x->win, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
      std::string t = WideToUtf8(w->title);
      XChangeProperty(dpy_, x->win, netWmName_, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
      XStoreName(dpy_, x->win, t.c_str());
      ApplyHints(w, x);
      WriteIconLocked(w, x);
    }
    XFlush(dpy_);
    return true;
  }

  void DropXWindow(XWin* x) {
    // Already dropped windows are skipped; win is cleared at the end, so a second call does
    // nothing.
    if (!x->win) return;
    // Lookups go first so late events for the destroyed window are not routed.
    byWindow_.erase(x->win);
    maximizedSent_.erase(x);
    if (x->gc) XFreeGC(dpy_, x->gc);
    XDestroyWindow(dpy_, x->win);
    if (x->cmap) XFreeColormap(dpy_, x->cmap);
    XFlush(dpy_);
    x->win = 0;
  }

  void SetSizeHints(WindowObject* w, XWin* x) {
    if (w->style & WS_CHILD) return;
    XSizeHints* h = XAllocSizeHints();
    // User-specified place and size ask the window manager to keep the program's values.
    h->flags = USPosition | PPosition | USSize | PSize;
    const RECT r = DeviceRect(w);
    h->x = r.left;
    h->y = r.top;
    h->width = r.right - r.left;
    h->height = r.bottom - r.top;
    if (!(w->style & WS_THICKFRAME)) {
      // Only the program sizes windows without a sizing border.
      h->flags |= PMinSize | PMaxSize;
      // E.g. a 300x200 window without a sizing border gets minimum and maximum 300x200.
      h->min_width = h->max_width = h->width;
      h->min_height = h->max_height = h->height;
    }
    XSetWMNormalHints(dpy_, x->win, h);
    XFree(h);
  }

  // Window-manager hints from the Windows styles.
  void ApplyHints(WindowObject* w, XWin* x) {
    if (w->style & WS_CHILD) return;
    // Motif hints: flags 2 says only decorations is valid; 1 asks for all decorations when the
    // style has a full caption, 0 for none. Five longs as format-32 data.
    struct {
      unsigned long flags, functions, decorations;
      long input;
      unsigned long status;
    } motif{2, 0, (w->style & WS_CAPTION) == WS_CAPTION ? 1ul : 0ul, 0, 0};
    XChangeProperty(dpy_, x->win, motifHints_, motifHints_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
    // Tool windows are utility windows; owned windows are dialogs; the rest are normal.
    Atom type = (w->exStyle & WS_EX_TOOLWINDOW) ? typeUtility_ : (w->owner ? typeDialog_ : typeNormal_);
    XChangeProperty(dpy_, x->win, netWmType_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (w->owner && w->owner->native)
      XSetTransientForHint(dpy_, x->win, static_cast<XWin*>(w->owner->native)->win);
    // EWMH lets clients write _NET_WM_STATE themselves only while unmapped; once mapped, changes
    // go through SendState.
    if (!x->wantMapped || !x->everMapped) {
      std::vector<Atom> states;
      if (w->topmost) states.push_back(stateAbove_);
      if (w->exStyle & WS_EX_TOOLWINDOW) states.push_back(stateSkipTaskbar_);
      XChangeProperty(dpy_, x->win, netWmState_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
    }
    XWMHints* wm = XAllocWMHints();
    wm->flags = InputHint;
    // WS_EX_NOACTIVATE sets the input hint False so the window manager does not give it focus.
    wm->input = (w->exStyle & WS_EX_NOACTIVATE) ? False : True;
    XSetWMHints(dpy_, x->win, wm);
    XFree(wm);
    SetSizeHints(w, x);
  }

  void SendState(XWin* x, bool on, Atom a, Atom b) {
    // Messages apply only to windows already mapped; before that the property written by
    // ApplyHints carries the state.
    if (!x->everMapped) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x->win;
    e.xclient.message_type = netWmState_;
    e.xclient.format = 32;
    // Action 1 adds and 0 removes; the second property is 0 when only one is changed; source 1 is
    // a normal application.
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(a);
    e.xclient.data.l[2] = static_cast<long>(b);
    e.xclient.data.l[3] = 1;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  // Without a window manager nothing keeps topmost windows in front.
  void RaiseTopmost() {
    // Windows are raised in reverse of core::ZOrder's order, so the first topmost window in that
    // list is raised last and ends in front.
    auto z = core::ZOrder();
    for (auto it = z.rbegin(); it != z.rend(); ++it)
      if ((*it)->topmost && (*it)->native) XRaiseWindow(dpy_, static_cast<XWin*>((*it)->native)->win);
  }

  // Bounding shape: the region, cut by the colour key, and by alpha when
  // there is no compositor to blend. Click-through windows take no input.
  void ShapeLocked(WindowObject* w, XWin* x) {
    if (!shape_) return;
    bool layered = w->exStyle & WS_EX_LAYERED;
    // Pixel shaping needs a back buffer to read from.
    bool byPixels = layered && w->back && (!x->argb || (w->lwaFlags & LWA_COLORKEY));
    if (!byPixels && !w->region) {
      // Neither pixels nor region: the bounding shape is reset, only if one was set.
      if (x->shaped) XShapeCombineMask(dpy_, x->win, ShapeBounding, 0, 0, None, ShapeSet);
      x->shaped = false;
      x->lastShape.clear();
    } else {
      std::vector<XRectangle> rects;
      const RECT device = DeviceRect(w);
      const int width = device.right - device.left, height = device.bottom - device.top;
      const double scale = DisplayScale();
      if (byPixels) {
        cairo_surface_t* s = w->back;
        // Only the area both the window and the buffer cover is scanned; everything outside is
        // outside the shape.
        int bw = std::min(width, cairo_image_surface_get_width(s));
        int bh = std::min(height, cairo_image_surface_get_height(s));
        int stride = cairo_image_surface_get_stride(s);
        unsigned char* d = cairo_image_surface_get_data(s);
        COLORREF k = w->colorKey;
        // COLORREF is 0x00BBGGRR, cairo pixels are 0x00RRGGBB: RGB(255,0,128) = 0x8000FF becomes
        // 0xFF0080.
        std::uint32_t keyPix = ((k & 0xFF) << 16) | (k & 0xFF00) | ((k >> 16) & 0xFF);
        bool useKey = w->lwaFlags & LWA_COLORKEY;
        bool useAlpha = !x->argb;
        for (int yy = 0; yy < bh; ++yy) {
          auto* row = reinterpret_cast<std::uint32_t*>(d + yy * stride);
          int start = -1;
          // xx runs one past the last column so a run reaching the right edge is closed; inside
          // pixels 2..5 on row y give {2,y,4,1}.
          for (int xx = 0; xx <= bw; ++xx) {
            bool in = false;
            if (xx < bw) {
              std::uint32_t p = row[xx];
              in = true;
              // Without a compositor, pixels at least half opaque count as inside.
              if (useAlpha && (p >> 24) < 128) in = false;
              // Only fully opaque pixels match the key; translucent ones are premultiplied and
              // keep their place.
              if (useKey && (p & 0xFFFFFF) == keyPix && (p >> 24) == 255) in = false;
              // The region is logical, so device pixels are divided by the scale: at 2, pixel
              // (11,7) tests (5,3).
              if (in && w->region &&
                  !PtInRegion(w->region, static_cast<int>(xx / scale), static_cast<int>(yy / scale)))
                in = false;
            }
            if (in && start < 0) start = xx;
            if (!in && start >= 0) {
              rects.push_back(XRectangle{static_cast<short>(start), static_cast<short>(yy),
                                         static_cast<unsigned short>(xx - start), 1});
              start = -1;
            }
          }
        }
      } else {
        for (const RECT& logical : w->region->rects) {
          const RECT r = core::ToDevice(logical);
          rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                     static_cast<unsigned short>(r.right - r.left),
                                     static_cast<unsigned short>(r.bottom - r.top)});
        }
      }
      auto same = [](const XRectangle& a, const XRectangle& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
      };
      // Reshaping exposes the window, so it is sent only when the rectangles differ; the scan
      // yields them by row then column, hence YXBanded.
      if (!x->shaped || rects.size() != x->lastShape.size() ||
          !std::equal(rects.begin(), rects.end(), x->lastShape.begin(), same)) {
        XShapeCombineRectangles(dpy_, x->win, ShapeBounding, 0, 0, rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, YXBanded);
        x->lastShape = std::move(rects);
        x->shaped = true;
      }
    }
    // Click-through sets an empty input shape; turning it off resets the input shape to the whole
    // window. Sent only on change.
    bool clickThrough = w->exStyle & WS_EX_TRANSPARENT;
    if (clickThrough != x->clickThrough) {
      if (clickThrough)
        XShapeCombineRectangles(dpy_, x->win, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
      else
        XShapeCombineMask(dpy_, x->win, ShapeInput, 0, 0, None, ShapeSet);
      x->clickThrough = clickThrough;
    }
  }

  ::Cursor FontCursor(std::uintptr_t id) {
    // One cursor per id, created on first use and freed in the destructor; unknown ids get the
    // left pointer.
    auto it = cursors_.find(id);
    if (it != cursors_.end()) return it->second;
    unsigned shape = XC_left_ptr;
    switch (id) {
      case IDC_IBEAM: shape = XC_xterm; break;
      case IDC_WAIT: shape = XC_watch; break;
      case IDC_CROSS: shape = XC_crosshair; break;
      case IDC_SIZENWSE: shape = XC_bottom_right_corner; break;
      case IDC_SIZENESW: shape = XC_bottom_left_corner; break;
      case IDC_SIZEWE: shape = XC_sb_h_double_arrow; break;
      case IDC_SIZENS: shape = XC_sb_v_double_arrow; break;
      case IDC_SIZEALL: shape = XC_fleur; break;
      case IDC_NO: shape = XC_X_cursor; break;
      case IDC_HAND: shape = XC_hand2; break;
      default: break;
    }
    ::Cursor c = XCreateFontCursor(dpy_, shape);
    cursors_[id] = c;
    return c;
  }

  bool Supports(Atom a) {
    std::lock_guard lk(mu_);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 4096 atoms of _NET_SUPPORTED; without an EWMH window manager the property is
    // absent and the answer false.
    if (XGetWindowProperty(dpy_, root_, netSupported_, 0, 4096, False, XA_ATOM, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < n; ++i)
        if (atoms[i] == a) found = true;
    }
    if (data) XFree(data);
    return found;
  }

  void AnswerSelection(const XSelectionRequestEvent& r) {
    std::lock_guard lk(mu_);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // A requestor that names no property gets the data in a property named after the target.
    Atom prop = r.property == None ? r.target : r.property;
    const bool clip = ownClip_ && r.selection == clipboard_;
    const bool primary = ownPrimary_ && r.selection == XA_PRIMARY;
    if (clip || primary) {
      const std::string& held = clip ? clipText_ : primaryText_;
      // TARGETS lists the four targets answered; UTF8_STRING and TEXT are answered typed
      // UTF8_STRING, STRING typed STRING.
      if (r.target == targets_) {
        Atom list[] = {targets_, utf8_, XA_STRING, textAtom_};
        XChangeProperty(dpy_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 4);
        reply.xselection.property = prop;
      } else if (r.target == utf8_ || r.target == XA_STRING || r.target == textAtom_) {
        XChangeProperty(dpy_, r.requestor, prop, r.target == XA_STRING ? XA_STRING : utf8_, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(held.data()),
                        static_cast<int>(held.size()));
        reply.xselection.property = prop;
      }
    }
    // A reply is always sent; property None tells the requestor it was refused.
    XSendEvent(dpy_, r.requestor, False, 0, &reply);
    XFlush(dpy_);
  }

  void Handle(XEvent& e) {
    // Selections and root property changes come first: they do not belong to a window in
    // byWindow_.
    switch (e.type) {
      case SelectionRequest:
        AnswerSelection(e.xselectionrequest);
        return;
      case SelectionClear: {
        std::lock_guard lk(mu_);
        if (e.xselectionclear.selection == clipboard_) ownClip_ = false;
        if (e.xselectionclear.selection == XA_PRIMARY) ownPrimary_ = false;
        return;
      }
      case PropertyNotify:
        if (e.xproperty.window == root_ && e.xproperty.atom == resourceManager_) {
          // The desktop's Xft.dpi changed: unless the environment fixes
          // the scale, the windows follow it.
          const double s = DesktopScale();
          // Applied only when the desktop gives a positive scale different from the current one.
          if (s > 0 && s != DisplayScale()) SetDisplayScale(s);
          return;
        }
        break;
      default:
        break;
    }
    HWND w = Find(e.xany.window);
    // Events for windows we do not know or that the core has destroyed are dropped.
    if (!w || !core::Alive(w)) return;
    auto* x = X(w);
    switch (e.type) {
      case Expose: {
        RECT r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
        core::Exposed(w, core::ToLogical(r));
        break;
      }
      case ConfigureNotify: {
        // Child windows are placed by the program; their configure events carry nothing new.
        if (w->style & WS_CHILD) break;
        int rx = e.xconfigure.x, ry = e.xconfigure.y;
        {
          std::lock_guard lk(mu_);
          Window child;
          // xconfigure x,y are relative to the parent, which is the window manager's frame when it
          // reparents, so the root position is asked for directly.
          XTranslateCoordinates(dpy_, x->win, root_, 0, 0, &rx, &ry, &child);
        }
        const RECT r{core::ToLogical(rx), core::ToLogical(ry), core::ToLogical(rx) + LogicalSize(e.xconfigure.width),
                     core::ToLogical(ry) + LogicalSize(e.xconfigure.height)};
        // Events older than our last request would undo it; newer ones
        // (also a window manager's answer to it) are the truth.
        bool ours = false;
        {
          std::lock_guard lk(mu_);
          // E.g. last move sent as request 500: an event with serial 480 came before it and is
          // ignored; 500 or above is applied.
          ours = e.xconfigure.serial < x->configSerial;
        }
        if (!ours) core::NativeGeometry(w, r, -1);
        break;
      }
      case MapNotify:
        // A map while the core still has the window minimized is reported with the current rect.
        if (w->minimized) core::NativeGeometry(w, w->rect, 0);
        break;
      case UnmapNotify:
        // An unmap the program did not ask for, on a shown top-level window, is reported with the
        // current rect.
        if (x->wantMapped && !w->minimized && !(w->style & WS_CHILD)) core::NativeGeometry(w, w->rect, 1);
        break;
      case MotionNotify:
        // During a capture the core gets no hint window and finds the target itself.
        core::MouseMove(Logical(e.xmotion.x_root, e.xmotion.y_root), grabbed_ ? nullptr : w,
                        static_cast<DWORD>(e.xmotion.time));
        break;
      case EnterNotify:
        // Crossings caused by grabs and ungrabs are not pointer moves.
        if (e.xcrossing.mode == NotifyNormal)
          core::MouseMove(Logical(e.xcrossing.x_root, e.xcrossing.y_root), grabbed_ ? nullptr : w,
                          static_cast<DWORD>(e.xcrossing.time));
        break;
      case LeaveNotify:
        // Entering a child (NotifyInferior) is not leaving the window.
        if (e.xcrossing.mode == NotifyNormal && e.xcrossing.detail != NotifyInferior && !grabbed_)
          core::MouseLeftAll(static_cast<DWORD>(e.xcrossing.time));
        break;
      case ButtonPress:
      case ButtonRelease: {
        bool down = e.type == ButtonPress;
        POINT p = Logical(e.xbutton.x_root, e.xbutton.y_root);
        DWORD t = static_cast<DWORD>(e.xbutton.time);
        HWND hint = grabbed_ ? nullptr : w;
        unsigned b = e.xbutton.button;
        // Buttons 4/5 are the vertical wheel and 6/7 the horizontal one, one notch each per press;
        // 4 and 7 give positive deltas, releases are ignored.
        if (b == Button1) core::MouseButton(1, down, p, hint, t);
        else if (b == Button2) core::MouseButton(2, down, p, hint, t);
        else if (b == Button3) core::MouseButton(3, down, p, hint, t);
        else if (down && (b == Button4 || b == Button5))
          core::MouseWheel(b == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, false, p, hint, t);
        else if (down && (b == 6 || b == 7))
          core::MouseWheel(b == 7 ? WHEEL_DELTA : -WHEEL_DELTA, true, p, hint, t);
        break;
      }
      case KeyPress:
      case KeyRelease: {
        KeySym base, typed = NoSymbol;
        std::wstring text;
        std::vector<x11::InputMethod::PreeditChange> preedit;
        {
          std::lock_guard lk(mu_);
          // Keysym of the unshifted key, used for the virtual key and the extended flag, so
          // modifiers do not change which key it is.
          base = XLookupKeysym(&e.xkey, 0);
          if (e.type == KeyPress) {
            // Only presses go through the input method; releases just need their keysym.
            text = im_->Lookup(e.xkey, &typed);
            preedit = im_->TakePreedit();
          } else {
            char buf[16];
            XLookupString(&e.xkey, buf, sizeof buf, &typed, nullptr);
          }
        }
        HandlePreedit(preedit);
        UINT vk = x11::KeysymToVk(base);
        // Keys whose unshifted keysym has no virtual key try the keysym with modifiers.
        if (!vk) vk = x11::KeysymToVk(typed);
        const DWORD t = static_cast<DWORD>(e.xkey.time);
        // Text with no key of its own goes to the core as packets, never as a key press.
        if (!vk) {
          // Characters without a key of their own (composed, or committed by
          // the input method) arrive as packets, one per character.
          if (e.type == KeyPress && !(e.xkey.state & ControlMask))
            for (wchar_t c : text) {
              // Control characters are skipped.
              if (static_cast<uint32_t>(c) < 0x20) continue;
              core::Key(kVkPacket, true, 0, false, c, t);
              core::Key(kVkPacket, false, 0, false, 0, t);
            }
          break;
        }
        wchar_t chr = 0;
        if (e.type == KeyPress && !(e.xkey.state & ControlMask)) {
          // One character rides on the key event; several give 0 here and go out as packets below;
          // none at all falls back to the keysym's character.
          chr = text.size() == 1 ? text[0] : 0;
          if (text.empty()) chr = x11::KeysymToChar(typed);
        }
        if (e.type == KeyPress && (e.xkey.state & ControlMask)) {
          // Control letters type their control codes, as on Windows.
          if (vk >= 'A' && vk <= 'Z') chr = static_cast<wchar_t>(vk - 'A' + 1);
        }
        // X keycodes start at 8, so 8 is subtracted for the scan code; lower values give 0.
        core::Key(vk, e.type == KeyPress, e.xkey.keycode >= 8 ? e.xkey.keycode - 8 : 0,
                  x11::IsExtendedKeysym(base), chr, t);
        if (e.type == KeyPress && !(e.xkey.state & ControlMask) && text.size() > 1)
          for (size_t i = 0; i < text.size(); ++i) {
            core::Key(kVkPacket, true, 0, false, text[i], t);
            core::Key(kVkPacket, false, 0, false, 0, t);
          }
        break;
      }
      case FocusIn:
        {
          std::lock_guard lk(mu_);
          // The input context follows every focus change, including those from grabs.
          im_->Focus(x->win, true);
        }
        // The core only hears of focus that really comes to a top-level window.
        if (e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab &&
            e.xfocus.detail != NotifyPointer && !(w->style & WS_CHILD))
          core::FocusGained(w);
        break;
      case FocusOut: {
        {
          std::lock_guard lk(mu_);
          im_->Focus(x->win, false);
        }
        // Grab changes, focus moving into a child and pointer-only focus do not count as losing
        // focus.
        if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab ||
            e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer)
          break;
        Window f;
        int rev;
        {
          std::lock_guard lk(mu_);
          XGetInputFocus(dpy_, &f, &rev);
        }
        // Focus moving to another of our windows is not a loss for the program.
        if (!Find(f)) core::FocusLost();
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == wmProtocols_ && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_)
          core::CloseRequested(w);
        break;
      default:
        break;
    }
  }

  Display* dpy_;
  // Set by ConnectionLost from inside Xlib and read by Pump, hence atomic.
  std::atomic<bool> lost_{false};
  // Set once all quits have been posted after a lost connection; EventFd then returns -1.
  std::atomic<bool> quitPosted_{false};
  int screen_;
  Window root_;
  Visual* argbVisual_ = nullptr;
  // grabbed_ is set by Capture and read by Handle for each pointer event.
  bool shm_ = false, shape_ = false, xtest_ = false, grabbed_ = false;
  // Recursive because locked methods call other locking ones, e.g. PutLocked into
  // CreateBackBuffer.
  std::recursive_mutex mu_;
  // X window to its HWND, for routing events and finding focus.
  std::unordered_map<Window, HWND> byWindow_;
  // Every back buffer and stage by surface; FreeBackBuffer removes entries.
  std::unordered_map<cairo_surface_t*, Buffer*> buffers_;
  // Last maximize state sent per window; erased in DropXWindow.
  std::unordered_map<XWin*, bool> maximizedSent_;
  std::unordered_map<std::uintptr_t, ::Cursor> cursors_;
  Window clipWin_ = 0;
  std::string clipText_;
  bool ownClip_ = false;
  std::string primaryText_;
  bool ownPrimary_ = false;
  std::unique_ptr<x11::InputMethod> im_;
  // Virtual key for characters with no key: each is sent as a press carrying the character, then a
  // release.
  static constexpr UINT kVkPacket = 0xE7;
  Atom wmProtocols_, wmDelete_, netWmName_, utf8_, netWmType_, typeNormal_, typeDialog_,
      typeUtility_, netWmState_, stateAbove_, stateSkipTaskbar_, stateMaxH_, stateMaxV_,
      motifHints_, netWmIcon_, netWmPid_, opacity_, moveResize_, netSupported_, workArea_, resourceManager_,
      clipboard_, targets_, textAtom_, clipProp_, cmAtom_, netStartupId_, startupBegin_, startupInfo_;
  std::string startupId_;  // until the first top-level window shows
};

}  // namespace

std::unique_ptr<Backend> MakeX11Backend() {
  // Xlib requires XInitThreads before any other call for use from several threads; the static runs
  // it once per process.
  static bool threads = XInitThreads();
  (void)threads;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  // Both handlers are process-wide; the per-connection exit handler is set once the backend
  // exists.
  XSetErrorHandler(IgnoreErrors);
  XSetIOErrorHandler(ReportLostConnection);
  auto backend = std::make_unique<X11Backend>(d);
  // The backend pointer handed to Xlib stays valid for as long as the returned backend lives.
  XSetIOErrorExitHandler(d, &X11Backend::ConnectionLost, backend.get());
  return backend;
}

}  // namespace kelvo::platform

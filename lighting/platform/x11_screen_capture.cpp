/*
 * Reads the X11 root window into screen cells. The constructor probes XRender and MIT-SHM once.
 * With XRender, each Capture has the server scale the root into a 480 x 270 pixmap and reads that
 * back, through shared memory when it was set up; without it, the whole root is read. Reduce turns
 * either image into 0x00RRGGBB pixels, and ReduceScreen averages them.
 */
#include "lighting/platform/x11_screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>
#include <vector>

namespace brumkey {

namespace {
constexpr int kScaledWidth = 480;
constexpr int kScaledHeight = 270;

// Any visual to 0x00RRGGBB.
uint32_t ToRgb(unsigned long pixel, const XImage* image) {
  // Each channel is rescaled from its own bit width to 0-255: the 5-bit mask 0xF800 gives shift 11
  // and max 31, so a raw 16 becomes 16 * 255 / 31 = 131.
  auto channel = [&](unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  return channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
}

bool Reduce(XImage* image, const Visual* visual, ScreenCells& cells) {
  // Images of a pixmap carry no colour masks; the pixmap has the root's visual.
  image->red_mask = visual->red_mask;
  image->green_mask = visual->green_mask;
  image->blue_mask = visual->blue_mask;
  const int w = image->width, h = image->height;
  // The common 32-bit little-endian 0x00RRGGBB layout is averaged in place, with a stride of
  // bytes_per_line / 4. Every other layout is converted pixel by pixel first.
  if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
      image->blue_mask == 0xFF && image->byte_order == LSBFirst && image->bytes_per_line % 4 == 0) {
    return ReduceScreen(reinterpret_cast<const uint32_t*>(image->data), w, h, image->bytes_per_line / 4,
                        cells);
  }
  std::vector<uint32_t> rgb(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb[static_cast<size_t>(y) * w + x] = ToRgb(XGetPixel(image, x, y), image);
  return ReduceScreen(rgb.data(), w, h, w, cells);
}

class X11ScreenCapture final : public ScreenCapture {
 public:
  X11ScreenCapture(Display* display, X11CaptureOptions options) : dpy_(display) {
    root_ = DefaultRootWindow(dpy_);
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, root_, &a);
    visual_ = a.visual;
    depth_ = a.depth;
    int event, error;
    if (options.useRender && XRenderQueryExtension(dpy_, &event, &error)) SetUpRender();
    // Shared memory only works when client and server share the machine.
    const char* name = DisplayString(dpy_);
    // Names such as :0 or unix:0 mean a local socket.
    const bool local = name[0] == ':' || std::strncmp(name, "unix:", 5) == 0;
    // Shared memory is only set up with XRender, as its image is sized for the 480 x 270 pixmap.
    if (options.useShm && render_ && local && XShmQueryExtension(dpy_)) SetUpShm();
  }

  ~X11ScreenCapture() override {
    if (shmImage_) {
      XShmDetach(dpy_, &shm_);
      // The sync makes the server detach before the segment is unmapped.
      XSync(dpy_, False);
      shmImage_->data = nullptr;  // not malloc'd: XDestroyImage must not free it
      XDestroyImage(shmImage_);
      shmdt(shm_.shmaddr);
    }
    if (source_) XRenderFreePicture(dpy_, source_);
    if (scaled_) XRenderFreePicture(dpy_, scaled_);
    if (pixmap_) XFreePixmap(dpy_, pixmap_);
    XCloseDisplay(dpy_);
  }

  bool Capture(ScreenCells& cells) override {
    XWindowAttributes a;
    // The root size is read on each pass, so the next transform follows a resolution change.
    if (!XGetWindowAttributes(dpy_, root_, &a) || a.width <= 0 || a.height <= 0) return false;
    if (!render_) {
      XImage* image = XGetImage(dpy_, root_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
      if (!image) return false;
      const bool ok = Reduce(image, visual_, cells);
      XDestroyImage(image);
      return ok;
    }
    // The transform maps destination to source, so it scales up.
    XTransform t{};
    // For a 1920 x 1080 root both factors are 4, so each scaled pixel samples the source at four
    // times its own coordinates.
    t.matrix[0][0] = XDoubleToFixed(static_cast<double>(a.width) / kScaledWidth);
    t.matrix[1][1] = XDoubleToFixed(static_cast<double>(a.height) / kScaledHeight);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(dpy_, source_, &t);
    // PictOpSrc replaces the pixmap's content rather than blending over it.
    XRenderComposite(dpy_, PictOpSrc, source_, None, scaled_, 0, 0, 0, 0, 0, 0, kScaledWidth,
                     kScaledHeight);
    if (shmImage_) {
      if (!XShmGetImage(dpy_, pixmap_, shmImage_, 0, 0, AllPlanes)) return false;
      return Reduce(shmImage_, visual_, cells);
    }
    XImage* image = XGetImage(dpy_, pixmap_, 0, 0, kScaledWidth, kScaledHeight, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool ok = Reduce(image, visual_, cells);
    XDestroyImage(image);
    return ok;
  }

 private:
  void SetUpRender() {
    XRenderPictFormat* format = XRenderFindVisualFormat(dpy_, visual_);
    if (!format) return;
    XRenderPictureAttributes pa{};
    // IncludeInferiors makes the picture show the child windows, not only the root's background.
    pa.subwindow_mode = IncludeInferiors;
    source_ = XRenderCreatePicture(dpy_, root_, format, CPSubwindowMode, &pa);
    pixmap_ = XCreatePixmap(dpy_, root_, kScaledWidth, kScaledHeight, depth_);
    scaled_ = XRenderCreatePicture(dpy_, pixmap_, format, 0, nullptr);
    // render_ needs all three objects; a partial set leaves Capture on plain XGetImage.
    render_ = source_ && pixmap_ && scaled_;
  }

  void SetUpShm() {
    shmImage_ = XShmCreateImage(dpy_, visual_, depth_, ZPixmap, nullptr, &shm_, kScaledWidth, kScaledHeight);
    if (!shmImage_) return;
    // The segment is sized from the image's own row length and height.
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shmImage_->bytes_per_line) * shmImage_->height,
                        IPC_CREAT | 0600);
    // shmat reports failure as (void*)-1, so a failed shmget takes the same path.
    void* addr = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (addr == reinterpret_cast<void*>(-1)) {
      if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
      XDestroyImage(shmImage_);
      shmImage_ = nullptr;
      return;
    }
    shm_.shmaddr = shmImage_->data = static_cast<char*>(addr);
    shm_.readOnly = False;
    const bool attached = XShmAttach(dpy_, &shm_);
    // The sync makes the attach complete, with its result known, before the segment is marked for
    // removal.
    XSync(dpy_, False);
    // Marked for removal now: it goes away with the last detach, even after a crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      // data is cleared so XDestroyImage leaves the segment memory for shmdt.
      shmImage_->data = nullptr;
      XDestroyImage(shmImage_);
      shmImage_ = nullptr;
      shmdt(addr);
    }
  }

  Display* dpy_;
  Window root_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  bool render_ = false;
  Picture source_ = 0, scaled_ = 0;
  Pixmap pixmap_ = 0;
  XShmSegmentInfo shm_{};
  XImage* shmImage_ = nullptr;
};
}  // namespace

std::unique_ptr<ScreenCapture> OpenX11ScreenCapture(const char* display, std::string* why,
                                                    X11CaptureOptions options) {
  Display* dpy = XOpenDisplay(display);
  if (!dpy) {
    if (why) *why = "cannot open the X display";
    return nullptr;
  }
  return std::make_unique<X11ScreenCapture>(dpy, options);
}

bool X11DisplayIsXWayland(const char* display) {
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return false;
  int opcode, event, error;
  // XWayland is recognised by this extension, and the connection is opened only for the query.
  const bool xwayland = XQueryExtension(dpy, "XWAYLAND", &opcode, &event, &error);
  XCloseDisplay(dpy);
  return xwayland;
}

}  // namespace brumkey

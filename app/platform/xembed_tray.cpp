/*
 * Docks a small X window into an XEmbed system tray on its own display connection, paints the icon
 * file into it and reports button releases. Add finds the screen's tray manager, creates and
 * describes the window, and asks the manager to dock it. The caller then polls Fd and calls
 * Dispatch, which handles exposes, resizes and clicks. Remove destroys the window and closes the
 * connection.
 */
#include "app/platform/xembed_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <vector>

namespace brumkey {
namespace {

constexpr long kRequestDock = 0;
constexpr long kXEmbedMapped = 1;

// A premultiplied Cairo surface of the icon, scaled to w x h; null if the
// file cannot be read.
cairo_surface_t* LoadIconSurface(const std::string& file, int w, int h) {
  // The pixbuf keeps the image's aspect ratio inside w x h, so pw or ph can be smaller.
  GdkPixbuf* pix = gdk_pixbuf_new_from_file_at_size(file.c_str(), w, h, nullptr);
  if (!pix) return nullptr;
  const int pw = gdk_pixbuf_get_width(pix), ph = gdk_pixbuf_get_height(pix);
  const int channels = gdk_pixbuf_get_n_channels(pix), stride = gdk_pixbuf_get_rowstride(pix);
  const guchar* src = gdk_pixbuf_read_pixels(pix);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int dstride = cairo_image_surface_get_stride(s);
  // Cairo's pixel data may only be written between flush and mark_dirty.
  cairo_surface_flush(s);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const guchar* p = src + y * stride + x * channels;
      const unsigned a = channels == 4 ? p[3] : 255;
      auto* d = reinterpret_cast<uint32_t*>(dst + y * dstride) + x;
      *d = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
  cairo_surface_mark_dirty(s);
  g_object_unref(pix);
  return s;
}

}  // namespace

XEmbedTray::~XEmbedTray() { Remove(); }

bool XEmbedTray::Add(const std::string& iconFile, const std::string& title, std::function<void(int)> clicked) {
  Remove();
  display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  const int screen = DefaultScreen(display_);
  char name[64];
  // Screen 0 gives "_NET_SYSTEM_TRAY_S0"; with no owner of that selection, Add fails with nothing
  // left open.
  std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
  const Window manager = XGetSelectionOwner(display_, XInternAtom(display_, name, False));
  if (manager == None) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return false;
  }
  iconFile_ = iconFile;
  clicked_ = std::move(clicked);
  const Window root = RootWindow(display_, screen);
  // The background pixel has the same components as Paint's fill.
  window_ = XCreateSimpleWindow(display_, root, 0, 0, width_, height_, 0, 0, 0x14191F);
  XStoreName(display_, window_, title.c_str());
  // Trays size icons from these hints.
  XSizeHints hints{};
  hints.flags = PMinSize | PBaseSize | PSize;
  hints.min_width = hints.base_width = hints.width = width_;
  hints.min_height = hints.base_height = hints.height = height_;
  XSetWMNormalHints(display_, window_, &hints);
  XSelectInput(display_, window_, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  const Atom info = XInternAtom(display_, "_XEMBED_INFO", False);
  // XEmbed version 0 with the mapped flag, so the tray shows the window once embedded.
  const long infoData[2] = {0, kXEmbedMapped};
  XChangeProperty(display_, window_, info, info, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(infoData),
                  2);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = manager;
  ev.xclient.message_type = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
  ev.xclient.format = 32;
  // Dock request as the tray opcode message lays it out: timestamp, opcode, then the window to
  // embed.
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kRequestDock;
  ev.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(display_, manager, False, NoEventMask, &ev);
  // Flushed here so the requests leave before the caller next dispatches.
  XFlush(display_);
  return true;
}

void XEmbedTray::Remove() {
  if (display_) {
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  display_ = nullptr;
  window_ = 0;
}

// -1 when not added; the caller polls this and calls Dispatch when it is readable.
int XEmbedTray::Fd() const { return display_ ? ConnectionNumber(display_) : -1; }

void XEmbedTray::Dispatch() {
  if (!display_) return;
  while (XPending(display_)) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (ev.xany.window != window_) continue;
    switch (ev.type) {
      case Expose:
        // Only the last expose of a series repaints.
        if (ev.xexpose.count == 0) Paint();
        break;
      case ConfigureNotify:
        // The tray's size is kept so the next Paint fills the new area.
        width_ = ev.xconfigure.width;
        height_ = ev.xconfigure.height;
        break;
      case ButtonRelease:
        // Called with the X button number on release, not on press.
        if (clicked_) clicked_(static_cast<int>(ev.xbutton.button));
        break;
      default: break;
    }
  }
}

void XEmbedTray::Paint() {
  const int screen = DefaultScreen(display_);
  cairo_surface_t* target =
      cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), width_, height_);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 0x14 / 255.0, 0x19 / 255.0, 0x1F / 255.0);
  cairo_paint(cr);
  // The icon is fitted into the largest centred square: a 24x22 window gives side 22, and a 22x22
  // icon goes at (1, 0). The file is read again on every paint.
  const int side = std::min(width_, height_);
  if (cairo_surface_t* icon = LoadIconSurface(iconFile_, side, side)) {
    const int iw = cairo_image_surface_get_width(icon), ih = cairo_image_surface_get_height(icon);
    cairo_set_source_surface(cr, icon, (width_ - iw) / 2.0, (height_ - ih) / 2.0);
    cairo_paint(cr);
    cairo_surface_destroy(icon);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  XFlush(display_);
}

}  // namespace brumkey

/*
 * Decodes picture files or memory buffers through gdk-pixbuf into premultiplied Cairo ARGB32
 * surfaces, one per animation frame, and wraps them in shared Image objects. FromFile may prefer
 * an "@2x" file on a scale-2 screen. FromFileAt loads a file and, for density 2, gives every frame
 * a device scale and halves the logical size. FromBytes reads from a memory stream instead. Both
 * hand the animation to FromAnimation, which walks the frames and builds on the single-frame Image
 * that FromSurface makes. The Image owns its frame surfaces and destroys them along with its
 * nine-grids.
 */
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "kelvo/scale.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// gdk-pixbuf gives straight RGB(A) bytes; Cairo wants premultiplied native
// 32-bit words.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pb) {
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int n = gdk_pixbuf_get_n_channels(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  // Only 8-bit samples with at least three channels are read: red, green and blue at bytes 0–2,
  // alpha at byte 3 when present.
  if (w < 1 || h < 1 || gdk_pixbuf_get_bits_per_sample(pb) != 8 || n < 3) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Flush before writing straight into the surface's memory; the mark_dirty after the loop tells
  // Cairo the pixels changed behind its back.
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int dstride = cairo_image_surface_get_stride(s);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  const int sstride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y) {
    // Row offsets are computed in size_t so that tall, wide pictures do not overflow int.
    const guchar* sp = src + static_cast<size_t>(y) * sstride;
    auto* dp = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstride);
    for (int x = 0; x < w; ++x, sp += n) {
      const unsigned a = alpha ? sp[3] : 255;
      // Premultiplies with rounding, e.g. v 200, a 128: (25600 + 127) / 255 = 100. With a 255 the
      // value is unchanged, since (v·255 + 127) / 255 = v.
      auto pm = [a](unsigned v) { return (v * a + 127) / 255; };
      // Alpha goes in the top byte of a native 32-bit word, then red, green and blue, which is
      // Cairo's ARGB32 layout.
      dp[x] = (a << 24) | (pm(sp[0]) << 16) | (pm(sp[1]) << 8) | pm(sp[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Upper bound on the frames taken from one animation.
constexpr int kMaxFrames = 512;

}  // namespace

Image::~Image() {
  DropNineGrids();
  for (auto* f : frames_) cairo_surface_destroy(f);
}

int Image::FrameDelayMs(int frame) const {
  if (frame < 0 || frame >= static_cast<int>(delays_.size())) return 0;
  return delays_[frame];
}

cairo_surface_t* Image::Surface(int frame) const {
  if (frames_.empty()) return nullptr;
  // A frame index out of range falls back to the first frame.
  if (frame < 0 || frame >= static_cast<int>(frames_.size())) frame = 0;
  return frames_[frame];
}

std::shared_ptr<Image> Image::FromSurface(cairo_surface_t* surface) {
  // Takes ownership even on failure: a failed surface is destroyed here, so the caller must not
  // destroy it again.
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  std::shared_ptr<Image> img(new Image());
  // Size in surface pixels; FromFileAt divides it afterwards for dense files.
  img->width_ = cairo_image_surface_get_width(surface);
  img->height_ = cairo_image_surface_get_height(surface);
  img->frames_.push_back(surface);
  img->delays_.push_back(0);
  return img;
}

std::shared_ptr<Image> Image::FromAnimation(void* animation) {
  auto* anim = static_cast<GdkPixbufAnimation*>(animation);
  std::shared_ptr<Image> img(new Image());
  if (gdk_pixbuf_animation_is_static_image(anim)) {
    GdkPixbuf* pb = gdk_pixbuf_animation_get_static_image(anim);
    cairo_surface_t* s = pb ? SurfaceFromPixbuf(pb) : nullptr;
    // Null when the still picture cannot be converted.
    if (!s) return nullptr;
    return Image::FromSurface(s);
  }
  // Walk the animation with a virtual clock until it shows its first frame
  // again (the iterator may hand out one reused pixbuf, so frames are told
  // apart by their pixels) or stops.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal t{0, 0};
  // The iterator starts at virtual time 0 and is moved only by the delays added below.
  GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, &t);
  std::vector<cairo_surface_t*> frames;
  std::vector<int> delays;
  auto samePixels = [](cairo_surface_t* a, cairo_surface_t* b) {
    const int h = cairo_image_surface_get_height(a);
    const int stride = cairo_image_surface_get_stride(a);
    return cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
           h == cairo_image_surface_get_height(b) && stride == cairo_image_surface_get_stride(b) &&
           std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                       static_cast<size_t>(stride) * h) == 0;
  };
  for (int i = 0; i < kMaxFrames; ++i) {
    GdkPixbuf* pb = gdk_pixbuf_animation_iter_get_pixbuf(it);
    if (!pb) break;
    cairo_surface_t* s = SurfaceFromPixbuf(pb);
    if (!s) break;
    if (i > 0 && samePixels(s, frames[0])) {
      cairo_surface_destroy(s);
      break;
    }
    // A negative delay marks a frame shown forever: it is stored as 0 and ends the walk.
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(it);
    frames.push_back(s);
    delays.push_back(delay < 0 ? 0 : delay);
    if (delay < 0) break;
    // Advances the clock by the delay in microseconds, e.g. 100 ms adds 100000. The floor of 1 ms
    // keeps a zero-delay frame from stalling the clock.
    g_time_val_add(&t, static_cast<glong>(std::max(delay, 1)) * 1000);
    // A false return means nothing new is shown at the new time, which ends the walk.
    if (!gdk_pixbuf_animation_iter_advance(it, &t)) break;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(it);
  if (frames.empty()) return nullptr;
  // The Image takes the reference of every collected surface. FromSurface records a delay of 0 for
  // the first frame, and the real delay is written back below.
  std::shared_ptr<Image> out = Image::FromSurface(frames[0]);
  for (size_t i = 1; i < frames.size(); ++i) {
    out->frames_.push_back(frames[i]);
    out->delays_.push_back(delays[i]);
  }
  out->delays_[0] = delays[0];
  return out;
}

namespace {
// "a/b.png" → "a/b@2x.png".
std::string DoubleDensityName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // Empty when the last path component has no extension, e.g. "dir.v/file".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(0, dot) + "@2x" + path.substr(dot);
}
}  // namespace

std::shared_ptr<Image> Image::FromFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // On a dense screen the picture drawn at twice the size stands in, with
  // the size of the plain one.
  if (platform::SkinScale() == 2) {
    const std::string dense = DoubleDensityName(path);
    if (!dense.empty() && g_file_test(dense.c_str(), G_FILE_TEST_IS_REGULAR))
      if (auto img = FromFileAt(dense, 2)) return img;
  }
  return FromFileAt(path, 1);
}

std::shared_ptr<Image> Image::FromFileAt(const std::string& path, int density) {
  GError* err = nullptr;
  GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_file(path.c_str(), &err);
  if (!anim) {
    if (err) g_error_free(err);
    return nullptr;
  }
  auto img = FromAnimation(anim);
  g_object_unref(anim);
  if (img && density > 1) {
    // A dense picture must divide evenly, e.g. a 33×32 "@2x" file is rejected.
    if (img->width_ % density || img->height_ % density) return nullptr;
    // With device scale 2, Cairo draws a 64×64 frame over 32×32 user units, matching the halved
    // width_ and height_.
    for (cairo_surface_t* f : img->frames_) cairo_surface_set_device_scale(f, density, density);
    img->width_ /= density;
    img->height_ /= density;
  }
  return img;
}

std::shared_ptr<Image> Image::FromBytes(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  // The stream reads the caller's bytes without a destroy function; it is released once decoding
  // ends, so data must outlive only this call.
  GInputStream* in = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  GError* err = nullptr;
  GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_stream(in, nullptr, &err);
  g_object_unref(in);
  if (!anim) {
    if (err) g_error_free(err);
    return nullptr;
  }
  auto img = FromAnimation(anim);
  g_object_unref(anim);
  return img;
}

}  // namespace kelvo

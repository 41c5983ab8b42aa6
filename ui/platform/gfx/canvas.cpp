/*
 * Paints onto a cairo ARGB image surface at a device scale and keeps, per image, pre-rendered
 * nine-grid stretches. A Canvas owns one surface and one cairo context: the constructors and Reset
 * create them, Release destroys both, and moves hand them over, and drawing methods return early
 * while no context exists. PaintScaled is the common path for image drawing, blending and each
 * nine-grid part. DrawNineGrid first asks the Image for a kept grid and otherwise paints the nine
 * parts directly. Kept grids are limited per image by a mutex-guarded list and across the process
 * by an atomic pixel counter.
 */
#include "ui/platform/gfx/canvas.h"
#include "ui/platform/gfx/surface_memory.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace kelvo {
namespace {

void SetSource(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (c >> 24) / 255.0);
}

// Only adds the rectangle to the current path, from left/top with the rect's width and height; the
// caller fills, strokes or clips it.
void RectPath(cairo_t* cr, const CRect& r) { cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height()); }

// Paints the sub-rectangle (sx, sy, sw, sh) of src scaled onto dst.
void PaintScaled(cairo_t* cr, cairo_surface_t* src, double dx, double dy, double dw, double dh, double sx,
                 double sy, double sw, double sh, double alpha) {
  // Any empty or negative size or a null source paints nothing, which also keeps the dw / sw scale
  // factor from dividing by zero.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !src) return;
  // Save and restore bracket the clip, transform and source so the caller's context state is left
  // as it was.
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_clip(cr);
  // After this the destination corner is the origin, so a source shifted by -sx, -sy puts its (sx,
  // sy) pixel at (dx, dy).
  cairo_translate(cr, dx, dy);
  const bool scaled = dw != sw || dh != sh;
  // A picture drawn at another density than the target's is filtered, not
  // picked pixel by pixel.
  double tx = 1, ty = 1, px = 1, py = 1;
  // For example, a target at device scale 2 and a source at 1 differ, so even an unscaled copy
  // takes the filtered path.
  cairo_surface_get_device_scale(cairo_get_target(cr), &tx, &ty);
  cairo_surface_get_device_scale(src, &px, &py);
  const bool sameDensity = tx == px && ty == py;
  if (scaled) {
    // Sample only the source part, so a stretched skin part never bleeds
    // pixels of the neighbouring frame.
    cairo_scale(cr, dw / sw, dh / sh);
    // The sub-surface is a view of the source rectangle. PAD repeats its edge pixels instead of
    // fading to transparent at the border. The pattern holds its own reference, so the view can be
    // released at once.
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(src, sx, sy, sw, sh);
    cairo_set_source_surface(cr, sub, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_surface_destroy(sub);
  } else {
    // Unscaled: the whole source is placed at an offset, and the clip set above limits what lands
    // to dw by dh.
    cairo_set_source_surface(cr, src, -sx, -sy);
    cairo_pattern_set_filter(cairo_get_source(cr), sameDensity ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  }
  // alpha is 0..1, and full opacity uses the plain paint.
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// Corners unscaled, edges stretched along, centre both ways, onto d.
void PaintNineGrid(cairo_t* cr, cairo_surface_t* s, const CRect& d, int sx, int sy, int sw, int sh, int l, int t,
                   int r, int b) {
  // Margins larger than the target shrink proportionally instead of overlapping.
  int dl = l, dr = r, dt = t, db = b;
  // For example, l 10, r 30 and a target 20 wide give dl = 20*10/40 = 5 and dr = 15. The max(1,
  // ...) only guards the division.
  if (dl + dr > d.Width()) {
    dl = d.Width() * l / std::max(1, l + r);
    dr = d.Width() - dl;
  }
  if (dt + db > d.Height()) {
    dt = d.Height() * t / std::max(1, t + b);
    db = d.Height() - dt;
  }
  // When the margins exceed the source size, cw or ch is zero or negative, and PaintScaled then
  // skips the parts that use them.
  const int cw = sw - l - r, ch = sh - t - b;                       // source centre
  const int dcw = d.Width() - dl - dr, dch = d.Height() - dt - db;  // target centre
  // Column and row boundaries: with d.left 100, width 50, dl 5 and dr 15, x1 is 105, x2 is 135 and
  // dcw is 30.
  const int x0 = d.left, x1 = d.left + dl, x2 = d.right - dr;
  const int y0 = d.top, y1 = d.top + dt, y2 = d.bottom - db;
  // Source offsets are relative to (sx, sy), so the grid may sit anywhere inside a larger image.
  auto part = [&](int dx, int dy, int dw, int dh, int px, int py, int pw, int ph) {
    PaintScaled(cr, s, dx, dy, dw, dh, sx + px, sy + py, pw, ph, 1.0);
  };
  part(x0, y0, dl, dt, 0, 0, l, t);         // top-left
  part(x0, y1, dl, dch, 0, t, l, ch);       // left
  part(x0, y2, dl, db, 0, sh - b, l, b);    // bottom-left
  part(x1, y0, dcw, dt, l, 0, cw, t);       // top
  part(x2, y0, dr, dt, sw - r, 0, r, t);    // top-right
  part(x2, y1, dr, dch, sw - r, t, r, ch);  // right
  part(x2, y2, dr, db, sw - r, sh - b, r, b);  // bottom-right
  part(x1, y2, dcw, db, l, sh - b, cw, b);     // bottom
  part(x1, y1, dcw, dch, l, t, cw, ch);        // centre
}

// Kept nine-grids: a control's skin is stretched to the same size on every
// paint, and stretching (bilinear, nine parts) costs several times a plain
// copy of the result. Bounded per image and for the whole process.
constexpr long long kNineGridLargest = 128 * 1024;       // pixels of one kept grid
// Limit on entries per image, counting both rendered grids and sizes that are only noted.
constexpr size_t kNineGridsPerImage = 8;
constexpr long long kNineGridBudget = 8 * 1024 * 1024;   // pixels kept in all
// Pixels of all rendered grids in every image. It is atomic because images lock only their own
// mutex.
std::atomic<long long> g_nineGridPixels{0};

// Device pixels of a kept grid.
long long GridPixels(const std::array<int, 11>& key) {
  // Key layout: 0-3 are the source rect, 4-7 the margins, 8-9 the target size and 10 the scale in
  // hundredths. A 100x40 target at 150 gives ceil(150)*ceil(60) = 9000 pixels.
  const double s = key[10] / 100.0;
  return static_cast<long long>(std::ceil(key[8] * s) * std::ceil(key[9] * s));
}

}  // namespace

// The list is kept most-recently-used first. The first request for a key only records it with a
// null surface and returns null; a later request renders it. A non-null result is a new reference
// that the caller must destroy.
cairo_surface_t* Image::NineGridAt(const NineGridKey& key) const {
  const long long pixels = GridPixels(key);
  // Grids too large for the per-grid limit, and images without frames, are never kept.
  if (pixels > kNineGridLargest || frames_.empty()) return nullptr;
  std::lock_guard g(nineGridMu_);
  auto it = std::find_if(nineGrids_.begin(), nineGrids_.end(), [&](const NineGrid& n) { return n.key == key; });
  if (it == nineGrids_.end()) {
    // A size drawn once (a resize in progress) is only noted.
    if (nineGrids_.size() >= kNineGridsPerImage) {
      if (nineGrids_.back().surface) {
        cairo_surface_destroy(nineGrids_.back().surface);
        g_nineGridPixels -= GridPixels(nineGrids_.back().key);
      }
      nineGrids_.pop_back();
    }
    nineGrids_.insert(nineGrids_.begin(), NineGrid{key, nullptr});
    return nullptr;
  }
  // Moves the found entry to the front and keeps the others in order.
  std::rotate(nineGrids_.begin(), it, it + 1);
  NineGrid& n = nineGrids_.front();
  if (!n.surface) {
    // Reserving the pixels before allocating means concurrent images cannot overshoot the budget
    // together. When over budget, the reservation is undone and the entry stays noted, so a later
    // call retries.
    if (g_nineGridPixels.fetch_add(pixels) + pixels > kNineGridBudget) {
      g_nineGridPixels -= pixels;
      return nullptr;
    }
    const double scale = key[10] / 100.0;
    // The surface is sized in device pixels, and the device scale set below lets the painting use
    // logical units.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(key[8] * scale)),
                                                    static_cast<int>(std::ceil(key[9] * scale)));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      g_nineGridPixels -= pixels;
      return nullptr;
    }
    cairo_surface_set_device_scale(s, scale, scale);
    cairo_t* cr = cairo_create(s);
    // Renders from frame 0 into a logical rect of the target size, the same layout DrawNineGrid
    // would paint.
    PaintNineGrid(cr, frames_[0], CRect(0, 0, key[8], key[9]), key[0], key[1], key[2], key[3], key[4], key[5],
                  key[6], key[7]);
    cairo_destroy(cr);
    // Flushed so the finished pixels are complete before the surface is used as a paint source.
    cairo_surface_flush(s);
    n.surface = s;
  }
  // The extra reference keeps the surface valid for the caller even if the entry is evicted or
  // dropped meanwhile.
  return cairo_surface_reference(n.surface);
}

// Frees every rendered grid, returns its pixels to the global count and also forgets the sizes
// that were only noted.
void Image::DropNineGrids() const {
  std::lock_guard g(nineGridMu_);
  for (NineGrid& n : nineGrids_)
    if (n.surface) {
      cairo_surface_destroy(n.surface);
      g_nineGridPixels -= GridPixels(n.key);
    }
  nineGrids_.clear();
}

// Counts only rendered entries; noted sizes with no surface are excluded.
int Image::KeptNineGrids() const {
  std::lock_guard g(nineGridMu_);
  return static_cast<int>(std::count_if(nineGrids_.begin(), nineGrids_.end(),
                                        [](const NineGrid& n) { return n.surface != nullptr; }));
}

Canvas::Canvas(int width, int height) { Reset(width, height); }

Canvas::Canvas(int width, int height, double scale) { Reset(width, height, scale); }

// Takes its own reference to the surface. A null or failed surface leaves the canvas empty, so
// every draw call does nothing. The logical size is the device size divided by the device scale,
// rounded.
Canvas::Canvas(cairo_surface_t* target) {
  if (!target || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return;
  surface_ = cairo_surface_reference(target);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(target, &sx, &sy);
  scale_ = sx;
  width_ = static_cast<int>(std::lround(cairo_image_surface_get_width(target) / sx));
  height_ = static_cast<int>(std::lround(cairo_image_surface_get_height(target) / sy));
  cr_ = cairo_create(surface_);
}

Canvas::~Canvas() { Release(); }

// The moved-from canvas is left empty with scale 1, so its destructor releases nothing.
Canvas::Canvas(Canvas&& o) noexcept
    : surface_(std::exchange(o.surface_, nullptr)),
      cr_(std::exchange(o.cr_, nullptr)),
      width_(std::exchange(o.width_, 0)),
      height_(std::exchange(o.height_, 0)),
      scale_(std::exchange(o.scale_, 1.0)) {}

Canvas& Canvas::operator=(Canvas&& o) noexcept {
  // Without this guard, a self-move would release the very surface it is about to take.
  if (this != &o) {
    Release();
    surface_ = std::exchange(o.surface_, nullptr);
    cr_ = std::exchange(o.cr_, nullptr);
    width_ = std::exchange(o.width_, 0);
    height_ = std::exchange(o.height_, 0);
    scale_ = std::exchange(o.scale_, 1.0);
  }
  return *this;
}

void Canvas::Release() {
  // The context refers to the surface, so it is destroyed first.
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
  width_ = height_ = 0;
  scale_ = 1.0;
}

// Any failure leaves the canvas released and returns false. !(scale > 0) also rejects NaN. For
// example, 100x50 at scale 1.5 makes a 150x75 device-pixel surface.
bool Canvas::Reset(int width, int height, double scale) {
  Release();
  if (width < 1 || height < 1 || !(scale > 0)) return false;
  cairo_surface_t* s = gfx::NewImageSurface(static_cast<int>(std::ceil(width * scale)),
                                            static_cast<int>(std::ceil(height * scale)));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  if (scale != 1.0) cairo_surface_set_device_scale(s, scale, scale);
  scale_ = scale;
  surface_ = s;
  cr_ = cairo_create(s);
  width_ = width;
  height_ = height;
  return true;
}

void Canvas::Save() {
  if (cr_) cairo_save(cr_);
}
void Canvas::Restore() {
  if (cr_) cairo_restore(cr_);
}

void Canvas::Clip(const CRect& r) {
  if (!cr_) return;
  RectPath(cr_, r);
  cairo_clip(cr_);
}

// Rounds the clip extents outward to whole user-space pixels.
CRect Canvas::ClipBox() const {
  if (!cr_) return {};
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  return CRect(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
               static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2)));
}

void Canvas::FillRect(const CRect& r, ARGB colour) {
  // A fully transparent colour would leave the pixels unchanged under the default blend, so it is
  // skipped.
  if (!cr_ || r.IsRectEmpty() || AlphaOf(colour) == 0) return;
  SetSource(cr_, colour);
  RectPath(cr_, r);
  cairo_fill(cr_);
}

void Canvas::SetPixels(const CRect& r, ARGB colour) {
  if (!cr_ || r.IsRectEmpty()) return;
  cairo_save(cr_);
  // SOURCE replaces the pixels, alpha included, so a transparent colour clears the area instead of
  // blending.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  SetSource(cr_, colour);
  RectPath(cr_, r);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Canvas::Copy(const CRect& dst, const Canvas& src, int sx, int sy) {
  if (!cr_ || !src.surface_ || dst.IsRectEmpty()) return;
  // Flushing the source completes any pending drawing on it before it is read. It is then placed
  // so that its (sx, sy) lands at dst's corner, and its pixels replace dst rather than blend.
  cairo_surface_flush(src.surface_);
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  RectPath(cr_, dst);
  cairo_clip(cr_);
  cairo_set_source_surface(cr_, src.surface_, dst.left - sx, dst.top - sy);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canvas::Blend(const CRect& dst, const Canvas& src, const CRect& s, int alpha) {
  if (!cr_ || !src.surface_ || alpha <= 0) return;
  cairo_surface_flush(src.surface_);
  // The source rect s is scaled onto dst, and alpha is clamped from the 0..255 range to 0..1.
  PaintScaled(cr_, src.surface_, dst.left, dst.top, dst.Width(), dst.Height(), s.left, s.top, s.Width(),
              s.Height(), std::min(alpha, 255) / 255.0);
}

void Canvas::DrawImage(const Image& img, const CRect& dst, int sx, int sy, int sw, int sh, int alpha,
                       int frame) {
  if (!cr_ || alpha <= 0) return;
  // A null frame surface is ignored by PaintScaled.
  PaintScaled(cr_, img.Surface(frame), dst.left, dst.top, dst.Width(), dst.Height(), sx, sy, sw, sh,
              std::min(alpha, 255) / 255.0);
}

void Canvas::DrawImage(const Image& img, int x, int y) {
  // Draws the whole image at its natural size with its corner at (x, y).
  DrawImage(img, CRect(x, y, x + img.Width(), y + img.Height()), 0, 0, img.Width(), img.Height());
}

void Canvas::DrawNineGrid(const Image& img, const CRect& d, int sx, int sy, int sw, int sh, int l, int t,
                          int r, int b) {
  if (!cr_ || d.IsRectEmpty() || sw <= 0 || sh <= 0) return;
  cairo_surface_t* s = img.Surface();
  if (!s) return;
  // Each part lands on whole pixels and none overlaps another, so the kept
  // grid blended over is the same pixels as the parts blended one by one.
  if (cairo_surface_t* kept =
          img.NineGridAt({sx, sy, sw, sh, l, t, r, b, d.Width(), d.Height(), static_cast<int>(std::lround(scale_ * 100))})) {
    PaintScaled(cr_, kept, d.left, d.top, d.Width(), d.Height(), 0, 0, d.Width(), d.Height(), 1.0);
    cairo_surface_destroy(kept);
    return;
  }
  // Used when no grid is kept yet, when the grid is too large, or when the budget is full.
  PaintNineGrid(cr_, s, d, sx, sy, sw, sh, l, t, r, b);
}

void Canvas::LinearGradient(const CRect& r, ARGB from, ARGB to, bool vertical) {
  if (!cr_ || r.IsRectEmpty()) return;
  // The gradient runs along r's own span, top to bottom or left to right, in user space.
  cairo_pattern_t* p = vertical ? cairo_pattern_create_linear(0, r.top, 0, r.bottom)
                                : cairo_pattern_create_linear(r.left, 0, r.right, 0);
  auto stop = [&](double at, ARGB c) {
    cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                      (c & 0xFF) / 255.0, (c >> 24) / 255.0);
  };
  stop(0, from);
  stop(1, to);
  cairo_set_source(cr_, p);
  RectPath(cr_, r);
  cairo_fill(cr_);
  // The context keeps its own reference to the pattern while it is the source, so the pattern can
  // be destroyed here.
  cairo_pattern_destroy(p);
}

void Canvas::DrawLine(double x1, double y1, double x2, double y2, ARGB colour, double width) {
  if (!cr_) return;
  SetSource(cr_, colour);
  cairo_set_line_width(cr_, width);
  // Odd widths on the pixel centre give crisp one-pixel lines.
  const double off = (static_cast<int>(width) % 2) ? 0.5 : 0.0;
  // Only axis-aligned lines are shifted; diagonal lines keep their coordinates.
  cairo_move_to(cr_, x1 + (x1 == x2 ? off : 0), y1 + (y1 == y2 ? off : 0));
  cairo_line_to(cr_, x2 + (x1 == x2 ? off : 0), y2 + (y1 == y2 ? off : 0));
  cairo_stroke(cr_);
}

// Only builds the path, which the caller then fills or strokes with FillPath or StrokePath. A
// non-positive radius gives a plain rectangle, and radii are clamped to half the size so the
// opposite corners meet.
void Canvas::RoundRectPath(double x, double y, double w, double h, double rx, double ry) {
  if (!cr_) return;
  cairo_new_path(cr_);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr_, x, y, w, h);
    return;
  }
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  // A unit arc in scaled space gives an elliptical quarter. Save and restore undo only the
  // transform, because cairo's current path is not part of the saved state.
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx, ry);
    cairo_arc(cr_, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr_);
  };
  // The path runs clockwise from the top edge, so each arc starts where the previous straight edge
  // ended.
  cairo_move_to(cr_, x + rx, y);
  cairo_line_to(cr_, x + w - rx, y);
  corner(x + w - rx, y + ry, -M_PI / 2);
  cairo_line_to(cr_, x + w, y + h - ry);
  corner(x + w - rx, y + h - ry, 0);
  cairo_line_to(cr_, x + rx, y + h);
  corner(x + rx, y + h - ry, M_PI / 2);
  cairo_line_to(cr_, x, y + ry);
  corner(x + rx, y + ry, M_PI);
  cairo_close_path(cr_);
}

void Canvas::StrokePolyline(const std::vector<Point2>& points, ARGB colour, double width) {
  if (!cr_ || points.empty()) return;
  cairo_save(cr_);
  cairo_move_to(cr_, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  SetSource(cr_, colour);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Canvas::StrokeDashedRect(double x, double y, double w, double h, ARGB colour, double width, double dash) {
  if (!cr_) return;
  cairo_save(cr_);
  // Dashes and gaps have equal length, starting with a dash at the rectangle's corner.
  const double dots[] = {dash, dash};
  cairo_set_dash(cr_, dots, 2, 0);
  cairo_set_line_width(cr_, width);
  SetSource(cr_, colour);
  cairo_rectangle(cr_, x, y, w, h);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Canvas::FillTiled(const CRect& r, const Canvas& tile) {
  if (!cr_ || !tile.surface_) return;
  cairo_save(cr_);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(tile.surface_);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_matrix_t m;
  // Translating the pattern matrix anchors the tile's origin at r's top-left, not at the canvas
  // origin.
  cairo_matrix_init_translate(&m, -r.left, -r.top);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(cr_, p);
  RectPath(cr_, r);
  cairo_fill(cr_);
  cairo_pattern_destroy(p);
  cairo_restore(cr_);
}

// Returns premultiplied ARGB32 rows of Stride() bytes in device pixels, or null for other
// surfaces. Call MarkDirty after writing so cairo rereads them.
unsigned char* Canvas::Pixels() {
  if (!surface_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface_) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

int Canvas::Stride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }

void Canvas::MarkDirty() {
  if (surface_) cairo_surface_mark_dirty(surface_);
}

void Canvas::MarkDirty(const CRect& r) {
  if (surface_) cairo_surface_mark_dirty_rectangle(surface_, r.left, r.top, r.Width(), r.Height());
}

// True when raw pixel rows and columns map one to one onto logical coordinates.
bool Canvas::PixelsAtOrigin() const {
  if (!surface_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface_) != CAIRO_FORMAT_ARGB32)
    return false;
  double ox = 0, oy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(surface_, &ox, &oy);
  cairo_surface_get_device_scale(surface_, &sx, &sy);
  return ox == 0 && oy == 0 && sx == 1 && sy == 1;
}

// The context matrix does not include the surface's device scale, so callers pair this check with
// PixelsAtOrigin.
bool Canvas::DrawsUntransformed() const {
  if (!cr_ || cairo_get_target(cr_) != surface_) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0;
}

// Returns false and leaves out empty when cairo cannot express the clip as rectangles. Each
// rectangle is rounded outward.
bool Canvas::ClipRects(std::vector<CRect>* out) const {
  out->clear();
  if (!cr_) return false;
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
  const bool ok = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; ok && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    out->emplace_back(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                      static_cast<int>(std::ceil(r.x + r.width)), static_cast<int>(std::ceil(r.y + r.height)));
  }
  cairo_rectangle_list_destroy(list);
  return ok;
}

void Canvas::FillPath(ARGB colour, bool keep) {
  if (!cr_) return;
  SetSource(cr_, colour);
  // keep leaves the path in place, so it can then be stroked with StrokePath.
  keep ? cairo_fill_preserve(cr_) : cairo_fill(cr_);
}

void Canvas::StrokePath(ARGB colour, double width) {
  if (!cr_) return;
  SetSource(cr_, colour);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

// Takes logical coordinates, and anything outside the canvas reads as 0. At scale 1.5, x 99 maps
// to device column 148, clamped to the last column.
ARGB Canvas::PixelAt(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  if (scale_ != 1.0) {
    x = std::min(static_cast<int>(x * scale_), cairo_image_surface_get_width(surface_) - 1);
    y = std::min(static_cast<int>(y * scale_), cairo_image_surface_get_height(surface_) - 1);
  }
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // Reads one native-endian 32-bit word, the layout cairo uses for ARGB32.
  const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  const unsigned a = p >> 24;
  if (a == 0) return 0;
  // Undoes premultiplication with rounding. With a 128 and a stored 64, (64*255 + 64) / 128 gives
  // 128.
  auto un = [a](unsigned v) { return std::min(255u, (v * 255 + a / 2) / a); };
  return MakeARGB(a, un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
}

bool Canvas::WritePng(const std::string& path) const {
  if (!surface_) return false;
  cairo_surface_flush(surface_);
  // Returns false when there is no surface or when cairo reports a write error.
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace kelvo

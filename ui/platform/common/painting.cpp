// Painting support: icons, regions and layered windows, invalidation,
// back buffers and presenting.
#include "ui/platform/common/state.h"

namespace kelvo::platform {
using namespace detail;


// The pixels are copied into a new ARGB32 surface owned by the icon; s stays the caller's. SOURCE
// copies alpha unchanged.
HICON CreateIconFromSurface(cairo_surface_t* s) {
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w <= 0 || h <= 0) return nullptr;
  auto* icon = new IconObject;
  icon->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(icon->image);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(icon->image);
  return icon;
}
BOOL DestroyIcon(HICON i) {
  if (!i) return FALSE;
  cairo_surface_destroy(i->image);
  delete i;
  return TRUE;
}

// The corners are normalised, and an empty rectangle gives a region with no rects.
HRGN CreateRectRgn(int l, int t, int r, int b) {
  auto* rg = new RegionObject;
  RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  if (!Empty(rc)) rg->rects.push_back(rc);
  return rg;
}
// Builds one row per pixel line, inset at the elliptic corners, and merges runs of equal span. For
// example, a 10 by 10 box with ew = eh = 4 gives inset 1 on rows 0 and 9 and 0 on rows 1 to 8:
// three rects.
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
  auto* rg = new RegionObject;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  int w = r - l, h = b - t;
  ew = std::clamp(ew, 0, w);
  eh = std::clamp(eh, 0, h);
  if (w <= 0 || h <= 0) return rg;
  double rx = ew / 2.0, ry = eh / 2.0;
  for (int y = 0; y < h; ++y) {
    int inset = 0;
    double cy = y + 0.5;
    double dy = 0;
    if (ry > 0 && cy < ry) dy = ry - cy;
    if (ry > 0 && cy > h - ry) dy = cy - (h - ry);
    if (dy > 0 && rx > 0) {
      double f = 1.0 - (dy * dy) / (ry * ry);
      double dx = rx * std::sqrt(std::max(0.0, f));
      inset = static_cast<int>(std::lround(rx - dx));
    }
    RECT row{l + inset, t + y, r - inset, t + y + 1};
    if (Empty(row)) continue;
    // Merge rows of equal span.
    if (!rg->rects.empty() && rg->rects.back().left == row.left && rg->rects.back().right == row.right &&
        rg->rects.back().bottom == row.top)
      rg->rects.back().bottom = row.bottom;
    else
      rg->rects.push_back(row);
  }
  return rg;
}
BOOL DeleteObject(HRGN r) {
  if (!r) return FALSE;
  delete r;
  return TRUE;
}
BOOL PtInRegion(HRGN r, int x, int y) {
  if (!r) return FALSE;
  for (const RECT& rc : r->rects)
    if (Contains(rc, POINT{x, y})) return TRUE;
  return FALSE;
}
// The window takes ownership of r and frees its previous region.
int SetWindowRgn(HWND w, HRGN r, BOOL redraw) {
  if (!core::Alive(w)) return 0;
  if (w->region) DeleteObject(w->region);
  w->region = r;
  core::Get()->ShapeChanged(w);
  if (redraw) InvalidateAll(w, true);
  return 1;
}
BOOL SetLayeredWindowAttributes(HWND w, COLORREF key, BYTE alpha, DWORD flags) {
  if (!core::Alive(w) || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  w->colorKey = key;
  // Without LWA_ALPHA the constant alpha is reset to opaque.
  w->constAlpha = (flags & LWA_ALPHA) ? alpha : 255;
  w->lwaFlags = flags;
  core::Get()->ShapeChanged(w);
  InvalidateAll(w, false);
  return TRUE;
}

BOOL UpdateLayeredWindow(HWND w, const POINT* dst, const SIZE* size, cairo_surface_t* src, BYTE alpha) {
  if (!core::Alive(w) || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  if (dst || size) {
    int x = dst ? dst->x : w->rect.left, y = dst ? dst->y : w->rect.top;
    int cx = size ? size->cx : Width(w->rect), cy = size ? size->cy : Height(w->rect);
    SetWindowPos(w, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The layered mode changes from attribute-based to per-pixel; the backend hears of it only when
  // the mode or alpha actually differ.
  bool shapeChange = w->lwaFlags != 0 || w->constAlpha != alpha;
  w->lwaFlags = 0;
  w->constAlpha = alpha;
  if (shapeChange) core::Get()->ShapeChanged(w);
  EnsureBackBuffer(w);
  // src is painted at 0,0 into the back buffer; dirty state is cleared because the whole buffer is
  // presented next.
  if (src) {
    cairo_surface_flush(src);
    cairo_t* cr = cairo_create(w->back);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(w->back);
  }
  {
    std::lock_guard lk(w->paintMu);
    ClearDirtyLocked(w);
  }
  RECT all{0, 0, Width(w->rect), Height(w->rect)};
  if (w->visible) core::Get()->Present(w, all);
  return TRUE;
}


// ---- painting ---------------------------------------------------------------------------
namespace {
// Past this many pieces, or once they add up to their bounding box, the box
// is as cheap to paint.
constexpr size_t kMaxDirtyRects = 1024;

// An empty rectangle has area 0.
long long Area(const RECT& r) { return Empty(r) ? 0 : static_cast<long long>(Width(r)) * Height(r); }
bool Covers(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// A piece covering the whole box restarts the list, while a piece inside the most recent one is
// skipped. Once there are 1024 pieces, or their summed area reaches the box's, they collapse to
// the box. For example, box 0,0,10,10 plus piece 10,0,20,10 sums to 200, the new box's area, so
// one rect remains.
void AddDirtyLocked(WindowObject* w, const RECT& add) {
  if (!w->dirty || Covers(add, w->dirtyRect)) {
    w->dirtyRect = add;
    w->dirtyRects.assign(1, add);
    w->dirtyArea = Area(add);
    return;
  }
  if (Covers(w->dirtyRects.back(), add)) return;
  w->dirtyRect = Union(w->dirtyRect, add);
  w->dirtyArea += Area(add);
  if (w->dirtyRects.size() >= kMaxDirtyRects || w->dirtyArea >= Area(w->dirtyRect)) {
    w->dirtyRects.assign(1, w->dirtyRect);
    w->dirtyArea = Area(w->dirtyRect);
  } else {
    w->dirtyRects.push_back(add);
  }
}
}  // namespace

// The caller must hold paintMu.
void detail::ClearDirtyLocked(WindowObject* w) {
  w->dirty = false;
  w->erase = false;
  w->dirtyRect = RECT{};
  w->dirtyRects.clear();
  w->dirtyArea = 0;
}

// The rectangle is clipped to the client area. An empty result with erase set only marks erase,
// and only if the window is already dirty.
BOOL InvalidateRect(HWND w, const RECT* r, BOOL erase) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return FALSE;
    RECT client{0, 0, Width(w->rect), Height(w->rect)};
    RECT add = r ? Intersect(*r, client) : client;
    std::lock_guard lk(w->paintMu);
    if (Empty(add)) {
      if (erase) w->erase = w->erase || w->dirty;
      return TRUE;
    }
    AddDirtyLocked(w, add);
    if (erase) w->erase = true;
    // A window already dirty has had its loop woken; it finds the new piece
    // when it paints.
    if (!w->dirty) q = w->queue;
    w->dirty = true;
  }
  if (q) q->Wake();
  return TRUE;
}
// Same as InvalidateRect for several pieces, without erase; the thread is woken only when the
// window goes from clean to dirty.
BOOL InvalidateRects(HWND w, const std::vector<RECT>& rects) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return FALSE;
    const RECT client{0, 0, Width(w->rect), Height(w->rect)};
    std::lock_guard lk(w->paintMu);
    const bool wasDirty = w->dirty;
    for (const RECT& r : rects) {
      const RECT add = Intersect(r, client);
      if (Empty(add)) continue;
      AddDirtyLocked(w, add);
      w->dirty = true;
    }
    if (!wasDirty && w->dirty) q = w->queue;
  }
  if (q) q->Wake();
  return TRUE;
}
// A null rectangle clears everything. Otherwise the box shrinks only when r spans its full width
// or height and overlaps one edge. For example, d 0,0,100,50 with r -10,0,200,20 gives top 20.
BOOL ValidateRect(HWND w, const RECT* r) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w)) return FALSE;
  std::lock_guard lk(w->paintMu);
  if (!r) {
    ClearDirtyLocked(w);
    return TRUE;
  }
  // A bounding box can only shrink when r covers a whole side of it.
  RECT d = w->dirtyRect;
  if (r->left <= d.left && r->right >= d.right) {
    if (r->top <= d.top && r->bottom > d.top) d.top = std::min(r->bottom, d.bottom);
    else if (r->bottom >= d.bottom && r->top < d.bottom) d.bottom = std::max(r->top, d.top);
  } else if (r->top <= d.top && r->bottom >= d.bottom) {
    if (r->left <= d.left && r->right > d.left) d.left = std::min(r->right, d.right);
    else if (r->right >= d.right && r->left < d.right) d.right = std::max(r->left, d.left);
  }
  w->dirtyRect = d;
  if (Empty(d)) {
    ClearDirtyLocked(w);
    return TRUE;
  }
  // What was cut off the box was validated: the pieces keep what is left.
  std::vector<RECT> kept;
  long long area = 0;
  for (const RECT& p : w->dirtyRects) {
    const RECT q = Intersect(p, d);
    if (!Empty(q)) kept.push_back(q), area += Area(q);
  }
  w->dirtyRects.swap(kept);
  w->dirtyArea = area;
  return TRUE;
}
BOOL GetUpdateRect(HWND w, RECT* r, BOOL) {
  std::lock_guard g(g_mu);
  if (!AliveLocked(w)) return FALSE;
  std::lock_guard lk(w->paintMu);
  if (r) *r = w->dirty ? w->dirtyRect : RECT{};
  return w->dirty ? TRUE : FALSE;
}
// The dirty pieces move to paintRects and dirty state is cleared, so invalidations made while
// painting start a new round. fErase true means the window still has to erase, and a nonzero
// WM_ERASEBKGND answer clears it.
HDC BeginPaint(HWND w, PAINTSTRUCT* ps) {
  if (!core::Alive(w) || !ps) return nullptr;
  EnsureBackBuffer(w);
  bool erase;
  {
    std::lock_guard lk(w->paintMu);
    ps->rcPaint = w->dirty ? w->dirtyRect : RECT{};
    erase = w->erase;
    w->paintRects.swap(w->dirtyRects);
    // When the window was not dirty, leftover pieces are discarded.
    if (!w->dirty) w->paintRects.clear();
    ClearDirtyLocked(w);
    w->inPaint = true;
  }
  ps->hdc = w->back;
  ps->fErase = erase ? TRUE : FALSE;
  if (erase) ps->fErase = CallProc(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(w->back), 0) ? FALSE : TRUE;
  return w->back;
}
// Only several pieces that all lie inside rcPaint are presented one by one; otherwise the rcPaint
// box is presented.
BOOL EndPaint(HWND w, const PAINTSTRUCT* ps) {
  if (!core::Alive(w) || !ps) return FALSE;
  w->inPaint = false;
  std::vector<RECT> parts;
  {
    std::lock_guard lk(w->paintMu);
    parts.swap(w->paintRects);
  }
  if (w->back) cairo_surface_flush(w->back);
  if (!IsVisibleChain(w) || Empty(ps->rcPaint)) return TRUE;
  // Only the pieces that were dirty, as long as they lie in what was painted.
  bool pieces = parts.size() > 1;
  for (const RECT& p : parts) pieces = pieces && Covers(ps->rcPaint, p);
  if (pieces)
    core::Get()->PresentRects(w, parts);
  else
    core::Get()->Present(w, ps->rcPaint);
  return TRUE;
}
// Returns pieces only during a paint that has several; 0 tells the caller to paint the rcPaint
// box.
int GetPaintRects(HWND w, std::vector<RECT>* out) {
  if (!out) return 0;
  out->clear();
  if (!core::Alive(w)) return 0;
  std::lock_guard lk(w->paintMu);
  if (w->inPaint && w->paintRects.size() > 1) *out = w->paintRects;
  return static_cast<int>(out->size());
}
// Calls WM_PAINT synchronously rather than waiting for the loop.
BOOL UpdateWindow(HWND w) {
  if (!core::Alive(w)) return FALSE;
  bool dirty;
  {
    std::lock_guard lk(w->paintMu);
    dirty = w->dirty;
  }
  if (dirty && IsVisibleChain(w)) CallProc(w, WM_PAINT, 0, 0);
  return TRUE;
}
// The DC is the back buffer itself, and ReleaseDC only checks that the window is alive.
HDC GetDC(HWND w) {
  if (!core::Alive(w)) return nullptr;
  EnsureBackBuffer(w);
  return w->back;
}
int ReleaseDC(HWND w, HDC) { return core::Alive(w) ? 1 : 0; }
HDC CopyPresentedFrame(HWND w) {
  if (!core::Alive(w)) return nullptr;
  return core::Get()->CopyPresented(w);
}

// The device scale is copied so drawing maps pixel for pixel, then reset to 1 so the caller sees
// raw pixels. Alpha is forced opaque for windows without WS_EX_LAYERED, and the region is applied
// last.
cairo_surface_t* Backend::CopyPresented(WindowObject* w) {
  if (!w->back) return nullptr;
  cairo_surface_flush(w->back);
  const int wd = cairo_image_surface_get_width(w->back), ht = cairo_image_surface_get_height(w->back);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, wd, ht);
  // Pixel for pixel: the copy takes the buffer's scale while it is drawn.
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(w->back, &sx, &sy);
  cairo_surface_set_device_scale(out, sx, sy);
  cairo_t* cr = cairo_create(out);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w->back, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_set_device_scale(out, 1, 1);
  cairo_surface_flush(out);
  if (!(w->exStyle & WS_EX_LAYERED)) {
    // An opaque window shows no alpha.
    unsigned char* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < ht; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < wd; ++x) row[x] |= 0xFF000000u;
    }
    cairo_surface_mark_dirty(out);
  }
  core::ApplyRegion(out, w);
  return out;
}

// The rectangle is clipped to the window size, and nothing is presented while the window is
// hidden.
BOOL PresentRect(HWND w, const RECT* r) {
  if (!core::Alive(w) || !w->back) return FALSE;
  cairo_surface_flush(w->back);
  RECT all{0, 0, Width(w->rect), Height(w->rect)};
  RECT p = r ? Intersect(*r, all) : all;
  if (IsVisibleChain(w) && !Empty(p)) core::Get()->Present(w, p);
  return TRUE;
}


}  // namespace kelvo::platform

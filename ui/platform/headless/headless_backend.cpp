// Headless backend: windows are surfaces in memory on a virtual screen.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "ui/platform/common/internal.h"
#include "ui/platform/gfx/surface_memory.h"
#include "ui/platform/headless/headless.h"

namespace kelvo::platform {
namespace {

// Per-window state behind WindowObject::native, created in CreateNative and freed in
// DestroyNative. Presents, PreeditSpot and the test queries read and write frame, frames,
// lastPresent, lastPieces and spot under g_hmu.
struct HeadlessWindow {
  cairo_surface_t* frame = nullptr;  // what was last presented, raw
  int frames = 0;
  RECT lastPresent;                // bounding box of the last present
  std::vector<RECT> lastPieces;    // and what it copied
  int captionDrags = 0;
  HCURSOR cursor = nullptr;
  // The caret spot last given to an input method: a rectangle one pixel wide in client
  // coordinates.
  RECT spot;
};

// Guards the globals below, as well as each window's frame, counters and spot.
std::mutex g_hmu;
RECT g_screen{0, 0, 1920, 1080};
RECT g_work{0, 0, 1920, 1080};
bool g_compositor = true;
// Virtual milliseconds. Only AdvanceInputClock moves the clock, and MakeHeadlessBackend leaves it
// as it is.
DWORD g_inputClock = 1000;
// The pointer, kept in logical coordinates.
POINT g_pointer;
std::wstring g_clipboard;
// The flags tell an empty string apart from one that was never set; Get returns false until Set
// has run.
bool g_hasClipboard = false;
std::wstring g_primary;
bool g_hasPrimary = false;

HeadlessWindow* H(WindowObject* w) { return static_cast<HeadlessWindow*>(w->native); }

class HeadlessBackend : public Backend {
 public:
  const char* Name() const override { return "headless"; }
  bool HasCompositor() override {
    std::lock_guard lk(g_hmu);
    return g_compositor;
  }
  bool CreateNative(WindowObject* w) override {
    w->native = new HeadlessWindow;
    return true;
  }
  void DestroyNative(WindowObject* w) override {
    auto* h = H(w);
    if (!h) return;
    if (h->frame) cairo_surface_destroy(h->frame);
    delete h;
    w->native = nullptr;
  }
  void Show(WindowObject*, bool) override {}
  void Geometry(WindowObject*) override {}
  void Title(WindowObject*) override {}
  void Restack(WindowObject*) override {}
  void StyleChanged(WindowObject*) override {}
  // Back buffers are plain image surfaces, so PresentRects can read their pixels directly.
  cairo_surface_t* CreateBackBuffer(WindowObject*, int width, int height) override {
    return gfx::NewImageSurface(width, height);
  }
  void FreeBackBuffer(WindowObject*, cairo_surface_t* s) override { cairo_surface_destroy(s); }
  void Present(WindowObject* w, const RECT& r) override { PresentRects(w, std::vector<RECT>{r}); }
  // Copies the listed rectangles of the back buffer into frame, which stands for what the screen
  // shows, and records their union and the list itself for tests.
  void PresentRects(WindowObject* w, const std::vector<RECT>& rects) override {
    auto* h = H(w);
    if (!h || !w->back || rects.empty()) return;
    int bw = cairo_image_surface_get_width(w->back), bh = cairo_image_surface_get_height(w->back);
    std::lock_guard lk(g_hmu);
    // When the back buffer's size has changed, frame is replaced by a new surface, and only this
    // present's rectangles are copied into it.
    if (!h->frame || cairo_image_surface_get_width(h->frame) != bw ||
        cairo_image_surface_get_height(h->frame) != bh) {
      if (h->frame) cairo_surface_destroy(h->frame);
      h->frame = gfx::NewImageSurface(bw, bh);
    }
    // Row by row, as a window system copies a damaged area.
    cairo_surface_flush(w->back);
    cairo_surface_flush(h->frame);
    const unsigned char* src = cairo_image_surface_get_data(w->back);
    unsigned char* dst = cairo_image_surface_get_data(h->frame);
    const int srcStride = cairo_image_surface_get_stride(w->back), dstStride = cairo_image_surface_get_stride(h->frame);
    // box grows into the union of all rectangles in logical coordinates, while the copy itself
    // works in device pixels.
    RECT box = rects.front();
    for (const RECT& logical : rects) {
      box = RECT{std::min(box.left, logical.left), std::min(box.top, logical.top), std::max(box.right, logical.right),
                 std::max(box.bottom, logical.bottom)};
      // Each rectangle is converted to device pixels and clipped to the buffer. For example, at
      // scale 1, {10,5,20,8} with bw 15 copies rows 5, 6 and 7, x 10 to 14, which is 20 bytes per
      // row.
      const RECT r = core::ToDevice(logical);
      const LONG l = std::max<LONG>(r.left, 0), t = std::max<LONG>(r.top, 0), rr = std::min<LONG>(r.right, bw),
                 b = std::min<LONG>(r.bottom, bh);
      if (!src || !dst || rr <= l || b <= t) continue;
      // Rows lie far apart: lines asked for a few rows ahead arrive together.
      constexpr LONG kAhead = 8;
      for (LONG y = t; y < b; ++y) {
        // A write hint for the destination row eight rows ahead, issued only while that row is
        // still inside the rectangle.
        if (y + kAhead < b) __builtin_prefetch(dst + static_cast<size_t>(y + kAhead) * dstStride + static_cast<size_t>(l) * 4, 1);
        std::memcpy(dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(l) * 4,
                    src + static_cast<size_t>(y) * srcStride + static_cast<size_t>(l) * 4,
                    static_cast<size_t>(rr - l) * 4);
      }
    }
    cairo_surface_mark_dirty(h->frame);
    // frames counts every present that had a back buffer and a non-empty list, even one whose
    // rectangles all fell outside the buffer.
    ++h->frames;
    h->lastPresent = box;
    h->lastPieces = rects;
  }
  // The core receives the same view tests get: alpha rules, colour key and region applied.
  cairo_surface_t* CopyPresented(WindowObject* w) override { return headless::CopyFrame(w); }
  void PreeditSpot(WindowObject* w, POINT at, int height) override {
    std::lock_guard lk(g_hmu);
    if (H(w)) H(w)->spot = RECT{at.x, at.y, at.x + 1, at.y + height};
  }
  void ShapeChanged(WindowObject*) override {}
  void Cursor(WindowObject* w, HCURSOR c) override {
    if (H(w)) H(w)->cursor = c;
  }
  void Icon(WindowObject*) override {}
  bool BeginMove(WindowObject* w, POINT) override {
    if (H(w)) ++H(w)->captionDrags;
    // Nothing moves here; the call only counts caption drags for CaptionDragCount.
    return false;  // moved by the core as the pointer moves
  }
  void Capture(WindowObject*, bool) override {}
  void Focus(WindowObject*) override {}
  // The values are copied under the lock and converted to logical coordinates after it is
  // released.
  void Screen(RECT* screen, RECT* work) override {
    RECT s, w;
    {
      std::lock_guard lk(g_hmu);
      s = g_screen;
      w = g_work;
    }
    *screen = core::ToLogical(s);
    *work = core::ToLogical(w);
  }
  POINT CursorPos() override {
    std::lock_guard lk(g_hmu);
    return g_pointer;
  }
  // Logical coordinates are turned into device pixels for MouseMove, which converts them back, so
  // a warp takes the same path as injected pointer input.
  void WarpCursor(int x, int y) override { headless::MouseMove(core::ToDevice(x), core::ToDevice(y)); }
  void ClipCursor(const RECT*) override {}
  void SynthesizeKey(UINT vk, bool down) override { headless::Key(vk, down); }
  bool SetClipboard(const std::wstring& text) override {
    std::lock_guard lk(g_hmu);
    g_clipboard = text;
    g_hasClipboard = true;
    return true;
  }
  bool GetClipboard(std::wstring* text) override {
    std::lock_guard lk(g_hmu);
    if (!g_hasClipboard) return false;
    *text = g_clipboard;
    return true;
  }
  bool SetPrimary(const std::wstring& text) override {
    std::lock_guard lk(g_hmu);
    g_primary = text;
    g_hasPrimary = true;
    return true;
  }
  bool GetPrimary(std::wstring* text) override {
    std::lock_guard lk(g_hmu);
    if (!g_hasPrimary) return false;
    *text = g_primary;
    return true;
  }
  // No file descriptor and no queue: input arrives only through the headless functions, which call
  // straight into the core.
  int EventFd() override { return -1; }
  void Pump() override {}
  bool HasQueued() override { return false; }
  DWORD InputTime() override {
    std::lock_guard lk(g_hmu);
    return g_inputClock;
  }
};

// Takes g_hmu itself, so no caller may hold it; std::mutex is not recursive.
DWORD Now() {
  std::lock_guard lk(g_hmu);
  return g_inputClock;
}

}  // namespace

// Resets the screen, work area, compositor, pointer and clipboard flags for each new backend. The
// old clipboard strings read as absent, and the input clock keeps its value.
std::unique_ptr<Backend> MakeHeadlessBackend() {
  std::lock_guard lk(g_hmu);
  g_screen = RECT{0, 0, 1920, 1080};
  g_work = g_screen;
  g_compositor = true;
  g_pointer = POINT{};
  g_hasClipboard = false;
  g_hasPrimary = false;
  return std::make_unique<HeadlessBackend>();
}

namespace headless {

void SetScreen(int width, int height, RECT work) {
  core::Get();
  std::lock_guard lk(g_hmu);
  g_screen = RECT{0, 0, width, height};
  g_work = work;
}

void SetCompositor(bool on) {
  core::Get();
  std::lock_guard lk(g_hmu);
  g_compositor = on;
}

// The lock is released before calling the core, because Now() takes g_hmu again, and so do backend
// methods such as CursorPos.
void MouseMove(int x, int y) {
  const POINT logical{core::ToLogical(x), core::ToLogical(y)};
  {
    std::lock_guard lk(g_hmu);
    g_pointer = logical;
  }
  core::MouseMove(logical, nullptr, Now());
}

// Buttons act at the last position set by MouseMove or WarpCursor.
void MouseButton(int button, bool down) {
  POINT p;
  {
    std::lock_guard lk(g_hmu);
    p = g_pointer;
  }
  core::MouseButton(button, down, p, nullptr, Now());
}

void MouseWheel(int delta) {
  POINT p;
  {
    std::lock_guard lk(g_hmu);
    p = g_pointer;
  }
  core::MouseWheel(delta, false, p, nullptr, Now());
}

void Key(UINT vk, bool down, wchar_t chr) { core::Key(vk, down, 0, false, chr, Now()); }

void AdvanceInputClock(DWORD ms) {
  std::lock_guard lk(g_hmu);
  g_inputClock += ms;
}

// Returns a new surface that the caller destroys. The shared frame is read only while g_hmu is
// held, and the per-pixel work afterwards runs on the private copy.
cairo_surface_t* CopyFrame(HWND w) {
  if (!core::Alive(w) || !H(w)) return nullptr;
  bool compositor;
  cairo_surface_t* out;
  {
    std::lock_guard lk(g_hmu);
    if (!H(w)->frame) return nullptr;
    compositor = g_compositor;
    cairo_surface_t* f = H(w)->frame;
    out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(f),
                                     cairo_image_surface_get_height(f));
    cairo_t* cr = cairo_create(out);
    // SOURCE replaces instead of blending, so the copy keeps the frame's alpha exactly.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, f, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(out);
  // What a screen would show: an opaque window ignores alpha; a layered
  // window keeps it (or gets a 1-bit shape without a compositor); colour key
  // and constant alpha apply to layered windows.
  int wd = cairo_image_surface_get_width(out), ht = cairo_image_surface_get_height(out);
  int stride = cairo_image_surface_get_stride(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  bool layered = w->exStyle & WS_EX_LAYERED;
  COLORREF key = w->colorKey;
  // COLORREF keeps red in its low byte; this rebuilds it as opaque 0xAARRGGBB. For example,
  // 0x00332211 becomes 0xFF112233, which is compared with the pixel whose alpha has been forced to
  // 0xFF.
  std::uint32_t keyPix = 0xFF000000u | ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
  for (int y = 0; y < ht; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < wd; ++x) {
      std::uint32_t p = row[x];
      if (!layered) {
        row[x] = p | 0xFF000000u;
        continue;
      }
      if ((w->lwaFlags & LWA_COLORKEY) && (p | 0xFF000000u) == keyPix) {
        row[x] = 0;
        continue;
      }
      if (!compositor) {
        unsigned a = p >> 24;
        // Below half alpha the pixel vanishes. Otherwise it is divided by alpha with rounding: a =
        // 200, c = 100 gives (25500 + 100) / 200 = 128.
        if (a < 128) {
          row[x] = 0;
          continue;
        }
        // Shown opaque: undo the premultiplication.
        auto un = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
        row[x] = 0xFF000000u | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
        continue;
      }
      // All four premultiplied channels are scaled by the same factor, which keeps them
      // premultiplied. For example, ca = 128 turns 255 into (32640 + 127) / 255 = 128.
      if (w->constAlpha != 255) {
        unsigned ca = w->constAlpha;
        auto sc = [ca](unsigned c) { return (c * ca + 127) / 255; };
        row[x] = (sc(p >> 24) << 24) | (sc((p >> 16) & 0xFF) << 16) | (sc((p >> 8) & 0xFF) << 8) | sc(p & 0xFF);
      }
    }
  }
  cairo_surface_mark_dirty(out);
  // The window region is applied last, on top of the alpha rules.
  core::ApplyRegion(out, w);
  return out;
}

void Preedit(HWND w, const std::wstring& text, int caret) { core::Preedit(w, text, caret); }

RECT PreeditSpot(HWND w) {
  // Each query returns an empty value for a window the core no longer knows.
  if (!core::Alive(w) || !H(w)) return RECT{};
  std::lock_guard lk(g_hmu);
  return H(w)->spot;
}

int FrameCount(HWND w) {
  if (!core::Alive(w) || !H(w)) return 0;
  std::lock_guard lk(g_hmu);
  return H(w)->frames;
}

RECT LastPresentRect(HWND w) {
  if (!core::Alive(w) || !H(w)) return RECT{};
  std::lock_guard lk(g_hmu);
  return H(w)->lastPresent;
}

std::vector<RECT> LastPresentPieces(HWND w) {
  if (!core::Alive(w) || !H(w)) return {};
  std::lock_guard lk(g_hmu);
  return H(w)->lastPieces;
}

int CaptionDragCount(HWND w) {
  if (!core::Alive(w) || !H(w)) return 0;
  return H(w)->captionDrags;
}

HCURSOR CurrentCursor(HWND w) {
  if (!core::Alive(w) || !H(w)) return nullptr;
  return H(w)->cursor;
}

HICON WindowIcon(HWND w, bool big) {
  if (!core::Alive(w)) return nullptr;
  return big ? w->iconBig : w->iconSmall;
}

bool IsTopmost(HWND w) { return core::Alive(w) && w->topmost; }

std::vector<HWND> ZOrder() { return core::ZOrder(); }

}  // namespace headless
}  // namespace kelvo::platform

#pragma once
// What the toolkit benchmarks share: the build tree's program folder, a
// window on the headless window system, and the floors repaints are
// measured against — a raw Cairo fill of a rectangle of the back buffer and
// a blit of a picture of the same size into it, or, for a repaint that
// presents pieces of the window, a copy of exactly those pieces into the
// back buffer and on to a front buffer.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelvo/manager.h"
#include "kelvo/window.h"
#include "tests/support/build_tree.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/platform/headless/headless.h"

namespace kelvo::bench {

// BRUMKEY_BIN_DIR, else bin/ beside the bench/ folder of the build tree.
inline std::wstring BuildTreeProgramDirectory() {
  const std::string dir = brumkey::test::BuildTreeBinDir();
  return std::wstring(dir.begin(), dir.end());
}

// Points the toolkit at the build tree's program folder and brings up the
// headless window system, or the one KELVO_BENCH_PLATFORM names; false when
// the window system does not start.
inline bool StartWindowSystem() {
  Manager::SetProgramDirectory(BuildTreeProgramDirectory());
  const char* b = std::getenv("KELVO_BENCH_PLATFORM");
  return platform::InitBackend(b && *b ? b : "headless");
}

// True when the skin picture loads (kelvo_skins has been built).
inline bool HasSkin(const wchar_t* name) { return Image::FromFile(Manager::SkinPath(name)) != nullptr; }

// A plain w × h picture, for floors of windows that have no background
// picture of their own.
inline ImagePtr SolidPicture(int w, int h, ARGB colour) {
  Canvas c(w, h);
  c.SetPixels(CRect(0, 0, w, h), colour);
  cairo_surface_flush(c.Surface());
  return Image::FromSurface(cairo_surface_reference(c.Surface()));
}

// Paints what is invalid in the window and presents it.
inline void Present(MDialog& dlg) { platform::UpdateWindow(dlg.GetSafeHwnd()); }

// Creates dlg as a visible w × h pop-up at the origin and paints it once.
inline bool OpenWindow(MDialog& dlg, int w, int h) {
  if (!dlg.Create(nullptr, L"bench", platform::WS_POPUP | platform::WS_VISIBLE, 0, CRect(0, 0, w, h)))
    return false;
  Present(dlg);
  return true;
}

// The floor: every round fills `area` of a backW × backH back buffer with
// `fill` and blits the part of `picture` from (sx, sy) that fits the area to
// its top left, flushed and read back so nothing is left undone.
inline void RunFillAndBlitFloor(benchmark::State& st, int backW, int backH, const CRect& area, ARGB fill,
                                const Image& picture, int sx = 0, int sy = 0) {
  Canvas back(backW, backH);
  const int w = std::min(area.Width(), picture.Width() - sx), h = std::min(area.Height(), picture.Height() - sy);
  const CRect blit(area.left, area.top, area.left + w, area.top + h);
  for (auto _ : st) {
    back.SetPixels(area, fill);
    back.DrawImage(picture, blit, sx, sy, w, h);
    cairo_surface_flush(back.Surface());
    benchmark::DoNotOptimize(back.PixelAt(area.left + 1, area.top + 1));
  }
}

// True when the benchmarks run on the headless window system, the only one
// that says which pieces of a window a present copied.
inline bool OnHeadless() {
  const char* b = std::getenv("KELVO_BENCH_PLATFORM");
  return !b || !*b || std::string(b) == "headless";
}

// The pieces dlg presents in each of `rounds` repaints that step() makes;
// empty off the headless window system.
template <typename Step>
std::vector<std::vector<platform::RECT>> RecordPieces(MDialog& dlg, int rounds, Step step) {
  std::vector<std::vector<platform::RECT>> out;
  if (!OnHeadless()) return out;
  for (int i = 0; i < rounds; ++i) {
    step();
    out.push_back(platform::headless::LastPresentPieces(dlg.GetSafeHwnd()));
  }
  return out;
}

// Pixels in a round of pieces, counted as the product's counters count them.
inline long PieceArea(const std::vector<platform::RECT>& pieces) {
  long px = 0;
  for (const platform::RECT& r : pieces) px += static_cast<long>(r.right - r.left) * (r.bottom - r.top);
  return px;
}

// Copies the pieces from one w × h ARGB32 surface to another, row by row.
inline void CopyPieces(cairo_surface_t* from, cairo_surface_t* to, const std::vector<platform::RECT>& pieces) {
  const int w = cairo_image_surface_get_width(to), h = cairo_image_surface_get_height(to);
  const unsigned char* src = cairo_image_surface_get_data(from);
  unsigned char* dst = cairo_image_surface_get_data(to);
  const int srcStride = cairo_image_surface_get_stride(from), dstStride = cairo_image_surface_get_stride(to);
  for (const platform::RECT& r : pieces) {
    const int l = std::max<int>(r.left, 0), t = std::max<int>(r.top, 0), rr = std::min<int>(r.right, w),
              b = std::min<int>(r.bottom, h);
    for (int y = t; y < b && l < rr; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(l) * 4,
                  src + static_cast<size_t>(y) * srcStride + static_cast<size_t>(l) * 4,
                  static_cast<size_t>(rr - l) * 4);
  }
}

// The floor of a repaint that presents pieces: each round takes the next
// recorded round of pieces, copies them from `source` (a still picture the
// size of the back buffer) into the back buffer, then copies the same pieces
// to a front buffer, as a present does. No controls, no invalidation, no
// blending: only the pixels that reach the screen, moved the shortest way.
inline void RunPiecesFloor(benchmark::State& st, const Canvas& source,
                           const std::vector<std::vector<platform::RECT>>& rounds) {
  Canvas back(source.Width(), source.Height()), front(source.Width(), source.Height());
  cairo_surface_flush(source.Surface());
  size_t next = 0;
  long px = 0, pieces = 0;
  for (auto _ : st) {
    const std::vector<platform::RECT>& round = rounds[next];
    next = (next + 1) % rounds.size();
    CopyPieces(source.Surface(), back.Surface(), round);
    CopyPieces(back.Surface(), front.Surface(), round);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(front.Surface()));
    benchmark::ClobberMemory();
    px += PieceArea(round);
    pieces += static_cast<long>(round.size());
  }
  cairo_surface_mark_dirty(back.Surface());
  cairo_surface_mark_dirty(front.Surface());
  if (st.iterations() > 0) {
    st.counters["presented_px"] = static_cast<double>(px) / static_cast<double>(st.iterations());
    st.counters["pieces"] = static_cast<double>(pieces) / static_cast<double>(st.iterations());
  }
}

// RunPiecesFloor over the picture `dlg` shows now, with the rounds recorded
// from it; `recorded` says the recording found what the case needs. Only the
// headless window system knows the pieces of a present.
inline void RunPiecesFloorOverWindow(benchmark::State& st, MDialog& dlg, int w, int h,
                                     const std::vector<std::vector<platform::RECT>>& rounds, bool recorded) {
  cairo_surface_t* frame = platform::headless::CopyFrame(dlg.GetSafeHwnd());
  if (!recorded || !frame) {
    if (frame) cairo_surface_destroy(frame);
    st.SkipWithError("the pieces of a present are known on the headless window system only");
    return;
  }
  Canvas picture(w, h);
  cairo_set_source_surface(picture.Context(), frame, 0, 0);
  cairo_paint(picture.Context());
  cairo_surface_destroy(frame);
  RunPiecesFloor(st, picture, rounds);
}

}  // namespace kelvo::bench

#pragma once
// What the toolkit benchmarks share: the build tree's program folder, a
// window on the headless window system, and the floor every repaint is
// measured against — a raw Cairo fill of a rectangle of the back buffer and
// a blit of a picture of the same size into it.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "kelvo/manager.h"
#include "kelvo/window.h"
#include "tests/support/build_tree.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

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

}  // namespace kelvo::bench

// Repaint cost of a 1280 × 720 dialog with a background picture and 60
// skinned controls, on the headless window system, against a raw Cairo fill
// and blit of the same surface in the same run; then the same at scale 2.
//
//   bench/ui_repaint_bench   (from the build tree; skins come from bin/)
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "kelvo/control.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/scale.h"
#include "kelvo/window.h"
#include "ui/platform/gfx/canvas.h"

namespace {
using namespace kelvo;

constexpr int kW = 1280, kH = 720;

// A nine-grid button strip with a title: the everyday control.
class Tile : public MControlFont {
 public:
  Tile(MObject* parent, unsigned id, CRect rect) : MControlFont(parent, id, rect, L"Apply", 1, 1, 1) {}
  const wchar_t* GetClassNameW() const override { return L"Tile"; }
  void InitControl(PaintManager*) override { SetImage(L"btn_apply.png", 4); }
  void DrawControl(Canvas& dc, CRect clip) override {
    auto paint = [&](Canvas& c, const CRect& slot, int s) {
      if (image_) MRender::DrawImageFrame(c, image_.get(), slot, s * frameWidth_, 0, frameWidth_, frameHeight_, 10);
      c.DrawText(title_, slot, GetGDIFont(), textColour_, TextFormat{TextAlign::Center, TextAlign::Center});
    };
    // The way a stale strip used to be drawn: every state's slot rendered,
    // shown or not.
    if (everyState)
      for (int s = 0; s < 4; ++s)
        if (s != state) DrawCached(dc, CRect(), 4, s, paint);
    DrawCached(dc, clip, 4, state, paint);
  }
  int state = 0;
  bool everyState = false;
};

class BenchDialog : public MDialog {
 public:
  void InitUI(CRect) override {
    LoadBKImage(L"main_bkg.png");
    SetBackMode(BACK_MODE_NORMAL, 0);
    for (int i = 0; i < 60; ++i) {
      const int col = i % 10, row = i / 10;
      auto* t = new Tile(this, 100 + i, CRect(40 + col * 120, 60 + row * 100, 150 + col * 120, 98 + row * 100));
      pm_.AddControl(1, t);
      tiles.push_back(t);
    }
  }
  std::vector<Tile*> tiles;
};

struct Env {
  BenchDialog dlg;
  bool ok = false;
  bool skins = false;
  Env() {
    if (!bench::StartWindowSystem()) return;
    skins = bench::HasSkin(L"main_bkg.png");
    ok = bench::OpenWindow(dlg, kW, kH);
  }
  void Paint() { bench::Present(dlg); }
};

Env& E() {
  static Env env;
  return env;
}

// Floor: what any repaint of this window costs at least — fill the back
// buffer and blit the background picture over it.
void BM_RawCairoFillAndBlit(benchmark::State& st) {
  E();  // same program directory and window system as the others
  ImagePtr bg = Image::FromFile(Manager::SkinPath(L"main_bkg.png"));
  if (!bg) {
    st.SkipWithError("no skins: build kelvo_skins and set BRUMKEY_BIN_DIR");
    return;
  }
  bench::RunFillAndBlitFloor(st, kW, kH, CRect(0, 0, kW, kH), 0xFF000000, *bg);
}
BENCHMARK(BM_RawCairoFillAndBlit)->Unit(benchmark::kMillisecond);

// The whole client invalidated and painted (caches valid), presented.
void BM_FullRepaint(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  for (auto _ : st) {
    e.dlg.GetPaintManager().Invalidate(false);
    e.Paint();
  }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// The same with every control's cache stale (first paint, theme change).
void BM_FullRepaintAllControlsRender(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  for (auto _ : st) {
    for (Tile* t : e.dlg.tiles) t->SetUpdate(0, 0);
    e.dlg.GetPaintManager().Invalidate(false);
    e.Paint();
  }
}
BENCHMARK(BM_FullRepaintAllControlsRender)->Unit(benchmark::kMillisecond);

// Before: the same with every state of each strip rendered, as a stale
// cache once was.
void BM_FullRepaintAllControlsRenderEveryState(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  for (Tile* t : e.dlg.tiles) t->everyState = true;
  for (auto _ : st) {
    for (Tile* t : e.dlg.tiles) t->SetUpdate(0, 0);
    e.dlg.GetPaintManager().Invalidate(false);
    e.Paint();
  }
  for (Tile* t : e.dlg.tiles) t->everyState = false;
}
BENCHMARK(BM_FullRepaintAllControlsRenderEveryState)->Unit(benchmark::kMillisecond);

// One control changes state (hover): its rectangle repaints.
void BM_HoverRepaint(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  Tile* t = e.dlg.tiles[27];
  for (auto _ : st) {
    t->state ^= 1;
    t->UpdateControl(0, 0);
    e.Paint();
  }
}
BENCHMARK(BM_HoverRepaint)->Unit(benchmark::kMicrosecond);

// The same window on a screen of scale 2 (four times the device pixels),
// with the skins drawn for it: the paints above at that density.
struct DenseEnv {
  BenchDialog dlg;
  bool ok = false;
  DenseEnv() {
    if (!E().ok) return;
    platform::SetDisplayScale(2);
    ok = bench::OpenWindow(dlg, kW, kH);
    platform::SetDisplayScale(1);
  }
};

DenseEnv& D() {
  static DenseEnv env;
  return env;
}

// Runs body at scale 2 and goes back to 1 for whatever follows.
template <class Body>
void AtScale2(benchmark::State& st, Body body) {
  DenseEnv& d = D();
  if (!d.ok || !E().skins) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  platform::SetDisplayScale(2);
  d.dlg.GetPaintManager().Invalidate(false);
  bench::Present(d.dlg);
  body(d);
  platform::SetDisplayScale(1);
}

void BM_FullRepaintScale2(benchmark::State& st) {
  AtScale2(st, [&](DenseEnv& d) {
    for (auto _ : st) {
      d.dlg.GetPaintManager().Invalidate(false);
      bench::Present(d.dlg);
    }
  });
}
BENCHMARK(BM_FullRepaintScale2)->Unit(benchmark::kMillisecond);

void BM_FullRepaintAllControlsRenderScale2(benchmark::State& st) {
  AtScale2(st, [&](DenseEnv& d) {
    for (auto _ : st) {
      for (Tile* t : d.dlg.tiles) t->SetUpdate(0, 0);
      d.dlg.GetPaintManager().Invalidate(false);
      bench::Present(d.dlg);
    }
  });
}
BENCHMARK(BM_FullRepaintAllControlsRenderScale2)->Unit(benchmark::kMillisecond);

void BM_HoverRepaintScale2(benchmark::State& st) {
  AtScale2(st, [&](DenseEnv& d) {
    Tile* t = d.dlg.tiles[27];
    for (auto _ : st) {
      t->state ^= 1;
      t->UpdateControl(0, 0);
      bench::Present(d.dlg);
    }
  });
}
BENCHMARK(BM_HoverRepaintScale2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

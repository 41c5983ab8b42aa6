// Repaint cost of each kelvo-gallery page on the headless window system
// with every control's render cache stale, against a raw Cairo fill and
// blit of a surface of the same size in the same run.
//
//   bench/bench_ui_gallery   (from the build tree; skins come from bin/)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "examples/gallery/gallery.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace {
using namespace kelvo;
namespace pf = kelvo::platform;

constexpr int kWidth = 1100;

class PageDialog : public MDialog {
 public:
  explicit PageDialog(const gallery::Page& page) : page_(page) {}
  void InitUI(CRect client) override {
    gallery::Builder b(*this, 0, client.Width(), L"");
    page_.build(b);
    height = b.Finish();
  }
  int height = 0;

 private:
  const gallery::Page& page_;
};

bool Setup() {
  static const bool ok = bench::StartWindowSystem() && bench::HasSkin(L"btn_apply.png");
  return ok;
}

void StaleAll(const std::vector<MControl*>& list) {
  for (MControl* c : list) {
    c->SetUpdate(0, 0);
    StaleAll(*c->GetControls());
  }
}

// Floor: fill the page's back buffer and blit a surface of its size.
void Floor(benchmark::State& st, int height) {
  ImagePtr picture = bench::SolidPicture(kWidth, height, 0xFF181D26);
  bench::RunFillAndBlitFloor(st, kWidth, height, CRect(0, 0, kWidth, height), 0xFF0F1218, *picture);
}

// A page that could not be measured fails the run: a report without it
// must not pass for a measurement.
bool g_failed = false;

void Page(benchmark::State& st, const gallery::Page* page) {
  PageDialog dlg(*page);
  if (!dlg.Create(nullptr, L"bench", pf::WS_POPUP | pf::WS_VISIBLE, 0, CRect(0, 0, kWidth, 2400))) {
    st.SkipWithError("cannot create the window");
    g_failed = true;
    return;
  }
  dlg.MoveWindow(0, 0, kWidth, dlg.height);
  bench::Present(dlg);
  auto& pm = dlg.GetPaintManager();
  for (auto _ : st) {
    StaleAll(*pm.GetAreas());
    StaleAll(*pm.GetControls());
    pm.Invalidate(false);
    bench::Present(dlg);
  }
  st.counters["height"] = dlg.height;
  st.counters["controls"] = static_cast<double>(pm.GetControls()->size());
  dlg.DestroyWindow();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    std::fprintf(stderr, "bench_ui_gallery: no window system or no skins (build kelvo_skins)\n");
    return 1;
  }
  if (gallery::Pages().empty()) {
    std::fprintf(stderr, "bench_ui_gallery: no gallery pages to measure\n");
    return 1;
  }
  for (const gallery::Page& page : gallery::Pages()) {
    // The page's height decides the floor's surface.
    PageDialog probe(page);
    if (!probe.Create(nullptr, L"probe", pf::WS_POPUP, 0, CRect(0, 0, kWidth, 2400))) {
      std::fprintf(stderr, "bench_ui_gallery: cannot create the window of page %s\n", page.name.c_str());
      return 1;
    }
    const int height = std::max(1, probe.height);
    probe.DestroyWindow();
    benchmark::RegisterBenchmark(("BM_RawCairoFillAndBlit/" + page.name).c_str(),
                                 [height](benchmark::State& st) { Floor(st, height); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PageRepaintAllControlsRender/" + page.name).c_str(),
                                 [p = &page](benchmark::State& st) { Page(st, p); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}

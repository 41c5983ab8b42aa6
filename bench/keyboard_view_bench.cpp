// The keyboard view with every key of the K100 layout animating a light
// preview, one frame per tick, in a 1280 × 720 window on the headless
// window system. Floor in the same run: a raw Cairo fill of the view's
// rectangle and a blit of the keyboard picture into it.
//
//   bench/bench_keyboard_view   (from the build tree; skins and layouts come from bin/)
//
// BM_PreviewTickRepaint: one tick (frame advance) plus the repaint it asks
// for, presented. BM_PreviewCpuShare: the real 10 ms tick thread and message
// loop for 3 s; the counter cpu_percent is process CPU time over wall time.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace {
using namespace kelvo;
namespace pf = kelvo::platform;

constexpr int kW = 1280, kH = 720;
constexpr CRect kViewRect(180, 300, 1100, 610);

class BenchDialog : public MDialog {
 public:
  void InitUI(CRect) override {
    LoadBKImage(L"main_bkg.png");
    SetBackMode(BACK_MODE_NORMAL, 0);
    view = static_cast<KeyboardCtrl*>(pm_.CreateControl(this, L"KeyboardCtrl", 67, kViewRect, L"", 1, 1));
  }
  KeyboardCtrl* view = nullptr;
};

struct Env {
  BenchDialog dlg;
  bool ok = false;
  int keys = 0;
  std::wstring picture;
  Env() {
    if (!bench::StartHeadless()) return;
    if (!bench::OpenWindow(dlg, kW, kH) || !dlg.view) return;
    pugi::xml_document doc;
    if (!doc.load_file(Manager::ProgramPath(L"layouts/K100.xml").c_str())) return;
    const pugi::xml_node kb = doc.child("device.info").child("Keyboard");
    const std::string image = kb.attribute("image").as_string();
    picture = L"keyboard/" + std::wstring(image.begin(), image.end());
    const int w = kb.attribute("width").as_int(), h = kb.attribute("height").as_int();
    KeyboardCtrl& v = *dlg.view;
    v.SetKeyboardImage(picture);
    v.SetWidthAndHeight(w, h);
    v.SetControlRect(kViewRect);
    for (pugi::xml_node k : kb.child("KeyItems").children("key")) {
      int x, y, kw, kh;
      if (std::sscanf(k.attribute("rect").as_string(), "%d#%d#%d#%d", &x, &y, &kw, &kh) != 4) continue;
      v.AddKeyItem(L"", L"", std::strtoul(k.attribute("code").as_string(), nullptr, 0), CRect(x, y, x + kw, y + kh), L"");
    }
    keys = v.GetItemCount();
    // A wave across the board: every key changes in every frame.
    const int frames = 32;
    std::vector<unsigned char> data(static_cast<size_t>(keys) * frames);
    for (int f = 0; f < frames; ++f)
      for (int i = 0; i < keys; ++i) data[static_cast<size_t>(f) * keys + i] = static_cast<unsigned char>((i * 7 + f * 8) & 0xFF);
    v.SetLightModeData(data.data(), static_cast<int>(data.size()));
    v.SetLightSpeed(4);  // one frame per tick
    v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_LIGHT_PREVIEW);
    ok = v.HasKeyboardImage() && keys >= 100;
    Paint();
  }
  void Paint() { bench::Present(dlg); }
};

Env& E() {
  static Env env;
  return env;
}

void BM_RawCairoFillAndBlit(benchmark::State& st) {
  Env& e = E();
  ImagePtr pic = Image::FromFile(Manager::SkinPath(e.picture));
  if (!e.ok || !pic) {
    st.SkipWithError("no window, layout or skins (build kelvo_skins)");
    return;
  }
  bench::RunFillAndBlitFloor(st, kW, kH, kViewRect, 0xFF101418, *pic);
}
BENCHMARK(BM_RawCairoFillAndBlit)->Unit(benchmark::kMillisecond);

void BM_PreviewTickRepaint(benchmark::State& st) {
  Env& e = E();
  if (!e.ok) {
    st.SkipWithError("no window, layout or skins (build kelvo_skins)");
    return;
  }
  for (auto _ : st) {
    e.dlg.view->OnControlTimer();
    e.Paint();
  }
  st.counters["keys"] = e.keys;
}
BENCHMARK(BM_PreviewTickRepaint)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_PreviewCpuShare(benchmark::State& st) {
  Env& e = E();
  if (!e.ok) {
    st.SkipWithError("no window, layout or skins (build kelvo_skins)");
    return;
  }
  double share = 0;
  int frames = 0;
  for (auto _ : st) {
    const int before = e.dlg.view->GetFrame();
    e.dlg.SetMTimer(10);
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now(), until = t0 + std::chrono::seconds(3);
    int painted = 0;
    while (std::chrono::steady_clock::now() < until) {
      pf::MSG m;
      if (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
        painted += m.message == pf::WM_PAINT;
        pf::TranslateMessage(&m);
        pf::DispatchMessage(&m);
      } else {
        pf::WaitMessage();
      }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    share = 100.0 * (CpuSeconds() - cpu0) / wall;
    e.dlg.GetPaintManager().KillMTimer();
    frames = painted;
    benchmark::DoNotOptimize(before);
  }
  st.counters["cpu_percent"] = share;
  st.counters["paints_in_3s"] = frames;
}
BENCHMARK(BM_PreviewCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace


namespace {
// The same repaint without a new frame: what the window costs around the view.
void BM_RepaintWithoutNewFrame(benchmark::State& st) {
  Env& e = E();
  if (!e.ok) {
    st.SkipWithError("no window, layout or skins (build kelvo_skins)");
    return;
  }
  for (auto _ : st) {
    e.dlg.view->UpdateControl(0, 0);
    e.Paint();
  }
}
BENCHMARK(BM_RepaintWithoutNewFrame)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();

// The keyboard view with every key of the K100 layout animating a light
// preview, one frame per tick, in a 1280 × 720 window on the headless
// window system. Floor in the same run: the very pieces a tick presents,
// copied from a still picture of the window into the back buffer and from
// there to a front buffer.
//
//   bench/bench_keyboard_view   (from the build tree; skins and layouts come from bin/)
//   KELVO_BENCH_PLATFORM=x11 DISPLAY=:N bench/bench_keyboard_view   (on an X server instead,
//   which then copies the frames to the screen outside this process)
//
// BM_PreviewTickRepaint: one tick (frame advance) plus the repaint it asks
// for, presented; presented_px and pieces say how much of the window that is.
// BM_PreviewCpuShare: the real 10 ms tick thread and message loop for 3 s;
// cpu_percent is process CPU time over wall time, and the window thread's
// CPU per frame is split into drawing the changed keys (keys_us) and the
// paint with its present (paint_us). /still runs the same loop over frames
// that change nothing: what the ticks cost alone.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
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
#include "ui/platform/headless/headless.h"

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
    if (!bench::StartWindowSystem()) return;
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
    SetFrames(true);
    v.SetLightSpeed(4);  // one frame per tick
    v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_LIGHT_PREVIEW);
    ok = v.HasKeyboardImage() && keys >= 100;
    Paint();
  }
  // A wave across the board, where every key changes in every frame; or
  // frames all alike.
  void SetFrames(bool wave) {
    const int frames = 32;
    std::vector<unsigned char> data(static_cast<size_t>(keys) * frames, 100);
    for (int f = 0; wave && f < frames; ++f)
      for (int i = 0; i < keys; ++i) data[static_cast<size_t>(f) * keys + i] = static_cast<unsigned char>((i * 7 + f * 8) & 0xFF);
    dlg.view->SetLightModeData(data.data(), static_cast<int>(data.size()));
  }
  void Paint() { bench::Present(dlg); }
};

Env& E() {
  static Env env;
  return env;
}

// Floor: the pieces the ticks of one cycle of frames present (same
// rectangles, same pixels), each round copied from a still picture of the
// window into a back buffer and on to a front buffer, with no view logic.
void BM_RawBlitOfTickPieces(benchmark::State& st) {
  Env& e = E();
  if (!e.ok) {
    st.SkipWithError("no window, layout or skins (build kelvo_skins)");
    return;
  }
  const auto rounds = bench::RecordPieces(e.dlg, 32, [&] {
    e.dlg.view->OnControlTimer();
    e.Paint();
  });
  bench::RunPiecesFloorOverWindow(st, e.dlg, kW, kH, rounds, !rounds.empty() && !rounds.front().empty());
}
BENCHMARK(BM_RawBlitOfTickPieces)->Unit(benchmark::kMillisecond);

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
  long px = 0;
  const auto pieces = pf::headless::LastPresentPieces(e.dlg.GetSafeHwnd());
  for (const pf::RECT& r : pieces) px += static_cast<long>(r.right - r.left) * (r.bottom - r.top);
  st.counters["presented_px"] = static_cast<double>(px);
  st.counters["pieces"] = static_cast<double>(pieces.size());
}
BENCHMARK(BM_PreviewTickRepaint)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void BM_PreviewCpuShare(benchmark::State& st) {
  Env& e = E();
  if (!e.ok) {
    st.SkipWithError("no window, layout or skins (build kelvo_skins)");
    return;
  }
  const bool still = st.range(0) == 0;
  if (still) e.SetFrames(false);
  double share = 0, paintUs = 0, keysUs = 0;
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
        const bool paint = m.message == pf::WM_PAINT;
        painted += paint;
        const double t = ThreadCpuMicros();
        pf::TranslateMessage(&m);
        pf::DispatchMessage(&m);
        (paint ? paintUs : keysUs) += ThreadCpuMicros() - t;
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
  if (still) e.SetFrames(true);
  st.counters["cpu_percent"] = share;
  st.counters["paints_in_3s"] = frames;
  if (!still && frames > 0) {
    st.counters["paint_us"] = paintUs / frames;
    st.counters["keys_us"] = keysUs / frames;
  }
}
BENCHMARK(BM_PreviewCpuShare)->ArgName("wave")->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewCpuShare)->ArgName("still")->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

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

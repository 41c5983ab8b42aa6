// One keystroke in an edit box, from the key's character message to the
// presented pixels, on a 1280 × 720 dialog with a background picture —
// against a raw Cairo fill and blit of the same surface in the same run.
//
//   bench/ui_edit_bench   (from the build tree; skins come from bin/)
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "kelvo/controls/edit.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace {
using namespace kelvo;
namespace pf = kelvo::platform;

constexpr int kW = 1280, kH = 720;

class BenchDialog : public MDialog {
 public:
  void InitUI(CRect) override {
    LoadBKImage(L"main_bkg.png");
    SetBackMode(BACK_MODE_NORMAL, 0);
    edit = static_cast<MEdit*>(CreateControl(L"MEdit", 204, CRect(400, 300, 700, 338), L"Macro name", 1, 1));
    edit->SetImage(L"img_edit.png", 4);
  }
  MEdit* edit = nullptr;
};

struct Env {
  BenchDialog dlg;
  bool ok = false;
  bool skins = false;
  Env() {
    if (!bench::StartWindowSystem()) return;
    skins = bench::HasSkin(L"main_bkg.png");
    ok = bench::OpenWindow(dlg, kW, kH);
    if (!ok) return;
    pf::SetActiveWindow(dlg.GetSafeHwnd());
    pf::SetFocus(dlg.GetSafeHwnd());
    dlg.edit->SetEditText(L"Macro \u00e7\u00e3o 12");
    dlg.GetPaintManager().SetFocusControl(dlg.edit);
    Paint();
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
  E();
  ImagePtr bg = Image::FromFile(Manager::SkinPath(L"main_bkg.png"));
  if (!bg) {
    st.SkipWithError("no skins: build kelvo_skins and set BRUMKEY_BIN_DIR");
    return;
  }
  bench::RunFillAndBlitFloor(st, kW, kH, CRect(0, 0, kW, kH), 0xFF000000, *bg);
}
BENCHMARK(BM_RawCairoFillAndBlit)->Unit(benchmark::kMicrosecond);

// One character typed (or taken back, every other round, so the text keeps
// its length): the message reaches the editor, the text is laid out again,
// and the dirty part of the window is painted and presented.
void BM_EditKeystrokeRepaint(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins || !e.dlg.edit->GetEditWnd()) {
    st.SkipWithError("no window, editor or skins (build kelvo_skins)");
    return;
  }
  HWND h = e.dlg.GetSafeHwnd();
  bool type = true;
  for (auto _ : st) {
    if (type)
      pf::SendMessage(h, pf::WM_CHAR, L'\u00e3', 0);
    else
      pf::SendMessage(h, pf::WM_KEYDOWN, pf::VK_BACK, 0);
    type = !type;
    e.Paint();
  }
  st.counters["chars"] = static_cast<double>(e.dlg.edit->GetEditText().size());
}
BENCHMARK(BM_EditKeystrokeRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// One keystroke in an edit box, from the key's character message to the
// presented pixels, on a 1280 × 720 dialog with a background picture —
// against, in the same run, a copy of the very pieces a keystroke presents
// from a still picture of the window to a back buffer and on to a front one.
//
//   bench/ui_edit_bench   (from the build tree; skins come from bin/)
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "kelvo/controls/edit.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/platform/headless/headless.h"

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

// One keystroke as the measured case makes it: a character typed, or taken
// back every other round so the text keeps its length.
void Keystroke(Env& e, bool type) {
  HWND h = e.dlg.GetSafeHwnd();
  if (type)
    pf::SendMessage(h, pf::WM_CHAR, L'\u00e3', 0);
  else
    pf::SendMessage(h, pf::WM_KEYDOWN, pf::VK_BACK, 0);
  e.Paint();
}

// Floor: the pieces a typed and a taken-back character present (same
// rectangles, same pixels), in turn, copied from a still picture of the
// window into a back buffer and on to a front buffer — no editor, no layout.
void BM_RawBlitOfKeystrokePieces(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins || !e.dlg.edit->GetEditWnd()) {
    st.SkipWithError("no window, editor or skins (build kelvo_skins)");
    return;
  }
  bool type = true;
  const auto rounds = bench::RecordPieces(e.dlg, 2, [&] {
    Keystroke(e, type);
    type = !type;
  });
  bench::RunPiecesFloorOverWindow(st, e.dlg, kW, kH, rounds, rounds.size() == 2 && !rounds[0].empty() && !rounds[1].empty());
}
BENCHMARK(BM_RawBlitOfKeystrokePieces)->Unit(benchmark::kMicrosecond);

// One character typed (or taken back, every other round, so the text keeps
// its length): the message reaches the editor, the text is laid out again,
// and the dirty part of the window is painted and presented.
void BM_EditKeystrokeRepaint(benchmark::State& st) {
  Env& e = E();
  if (!e.ok || !e.skins || !e.dlg.edit->GetEditWnd()) {
    st.SkipWithError("no window, editor or skins (build kelvo_skins)");
    return;
  }
  bool type = true;
  for (auto _ : st) {
    Keystroke(e, type);
    type = !type;
  }
  st.counters["chars"] = static_cast<double>(e.dlg.edit->GetEditText().size());
  if (bench::OnHeadless()) {
    const auto pieces = pf::headless::LastPresentPieces(e.dlg.GetSafeHwnd());
    st.counters["presented_px"] = static_cast<double>(bench::PieceArea(pieces));
    st.counters["pieces"] = static_cast<double>(pieces.size());
  }
}
BENCHMARK(BM_EditKeystrokeRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

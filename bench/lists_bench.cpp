// Scrolling a long list by one row and repainting it on the headless window
// system: a list box of 1,000 rows and a record list of 500 steps, each
// against the floor of a raw Cairo fill and blit of the same rectangle in
// the same run.
//
//   bench/bench_ui_lists   (from the build tree; skins come from bin/)
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/record_list.h"
#include "kelvo/controls/tab_ctrl.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/controls/row_strip.h"
#include "ui/platform/gfx/canvas.h"

namespace {
using namespace kelvo;

constexpr int kW = 1000, kH = 480;
constexpr CRect kListRect(40, 40, 440, 360);      // 10 rows of 32
constexpr CRect kRecordRect(480, 40, 940, 450);   // 10 rows of 41

class BenchDialog : public MDialog {
 public:
  void InitUI(CRect) override {
    LoadBKImage(L"main_bkg.png");
    SetBackMode(BACK_MODE_NORMAL, 0);
    // Lists live inside a panel (a tab page), as on the program's pages.
    auto* page = static_cast<MPanel*>(CreateControl(L"MTabLayout", 10, CRect(0, 0, kW, kH), L"", 1, 1));
    if (!page) return;
    list = static_cast<DListBox*>(page->CreateControl(L"DListBox", 66, kListRect, L"", 1, 1));
    list->SetImage(L"img_list_icon.png", 2);
    for (int i = 0; i < 1000; ++i) list->AddString((L"Profile " + std::to_wstring(i + 1)).c_str(), 0L, 0);
    list->SetCurSel(500);
    record = static_cast<CRecordList*>(page->CreateControl(L"CRecordList", 233, kRecordRect, L"", 1, 1));
    for (int i = 0; i < 500; ++i) record->AddString(L"Key " + std::to_wstring(i / 2), i % 2 ? 3 : 2, i, 10 + i);
  }
  DListBox* list = nullptr;
  CRecordList* record = nullptr;
};

struct Env {
  BenchDialog dlg;
  bool ok = false;
  Env() {
    if (!bench::StartWindowSystem() || !bench::HasSkin(L"main_bkg.png")) return;
    ok = bench::OpenWindow(dlg, kW, kH) && dlg.list && dlg.record;
  }
};

Env& E() {
  static Env env;
  return env;
}

// Floor: fill the list's rectangle and blit the background picture's part
// under it, as any repaint of that rectangle does at least.
void Floor(benchmark::State& st, const CRect& r) {
  if (!E().ok) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  ImagePtr bg = Image::FromFile(Manager::SkinPath(L"main_bkg.png"));
  bench::RunFillAndBlitFloor(st, kW, kH, r, 0xFF000000, *bg, r.left, r.top);
}
void BM_FloorListRect(benchmark::State& st) { Floor(st, kListRect); }
void BM_FloorRecordRect(benchmark::State& st) { Floor(st, kRecordRect); }
BENCHMARK(BM_FloorListRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorRecordRect)->Unit(benchmark::kMicrosecond);

// One row down (or back up at the end) as the scroll bar moves, repainted
// and presented.
template <class List>
void ScrollOneRow(benchmark::State& st, List* list, int rows, int rowHeight, const CRect& r) {
  if (!E().ok) {
    st.SkipWithError("no window or no skins (build kelvo_skins)");
    return;
  }
  MScroll* bar = list->GetScrollVertical();
  const int content = rows * rowHeight, range = bar->GetRange();
  int row = 0, dir = 1;
  for (auto _ : st) {
    if (row + dir < 0 || row + dir > rows - r.Height() / rowHeight) dir = -dir;
    row += dir;
    bar->SetPosition(PositionForOffset(row * rowHeight, content, r.Height(), range, true));
    list->OnMessage(1, NOTIFY_POS_CHANGED, bar->GetPosition(), 0);
    bench::Present(E().dlg);
  }
}
void BM_ListBox1000ScrollOneRow(benchmark::State& st) { ScrollOneRow(st, E().dlg.list, 1000, 32, kListRect); }
void BM_RecordList500ScrollOneRow(benchmark::State& st) {
  ScrollOneRow(st, E().dlg.record, 500, 41, kRecordRect);
}
BENCHMARK(BM_ListBox1000ScrollOneRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordList500ScrollOneRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Scroll bars: thumb length and place from range, position and page, drags
// and page jumps, rows, and the hidden state when there is nothing to scroll.
#include <gtest/gtest.h>

#include <memory>

#include "kelvo/controls/scroll_bar.h"
#include "tests/ui/controls/edit_test_util.h"
#include "tests/ui/controls/lists_test_util.h"
#include "ui/platform/common/platform.h"
#include <cairo.h>

namespace kelvo {
namespace {
using testing::Sink;

// Records the changing flag the bar shows while it reports.
class BarSink : public Sink {
 public:
  // Each report the bar sends records whether the bar was marked as changing at that moment,
  // before passing the report on.
  long OnBaseMessage(unsigned id, unsigned code, unsigned w, long l) override {
    if (bar) changingSeen.push_back(bar->IsChangeing());
    return Sink::OnBaseMessage(id, code, w, l);
  }
  // Set after the bar is built, since the bar needs the sink first. Until then, reports record
  // nothing.
  CScrollBar* bar = nullptr;
  std::vector<int> changingSeen;
};

TEST(ScrollBar, ThumbLengthAndPlace) {
  // Track 400, range 1000: the thumb is 400 × page / 1000 long but at least 100, so page 100 gives
  // 100 and page 600 gives 240. The top is position × (track − thumb) / range, so 500 × 300 / 1000
  // = 150. On the 120-pixel track the thumb is 120 − 50 = 70, and at position 1000 its top is 50.
  struct Case {
    int height, range, page, position;
    CRect thumb;
  } cases[] = {
      {400, 1000, 100, 0, CRect(0, 0, 7, 100)},
      {400, 1000, 100, 500, CRect(0, 150, 7, 250)},
      {400, 1000, 100, 1000, CRect(0, 300, 7, 400)},
      {400, 1000, 600, 0, CRect(0, 0, 7, 240)},
      {120, 1000, 10, 1000, CRect(0, 50, 7, 120)},  // short track: track − 50
  };
  for (const auto& c : cases) {
    Sink sink;
    CScrollVertical bar(&sink, 1, CRect(0, 0, 7, c.height), 1, 1);
    bar.SetScrollInfo(c.range, c.position, c.page, 0);
    EXPECT_TRUE(bar.IsShown()) << c.height << "/" << c.range;
    EXPECT_EQ(bar.GetThumbRect(), c.thumb) << c.height << "/" << c.range << "@" << c.position;
  }
}

TEST(ScrollBar, AnyThumbIsAtLeast100PixelsOnALongTrack) {
  for (int height : {151, 200, 500, 1000})
    for (int range : {2000, 100000, 1 << 30}) {
      Sink sink;
      CScrollVertical bar(&sink, 1, CRect(0, 0, 7, height), 1, 1);
      // Page 1 would make a thumb of almost nothing. Heights from 151 up still give at least 100,
      // with the bottom kept inside the track, even at range 2³⁰.
      bar.SetScrollInfo(range, range / 2, 1, 0);
      EXPECT_GE(bar.GetThumbRect().Height(), 100) << height << " " << range;
      EXPECT_LE(bar.GetThumbRect().bottom, height);
    }
}

TEST(ScrollBar, NothingToScrollHidesTheBar) {
  struct Case {
    int range, page;
  } cases[] = {{0, 0}, {-5, 10}, {100, 100}, {100, 400}};
  for (const auto& c : cases) {
    Sink sink;
    CScrollHorizontal bar(&sink, 2, CRect(0, 0, 300, 7), 1, 1);
    // A range of 0 or less, or a page as large as the range, leaves nothing to scroll.
    bar.SetScrollInfo(c.range, 50, c.page, 0);
    EXPECT_FALSE(bar.IsShown()) << c.range << "/" << c.page;
    EXPECT_TRUE(bar.GetThumbRect().IsRectEmpty());
    // A non-positive range also puts the position back to 0.
    if (c.range <= 0) EXPECT_EQ(bar.GetScrollCurrentPos(), 0);
    // A hidden bar ignores the mouse.
    EXPECT_EQ(bar.OnControlLButtonDown(0, CPoint(10, 3)), 0);
    EXPECT_TRUE(sink.notes.empty());
  }
}

TEST(ScrollBar, AutomaticPage) {
  Sink sink;
  CScrollVertical bar(&sink, 1, CRect(0, 0, 7, 400), 1, 1);
  bar.SetScrollInfo(1000, 0, 0, 0);
  // Page 0 asks for an automatic page, which here equals the 400-pixel track.
  EXPECT_EQ(bar.GetPage(), 400);
  EXPECT_TRUE(bar.IsAutoPage());
  // The automatic page is worked out again when the range changes.
  bar.SetScrollMaxRange(10000);
  EXPECT_EQ(bar.GetPage(), 1000);
}

TEST(ScrollBar, DraggingMovesThePositionAndReportsWhileChanging) {
  BarSink sink;
  CScrollVertical bar(&sink, 1, CRect(0, 0, 7, 400), 1, 1);
  sink.bar = &bar;
  bar.SetScrollInfo(1000, 0, 100, 0);
  // y 50 is on the thumb, which spans 0 to 100 at position 0, so the press starts a drag.
  ASSERT_EQ(bar.OnControlLButtonDown(0, CPoint(3, 50)), 1);
  EXPECT_EQ(bar.GetState(), CScrollBar::kDragging);
  bar.OnControlMouseMove(0, CPoint(3, 200));  // 150 down
  EXPECT_EQ(bar.GetThumbRect().top, 150);
  // The thumb travels 400 − 100 = 300 pixels for a range of 1000, so 150 pixels is position 500.
  EXPECT_EQ(bar.GetScrollCurrentPos(), 150 * 1000 / 300);
  bar.OnControlMouseMove(0, CPoint(3, 900));  // far past the end: stops at it
  EXPECT_EQ(bar.GetThumbRect().bottom, 400);
  EXPECT_EQ(bar.GetScrollCurrentPos(), 1000);
  bar.OnControlLButtonUp(0, CPoint(3, 900));
  EXPECT_EQ(bar.GetState(), CScrollBar::kNormal);
  // One position report per move that changed the position. The release adds none.
  ASSERT_EQ(sink.notes.size(), 2u);
  EXPECT_EQ(sink.notes[0].code, unsigned{NOTIFY_POS_CHANGED});
  EXPECT_EQ(sink.notes[0].wParam, 500u);
  EXPECT_EQ(sink.notes[1].wParam, 1000u);
  // Both reports were sent while the bar flagged itself as changing; after the release the flag is
  // 0 again.
  EXPECT_EQ(sink.changingSeen, (std::vector<int>{1, 1}));
  EXPECT_EQ(bar.IsChangeing(), 0);
}

TEST(ScrollBar, TrackPressTurnsAPageRowsStepAndTheEnd) {
  Sink sink;
  CScrollVertical bar(&sink, 1, CRect(0, 0, 7, 400), 1, 1);
  bar.SetScrollInfo(1000, 0, 100, 0);
  // A press on the track below the thumb moves one page down: 0 becomes 100.
  bar.OnControlLButtonDown(0, CPoint(3, 350));
  EXPECT_EQ(bar.GetScrollCurrentPos(), 100);
  // At position 100 the thumb top is 100 × 300 / 1000 = 30, so y 1 is above it and a page back
  // gives 0.
  bar.OnControlLButtonDown(0, CPoint(3, 1));
  EXPECT_EQ(bar.GetScrollCurrentPos(), 0);
  // Three rows move the position by 30 here. The answer 1 means it moved.
  EXPECT_EQ(bar.ScrollRow(3), 1);
  EXPECT_EQ(bar.GetScrollCurrentPos(), 30);
  // From 30, ten rows back stops at 0 and still answers 1. A further row back cannot move, so it
  // answers 0.
  EXPECT_EQ(bar.ScrollRow(-10), 1);
  EXPECT_EQ(bar.ScrollRow(-1), 0);
  // Jumps to the end: the position equals the range and the thumb touches the track's bottom.
  bar.SetScrollFinalPos();
  EXPECT_EQ(bar.GetScrollCurrentPos(), 1000);
  EXPECT_EQ(bar.GetThumbRect().bottom, 400);
  EXPECT_EQ(bar.ScrollRow(1), 0);
}

TEST(ScrollBar, ArrowsStepOncePerPressRepeatWhileHeldAndStopAtTheEnds) {
  struct Case {
    bool vertical;
    CRect bar;
    CPoint first, last;  // a point in each arrow
  } cases[] = {
      {true, CRect(0, 0, 12, 300), CPoint(6, 5), CPoint(6, 295)},
      {false, CRect(0, 0, 300, 12), CPoint(5, 6), CPoint(295, 6)},
  };
  for (const Case& c : cases) {
    Sink sink;
    std::unique_ptr<CScrollBar> bar;
    if (c.vertical)
      bar = std::make_unique<CScrollVertical>(&sink, 1, c.bar, 1, 1);
    else
      bar = std::make_unique<CScrollHorizontal>(&sink, 2, c.bar, 1, 1);
    // Range 100, position 50, page 30, step 5: each arrow step moves 5.
    bar->SetScrollInfo(100, 50, 30, 5);
    bar->SetArrowLength(12);
    // The thumb stays between the arrows.
    const CRect t = bar->GetThumbRect();
    EXPECT_GE(c.vertical ? t.top : t.left, 12);
    EXPECT_LE(c.vertical ? t.bottom : t.right, 288);
    EXPECT_TRUE(bar->GetArrowRect(0).PtInRect(c.first));
    EXPECT_TRUE(bar->GetArrowRect(1).PtInRect(c.last));

    bar->OnControlMouseMove(0, c.last);
    EXPECT_EQ(bar->GetArrowState(1), 1) << "hover";
    EXPECT_EQ(bar->GetArrowState(0), 0);
    ASSERT_EQ(bar->OnControlLButtonDown(0, c.last), 1);
    EXPECT_EQ(bar->GetArrowState(1), 2);
    EXPECT_EQ(bar->GetScrollCurrentPos(), 55);
    // Held: nothing for the delay, then a step each tick.
    for (int i = 0; i < 5; ++i) bar->OnControlTimer();
    // The first five ticks after the press are a wait, and the position stays at the 55 the press
    // gave.
    EXPECT_EQ(bar->GetScrollCurrentPos(), 55);
    bar->OnControlTimer();
    bar->OnControlTimer();
    // After the wait, each tick is one step: 55 becomes 60, then 65.
    EXPECT_EQ(bar->GetScrollCurrentPos(), 65);
    bar->OnControlLButtonUp(0, c.last);
    EXPECT_EQ(bar->GetArrowState(1), 1);
    bar->OnControlTimer();
    EXPECT_EQ(bar->GetScrollCurrentPos(), 65) << "released: no more steps";
    // Three reports, one per step: 55, 60 and 65.
    ASSERT_EQ(sink.notes.size(), 3u);
    EXPECT_EQ(sink.notes.back().code, unsigned{NOTIFY_POS_CHANGED});
    EXPECT_EQ(sink.notes.back().wParam, 65u);

    // Towards the start, held past it: stops at 0 with one report per step.
    sink.notes.clear();
    bar->OnControlLButtonDown(0, c.first);
    // 40 ticks is more than the 13 steps from 65 to 0 need. The position stops at 0 and ticks past
    // it report nothing.
    for (int i = 0; i < 40; ++i) bar->OnControlTimer();
    bar->OnControlLButtonUp(0, c.first);
    EXPECT_EQ(bar->GetScrollCurrentPos(), 0);
    // 65 / 5 = 13 steps, counting the step the press itself makes.
    EXPECT_EQ(sink.notes.size(), 13u) << "65 / 5 steps";
    bar->OnControlLButtonDown(0, c.first);
    bar->OnControlLButtonUp(0, c.first);
    EXPECT_EQ(sink.notes.size(), 13u) << "nothing at the start";
  }
}

TEST(ScrollBar, ArrowsAreDrawnOnlyWhenGivenALength) {
  // Draws the same bar with a given arrow length, so pixels can be compared with and without
  // arrows.
  auto draw = [](int arrow) {
    Sink sink;
    CScrollVertical bar(&sink, 1, CRect(10, 10, 22, 310), 1, 1);
    bar.SetScrollInfo(1000, 500, 100, 0);
    bar.SetArrowLength(arrow);
    Canvas dc = testing::Backdrop(40, 330);
    bar.Draw(dc, CRect(0, 0, 40, 330));
    return dc;
  };
  const Canvas plain = draw(0), arrows = draw(12);
  int differ = 0;
  // The top 12 × 12 square of the bar is where the start arrow goes when the length is 12.
  for (int y = 10; y < 22; ++y)
    for (int x = 10; x < 22; ++x) differ += plain.PixelAt(x, y) != arrows.PixelAt(x, y);
  EXPECT_GT(differ, 6) << "a chevron in the top square";
  for (int y = 100; y < 110; ++y) EXPECT_EQ(plain.PixelAt(16, y), arrows.PixelAt(16, y)) << "the track between is the same";
}

// A panel's bars step by their arrows, with the panel's content following.
TEST(ScrollBar, PanelsGiveTheirBarsArrows) {
  // Panel 200 × 100 with 7-pixel bars. The end arrow sits in the last 10 pixels of each bar: y
  // 90–100 for the vertical bar, x 190–200 for the horizontal one.
  struct Case {
    bool vertical;
    CPoint down, up;  // the end arrow and the start arrow
    CRect endArrow;
  } cases[] = {
      {true, CPoint(196, 95), CPoint(196, 4), CRect(193, 90, 200, 100)},
      {false, CPoint(195, 96), CPoint(4, 96), CRect(190, 93, 200, 100)},
  };
  for (const Case& c : cases) {
    Sink host;
    MPanel panel(&host, 10, CRect(0, 0, 200, 100), 1);
    panel.InitControl(nullptr);
    if (c.vertical)
      panel.SetVirtualHeight(1000);
    else
      panel.SetVirtualWidth(1000);
    EXPECT_EQ(panel.GetScrollArrowLength(), 0) << "none until asked";
    panel.SetScrollArrowLength(10);
    EXPECT_EQ(panel.GetScrollArrowLength(), 10);
    auto* bar = dynamic_cast<CScrollBar*>(c.vertical ? panel.GetScrollVertical() : panel.GetScrollHorizontal());
    ASSERT_NE(bar, nullptr) << "the skinned bar from the factory";
    EXPECT_EQ(bar->GetArrowLength(), 10);
    EXPECT_EQ(bar->GetArrowRect(1), c.endArrow);
    const CRect t = bar->GetThumbRect();
    EXPECT_GE(c.vertical ? t.top : t.left, 10) << "the thumb stays between the arrows";
    EXPECT_LE(c.vertical ? t.bottom : t.right, (c.vertical ? 100 : 200) - 10);

    // A click on the end arrow moves the bar one step.
    testing::Click(panel, c.down);
    EXPECT_EQ(bar->GetPosition(), bar->GetStep());
    const int offset = c.vertical ? panel.GetVerticalOffset() : panel.GetHorizontalOffset();
    // The offset is position × (virtual size − panel size) / 1000: 1000 − 100 = 900 for the
    // height, 1000 − 200 = 800 for the width.
    EXPECT_EQ(offset, (c.vertical ? 900 : 800) * bar->GetStep() / 1000) << "the content follows";
    testing::Click(panel, c.down);
    EXPECT_EQ(bar->GetPosition(), 2 * bar->GetStep());
    testing::Click(panel, c.up);
    EXPECT_EQ(bar->GetPosition(), bar->GetStep());
  }
}

TEST(ScrollBar, BothBarsShownLeaveTheCornerSoEveryArrowCanBePressed) {
  Sink host;
  MPanel panel(&host, 10, CRect(0, 0, 200, 100), 1);
  panel.InitControl(nullptr);
  panel.SetVirtualHeight(1000);
  panel.SetVirtualWidth(1000);
  panel.SetScrollArrowLength(10);
  // With both bars shown, each stops 7 pixels short, leaving a 7 × 7 corner free, so neither end
  // arrow lies under the other bar.
  EXPECT_EQ(panel.GetScrollVertical()->GetRect(), CRect(193, 0, 200, 93));
  EXPECT_EQ(panel.GetScrollHorizontal()->GetRect(), CRect(0, 93, 193, 100));
  // (196, 88) is inside the vertical bar's end arrow, y 83–93, and must move only that bar.
  testing::Click(panel, CPoint(196, 88));
  EXPECT_GT(panel.GetScrollVertical()->GetPosition(), 0);
  EXPECT_EQ(panel.GetScrollHorizontal()->GetPosition(), 0);
  // (188, 96) is inside the horizontal bar's end arrow, x 183–193.
  testing::Click(panel, CPoint(188, 96));
  EXPECT_GT(panel.GetScrollHorizontal()->GetPosition(), 0);
  // One bar alone runs the panel's full length.
  panel.SetVirtualWidth(0);
  // Without horizontal content, the vertical bar takes the full 100-pixel height again.
  EXPECT_EQ(panel.GetScrollVertical()->GetRect(), CRect(193, 0, 200, 100));
}

TEST(ScrollBar, TheWindowsSkinGivesItsPanelsArrowsUnlessAPanelChose) {
  // A headless backend renders without a screen; ShutdownBackend at the end pairs with this call.
  ASSERT_TRUE(platform::InitBackend("headless"));
  testing::UseBuiltSkins();
  testing::TestDialog dlg;
  MPanel *skinned = nullptr, *chosen = nullptr;
  dlg.build = [&](testing::TestDialog& d, CRect) {
    // A paint-manager length, set before the panels are added.
    d.GetPaintManager().SetScrollArrowLength(9);
    chosen = new MPanel(&d, 11, CRect(10, 10, 110, 110), 1);
    // This panel sets 0 itself before joining, and must keep it against the manager's 9.
    chosen->SetScrollArrowLength(0);
    d.GetPaintManager().AddControl(1, chosen);
    skinned = d.Add<MPanel>(10, CRect(130, 10, 230, 110), 1);
    for (MPanel* p : {skinned, chosen}) p->SetVirtualHeight(1000);
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 240, 120)), nullptr);
  // The panel added through the dialog took the manager's length, and passes it on to its bars.
  EXPECT_EQ(skinned->GetScrollArrowLength(), 9);
  EXPECT_EQ(skinned->GetScrollHorizontal()->GetArrowLength(), 9);
  EXPECT_EQ(chosen->GetScrollArrowLength(), 0);
  testing::Pump();
  cairo_surface_t* s = platform::headless::CopyFrame(dlg.GetSafeHwnd());
  ASSERT_NE(s, nullptr);
  Canvas f(s);
  cairo_surface_destroy(s);
  // The lowest 9 pixels of each bar: a chevron on the skinned panel's, the
  // track alone on the other's.
  auto shown = [&](int barLeft) {
    int n = 0;
    // Compares the lowest 9 rows of a bar's 7-pixel column, y 101–109, with a track pixel at y 60.
    // Pixels that differ are arrow drawing.
    for (int y = 101; y < 110; ++y)
      for (int x = barLeft; x < barLeft + 7; ++x) n += f.PixelAt(x, y) != f.PixelAt(barLeft + 3, 60);
    return n;
  };
  // The bar of the panel at x 130–230 starts at 223; that of the panel at x 10–110 starts at 103.
  EXPECT_GT(shown(223), 4);
  EXPECT_LT(shown(103), shown(223));
  dlg.DestroyWindow();
  platform::ShutdownBackend();
}

}  // namespace
}  // namespace kelvo

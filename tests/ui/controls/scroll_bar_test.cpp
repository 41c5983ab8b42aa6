// Scroll bars: thumb length and place from range, position and page, drags
// and page jumps, rows, and the hidden state when there is nothing to scroll.
#include <gtest/gtest.h>

#include "kelvo/controls/scroll_bar.h"
#include "tests/ui/controls/edit_test_util.h"

namespace kelvo {
namespace {
using testing::Sink;

// Records the changing flag the bar shows while it reports.
class BarSink : public Sink {
 public:
  long OnBaseMessage(unsigned id, unsigned code, unsigned w, long l) override {
    if (bar) changingSeen.push_back(bar->IsChangeing());
    return Sink::OnBaseMessage(id, code, w, l);
  }
  CScrollBar* bar = nullptr;
  std::vector<int> changingSeen;
};

TEST(ScrollBar, ThumbLengthAndPlace) {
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
    bar.SetScrollInfo(c.range, 50, c.page, 0);
    EXPECT_FALSE(bar.IsShown()) << c.range << "/" << c.page;
    EXPECT_TRUE(bar.GetThumbRect().IsRectEmpty());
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
  EXPECT_EQ(bar.GetPage(), 400);
  EXPECT_TRUE(bar.IsAutoPage());
  bar.SetScrollMaxRange(10000);
  EXPECT_EQ(bar.GetPage(), 1000);
}

TEST(ScrollBar, DraggingMovesThePositionAndReportsWhileChanging) {
  BarSink sink;
  CScrollVertical bar(&sink, 1, CRect(0, 0, 7, 400), 1, 1);
  sink.bar = &bar;
  bar.SetScrollInfo(1000, 0, 100, 0);
  ASSERT_EQ(bar.OnControlLButtonDown(0, CPoint(3, 50)), 1);
  EXPECT_EQ(bar.GetState(), CScrollBar::kDragging);
  bar.OnControlMouseMove(0, CPoint(3, 200));  // 150 down
  EXPECT_EQ(bar.GetThumbRect().top, 150);
  EXPECT_EQ(bar.GetScrollCurrentPos(), 150 * 1000 / 300);
  bar.OnControlMouseMove(0, CPoint(3, 900));  // far past the end: stops at it
  EXPECT_EQ(bar.GetThumbRect().bottom, 400);
  EXPECT_EQ(bar.GetScrollCurrentPos(), 1000);
  bar.OnControlLButtonUp(0, CPoint(3, 900));
  EXPECT_EQ(bar.GetState(), CScrollBar::kNormal);
  ASSERT_EQ(sink.notes.size(), 2u);
  EXPECT_EQ(sink.notes[0].code, unsigned{NOTIFY_POS_CHANGED});
  EXPECT_EQ(sink.notes[0].wParam, 500u);
  EXPECT_EQ(sink.notes[1].wParam, 1000u);
  EXPECT_EQ(sink.changingSeen, (std::vector<int>{1, 1}));
  EXPECT_EQ(bar.IsChangeing(), 0);
}

TEST(ScrollBar, TrackPressTurnsAPageRowsStepAndTheEnd) {
  Sink sink;
  CScrollVertical bar(&sink, 1, CRect(0, 0, 7, 400), 1, 1);
  bar.SetScrollInfo(1000, 0, 100, 0);
  bar.OnControlLButtonDown(0, CPoint(3, 350));
  EXPECT_EQ(bar.GetScrollCurrentPos(), 100);
  bar.OnControlLButtonDown(0, CPoint(3, 1));
  EXPECT_EQ(bar.GetScrollCurrentPos(), 0);
  EXPECT_EQ(bar.ScrollRow(3), 1);
  EXPECT_EQ(bar.GetScrollCurrentPos(), 30);
  EXPECT_EQ(bar.ScrollRow(-10), 1);
  EXPECT_EQ(bar.ScrollRow(-1), 0);
  bar.SetScrollFinalPos();
  EXPECT_EQ(bar.GetScrollCurrentPos(), 1000);
  EXPECT_EQ(bar.GetThumbRect().bottom, 400);
  EXPECT_EQ(bar.ScrollRow(1), 0);
}

}  // namespace
}  // namespace kelvo

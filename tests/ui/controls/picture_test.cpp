// Pictures, the animated picture, progress and level controls.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kelvo/controls/gif_picture.h"
#include "kelvo/controls/picture.h"
#include "kelvo/controls/progress.h"
#include "kelvo/controls/text.h"
#include "tests/ui/controls/buttons_test_util.h"

namespace kelvo {
namespace {
using testing::Owner;

class PictureTest : public ::testing::Test {
 protected:
  // Starts the headless backend and the built skins before each test, and shuts the backend down
  // after it.
  void SetUp() override {
    ASSERT_TRUE(platform::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override { platform::ShutdownBackend(); }
};

// The animation starts at frame n − 2 and advances once every fifth tick: tick 5 shows n − 1, tick
// 10 wraps to 0, and tick 15 shows 1.
TEST_F(PictureTest, GifAdvancesEveryFifthTickAndWraps) {
  Owner owner;
  auto* gif = owner.Make<CGifPicture>(L"CGifPicture", 30, CRect(0, 0, 100, 100));
  ASSERT_EQ(gif->SetImage(L"loading/loading.gif", 99), 1);
  const int n = gif->GetFrameCount();
  ASSERT_GE(n, 2);
  EXPECT_EQ(gif->OnControlTimer(), 0) << "not running";
  ASSERT_EQ(gif->SetRunState(1, n - 2), 1);
  std::vector<int> frames;
  for (int t = 1; t <= 15; ++t) {
    gif->OnControlTimer();
    if (t % 5 == 0) frames.push_back(gif->GetCurrentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{n - 1, 0, 1}));
  // Once hidden, 11 more ticks leave the frame at 1.
  gif->SetVisible(0);
  gif->OnControlTimer();
  for (int t = 0; t < 10; ++t) gif->OnControlTimer();
  EXPECT_EQ(gif->GetCurrentFrame(), 1) << "a hidden picture does not advance";
}

TEST_F(PictureTest, StillImageNeverAnimatesAndHoverStartsAndStops) {
  Owner owner;
  auto* still = owner.Make<CGifPicture>(L"CGifPicture", 30, CRect(0, 0, 20, 20));
  ASSERT_EQ(still->SetImage(L"img_palette_thumb.png", 1), 1);
  // A still image refuses to run, and its timer keeps returning 0.
  EXPECT_EQ(still->SetRunState(1, 0), 0);
  for (int t = 0; t < 20; ++t) EXPECT_EQ(still->OnControlTimer(), 0);

  auto* gif = owner.Make<CGifPicture>(L"CGifPicture", 31, CRect(100, 0, 200, 100));
  gif->SetImage(L"loading/loading.gif", 1);
  gif->SetMouseMoveActive(true);
  // (150, 50) lies inside the picture, so hovering starts the animation; 10 ticks at one frame per
  // five give frame 2.
  gif->OnControlMouseMove(0, CPoint(150, 50));
  EXPECT_EQ(gif->IsRunning(), 1);
  for (int t = 0; t < 10; ++t) gif->OnControlTimer();
  EXPECT_EQ(gif->GetCurrentFrame(), 2);
  // Moving outside stops the animation and rewinds it to frame 0.
  gif->OnControlMouseMove(0, CPoint(500, 50));
  EXPECT_EQ(gif->IsRunning(), 0);
  EXPECT_EQ(gif->GetCurrentFrame(), 0);
}

TEST_F(PictureTest, ShowModesPlaceThePicture) {
  testing::TestDialog dlg;
  MPicture* p = nullptr;
  dlg.build = [&](testing::TestDialog& d, CRect) {
    p = static_cast<MPicture*>(d.CreateControl(L"MPicture", 5, CRect(20, 20, 120, 80), L"", 1, 1));
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 200, 120)), nullptr);
  // A 40 × 40 picture in two frames: the first, 20 × 40, is drawn.
  ASSERT_EQ(p->SetImage(L"img_color_rainbow.png", 2), 1);
  const CSize f = p->GetImageSize();
  ASSERT_EQ(f, CSize(20, 40));
  // Compares the pixel with the background at (5, 100), which is outside the picture, and ignores
  // alpha.
  auto painted = [&](int x, int y) {
    p->SetUpdate(0, 0);
    Canvas c = testing::RenderDialog(dlg);
    const ARGB back = c.PixelAt(5, 100);
    return (c.PixelAt(x, y) & 0xFFFFFF) != (back & 0xFFFFFF);
  };
  // The 20 × 40 frame sits in a 100 × 60 rect at (20, 20). Top-left covers (20, 20)–(40, 60);
  // bottom-right covers (100, 40)–(120, 80); centred covers (60, 30)–(80, 70). The stretch and
  // tile rows have outside.x = 0, so their outside check is skipped.
  struct {
    int mode;
    unsigned h, v;
    CPoint inside, outside;
  } rows[] = {
      {SHOW_MODE_NORMAL, 0, 0, {22, 22}, {60, 70}},     // top-left, natural size
      {SHOW_MODE_NORMAL, 2, 8, {117, 77}, {30, 30}},    // bottom-right
      {SHOW_MODE_NORMAL, 1, 4, {70, 50}, {25, 25}},     // centred
      {SHOW_MODE_STRETCH, 0, 0, {115, 75}, {0, 0}},     // everywhere
      {SHOW_MODE_TILE, 0, 0, {115, 75}, {0, 0}},        // everywhere
  };
  for (auto& r : rows) {
    p->SetShowMode(r.mode);
    p->SetAlignment(r.h, r.v);
    EXPECT_TRUE(painted(r.inside.x, r.inside.y)) << r.mode << " " << r.h;
    if (r.outside.x > 0) EXPECT_FALSE(painted(r.outside.x, r.outside.y)) << r.mode << " " << r.h;
  }
  // Setting the mode that is already set returns 0.
  EXPECT_EQ(p->SetShowMode(SHOW_MODE_TILE), 0) << "unchanged";
  // A failed load returns 0 and drops the previous image; the render that follows must still work
  // with no image.
  EXPECT_EQ(p->SetImage(L"missing.png", 1), 0);
  EXPECT_EQ(p->GetImage(), nullptr) << "a failed load leaves no picture";
  testing::RenderDialog(dlg);
  dlg.DestroyWindow();
}

// Over 150 rounds, three animated controls are created, started with varying values and removed
// while the dialog's timer runs. Odd rounds swap the removal order, so the bar goes before the
// GIF.
TEST_F(PictureTest, AnimatedControlsComeAndGoWhileTheTickRuns) {
  testing::TestDialog dlg;
  ASSERT_NE(dlg.Open(CRect(0, 0, 300, 200)), nullptr);
  auto& pm = dlg.GetPaintManager();
  ASSERT_NE(dlg.SetMTimer(1), 0u);
  for (int round = 0; round < 150; ++round) {
    auto* gif = static_cast<CGifPicture*>(dlg.CreateControl(L"CGifPicture", 60, CRect(0, 0, 50, 50), L"", 1, 1));
    auto* slide = static_cast<CSliderPicture*>(dlg.CreateControl(L"CSliderPicture", 61, CRect(60, 0, 110, 50), L"", 1, 1));
    auto* bar = static_cast<MProgress*>(dlg.CreateControl(L"MProgress", 62, CRect(0, 60, 200, 72), L"", 1, 1));
    ASSERT_TRUE(gif && slide && bar);
    gif->SetImage(L"loading/loading.gif", 1);
    gif->SetRunState(1, round % 3);
    slide->SetImage(L"img_color_rainbow.png", 1);
    slide->SetRun(1, round % 4);
    bar->SetRun(1, 5);
    testing::Pump(1);
    // Round 0 waits up to 2 s for the GIF to leave frame 0, which shows that the tick reaches
    // these controls.
    if (round == 0) {
      // The tick really runs on them: wait for the first step.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (gif->GetCurrentFrame() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_NE(gif->GetCurrentFrame(), 0);
    }
    MControl* first = gif;
    MControl* last = bar;
    if (round % 2) std::swap(first, last);
    pm.RemoveControl(first);
    pm.RemoveControl(slide);
    pm.RemoveControl(last);
  }
  dlg.DestroyWindow();
}

// The shown value is the progress clamped to 0..max; the fill is 200 × shown / max, truncated. For
// example, 1 of 3 gives 66 px and "33%". A max of 0 or below gives 0 everywhere.
TEST(Progress, RangeCasesNeverDivideByZero) {
  Owner owner;
  auto* p = owner.Make<MProgress>(L"MProgress", 5, CRect(0, 0, 200, 12));
  struct {
    int max, progress, filled, shown;
    const wchar_t* text;
  } rows[] = {
      {100, 50, 100, 50, L"50%"}, {100, 150, 200, 100, L"100%"}, {100, -5, 0, 0, L"0%"},
      {0, 10, 0, 0, L"0%"},       {-10, 10, 0, 0, L"0%"},        {3, 1, 66, 1, L"33%"},
  };
  for (auto& r : rows) {
    p->SetMaxProgress(r.max);
    p->SetProgress(r.progress);
    EXPECT_EQ(p->GetProgress(), r.shown) << r.max << "/" << r.progress;
    EXPECT_EQ(p->FilledWidth(), r.filled) << r.max << "/" << r.progress;
    EXPECT_EQ(p->PercentText(), r.text);
  }
}

TEST(LevelCtrl, ReleaseOnASegmentSetsTheLevelAndReportsAChange) {
  Owner owner;
  // 5 segments over 120 px: (120 - 25) / 5 = 19 px each, 5 px gaps.
  auto* l = owner.Make<MLevelCtrl>(L"MLevelCtrl", 8, CRect(0, 0, 120, 16));
  l->SetRangeValue(1, 5);
  EXPECT_EQ(l->SegmentRect(0), CRect(0, 0, 19, 16));
  // Segment i starts at 24 × i, one 19 px segment plus a 5 px gap, so segment 4 covers 96–115.
  EXPECT_EQ(l->SegmentRect(4), CRect(96, 0, 115, 16));
  struct {
    int x;
    int level;
    bool report;
  } rows[] = {{5, 1, false}, {30, 2, true}, {30, 2, false}, {100, 5, true}, {118, 5, false}, {500, 5, false}};
  for (auto& r : rows) {
    testing::Click(owner, CPoint(r.x, 8));
    EXPECT_EQ(l->GetLevelValue(), r.level) << r.x;
    const auto notes = owner.notes;
    owner.notes.clear();
    ASSERT_EQ(notes.size(), r.report ? 1u : 0u) << r.x;
    if (r.report) {
      EXPECT_EQ(notes[0].code, NOTIFY_CLICK);
      // The report's wParam carries the new level.
      EXPECT_EQ(notes[0].wParam, static_cast<unsigned>(r.level));
    }
  }
}

TEST(LevelCtrl, DegenerateRangesAndSizesDrawAndHitNothing) {
  Owner owner;
  auto* l = owner.Make<MLevelCtrl>(L"MLevelCtrl", 8, CRect(0, 0, 20, 16));
  // A reversed range is put in order, giving first 1 and last 5.
  l->SetRangeValue(5, 1);
  EXPECT_EQ(l->GetFirst(), 1);
  EXPECT_EQ(l->GetLast(), 5);
  EXPECT_TRUE(l->SegmentRect(0).IsRectEmpty()) << "20 px cannot hold 5 segments and their gaps";
  EXPECT_EQ(l->SegmentAt(CPoint(2, 8)), -1);
  // With the full int range, hit tests still find no segment.
  l->SetRangeValue(INT32_MIN, INT32_MAX);
  EXPECT_EQ(l->SegmentAt(CPoint(2, 8)), -1);
  l->SetLevelValue(7);
  EXPECT_EQ(l->GetLevelValue(), 7);
}

// The mark is searched for from the start index. In "Apply to 104 keys", "104" begins at index 9,
// so a start of 10 misses it. An empty mark and a start past the end both give −1, and "ab ab"
// from index 1 finds 3.
TEST(Text, MarkIsFoundFromTheStartIndexOnly) {
  struct {
    const wchar_t* title;
    const wchar_t* mark;
    int start;
    int at;
  } rows[] = {{L"Apply to 104 keys", L"104", 0, 9},  {L"Apply to 104 keys", L"104", 10, -1},
              {L"Apply to 104 keys", L"XYZ", 0, -1}, {L"Apply", L"", 0, -1},
              {L"ab ab", L"ab", 1, 3},               {L"short", L"s", 99, -1}};
  for (auto& r : rows) {
    MText t(nullptr, 1, CRect(0, 0, 100, 20), r.title, 1, 1);
    t.SetMarkText(r.mark, 0xFFED801B, r.start);
    EXPECT_EQ(t.MarkPosition(), r.at) << r.start;
  }
}

}  // namespace
}  // namespace kelvo

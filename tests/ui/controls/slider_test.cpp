// MSlider: the value follows drags, the wheel and keys; empty and inverted
// ranges keep the thumb at the start and the value at the minimum.
#include <gtest/gtest.h>

#include "kelvo/controls/slider.h"
#include "tests/ui/controls/edit_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::HeadlessWindowTest;
using testing::Sink;
using testing::TestDialog;

TEST(SliderGeometry, ValueAndThumbFromThePoint) {
  Sink sink;
  MSlider s(&sink, 75, CRect(0, 0, 236, 56), L"", 1, 1);
  // 236 wide with a 36-pixel thumb leaves 200 pixels of travel.
  EXPECT_EQ(s.TrackLength(), 200);
  // The value is x × 11 / 200, clamped to 0–10, and the thumb snaps to value × 20. For example, x
  // 19 gives 209 / 200 = 1, while x 18 gives 198 / 200 = 0; x 100 gives 5 and offset 100.
  struct Case {
    int x, value, offset;
  } cases[] = {{100, 5, 100}, {0, 0, 0}, {-50, 0, 0}, {199, 10, 200}, {500, 10, 200}, {18, 0, 0}, {19, 1, 20}};
  for (const auto& c : cases) {
    s.MoveThumbPos(CPoint(c.x, 10));
    EXPECT_EQ(s.GetProgress(), c.value) << c.x;
    EXPECT_EQ(s.ThumbOffset(), c.offset) << c.x;
    // The thumb is a 36 × 36 square at the top of the control, moved right by the offset.
    EXPECT_EQ(s.ThumbRect(), CRect(c.offset, 0, c.offset + 36, 36)) << c.x;
  }
}

TEST(SliderGeometry, SetProgressClampsWithoutReporting) {
  Sink sink;
  MSlider s(&sink, 75, CRect(0, 0, 236, 56), L"", 1, 1);
  s.SetProgress(4);
  // Out-of-range values are clamped, and the stored value is answered: −1 leaves 4, because the
  // clamp keeps what was set.
  EXPECT_EQ(s.SetProgress(-1), 4);
  EXPECT_EQ(s.SetProgress(99), 10);
  s.SetMinProgress(3);
  EXPECT_EQ(s.SetProgress(1), 3);
  // Setting the value from code sends no reports.
  EXPECT_TRUE(sink.notes.empty());
}

TEST(SliderGeometry, EmptyOrInvertedRangeKeepsThumbAtStartAndValueAtMinimum) {
  // Cases with min equal to max, min above max, and a control exactly as wide as the thumb (36) or
  // narrower (20): none leaves travel or a range to move in.
  struct Case {
    int min, max, width;
  } cases[] = {{5, 5, 236}, {8, 2, 236}, {0, 10, 36}, {0, 10, 20}};
  for (const auto& c : cases) {
    Sink sink;
    MSlider s(&sink, 1, CRect(10, 0, 10 + c.width, 56), L"", 1, 1);
    s.SetMinProgress(c.min);
    s.SetMaxProgress(c.max);
    if (c.max <= c.min) EXPECT_EQ(s.GetProgress(), c.min);
    const int v = s.MoveThumbPos(CPoint(100, 10));
    EXPECT_EQ(v, c.min) << c.min << ".." << c.max << " w" << c.width;
    EXPECT_EQ(s.ThumbOffset(), 0);
    // The thumb's left edge is the control's own left, 10.
    EXPECT_EQ(s.ThumbRect().left, 10);
  }
}

class SliderTest : public HeadlessWindowTest {
 protected:
  // Creates the slider through the dialog by class name, then loads the track and thumb images;
  // each load answers 1 on success.
  MSlider* OpenSlider() {
    MSlider* s = nullptr;
    Open([&](TestDialog& d, CRect) {
      s = static_cast<MSlider*>(d.CreateControl(L"MSlider", 75, CRect(20, 20, 256, 76), L"Brightness ", 1, 1));
    });
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_EQ(s->SetImage(L"img_slider_track.png", 1), 1);
      EXPECT_EQ(s->SetThumbImage(L"img_slider_thumb.png"), 1);
    }
    return s;
  }
  std::vector<std::pair<unsigned, unsigned>> Notes() const {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const auto& n : dlg.notes) out.push_back({n.code, n.wParam});
    return out;
  }
};

TEST_F(SliderTest, DraggingTheThumbReportsEachValueThenAClick) {
  MSlider* s = OpenSlider();
  const CSize t = s->ThumbSize();
  // The travel length, taken from the thumb size the images gave.
  const int track = 236 - t.cx;
  // Press on the thumb at value 0, drag to half way, release.
  Drag(CPoint(22, 30), CPoint(20 + track / 2, 30));
  const auto notes = Notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), std::make_pair(unsigned{NOTIFY_CLICK}, 0u));
  // Every report before the last is a position change.
  for (size_t i = 0; i + 1 < notes.size(); ++i) EXPECT_EQ(notes[i].first, unsigned{NOTIFY_POS_CHANGED});
  EXPECT_EQ(notes[notes.size() - 2].second, static_cast<unsigned>(s->GetProgress()));
  // The same x × 11 / travel rule: half the travel gives 5.
  EXPECT_EQ(s->GetProgress(), (track / 2) * 11 / track);
  // The pointer ends over the control, so the release leaves it hovered, not pressed.
  EXPECT_EQ(s->GetState(), MSlider::kHover);
}

TEST_F(SliderTest, WheelAndKeysStepWithinTheRange) {
  MSlider* s = OpenSlider();
  s->SetProgress(9);
  // 120 is one notch up: 9 becomes 10.
  Wheel(100, 40, 120);
  EXPECT_EQ(s->GetProgress(), 10);
  Wheel(100, 40, 120);  // already at the top: no report
  Wheel(100, 40, -240);
  EXPECT_EQ(s->GetProgress(), 8);
  // The wheel reports only NOTIFY_CLICK, three in all across the three wheel events, with no
  // position reports.
  EXPECT_EQ(Notes(), (std::vector<std::pair<unsigned, unsigned>>{{NOTIFY_CLICK, 0}, {NOTIFY_CLICK, 0}, {NOTIFY_CLICK, 0}}));
  dlg.notes.clear();
  // The control spans y 20 to 76 and the thumb band y 20 to 56, so y 70 gives focus without moving
  // the value.
  Click(100, 70);  // focus, below the thumb's band
  dlg.notes.clear();
  // Home and End go to the range's ends, and Right steps up one.
  Key(pf::VK_HOME);
  EXPECT_EQ(s->GetProgress(), 0);
  Key(pf::VK_RIGHT);
  EXPECT_EQ(s->GetProgress(), 1);
  Key(pf::VK_END);
  EXPECT_EQ(s->GetProgress(), 10);
  EXPECT_EQ(Notes().back(), std::make_pair(unsigned{NOTIFY_CLICK}, 0u));
}

TEST_F(SliderTest, MissingImagesLeaveTextOnlyAndNeverCrash) {
  MSlider* s = nullptr;
  Open([&](TestDialog& d, CRect) {
    s = static_cast<MSlider*>(d.CreateControl(L"MSlider", 75, CRect(20, 20, 256, 76), L"Speed ", 1, 1));
  });
  // A missing image answers 0 and does not fail the control.
  EXPECT_EQ(s->SetThumbImage(L"no_such_thumb.png"), 0);
  EXPECT_EQ(s->SetImage(L"no_such_track.png", 1), 0);
  s->SetTextColor(0xFFFFFFFF);
  s->SetProgress(7);
  // Without a thumb image, the 36 × 36 default size is used.
  EXPECT_EQ(s->ThumbSize(), CSize(36, 36));
  PixelAt(0, 0);
}

}  // namespace
}  // namespace kelvo

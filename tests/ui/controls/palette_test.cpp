// Spin buttons, palettes and the colour wheel.
#include <gtest/gtest.h>

#include <cmath>

#include "kelvo/controls/circle_palette.h"
#include "kelvo/controls/color_button.h"
#include "kelvo/controls/palette.h"
#include "kelvo/controls/spin_button.h"
#include "tests/ui/controls/buttons_test_util.h"

namespace kelvo {
namespace {
using testing::Owner;

// Windows virtual-key codes for Up, Down, Enter, Escape and Backspace; 0x21 and 0x22 below are
// Page Up and Page Down.
constexpr unsigned kUp = 0x26, kDown = 0x28, kReturn = 0x0D, kEscape = 0x1B, kBack = 0x08;

// Table-driven: each row clears the notes, runs one action, then checks the value, the number of
// reports, and that every report is NOTIFY_VALUE_CHANGED.
TEST(SpinButton, ButtonsKeysAndWheelStepWithinTheRange) {
  testing::UseBuiltSkins();
  Owner owner;
  auto* s = owner.Make<MSpinButton>(L"MSpinButton", 40, CRect(0, 0, 100, 28));
  s->SetRange(10, 0);  // either order
  s->SetValue(9);
  struct {
    const char* what;
    std::function<void()> act;
    int value;
    size_t reports;
  } rows[] = {
      {"up button", [&] { testing::Click(owner, s->UpRect().CenterPoint()); }, 10, 1},
      {"up at the top", [&] { testing::Click(owner, s->UpRect().CenterPoint()); }, 10, 0},
      {"down button", [&] { testing::Click(owner, s->DownRect().CenterPoint()); }, 9, 1},
      {"down key", [&] { s->OnControlKeyDown(kDown, 1, 0); }, 8, 1},
      {"up key", [&] { s->OnControlKeyDown(kUp, 1, 0); }, 9, 1},
      {"wheel down", [&] { s->OnControlScroll(1, 1, CPoint(5, 5)); }, 8, 1},
      {"wheel up", [&] { s->OnControlScroll(1, 0, CPoint(5, 5)); }, 9, 1},
      {"page down clamps", [&] { s->OnControlKeyDown(0x22, 1, 0); }, 0, 1},
      {"SetValue clamps, no report", [&] { s->SetValue(-50); }, 0, 0},
      {"field press", [&] { testing::Click(owner, CPoint(10, 10)); }, 0, 0},
  };
  // Rows run in order on the same control, starting from 9 in 0..10: up to 10, no move past the
  // top, down to 9, keys to 8 and 9, wheel to 8 and 9, Page Down to 0. SetValue(-50) clamps to 0
  // without a report, and a press on the field changes nothing.
  for (auto& r : rows) {
    owner.notes.clear();
    r.act();
    EXPECT_EQ(s->GetValue(), r.value) << r.what;
    ASSERT_EQ(owner.notes.size(), r.reports) << r.what;
    for (auto& n : owner.notes) EXPECT_EQ(n.code, NOTIFY_VALUE_CHANGED) << r.what;
  }
  // With the full int range, Page Up at INT32_MAX must stay at INT32_MAX.
  s->SetRange(INT32_MIN, INT32_MAX);
  s->SetValue(INT32_MAX);
  s->OnControlKeyDown(0x21, 1, 0);
  EXPECT_EQ(s->GetValue(), INT32_MAX) << "no overflow at the end of the range";
}

// CSpinButton takes digits from key-down codes. The limit of 5 digits drops the sixth key, so
// "12345" is what Enter commits, with one report.
TEST(SpinButton, TypedDigitsCommitOnEnterAndFocusLossAndCancelOnEscape) {
  testing::UseBuiltSkins();
  Owner owner;
  auto* s = owner.Make<CSpinButton>(L"CSpinButton", 41, CRect(0, 0, 100, 28));
  s->SetRange(0, 31000);
  s->SetLimitLength(5);
  s->SetControlFocus(1);
  for (unsigned vk : {'1', '2', '3', '4', '5', '6'}) s->OnControlKeyDown(vk, 1, 0);
  EXPECT_EQ(s->GetEditText(), L"12345") << "limited to 5 digits";
  s->OnControlKeyDown(kReturn, 1, 0);
  EXPECT_EQ(s->GetValue(), 12345);
  EXPECT_EQ(owner.TakeCodes(), std::vector<unsigned>{NOTIFY_VALUE_CHANGED});
  // Typing after a commit starts a new text: if the 9s were added to "12345", the 5-digit limit
  // would drop them and the value would stay 12345. Instead 99999 is committed on focus loss and
  // clamped to 31000.
  for (unsigned vk : {'9', '9', '9', '9', '9'}) s->OnControlKeyDown(vk, 1, 0);
  s->SetControlFocus(0);
  EXPECT_EQ(s->GetValue(), 31000) << "clamped on focus loss";
  EXPECT_EQ(owner.TakeCodes(), std::vector<unsigned>{NOTIFY_VALUE_CHANGED});
  s->SetControlFocus(1);
  // Numpad 1 enters a digit that Backspace then removes, so only "7" is left in the editor.
  s->OnControlKeyDown(0x61, 1, 0);  // numpad 1
  s->OnControlKeyDown(kBack, 1, 0);
  s->OnControlKeyDown('7', 1, 0);
  EXPECT_EQ(s->GetEditText(), L"7");
  // Escape drops "7", keeps 31000, ends editing and sends no report.
  s->OnControlKeyDown(kEscape, 1, 0);
  EXPECT_EQ(s->GetValue(), 31000);
  EXPECT_FALSE(s->IsEditing());
  EXPECT_TRUE(owner.TakeCodes().empty());
}

// The palette has 16 swatches; setting red checks swatch 0, and the hex text is six lower-case
// digits, rrggbb.
TEST(Palette, SwatchPressReportsTheColourAndMovesTheCheck) {
  testing::UseBuiltSkins();
  Owner owner;
  auto* p = owner.Make<MPalette>(L"MPalette", 50, CRect(0, 0, 260, 100));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetSwatchCount(), 16);
  p->SetSelectColor(RGB(255, 0, 0));
  EXPECT_EQ(p->GetSwatch(0)->GetCheck(), 1);
  EXPECT_EQ(p->GetHexText(), L"ff0000");
  CColorButton* blue = p->GetSwatch(5);
  // A click on swatch 5 reaches the owner as exactly one report from the palette (id 50), whose
  // lParam holds the colour. The check moves from swatch 0 to swatch 5.
  testing::Click(owner, testing::Inside(*blue));
  ASSERT_EQ(owner.notes.size(), 1u) << "the swatch's own reports stay inside";
  EXPECT_EQ(owner.notes[0].id, 50u);
  EXPECT_EQ(owner.notes[0].code, NOTIFY_COLOR_CHANGED);
  EXPECT_EQ(static_cast<COLORREF>(owner.notes[0].lParam), RGB(0, 0, 255));
  EXPECT_EQ(p->GetSelectColor(), RGB(0, 0, 255));
  EXPECT_EQ(p->GetHexText(), L"0000ff");
  EXPECT_EQ(p->GetSwatch(0)->GetCheck(), 0);
  EXPECT_EQ(blue->GetCheck(), 1);
  EXPECT_EQ(blue->GetGroupName(), L"clr_palette_group");
}

// SetColors fills the slots in order. A click selects slot 2 and reports that slot's colour.
TEST(Palette, ColorSelectStoresIntoTheSelectedSlot) {
  Owner owner;
  auto* s = owner.Make<CColorSelect>(L"CColorSelect", 51, CRect(0, 0, 260, 60));
  s->SetColors({RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)});
  EXPECT_EQ(s->GetSwatch(0)->GetColor(), RGB(1, 2, 3)) << "new slots keep their colours";
  testing::Click(owner, testing::Inside(*s->GetSwatch(2)));
  EXPECT_EQ(s->GetSelectedSlot(), 2);
  EXPECT_EQ(static_cast<COLORREF>(owner.notes.at(0).lParam), RGB(7, 8, 9));
  // SetSelectColor writes only into the selected slot, so slot 1 keeps RGB(4, 5, 6).
  s->SetSelectColor(RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(s->GetSwatch(2)->GetColor(), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(s->GetSwatch(1)->GetColor(), RGB(4, 5, 6));
  EXPECT_EQ(s->GetHexText(), L"abcdef");
  EXPECT_EQ(s->GetSwatch(2)->GetGroupName(), L"clr_sel_group");
  // Each channel always takes two hex digits, so 0x01 becomes "01".
  EXPECT_EQ(ColorHexText(RGB(1, 0x20, 0xFF)), L"0120ff");
}

// The top row of the field has full saturation, with red at x = 0, green a third of the way across
// and blue two thirds; the bottom row is white.
TEST(Palette, HueFieldPicksReportAndRoundTrip) {
  Owner owner;
  auto* p = owner.Make<CColorPalette>(L"CColorPalette", 52, CRect(0, 0, 262, 150));
  const CRect f = p->FieldRect();
  EXPECT_EQ(p->FieldColorAt(f.TopLeft()), RGB(255, 0, 0)) << "hue 0, full shade";
  EXPECT_EQ(p->FieldColorAt(CPoint(f.left, f.bottom - 1)), RGB(255, 255, 255)) << "no shade at the bottom";
  // The press and the drag each report NOTIFY_COLOR_CHANGED, and the release reports NOTIFY_CLICK,
  // which gives the three codes checked below.
  testing::Press(owner, CPoint(f.left + f.Width() / 3, f.top));
  EXPECT_EQ(p->GetSelectColor(), RGB(0, 255, 0));
  testing::MoveTo(owner, CPoint(f.left + f.Width() * 2 / 3, f.top));
  EXPECT_EQ(p->GetSelectColor(), RGB(0, 0, 255)) << "dragging picks";
  testing::Release(owner, CPoint(f.left + f.Width() * 2 / 3, f.top));
  const auto codes = owner.TakeCodes();
  EXPECT_EQ(codes, (std::vector<unsigned>{NOTIFY_COLOR_CHANGED, NOTIFY_COLOR_CHANGED, NOTIFY_CLICK}));
  // Round trip: setting a colour moves the thumb, and reading the field under the thumb gives back
  // blue within 4 and green within 8; red is not checked.
  p->SetSelectColor(RGB(61, 139, 255));
  EXPECT_EQ(p->GetHexText(), L"3d8bff");
  const COLORREF back = p->FieldColorAt(p->GetThumbPoint());
  EXPECT_NEAR(static_cast<int>(GetBValue(back)), 255, 4);
  EXPECT_NEAR(static_cast<int>(GetGValue(back)), 139, 8);
}

// Starts the headless backend and the built skins before each wheel test, and shuts the backend
// down after it.
class WheelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override { platform::ShutdownBackend(); }
};

// The control spans (10, 10)–(150, 150), so its centre is (80, 80). The 10 × 10 thumb starts with
// its top-left at (100, 30) in the control's own coordinates, which is (110, 40) on the owner.
TEST_F(WheelTest, ThumbStartsAt100By30AndDragsWithinReach) {
  Owner owner;
  auto* w = owner.Make<CirclePalette>(L"CirclePalette", 107, CRect(10, 10, 150, 150));
  ASSERT_EQ(w->SetImage(L"img_circlepalette.png", 1), 1);
  EXPECT_EQ(w->GetThumbRect(), CRect(110, 40, 120, 50));
  EXPECT_EQ(w->GetSelectColor(), 0xFDA810u);
  // Pressing the thumb starts a drag; the centre is (80, 80).
  testing::Press(owner, CPoint(115, 45));
  EXPECT_TRUE(w->IsDragging());
  EXPECT_EQ(w->GetThumbRect(), CRect(110, 40, 120, 50));
  owner.notes.clear();
  // Distances are measured from the last accepted point: (121, 45) is 6 px from the press at (115,
  // 45), not from the rejected (118, 49). Each accepted move centres the thumb on the pointer and
  // reports the new colour.
  struct {
    CPoint to;
    bool moves;
  } rows[] = {
      {{118, 49}, false},  // within 5 × 6 of the last point
      {{121, 45}, true},   // 6 to the right
      {{80 + 65, 80}, true},  // exactly 65 from the centre
      {{80 + 66, 80}, false}, // beyond reach
      {{80, 80}, true},
  };
  for (auto& r : rows) {
    const CRect before = w->GetThumbRect();
    const size_t notes = owner.notes.size();
    testing::MoveTo(owner, r.to);
    EXPECT_EQ(w->GetThumbRect() != before, r.moves) << r.to.x << "," << r.to.y;
    EXPECT_EQ(owner.notes.size() > notes, r.moves);
    if (r.moves) {
      EXPECT_EQ(w->GetThumbRect(), CRect(r.to.x - 5, r.to.y - 5, r.to.x + 5, r.to.y + 5));
      EXPECT_EQ(owner.notes.back().code, NOTIFY_COLOR_CHANGED);
      EXPECT_EQ(static_cast<COLORREF>(owner.notes.back().lParam), w->GetSelectColor());
    }
  }
  // The centre of the wheel is white; its right edge is red.
  EXPECT_GT(GetRValue(w->GetSelectColor()), 235u);
  EXPECT_GT(GetGValue(w->GetSelectColor()), 235u);
  // (140, 80) lies 60 px right of the centre, inside the 65 px reach.
  const COLORREF edge = w->ColorAt(CPoint(80 + 60, 80));
  EXPECT_GT(GetRValue(edge), 200u);
  EXPECT_LT(GetGValue(edge), 80u);
  owner.notes.clear();
  // The release sends a single NOTIFY_CLICK carrying the final colour and ends the drag.
  testing::Release(owner, CPoint(80, 80));
  ASSERT_EQ(owner.notes.size(), 1u);
  EXPECT_EQ(owner.notes[0].code, NOTIFY_CLICK);
  EXPECT_EQ(static_cast<COLORREF>(owner.notes[0].lParam), w->GetSelectColor());
  EXPECT_FALSE(w->IsDragging());
  // Without a drag a move only notes the thumb.
  testing::MoveTo(owner, CPoint(40, 40));
  // The thumb stays centred on (80, 80), where the drag left it.
  EXPECT_EQ(w->GetThumbRect(), CRect(75, 75, 85, 85));
}

// Without an image, ColorAt and a click both give 0. A control of zero size still reads 0 even
// after its image loads.
TEST_F(WheelTest, WithoutItsImageTheWheelDrawsAndReadsNothing) {
  Owner owner;
  auto* w = owner.Make<CirclePalette>(L"CirclePalette", 107, CRect(0, 0, 140, 140));
  EXPECT_EQ(w->ColorAt(CPoint(70, 70)), 0u);
  testing::Click(owner, CPoint(70, 70));
  EXPECT_EQ(w->GetSelectColor(), 0u);
  auto* tiny = owner.Make<CirclePalette>(L"CirclePalette", 108, CRect(0, 0, 0, 0));
  tiny->SetImage(L"img_circlepalette.png", 1);
  EXPECT_EQ(tiny->ColorAt(CPoint(0, 0)), 0u);
}

}  // namespace
}  // namespace kelvo

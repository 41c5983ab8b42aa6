// CColorCombo: reports of a push button, the swatch in the area colour and
// the chevron that turns over while its list is open.
#include "kelvo/controls/color_combo.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/buttons_test_util.h"

namespace kelvo {
namespace {
using namespace testing;

// As a window paints after a repaint request with a stale cache.
Canvas Render(MControl& c) {
  // Marks the cache stale, then draws on a dark background so any pixel the control paints shows
  // up.
  c.SetUpdate(0, 0);
  Canvas dc(200, 60);
  dc.SetPixels(CRect(0, 0, 200, 60), 0xFF101418);
  c.Draw(dc, CRect(0, 0, 200, 60));
  return dc;
}

// Counts the pixels inside r whose values are not exactly equal.
int Differ(const Canvas& a, const Canvas& b, const CRect& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += a.PixelAt(x, y) != b.PixelAt(x, y);
  return n;
}

// Like a push button: press and click are both reported when released inside, only the press when
// released outside, and nothing while disabled.
TEST(ColorCombo, PressAndClickReportLikeAButtonAndOnlyInside) {
  Owner owner;
  auto* c = owner.Make<CColorCombo>(L"CColorCombo", 41, CRect(10, 10, 170, 42), L"Colour");
  ASSERT_NE(c, nullptr);
  Click(owner, Inside(*c));
  EXPECT_EQ(owner.TakeCodes(), (std::vector<unsigned>{NOTIFY_LBUTTONDOWN, NOTIFY_CLICK}));
  Press(owner, Inside(*c));
  Release(owner, Outside(*c));
  EXPECT_EQ(owner.TakeCodes(), (std::vector<unsigned>{NOTIFY_LBUTTONDOWN})) << "released outside: no click";
  c->SetEnabled(0);
  Click(owner, Inside(*c));
  EXPECT_TRUE(owner.TakeCodes().empty());
}

// The top byte of the colour passed in is dropped. The swatch's centre pixel must equal the colour
// converted to ARGB. Opening the list changes only the rightmost 24 pixels, where the chevron is.
// SetIsOpen(7) reads back as 1, and a disabled swatch draws differently.
TEST(ColorCombo, TheSwatchShowsTheAreaColourAndTheChevronTheOpenState) {
  Owner owner;
  auto* c = owner.Make<CColorCombo>(L"CColorCombo", 41, CRect(10, 10, 170, 42), L"");
  ASSERT_NE(c, nullptr);
  const CRect sw = c->GetSwatchRect();
  ASSERT_GT(sw.Width(), 10);
  EXPECT_TRUE(CRect(10, 10, 170, 42).PtInRect(sw.TopLeft()));
  for (COLORREF colour : {RGB(255, 0, 0), RGB(0, 200, 80), RGB(16, 32, 48)}) {
    c->SetAreaColor(colour | 0xAB000000);  // the top byte is no colour
    EXPECT_EQ(c->GetAreaColor(), colour);
    const Canvas dc = Render(*c);
    EXPECT_EQ(dc.PixelAt(sw.CenterPoint().x, sw.CenterPoint().y), ColorRefToArgb(colour));
  }
  const Canvas closed = Render(*c);
  c->SetIsOpen(1);
  EXPECT_EQ(c->GetIsOpen(), 1);
  const Canvas open = Render(*c);
  const CRect chevron(170 - 24, 10, 170, 42);
  EXPECT_GT(Differ(closed, open, chevron), 4) << "the chevron turns over";
  EXPECT_EQ(Differ(closed, open, CRect(10, 10, 170 - 24, 42)), 0) << "nothing else changes";
  c->SetIsOpen(7);
  EXPECT_EQ(c->GetIsOpen(), 1);
  c->SetEnabled(0);
  const Canvas disabled = Render(*c);
  EXPECT_NE(disabled.PixelAt(sw.CenterPoint().x, sw.CenterPoint().y), open.PixelAt(sw.CenterPoint().x, sw.CenterPoint().y))
      << "a disabled swatch is dimmed";
}

// Tiny, empty and very flat rects must still give a swatch width that is not negative, and must
// draw without failing.
TEST(ColorCombo, TooSmallToHoldASwatchDrawsWithoutOne) {
  Owner owner;
  for (CRect r : {CRect(0, 0, 20, 10), CRect(0, 0, 0, 0), CRect(5, 5, 40, 8)}) {
    auto* c = owner.Make<CColorCombo>(L"CColorCombo", 42, r, L"A very long title that cannot fit");
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->GetSwatchRect().Width(), 0);
    Render(*c);
  }
}

}  // namespace
}  // namespace kelvo

// Labels and editors lay text out with the same font set-up: an editor
// measures and draws what a label shows, in every style.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include <cmath>
#include <string>

#include "ui/platform/common/wide.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/platform/gfx/pango_font.h"
#include "ui/platform/gfx/text_layout.h"

namespace kelvo {
namespace {

constexpr int kW = 320, kH = 48;

// Rows of the canvas with any ink, top to bottom.
std::pair<int, int> InkRows(const Canvas& c) {
  int top = -1, bottom = -1;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (AlphaOf(c.PixelAt(x, y)) > 0) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return {top, bottom};
}

int DifferentPixels(const Canvas& a, const Canvas& b) {
  int n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) n += a.PixelAt(x, y) != b.PixelAt(x, y);
  return n;
}

TEST(ToolkitText, AnEditorMeasuresAndDrawsWhatALabelShowsInEveryStyle) {
  const std::wstring text = L"Macro a\u00e7\u00e3o 12";
  const std::string utf8 = WideToUtf8(text);
  Canvas regular(kW, kH);
  {
    TextLayout l;
    l.Set(utf8, FontSpec{L"Arial", 16, kFontRegular}, -1, TextAlign::Near);
    l.Draw(regular, 0, 0, 0xFFFFFFFF);
  }
  const int styles[] = {kFontRegular, kFontBold, kFontItalic, kFontBold | kFontItalic, kFontUnderline, kFontStrikeout};
  for (int style : styles) {
    SCOPED_TRACE("style " + std::to_string(style));
    const FontSpec font{L"Arial", 16, style};
    Canvas label(kW, kH), editor(kW, kH);
    label.DrawText(text, CRect(0, 0, kW, kH), font, 0xFFFFFFFF, TextFormat{});
    TextLayout layout;
    layout.Set(utf8, font, -1, TextAlign::Near);
    layout.Draw(editor, 0, 0, 0xFFFFFFFF);
    const TextExtent e = label.MeasureText(text, font);
    EXPECT_NEAR(layout.Size().cx, e.width, 1.0);
    EXPECT_NEAR(layout.Size().cy, e.height, 1.0);
    EXPECT_EQ(DifferentPixels(label, editor), 0);
    if (style != kFontRegular) EXPECT_GT(DifferentPixels(editor, regular), 0) << "the style shows";
  }
}

// Labels keep their layouts in the thread's shared context; any change to
// that context lays every kept layout out anew on its next use. An editor
// drawing its text (every frame while a row is edited) leaves it alone.
TEST(ToolkitText, DrawingAnEditorLeavesTheSharedContextAsItWas) {
  PangoContext* shared = ThreadPangoContext();
  ASSERT_NE(shared, nullptr);
  Canvas label(kW, kH), editor(kW, kH);
  const FontSpec font{L"Arial", 16, kFontRegular};
  label.DrawText(L"Profile 3", CRect(0, 0, kW, kH), font, 0xFFFFFFFF, TextFormat{});
  TextLayout layout;
  layout.Set("Profile 3", font, -1, TextAlign::Near);
  const guint serial = pango_context_get_serial(shared);
  for (int i = 0; i < 3; ++i) layout.Draw(editor, 0, 0, 0xFFFFFFFF, 0, 4, 0xFF2060C0, 0xFFFFFFFF);
  EXPECT_EQ(pango_context_get_serial(shared), serial);
  label.DrawText(L"Profile 3", CRect(0, 0, kW, kH), font, 0xFFFFFFFF, TextFormat{});
  EXPECT_EQ(pango_context_get_serial(shared), serial);
}

TEST(ToolkitText, AnEditorThatLosesTheUnderlineDrawsNone) {
  const std::string utf8 = "Profile 1";
  TextLayout layout;
  Canvas underlined(kW, kH), plain(kW, kH), fresh(kW, kH);
  layout.Set(utf8, FontSpec{L"Arial", 16, kFontUnderline}, -1, TextAlign::Near);
  layout.Draw(underlined, 0, 0, 0xFFFFFFFF);
  layout.Set(utf8, FontSpec{L"Arial", 16, kFontRegular}, -1, TextAlign::Near);
  layout.Draw(plain, 0, 0, 0xFFFFFFFF);
  TextLayout other;
  other.Set(utf8, FontSpec{L"Arial", 16, kFontRegular}, -1, TextAlign::Near);
  other.Draw(fresh, 0, 0, 0xFFFFFFFF);
  EXPECT_GT(InkRows(underlined).second, InkRows(plain).second) << "the underline lies below the letters";
  EXPECT_EQ(DifferentPixels(plain, fresh), 0);
}

}  // namespace
}  // namespace kelvo

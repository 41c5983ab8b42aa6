// The message box as the user sees it: a failure's text is shown whole, on
// as many lines as it needs, in both languages.
#include <cairo.h>

#include "app/window/screenshot.h"
#include "app/window/small_dialogs.h"
#include "kelvo/controls/text.h"
#include "tests/app/window/window_fixture.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace brumkey::testing {
namespace {

constexpr unsigned kBoxText = 32;

// What the test does with the box once its modal loop runs; a timer
// procedure takes no closure.
std::function<void(pf::HWND)>& OnShown() {
  static std::function<void(pf::HWND)> f;
  return f;
}
void ShownTimer(pf::HWND owner, pf::UINT, pf::UINT_PTR id, pf::DWORD) {
  pf::KillTimer(owner, id);
  if (OnShown()) OnShown()(pf::GetActiveWindow());
}

class MessageBoxTest : public WindowTest {
 protected:
  void TearDown() override {
    OnShown() = {};
    SetActiveLanguage(1033);
    WindowTest::TearDown();
  }
};

// Rows of the box's frame inside `r` that hold light text pixels.
int InkedRows(cairo_surface_t* s, kelvo::CRect r, int* first, int* last) {
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* px = cairo_image_surface_get_data(s);
  int rows = 0;
  *first = *last = -1;
  for (int y = r.top; y < r.bottom; ++y) {
    bool ink = false;
    for (int x = r.left; x < r.right && !ink; ++x) {
      const uint32_t p = *reinterpret_cast<const uint32_t*>(px + y * stride + x * 4);
      ink = ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
    }
    if (!ink) continue;
    ++rows;
    if (*first < 0) *first = y;
    *last = y;
  }
  return rows;
}

TEST_F(MessageBoxTest, AFailedColourSaveIsToldWholeInBothLanguages) {
  ASSERT_TRUE(Start({"--simulate=101"})) << err_.str();
  ASSERT_TRUE(Settled());
  for (int lang : {1033, 1046}) {
    SCOPED_TRACE(lang);
    SetActiveLanguage(lang);
    const std::wstring caption = GetLangString(550), text = GetLangString(913);
    ASSERT_FALSE(text.empty());
    bool seen = false;
    OnShown() = [&](pf::HWND h) {
      auto* box = dynamic_cast<kelvo::MDialog*>(
          reinterpret_cast<kelvo::MWindow*>(pf::GetWindowLongPtr(h, pf::GWLP_USERDATA)));
      if (!box || h == Window().GetSafeHwnd()) {
        pf::PostMessage(h, pf::WM_CLOSE, 0, 0);
        FAIL() << "the box is not the active window";
      }
      // Posted: the box stays until the checks below are done.
      box->DoOK();
      seen = true;
      const std::string file = dir_.File("message_box_" + std::to_string(lang) + ".png");
      ASSERT_TRUE(WriteWindowPng(h, file));
      if (const char* keep = std::getenv("BRUMKEY_SHOT_DIR"))
        std::filesystem::copy_file(file, std::string(keep) + "/message_box_913_" + std::to_string(lang) + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
      auto* label = dynamic_cast<kelvo::MText*>(box->GetControl(kBoxText));
      ASSERT_NE(label, nullptr);
      const kelvo::CRect r = label->GetRect();
      // The lines the text needs at the label's width, and that they fit.
      kelvo::Canvas measure(1, 1);
      const kelvo::TextExtent need = measure.MeasureText(text, label->GetGDIFont(), r.Width());
      ASSERT_GE(need.lines, 2) << "the text fits one line: nothing to show here";
      EXPECT_LE(need.height, r.Height()) << "the label is too low for its text";
      cairo_surface_t* frame = pf::CopyPresentedFrame(h);
      ASSERT_NE(frame, nullptr);
      int first = 0, last = 0;
      InkedRows(frame, r, &first, &last);
      cairo_surface_destroy(frame);
      // Every line is drawn: the ink spans more than all lines but the last.
      EXPECT_GT(last - first, static_cast<int>((need.lines - 1) * need.lineHeight)) << first << ".." << last;
      // Nothing is cut at the label's edges.
      EXPECT_GT(first, r.top);
      EXPECT_LT(last, r.bottom - 1);
    };
    // On the main window, whose timers run while the box is modal.
    pf::SetTimer(Window().GetSafeHwnd(), 0x5B0C, 100, &ShownTimer);
    const int answer = ShowMessageBox(&Window(), caption, text, kBoxOneButton);
    EXPECT_EQ(answer, kelvo::IDOK);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace brumkey::testing

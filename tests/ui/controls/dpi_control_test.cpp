// DPI steps: value, colour, and the check exclusive within a group.
#include <gtest/gtest.h>

#include <memory>

#include "kelvo/controls/dpi_control.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::TestDialog;

// Steps 0 to 2 share the group DPI and step 3 is alone in OTHER; step i has id 60 + i, is 26
// pixels high at y 10 + 30i, with DPI 800(i + 1) and colour RGB(255, 40i, 0).
TEST(DpiSteps, ACheckIsExclusiveWithinItsGroupOnly) {
  ASSERT_TRUE(pf::InitBackend("headless"));
  testing::UseBuiltSkins();
  {
    TestDialog dlg;
    std::vector<DPIControl*> steps;
    dlg.build = [&](TestDialog& d, CRect client) {
      auto* panel = d.Add<MPanel>(50, client, 1);
      panel->SetManager(&d.GetPaintManager());
      for (int i = 0; i < 4; ++i) {
        // No factory list names it: built by hand.
        EXPECT_EQ(panel->CreateControl(L"DPIControl", 60 + i, CRect(), L"", 1, 1), nullptr);
        // Each hand-built step is added to the panel and given the dialog's paint manager, as the
        // panel is.
        auto* s = new DPIControl(panel, 60 + i, CRect(10, 10 + i * 30, 200, 36 + i * 30), 1);
        panel->AddControl(s);
        s->SetManager(&d.GetPaintManager());
        s->SetGroupName(i < 3 ? L"DPI" : L"OTHER");
        s->SetDPIValue(800 * (i + 1));
        s->SetColor(RGB(255, 40 * i, 0));
        steps.push_back(s);
      }
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 220, 140)), nullptr);
    ASSERT_EQ(steps.size(), 4u);
    // One check in each group before step 1 is clicked.
    steps[3]->SetCheck(1);
    steps[0]->SetCheck(1);
    auto& pm = dlg.GetPaintManager();
    const CPoint p1 = steps[1]->GetRect().CenterPoint();
    // Input goes straight to the paint manager at step 1's centre: move, press, release.
    pm.OnMouseMove(0, p1);
    pm.OnLButtonDown(pf::MK_LBUTTON, p1);
    EXPECT_EQ(steps[1]->CheckFrame(), 2) << "pressed, unchecked";
    pm.OnLButtonUp(0, p1);
    EXPECT_EQ(steps[0]->GetCheck(), 0);
    EXPECT_EQ(steps[1]->GetCheck(), 1);
    EXPECT_EQ(steps[1]->CheckFrame(), 5) << "hovered, checked";
    EXPECT_EQ(steps[3]->GetCheck(), 1) << "another group keeps its check";
    ASSERT_FALSE(dlg.notes.empty());
    EXPECT_EQ(dlg.notes.back().id, 61u);
    EXPECT_EQ(dlg.notes.back().code, NOTIFY_CLICK);
    // Step 2: 800 × 3 = 2400 and colour RGB(255, 80, 0).
    EXPECT_EQ(steps[2]->GetDPIValue(), 2400);
    EXPECT_EQ(steps[2]->GetColor(), RGB(255, 80, 0));
    // The colour swatch is drawn.
    Canvas f(220, 140);
    pm.RenderTo(f, CRect(0, 0, 220, 140));
    int found = 0;
    // Row y = 10 + 2 × 30 + 13, the middle of step 2; 0xFFFF5000 is its colour in ARGB form, green
    // 0x50 being 80.
    for (int x = 10; x < 200; ++x) found += testing::ColourDiff(f.PixelAt(x, 10 + 2 * 30 + 13), 0xFFFF5000) < 6;
    EXPECT_GT(found, 5);
    steps[2]->SetEnabled(0);
    steps[2]->SetCheck(1);
    EXPECT_EQ(steps[2]->GetCheck(), 0) << "disabled steps ignore SetCheck";
    dlg.DestroyWindow();
  }
  pf::ShutdownBackend();
}

}  // namespace
}  // namespace kelvo

// Colour swatches and icon buttons: press checks, groups spare hidden and
// disabled swatches, a checked swatch looks pressed.
#include <gtest/gtest.h>

#include "kelvo/controls/color_button.h"
#include "kelvo/controls/switch_button.h"
#include "tests/ui/controls/buttons_test_util.h"

namespace kelvo {
namespace {
using testing::Owner;

// All five swatches start checked. s[4] is then moved into another group, s[2] is hidden and s[3]
// is disabled. Pressing s[0] checks it on the press itself and unchecks only the visible, enabled
// members of its group. A checked swatch shows frame 2 whether hovered or not.
TEST(ColorButton, PressChecksAndUnchecksTheLiveMembersOfItsGroup) {
  Owner owner;
  CColorButton* s[5];
  for (int i = 0; i < 5; ++i) {
    s[i] = owner.Make<CColorButton>(L"CColorButton", 84 + i, CRect(i * 40, 0, i * 40 + 30, 30));
    s[i]->SetGroupName(L"IDC_LIGHT_STC_COLORS");
    s[i]->SetControlCheck(1);
  }
  s[4]->SetGroupName(L"IDC_LIGHT_STC_COLORSS");
  s[2]->SetVisible(0);
  s[3]->SetEnabled(0);
  // Discards any reports made during setup.
  owner.TakeCodes();
  testing::Press(owner, testing::Inside(*s[0]));
  EXPECT_EQ(owner.TakeCodes(), std::vector<unsigned>{NOTIFY_LBUTTONDOWN});
  EXPECT_EQ(s[0]->GetCheck(), 1);
  EXPECT_EQ(s[1]->GetCheck(), 0);
  EXPECT_EQ(s[1]->GetState(), 0);
  EXPECT_EQ(s[2]->GetCheck(), 1) << "hidden swatch keeps its check";
  EXPECT_EQ(s[3]->GetCheck(), 1) << "disabled swatch keeps its check";
  EXPECT_EQ(s[4]->GetCheck(), 1) << "other group";
  testing::Release(owner, testing::Inside(*s[0]));
  EXPECT_EQ(owner.TakeCodes(), std::vector<unsigned>{NOTIFY_CLICK});
  EXPECT_EQ(s[0]->ShownFrame(), 2) << "checked looks pressed while hovered";
  s[0]->OnControlMouseMove(0, CPoint(500, 500));
  EXPECT_EQ(s[0]->ShownFrame(), 2) << "and after the mouse left";
  EXPECT_EQ(s[1]->ShownFrame(), 0);
}

// The default colour is 0xFFFFFF, and setting the same colour asks for no repaint. Within a group,
// SetCheck clears the other member, and a checked swatch shows state 2. A disabled swatch ignores
// SetCheck(0), returns 1 and stays checked. SetControlCheck changes only its own swatch. None of
// this reports to the owner.
TEST(ColorButton, SetColorAndSetCheckRules) {
  Owner owner;
  auto* a = owner.Make<CColorButton>(L"CColorButton", 1 + 10, CRect(0, 0, 30, 30));
  auto* b = owner.Make<CColorButton>(L"CColorButton", 2 + 10, CRect(40, 0, 70, 30));
  EXPECT_EQ(a->GetColor(), 0xFFFFFFu);
  owner.redraws = 0;
  a->SetColor(0xFFFFFF);
  EXPECT_EQ(owner.redraws, 0) << "same colour does nothing";
  a->SetColor(0x10A8FD);
  EXPECT_EQ(owner.redraws, 1);
  EXPECT_EQ(a->GetColor(), 0x10A8FDu);
  a->SetGroupName(L"g");
  b->SetGroupName(L"g");
  a->SetCheck(1);
  b->SetCheck(1);
  EXPECT_EQ(a->GetCheck(), 0);
  EXPECT_EQ(b->GetState(), 2);
  b->SetEnabled(0);
  EXPECT_EQ(b->SetCheck(0), 1) << "disabled: SetCheck ignored";
  a->SetControlCheck(1);
  EXPECT_EQ(b->GetCheck(), 1) << "SetControlCheck leaves the group alone";
  EXPECT_TRUE(owner.notes.empty());
}

// A click latches only a grouped icon button and clears the other member of its group. The
// ungrouped one stays unchecked. Tips are joined with a newline, and the empty third part adds
// nothing.
TEST(IconButton, ClickChecksWithinItsGroupOnly) {
  Owner owner;
  auto* a = owner.Make<CIconButton>(L"CIconButton", 1 + 10, CRect(0, 0, 60, 60), L"Keys");
  auto* b = owner.Make<CIconButton>(L"CIconButton", 2 + 10, CRect(70, 0, 130, 60), L"Light");
  auto* loose = owner.Make<CIconButton>(L"CIconButton", 3 + 10, CRect(140, 0, 200, 60), L"Loose");
  a->SetGroupName(L"pages");
  b->SetGroupName(L"pages");
  testing::Click(owner, testing::Inside(*a));
  EXPECT_EQ(a->GetCheck(), 1);
  testing::Click(owner, testing::Inside(*b));
  EXPECT_EQ(a->GetCheck(), 0);
  EXPECT_EQ(b->GetCheck(), 1);
  EXPECT_EQ(b->ShownFrame(), 2);
  testing::Click(owner, testing::Inside(*loose));
  EXPECT_EQ(loose->GetCheck(), 0) << "without a group a click does not latch";
  EXPECT_EQ(b->GetCheck(), 1);
  loose->SetTips(L"Title", L"one", L"");
  EXPECT_EQ(loose->GetTipsText(), L"Title\none");
}

// Each click toggles the switch and reports the new check as lParam: 1, then 0. A press released
// outside reports nothing and drops the hover. SetImage with files that don't exist returns 0.
TEST(SwitchButton, ClickTogglesAndReportsTheNewCheck) {
  Owner owner;
  auto* s = owner.Make<CSwitchButton>(L"CSwitchButton", 7, CRect(0, 0, 120, 24), L"Music");
  testing::Click(owner, testing::Inside(*s));
  testing::Click(owner, testing::Inside(*s));
  testing::Press(owner, testing::Inside(*s));
  testing::Release(owner, testing::Outside(*s));
  ASSERT_EQ(owner.notes.size(), 2u);
  EXPECT_EQ(owner.notes[0].code, NOTIFY_CLICK);
  EXPECT_EQ(owner.notes[0].lParam, 1);
  EXPECT_EQ(owner.notes[1].lParam, 0);
  EXPECT_EQ(s->GetCheck(), 0);
  EXPECT_EQ(s->GetState(), 0) << "release outside resets the hover";
  EXPECT_EQ(s->SetImage(L"no_switch_on.png", L"no_switch_off.png", 4), 0);
}

}  // namespace
}  // namespace kelvo

// Check boxes and radio buttons: clicks, keys, SetCheck, groups.
#include <gtest/gtest.h>

#include "kelvo/controls/check_button.h"
#include "tests/ui/controls/buttons_test_util.h"

namespace kelvo {
namespace {
using testing::Owner;

// The key code the check tests send for the space bar.
constexpr unsigned kSpace = 0x20;

// Hover and Leave go straight to the control. Clicks, presses and releases go through the owner's
// tree. SpaceKey goes to the owner, which passes it to the focused child. SpaceUnfocused calls the
// control directly while it has no focus.
enum Step { Hover, Leave, ClickIn, PressIn, ReleaseOut, SpaceKey, SpaceUnfocused, HotKey, Focus, Disable, CheckOn };

// check is the final check value. state is the final look: 0 to 3 unchecked (normal, hovered,
// pressed, disabled) and 4 to 7 the same looks checked, as the rows bear out.
struct Row {
  const char* what;
  std::vector<Step> steps;
  std::vector<unsigned> codes;
  std::vector<unsigned> lParams;  // of the reports, in order
  int check;
  int state;
};

// Each row builds its own owner and control. Each row also registers Alt+K, so the HotKey step
// always has a key to match.
template <class T>
void RunRow(const wchar_t* cls, const Row& row) {
  Owner owner;
  T* c = owner.Make<T>(cls, 5, CRect(10, 10, 210, 34), L"Start with system");
  ASSERT_NE(c, nullptr);
  c->SetHotKey('K', MOD_ALT_WORD);
  for (Step s : row.steps) {
    switch (s) {
      case Hover: c->OnControlMouseMove(0, CPoint(50, 20)); break;
      case Leave: c->OnControlMouseMove(0, CPoint(400, 200)); break;
      case ClickIn: testing::Click(owner, CPoint(50, 20)); break;
      case PressIn: testing::Press(owner, CPoint(50, 20)); break;
      case ReleaseOut: testing::Release(owner, CPoint(400, 200)); break;
      case SpaceKey: owner.OnKeyDown(kSpace, 1, 0); break;
      case SpaceUnfocused: c->OnControlKeyDown(kSpace, 1, 0); break;
      case HotKey: owner.OnKeyDown('K', 1, MOD_ALT_WORD); break;
      case Focus: c->SetControlFocus(1); break;
      case Disable: c->SetEnabled(0); break;
      case CheckOn: c->SetCheck(1); break;
    }
  }
  // Reads the notes directly instead of through TakeCodes, so the lParam of each report is checked
  // alongside its code.
  std::vector<unsigned> codes, lParams;
  for (auto& n : owner.notes) {
    codes.push_back(n.code);
    lParams.push_back(static_cast<unsigned>(n.lParam));
  }
  EXPECT_EQ(codes, row.codes) << row.what;
  EXPECT_EQ(lParams, row.lParams) << row.what;
  EXPECT_EQ(c->GetCheck(), row.check) << row.what;
  EXPECT_EQ(c->GetState(), row.state) << row.what;
}

// A click reports NOTIFY_CLICK with lParam 0 and leaves the box hovered: "click checks" ends in
// state 5, which is 4 for checked plus 1 for hover. Key reports carry the new check as lParam, so
// "space twice" sends 1 then 0.
TEST(CheckButton, InputTable) {
  const Row rows[] = {
      {"hover unchecked", {Hover}, {}, {}, 0, 1},
      {"hover checked", {CheckOn, Hover}, {}, {}, 1, 5},
      {"leave checked", {CheckOn, Hover, Leave}, {}, {}, 1, 4},
      {"pressed unchecked shows 2", {PressIn}, {}, {}, 0, 2},
      {"pressed checked shows 6", {CheckOn, PressIn}, {}, {}, 1, 6},
      {"click checks", {ClickIn}, {NOTIFY_CLICK}, {0}, 1, 5},
      {"second click clears", {ClickIn, ClickIn}, {NOTIFY_CLICK, NOTIFY_CLICK}, {0, 0}, 0, 1},
      {"press then release outside", {PressIn, ReleaseOut}, {}, {}, 0, 0},
      {"space while focused", {Focus, SpaceKey}, {NOTIFY_CHECK_KEY}, {1}, 1, 4},
      {"space twice", {Focus, SpaceKey, SpaceKey}, {NOTIFY_CHECK_KEY, NOTIFY_CHECK_KEY}, {1, 0}, 0, 0},
      {"space without focus", {SpaceUnfocused}, {}, {}, 0, 0},
      {"hot key", {HotKey}, {NOTIFY_CHECK_KEY}, {1}, 1, 4},
      {"SetCheck reports nothing", {CheckOn}, {}, {}, 1, 4},
      {"disabled shows 3", {Disable}, {}, {}, 0, 3},
      {"disabled checked shows 7", {CheckOn, Disable}, {}, {}, 1, 7},
      {"disabled ignores clicks, keys and SetCheck", {Disable, Focus, ClickIn, SpaceKey, HotKey, CheckOn}, {}, {}, 0, 3},
  };
  for (const Row& r : rows) RunRow<CCheckButton>(L"CCheckButton", r);
}

// A radio button never clears itself. A second click keeps it checked and reports again, and
// repeated spaces both carry lParam 1.
TEST(RadioButton, InputTable) {
  const Row rows[] = {
      {"click checks", {ClickIn}, {NOTIFY_CLICK}, {0}, 1, 5},
      {"click on a checked one keeps it and reports again", {ClickIn, ClickIn}, {NOTIFY_CLICK, NOTIFY_CLICK}, {0, 0}, 1, 5},
      {"space sets, never clears", {Focus, SpaceKey, SpaceKey}, {NOTIFY_CHECK_KEY, NOTIFY_CHECK_KEY}, {1, 1}, 1, 4},
      {"hot key", {HotKey}, {NOTIFY_CHECK_KEY}, {1}, 1, 4},
      {"press then release outside", {PressIn, ReleaseOut}, {}, {}, 0, 0},
      {"disabled ignores", {Disable, ClickIn, HotKey}, {}, {}, 0, 3},
  };
  for (const Row& r : rows) RunRow<CRadioButton>(L"CRadioButton", r);
}

// Members of the same named group under the same parent exclude one another. A different name,
// even one differing only in case, or a different parent puts a button outside the group.
TEST(RadioButton, OneCheckedPerGroupUnderOneParent) {
  Owner a, b;
  auto* a1 = a.Make<CRadioButton>(L"CRadioButton", 1 + 10, CRect(0, 0, 100, 20));
  auto* a2 = a.Make<CRadioButton>(L"CRadioButton", 2 + 10, CRect(0, 30, 100, 50));
  auto* a3 = a.Make<CRadioButton>(L"CRadioButton", 3 + 10, CRect(0, 60, 100, 80));
  auto* other = a.Make<CRadioButton>(L"CRadioButton", 4 + 10, CRect(0, 90, 100, 110));
  auto* elsewhere = b.Make<CRadioButton>(L"CRadioButton", 5 + 10, CRect(0, 0, 100, 20));
  for (auto* r : {a1, a2, a3, elsewhere}) r->SetGroupName(L"DELAY_TIME");
  other->SetGroupName(L"delay_time");  // names compare case-sensitively
  // a3 is disabled first, and the check table shows that SetCheck is then ignored, so its check is
  // set through SetControlCheck.
  a3->SetEnabled(0);
  other->SetCheck(1);
  elsewhere->SetCheck(1);
  a3->SetControlCheck(1);  // disabled members are unchecked too

  testing::Click(a, testing::Inside(*a1));
  EXPECT_EQ(a1->GetCheck(), 1);
  EXPECT_EQ(a3->GetCheck(), 0) << "a radio button has no exception for disabled members";
  EXPECT_EQ(a3->GetState(), 3) << "a disabled member still looks disabled";
  EXPECT_EQ(other->GetCheck(), 1) << "another group";
  EXPECT_EQ(elsewhere->GetCheck(), 1) << "another parent";

  testing::Click(a, testing::Inside(*a2));
  EXPECT_EQ(a1->GetCheck(), 0);
  EXPECT_EQ(a1->GetState(), 0);
  EXPECT_EQ(a2->GetCheck(), 1);

  a1->SetCheck(1);
  EXPECT_EQ(a2->GetCheck(), 0) << "SetCheck joins the group";
  // After the rename, a2's SetCheck finds no group partner in a1, which stays checked.
  a1->SetGroupName(L"MACRO_EVENT");
  a2->SetCheck(1);
  EXPECT_EQ(a1->GetCheck(), 1) << "group resolved at each search";

  // Without a parent there is no group to search, so ResetGroupCheck returns 0. a1, which has a
  // parent, returns 1.
  CRadioButton orphan(nullptr, 1, CRect(0, 0, 10, 10), L"", 1, 1);
  EXPECT_EQ(orphan.ResetGroupCheck(), 0);
  EXPECT_EQ(a1->ResetGroupCheck(), 1);
}

// Controls the dialog creates sit at its top level and share one group. Checking r2 clears r1. The
// inner block destroys the dialog before the backend shuts down.
TEST(RadioButton, GroupOnADialogSpansItsTopLevelControls) {
  ASSERT_TRUE(platform::InitBackend("headless"));
  {
    testing::TestDialog dlg;
    CRadioButton *r1 = nullptr, *r2 = nullptr;
    dlg.build = [&](testing::TestDialog& d, CRect) {
      r1 = static_cast<CRadioButton*>(d.CreateControl(L"CRadioButton", 31, CRect(10, 10, 150, 30), L"Exit", 1, 1));
      r2 = static_cast<CRadioButton*>(d.CreateControl(L"CRadioButton", 32, CRect(10, 40, 150, 60), L"Tray", 1, 1));
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 200, 100)), nullptr);
    r1->SetGroupName(L"exit_mode");
    r2->SetGroupName(L"exit_mode");
    r1->SetCheck(1);
    r2->SetCheck(1);
    EXPECT_EQ(r1->GetCheck(), 0);
    EXPECT_EQ(r2->GetCheck(), 1);
    dlg.DestroyWindow();
  }
  platform::ShutdownBackend();
}

// Gaining focus asks for one repaint with a rebuilt cache. Setting the same focus again asks for
// nothing.
TEST(CheckButton, FocusRepaintsWithARebuiltCache) {
  Owner owner;
  auto* c = owner.Make<CCheckButton>(L"CCheckButton", 5, CRect(10, 10, 210, 34), L"Colourful");
  owner.redraws = 0;
  c->SetControlFocus(1);
  EXPECT_TRUE(c->IsFocused());
  EXPECT_EQ(owner.redraws, 1);
  c->SetControlFocus(1);
  EXPECT_EQ(owner.redraws, 1) << "unchanged focus asks for nothing";
  c->SetControlFocus(0);
  EXPECT_FALSE(c->IsFocused());
}

// The control is 30 pixels high (10 to 40). The text box starts 8 pixels right of the 20-pixel
// frame, at x = 28, runs to the control's width of 200, and is centred vertically on the frame's
// height.
TEST(CheckButton, TitleStartsEightPixelsRightOfTheBox) {
  ASSERT_TRUE(platform::InitBackend("headless"));
  testing::UseBuiltSkins();
  {
    Owner owner;
    auto* c = owner.Make<CCheckButton>(L"CCheckButton", 5, CRect(10, 10, 210, 40), L"Colourful");
    ASSERT_EQ(c->SetImage(L"btn_checkbox.png", 8), 1);
    const CSize f = c->GetImageSize();
    EXPECT_EQ(f.cx, 20);
    EXPECT_EQ(c->TextBox(), CRect(f.cx + 8, (30 - f.cy) / 2, 200, (30 - f.cy) / 2 + f.cy));
  }
  platform::ShutdownBackend();
}

}  // namespace
}  // namespace kelvo

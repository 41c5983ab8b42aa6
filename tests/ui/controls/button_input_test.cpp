// Buttons and check boxes fed through the headless window system: real
// pointer and key events, reports reaching the dialog, the cursor shape.
#include <gtest/gtest.h>

#include "kelvo/controls/button.h"
#include "kelvo/balloon.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/color_button.h"
#include "tests/ui/controls/buttons_test_util.h"
#include "ui/platform/headless/headless.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;

class ButtonInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    hl::AdvanceInputClock(5000);
    // The controls are created while the dialog opens, so they exist before the first pump.
    dlg_.build = [this](testing::TestDialog& d, CRect) {
      button_ = static_cast<MButton*>(d.CreateControl(L"MButton", 21, CRect(20, 20, 140, 58), L"Apply", 1, 1));
      button_->SetImage(L"btn_apply.png", 4);
      check_ = static_cast<CCheckButton*>(d.CreateControl(L"CCheckButton", 22, CRect(20, 80, 220, 104), L"Tips", 1, 1));
      check_->SetImage(L"btn_checkbox.png", 8);
    };
    // The window is at (100, 100), which is why Move adds 100 to its window-relative coordinates.
    hwnd_ = dlg_.Open(CRect(100, 100, 400, 300));
    ASSERT_NE(hwnd_, nullptr);
    testing::Pump();
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    pf::ShutdownBackend();
  }
  void Move(int x, int y) {
    hl::AdvanceInputClock(50);
    hl::MouseMove(100 + x, 100 + y);
    testing::Pump();
  }
  void Button(bool down) {
    hl::AdvanceInputClock(400);  // never a double click
    hl::MouseButton(1, down);
    testing::Pump();
  }
  // Drains the dialog's notes, so each call returns only what arrived since the previous call.
  std::vector<std::pair<unsigned, unsigned>> Notes() {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (auto& n : dlg_.notes) out.push_back({n.id, n.code});
    dlg_.notes.clear();
    return out;
  }
  testing::TestDialog dlg_;
  HWND hwnd_ = nullptr;
  MButton* button_ = nullptr;
  CCheckButton* check_ = nullptr;
};

TEST_F(ButtonInput, ClickReachesTheDialogAndTheCursorFollowsTheButton) {
  // The pointer starts outside the button, so the next move enters it. The states checked below
  // are 1 on hover, 2 while pressed and 0 when away.
  Move(5, 5);
  Move(60, 40);
  EXPECT_EQ(button_->GetState(), 1);
  EXPECT_EQ(hl::CurrentCursor(hwnd_), pf::LoadCursor(nullptr, pf::IDC_HAND));
  Button(true);
  EXPECT_EQ(button_->GetState(), 2);
  Button(false);
  // The press reports LBUTTONDOWN and the release inside reports CLICK.
  EXPECT_EQ(Notes(), (std::vector<std::pair<unsigned, unsigned>>{{21, NOTIFY_LBUTTONDOWN}, {21, NOTIFY_CLICK}}));
  Move(250, 150);
  EXPECT_EQ(button_->GetState(), 0);
  EXPECT_EQ(hl::CurrentCursor(hwnd_), pf::LoadCursor(nullptr, pf::IDC_ARROW));
  // Press, leave with the button held, release outside: no click.
  Move(60, 40);
  Button(true);
  Move(250, 150);
  Button(false);
  // Only the press is reported; releasing outside leaves the button in state 0.
  EXPECT_EQ(Notes(), (std::vector<std::pair<unsigned, unsigned>>{{21, NOTIFY_LBUTTONDOWN}}));
  EXPECT_EQ(button_->GetState(), 0);
}

TEST_F(ButtonInput, ClickFocusesTheCheckBoxAndSpaceTogglesIt) {
  // (30, 92) lies inside the check box's rect, 20..220 by 80..104.
  Move(30, 92);
  Button(true);
  Button(false);
  EXPECT_EQ(check_->GetCheck(), 1);
  EXPECT_TRUE(check_->IsFocused());
  // Key 0x20 is sent down and up with its character; space goes to the check box because the click
  // focused it.
  hl::Key(0x20, true, L' ');
  hl::Key(0x20, false, L' ');
  testing::Pump();
  EXPECT_EQ(check_->GetCheck(), 0);
  auto notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], (std::pair<unsigned, unsigned>{22, NOTIFY_CLICK}));
  // The mouse toggle reports CLICK and the space toggle reports CHECK_KEY, in that order.
  EXPECT_EQ(notes[1], (std::pair<unsigned, unsigned>{22, NOTIFY_CHECK_KEY}));
}

TEST_F(ButtonInput, HoverShowsTheImageButtonsBalloonAndTheIconButtonsTip) {
  auto* img = static_cast<CImageButton*>(dlg_.CreateControl(L"CImageButton", 23, CRect(200, 20, 230, 50), L"Add", 1, 1));
  img->SetImage(L"imgbtn_add.png", 4);
  img->SetAlrBladderMode(1);
  auto* icon = static_cast<CIconButton*>(dlg_.CreateControl(L"CIconButton", 24, CRect(200, 120, 260, 180), L"Keys", 1, 1));
  icon->SetTips(L"Keys", L"Remap a key", L"");
  // (215, 35) is inside the image button's rect, 200..230 by 20..50; balloon mode 1 shows its
  // title.
  Move(215, 35);
  MAirBladder* balloon = dlg_.GetPaintManager().GetAirBladder();
  ASSERT_NE(balloon, nullptr);
  EXPECT_TRUE(pf::IsWindowVisible(balloon->GetSafeHwnd()));
  EXPECT_EQ(balloon->GetText(), L"Add");
  EXPECT_EQ(balloon->GetMode(), 1);
  // (215, 100) is outside both new buttons, so the balloon hides.
  Move(215, 100);
  EXPECT_FALSE(pf::IsWindowVisible(balloon->GetSafeHwnd()));
  // (230, 150) is inside the icon button, 200..260 by 120..180, which shows its tip window; (280,
  // 190) is outside it.
  Move(230, 150);
  ASSERT_NE(icon->GetTipsWindow(), nullptr);
  EXPECT_TRUE(pf::IsWindowVisible(icon->GetTipsWindow()->GetSafeHwnd()));
  Move(280, 190);
  EXPECT_FALSE(pf::IsWindowVisible(icon->GetTipsWindow()->GetSafeHwnd()));
}

}  // namespace
}  // namespace kelvo

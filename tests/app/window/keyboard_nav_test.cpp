// The whole window by keyboard, on the real window against the simulated
// keyboard: Ctrl+1…5 open every page, Tab visits every control of a page
// that takes input, and a profile is added with Tab and Space alone.
#include <gtest/gtest.h>

#include <set>

#include "kelvo/controls/list_box.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {
namespace hl = kelvo::platform::headless;

class KeyboardNavTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    pf::SetFocus(Window().GetSafeHwnd());
  }
  void Press(unsigned vk, unsigned modifier = 0) {
    if (modifier) hl::Key(modifier, true);
    hl::Key(vk, true);
    hl::Key(vk, false);
    if (modifier) hl::Key(modifier, false);
    PumpUntil([] { return false; }, 20);
  }
  kelvo::PaintManager& Pm() { return Window().GetPaintManager(); }
  // Tab until the control with this id has the focus; false when a whole
  // round did not reach it.
  bool TabTo(unsigned id) {
    const size_t stops = Pm().FocusOrder().size();
    for (size_t i = 0; i <= stops; ++i) {
      if (Pm().GetFocusControl() && Pm().GetFocusControl()->GetControlID() == id) return true;
      Press(pf::VK_TAB);
    }
    return false;
  }
};

TEST_F(KeyboardNavTest, CtrlDigitsOpenEveryPageAndTabVisitsEachStopOnceInsideTheWindow) {
  pf::RECT client;
  pf::GetClientRect(Window().GetSafeHwnd(), &client);
  const kelvo::CRect window(client.left, client.top, client.right, client.bottom);
  for (int page : {kTabKeys, kTabMacro, kTabLighting, kTabSettings, kTabHome}) {
    Press('1' + page, pf::VK_CONTROL);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(Window().CurrentPage(), page);
    const std::vector<kelvo::MControl*> order = Pm().FocusOrder();
    ASSERT_GE(order.size(), 2u) << "page " << page;
    std::vector<kelvo::MControl*> seen;
    for (size_t i = 0; i < order.size(); ++i) {
      Press(pf::VK_TAB);
      kelvo::MControl* c = Pm().GetFocusControl();
      ASSERT_NE(c, nullptr) << "page " << page;
      const kelvo::CRect r = c->FocusRect();
      EXPECT_TRUE(r.left >= window.left && r.top >= window.top && r.right <= window.right && r.bottom <= window.bottom &&
                  !r.IsRectEmpty())
          << "page " << page << " control " << c->GetControlID();
      EXPECT_TRUE(Pm().IsFocusRingShown());
      seen.push_back(c);
    }
    EXPECT_EQ(std::set<kelvo::MControl*>(seen.begin(), seen.end()).size(), order.size()) << "page " << page;
    // Shift+Tab goes back the way it came.
    Press(pf::VK_TAB, pf::VK_SHIFT);
    EXPECT_EQ(Pm().GetFocusControl(), seen[seen.size() - 2]) << "page " << page;
  }
  // Ctrl+Tab walks the pages in turn.
  Press(pf::VK_TAB, pf::VK_CONTROL);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window().CurrentPage(), kTabKeys);
}

TEST_F(KeyboardNavTest, AProfileIsAddedWithTabAndSpace) {
  Press('1' + kTabKeys, pf::VK_CONTROL);
  ASSERT_TRUE(Settled());
  auto* list = dynamic_cast<kelvo::DListBox*>(Window().GetControl(66));
  ASSERT_NE(list, nullptr);
  const int before = list->GetItemCount();
  ASSERT_TRUE(TabTo(60));
  Press(pf::VK_SPACE);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(list->GetItemCount(), before + 1);
  std::vector<ProfileInfo> stored;
  EXPECT_EQ(app_->Services()->Store().LoadProfiles(stored), before + 1);
  // The list takes the arrows: the selection moves up from the new row.
  ASSERT_TRUE(TabTo(66));
  const int sel = list->GetCurSel();
  Press(pf::VK_UP);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(list->GetCurSel(), sel - 1);
}

}  // namespace
}  // namespace brumkey::testing

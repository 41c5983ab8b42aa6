// What the controls tell a screen reader, as the window thread copies it,
// and actions run back on them, on the headless window system.
#include <gtest/gtest.h>

#include <functional>

#include "kelvo/controls/button.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/slider.h"
#include "kelvo/controls/tab_ctrl.h"
#include "tests/ui/core_test_util.h"
#include "ui/core/accessible_tree.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::TestDialog;

// Depth-first search that returns the first node whose key matches both the object and the item,
// or null. The default item of -1 matches the control's own node; list rows, tabs and keys are
// found by their index, as in FindNode(w.node, tabs, 1).
const AccNode* FindNode(const AccNode& n, const void* object, int item = -1) {
  if (n.key.object == object && n.key.item == item) return &n;
  for (const AccNode& c : n.children)
    if (const AccNode* f = FindNode(c, object, item)) return f;
  return nullptr;
}

class AccessibleTest : public ::testing::Test {
 protected:
  // The headless backend has to be up before any dialog is opened on it.
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override {
    // The dialog is released first, while the backend it was opened on still exists.
    dlg_.reset();
    pf::ShutdownBackend();
  }
  MControl* Make(const wchar_t* cls, CRect rect, const wchar_t* title) {
    // Each call takes the next id from next_, so controls in one dialog never share an id.
    return dlg_->GetPaintManager().CreateControl(dlg_.get(), cls, next_++, rect, title, 1, 1);
  }
  // Replaces any earlier dialog; the pump lets the new window handle its pending messages before a
  // test reads it.
  void Open() {
    dlg_ = std::make_unique<TestDialog>();
    ASSERT_NE(dlg_->Open(CRect(10, 20, 610, 420)), nullptr);
    testing::Pump();
  }
  // Finds this dialog among all the windows by its handle. The result is a copy, so a test that
  // changes a control must call this again to see the change. If the window is missing, the
  // failure is recorded and an empty window comes back.
  AccWindow Window() {
    auto all = SnapshotAccessibleWindows();
    for (AccWindow& w : all)
      if (w.hwnd == dlg_->GetSafeHwnd()) return w;
    ADD_FAILURE() << "the window is not in the copy";
    return {};
  }
  std::unique_ptr<TestDialog> dlg_;
  unsigned next_ = 100;
};

// One row per control: how it is made and set, and what a reader hears.
struct DescribeCase {
  const char* what;
  const wchar_t* cls;
  const wchar_t* title;
  // Optional setup run on the new control; null skips it.
  std::function<void(MControl*)> set;
  AccRole role;
  std::wstring name;
  // statesOn lists bits that must all be set; statesOff lists bits that must all be clear.
  unsigned statesOn, statesOff;
  // Whether the node offers at least one action.
  bool clicks;
};

TEST_F(AccessibleTest, EachControlTellsItsRoleNameAndStates) {
  const DescribeCase cases[] = {
      {"button", L"MButton", L"Apply", nullptr, AccRole::PushButton, L"Apply", ACC_ENABLED | ACC_VISIBLE,
       ACC_FOCUSED, true},
      {"a button drawn as a picture is named by its tip", L"MButton", L"",
       [](MControl* c) { c->SetTooltip(L"Close"); }, AccRole::PushButton, L"Close", ACC_VISIBLE, 0, true},
      {"disabled button", L"MButton", L"Apply", [](MControl* c) { c->SetEnabled(0); }, AccRole::PushButton,
       L"Apply", ACC_VISIBLE, ACC_ENABLED, true},
      {"checked box", L"CCheckButton", L"Start when I log in",
       [](MControl* c) { static_cast<CCheckButton*>(c)->SetCheck(1); }, AccRole::CheckBox, L"Start when I log in",
       ACC_CHECKABLE | ACC_CHECKED, 0, true},
      {"unchecked box", L"CCheckButton", L"Lights", nullptr, AccRole::CheckBox, L"Lights", ACC_CHECKABLE,
       ACC_CHECKED, true},
      {"radio", L"CRadioButton", L"Left", nullptr, AccRole::RadioButton, L"Left", ACC_CHECKABLE, ACC_CHECKED, true},
      {"slider", L"MSlider", L"Speed", nullptr, AccRole::Slider, L"Speed", ACC_FOCUSABLE, 0, false},
      {"an edit shows its hint as its name", L"MEdit", L"Profile name", nullptr, AccRole::Text, L"Profile name",
       ACC_EDITABLE, ACC_FOCUSED, false},
      {"focused edit", L"MEdit", L"",
       [](MControl* c) {
         // With an empty title, the tooltip becomes the name, as in the picture-button row.
         c->SetTooltip(L"Play count");
         // Focus is given through the manager, not by a click.
         c->GetManager()->SetFocusControl(c);
       },
       AccRole::Text, L"Play count", ACC_EDITABLE | ACC_FOCUSED, 0, false},
  };
  // Each case gets a fresh dialog, so focus and ids from one case cannot leak into the next.
  for (const DescribeCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    Open();
    MControl* c = Make(tc.cls, CRect(20, 20, 220, 60), tc.title);
    ASSERT_NE(c, nullptr);
    if (tc.set) tc.set(c);
    const AccWindow w = Window();
    const AccNode* n = FindNode(w.node, c);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->info.role, tc.role);
    EXPECT_EQ(n->info.name, tc.name);
    // A mask test: for the checked box, ACC_CHECKABLE | ACC_CHECKED passes only if both bits are
    // set.
    EXPECT_EQ(n->info.states & tc.statesOn, tc.statesOn);
    EXPECT_EQ(n->info.states & tc.statesOff, 0u);
    EXPECT_EQ(!n->info.actions.empty(), tc.clicks);
    // The node's rect is the control's rect as it was created, in window coordinates.
    EXPECT_EQ(n->rect, CRect(20, 20, 220, 60));
    dlg_.reset();
  }
}

TEST_F(AccessibleTest, TheWindowIsTitledPlacedAndHidesWhatIsHidden) {
  Open();
  pf::SetWindowText(dlg_->GetSafeHwnd(), L"Brumkey");
  MControl* shown = Make(L"MButton", CRect(0, 0, 10, 10), L"Shown");
  MControl* hidden = Make(L"MButton", CRect(0, 0, 10, 10), L"Hidden");
  // A control made invisible gets no node at all.
  hidden->SetVisible(0);
  const AccWindow w = Window();
  EXPECT_EQ(w.node.info.role, AccRole::Window);
  EXPECT_EQ(w.node.info.name, L"Brumkey");
  // The origin is the top-left of the rect given in Open, (10, 20).
  EXPECT_EQ(w.origin, CPoint(10, 20));
  EXPECT_NE(FindNode(w.node, shown), nullptr);
  EXPECT_EQ(FindNode(w.node, hidden), nullptr);
  // A name given for readers wins over what the control shows.
  shown->SetAccessibleName(L"Apply to the keyboard");
  // A fresh copy is needed, because w was taken before the name was set.
  EXPECT_EQ(FindNode(Window().node, shown)->info.name, L"Apply to the keyboard");
}

TEST_F(AccessibleTest, ASliderTellsItsRangeAndTakesAValueAsTheKeysWouldGiveIt) {
  Open();
  auto* s = static_cast<MSlider*>(Make(L"MSlider", CRect(20, 20, 320, 80), L"Brightness"));
  s->SetMinProgress(0);
  s->SetMaxProgress(4);
  s->SetProgress(1);
  AccWindow w = Window();
  const AccNode* n = FindNode(w.node, s);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->info.hasValue);
  EXPECT_EQ(n->info.value, 1);
  EXPECT_EQ(n->info.minimum, 0);
  EXPECT_EQ(n->info.maximum, 4);
  // A value is set as the keys set one, clamped, and heard as a move and its end.
  ASSERT_TRUE(RunAccessibleAction(dlg_->GetSafeHwnd(), AccKey{s, -1}, -1, 9));
  EXPECT_EQ(s->GetProgress(), 4);
  ASSERT_EQ(dlg_->notes.size(), 2u);
  EXPECT_EQ(dlg_->notes[0].code, NOTIFY_POS_CHANGED);
  EXPECT_EQ(dlg_->notes[0].wParam, 4u);
  EXPECT_EQ(dlg_->notes[1].code, NOTIFY_CLICK);
}

TEST_F(AccessibleTest, AButtonsActionIsAClickAndAGoneControlTakesNone) {
  Open();
  MControl* b = Make(L"MButton", CRect(40, 40, 140, 80), L"New");
  // Action 0 on a button, with no value, is a click.
  ASSERT_TRUE(RunAccessibleAction(dlg_->GetSafeHwnd(), AccKey{b, -1}, 0, 0));
  ASSERT_FALSE(dlg_->notes.empty());
  EXPECT_EQ(dlg_->notes.back().code, NOTIFY_CLICK);
  EXPECT_EQ(dlg_->notes.back().id, b->GetControlID());
  // The click focused it, as a click of the mouse would.
  EXPECT_EQ(dlg_->GetPaintManager().GetFocusControl(), b);
  // A disabled button is not pressed; one removed is not found.
  b->SetEnabled(0);
  const size_t before = dlg_->notes.size();
  // The call fails on a disabled button and adds no note.
  EXPECT_FALSE(RunAccessibleAction(dlg_->GetSafeHwnd(), AccKey{b, -1}, 0, 0));
  EXPECT_EQ(dlg_->notes.size(), before);
  dlg_->GetPaintManager().RemoveControl(b);
  // Once removed, the same pointer no longer matches any node, so the call fails.
  EXPECT_FALSE(RunAccessibleAction(dlg_->GetSafeHwnd(), AccKey{b, -1}, 0, 0));
}

TEST_F(AccessibleTest, ListRowsAndTabsAreItemsTheReaderCanPick) {
  Open();
  auto* list = static_cast<DListBox*>(Make(L"MListBox", CRect(20, 20, 220, 220), L""));
  // With 30-pixel rows from the list's top at 20, row 1 spans y 50 to 80, which the check on its
  // rect below expects.
  list->SetItemHeight(30);
  for (const wchar_t* t : {L"Profile 1", L"Profile 2", L"Profile 3"}) list->AddString(t, 0);
  list->SetCurSel(0);
  auto* tabs = static_cast<MTabCtrl*>(Make(L"MTabCtrl", CRect(300, 20, 380, 320), L""));
  tabs->SetTabType(TAB_TYPE_VERTICAL);
  tabs->SetTabCtrlWidth(80);
  tabs->SetTabCtrlHeight(60);
  tabs->InsertItem(1, L"Keys", L"", nullptr, -1, 0);
  tabs->InsertItem(2, L"Lighting", L"", nullptr, -1, 0);
  tabs->SetSelectItem(0);
  // Rows get their places when the list is drawn.
  pf::InvalidateRect(dlg_->GetSafeHwnd(), nullptr, 0);
  pf::UpdateWindow(dlg_->GetSafeHwnd());
  AccWindow w = Window();
  const AccNode* l = FindNode(w.node, list);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->info.role, AccRole::List);
  ASSERT_EQ(l->children.size(), 3u);
  EXPECT_EQ(l->children[1].info.role, AccRole::ListItem);
  EXPECT_EQ(l->children[1].info.name, L"Profile 2");
  EXPECT_TRUE(l->children[0].info.states & ACC_SELECTED);
  EXPECT_FALSE(l->children[1].info.states & ACC_SELECTED);
  // Only the vertical span is fixed; the width is taken from the node itself.
  EXPECT_EQ(l->children[1].rect, CRect(20, 50, 20 + l->children[1].rect.Width(), 80));
  // Picking the second row is a click on it.
  ASSERT_TRUE(RunAccessibleAction(dlg_->GetSafeHwnd(), AccKey{list, 1}, 0, 0));
  EXPECT_EQ(list->GetCurSel(), 1);

  // The w taken before the pick still serves here, because picking a row does not change the tabs.
  const AccNode* t = FindNode(w.node, tabs);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->info.role, AccRole::PageTabList);
  ASSERT_EQ(t->children.size(), 2u);
  EXPECT_EQ(t->children[1].info.role, AccRole::PageTab);
  EXPECT_EQ(t->children[1].info.name, L"Lighting");
  ASSERT_TRUE(RunAccessibleAction(dlg_->GetSafeHwnd(), AccKey{tabs, 1}, 0, 0));
  EXPECT_EQ(tabs->GetSelectItem(), 1);
  // The selection moved, so a new copy is needed to see the tab states.
  w = Window();
  EXPECT_TRUE(FindNode(w.node, tabs, 1)->info.states & ACC_SELECTED);
  EXPECT_FALSE(FindNode(w.node, tabs, 0)->info.states & ACC_SELECTED);
}

TEST_F(AccessibleTest, TheKeyboardIsATableOfKeysNamedByTheProgram) {
  Open();
  auto* view = static_cast<KeyboardCtrl*>(Make(L"KeyboardCtrl", CRect(0, 0, 500, 200), L""));
  view->SetWidthAndHeight(500, 200);
  // Two rows, the second given out of order and a little lower on the right.
  view->AddKeyItem(L"Esc", L"", 41, CRect(0, 0, 40, 40), L"");
  view->AddKeyItem(L"F1", L"", 58, CRect(50, 0, 90, 40), L"");
  view->AddKeyItem(L"W", L"", 26, CRect(50, 52, 90, 92), L"");
  view->AddKeyItem(L"Q", L"", 20, CRect(0, 50, 40, 90), L"");
  view->AddKeyItem(L"E", L"", 8, CRect(100, 50, 140, 90), L"");
  // The tip's text is joined to the key's name, giving "Esc, Backspace" for key 41.
  view->SetTipKey(41, L"Remapped to", L"Backspace");
  AccWindow w = Window();
  const AccNode* t = FindNode(w.node, view);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->info.role, AccRole::Table);
  EXPECT_EQ(t->info.rows, 2);
  EXPECT_EQ(t->info.columns, 3);
  struct Cell {
    int row, column;
    const wchar_t* name;
  };
  // Cells come out row by row, left to right within each row.
  const Cell expected[] = {{0, 0, L"Esc, Backspace"}, {0, 1, L"F1"}, {1, 0, L"Q"}, {1, 1, L"W"}, {1, 2, L"E"}};
  ASSERT_EQ(t->children.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t->children[i].info.role, AccRole::TableCell);
    EXPECT_EQ(t->children[i].row, expected[i].row);
    EXPECT_EQ(t->children[i].column, expected[i].column);
    EXPECT_EQ(t->children[i].info.name, expected[i].name);
  }
  // The program's own words for a key, when it gives them.
  view->SetAccessibleKeyName([](const KEY_INFO& k) { return L"key " + k.name; });
  w = Window();
  EXPECT_EQ(FindNode(w.node, view, 0)->info.name, L"key Esc");
}

TEST_F(AccessibleTest, TheFailureBannerIsAnAlertToldAgainWhenShownAgain) {
  Open();
  PaintManager& pm = dlg_->GetPaintManager();
  pm.SetMessage(L"The keyboard did not answer", CRect(0, 340, 600, 400), MSG_LEVEL_ERROR);
  AccWindow w = Window();
  ASSERT_FALSE(w.node.children.empty());
  // The banner is taken as the window's last child. It is kept by value, because w is replaced
  // below.
  const AccNode first = w.node.children.back();
  EXPECT_EQ(first.info.role, AccRole::Alert);
  EXPECT_EQ(first.info.name, L"The keyboard did not answer");
  // Showing the same message again gives a new key with the same name, so a reader treats it as a
  // new alert and reads it again.
  pm.SetMessage(L"The keyboard did not answer", CRect(0, 340, 600, 400), MSG_LEVEL_ERROR);
  w = Window();
  EXPECT_EQ(w.node.children.back().info.name, first.info.name);
  EXPECT_NE(w.node.children.back().key, first.key);
}

}  // namespace
}  // namespace kelvo

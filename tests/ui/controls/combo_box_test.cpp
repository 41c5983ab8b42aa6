// MComboBox: items and selection, the popup placed under the field or above
// it when the work area ends, choosing by mouse and by keys, closing.
#include <gtest/gtest.h>

#include "kelvo/controls/combo_box.h"
#include "tests/ui/controls/edit_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;
using testing::HeadlessWindowTest;
using testing::Sink;
using testing::TestDialog;

// With z inserted at 0 the list reads z, a, b, so index 3 is one past the end: InsertItem refuses
// it with -1, as it refuses -2, and SetCurSel(3) returns 0.
TEST(ComboItems, IndicesOutsideTheListChangeNothing) {
  Sink sink;
  MComboBox c(&sink, 101, CRect(0, 0, 200, 38), L"", 1, 1);
  EXPECT_EQ(c.AddItem(L"a", 10), 0);
  EXPECT_EQ(c.AddItem(L"b", 20), 1);
  EXPECT_EQ(c.InsertItem(0, L"z", 5), 2);
  EXPECT_EQ(c.InsertItem(3, L"x"), -1);
  EXPECT_EQ(c.InsertItem(-2, L"x"), -1);
  EXPECT_EQ(c.GetItemText(0), L"z");
  EXPECT_EQ(c.SetCurSel(3), 0);
  EXPECT_EQ(c.SetCurSel(2), 1);
  EXPECT_EQ(c.GetTitle(), L"b");
  EXPECT_EQ(c.GetCurData(), 20);
  // SelectData looks an item up by its data value: 99 matches none and the selection stays at 2,
  // while 10 finds a, now at index 1.
  EXPECT_EQ(c.SelectData(99), 0);
  EXPECT_EQ(c.GetCurSel(), 2);
  EXPECT_EQ(c.SelectData(10), 1);
  EXPECT_EQ(c.GetCurSel(), 1);
  // Renaming the selected item changes the title at once; index 7 is out of range and returns
  // false.
  EXPECT_TRUE(c.SetItemText(1, L"A"));
  EXPECT_EQ(c.GetTitle(), L"A");
  EXPECT_FALSE(c.SetItemText(7, L"?"));
  // SetCurSel(-1) returns 1 and clears the selection, leaving an empty title and data 0.
  EXPECT_EQ(c.SetCurSel(-1), 1);
  EXPECT_EQ(c.GetTitle(), L"");
  EXPECT_EQ(c.GetCurData(), 0);
  // None of these calls made from code reach the sink as notes.
  EXPECT_TRUE(sink.notes.empty());
}

TEST(ComboItems, PopupPlacement) {
  Sink sink;
  MComboBox c(&sink, 101, CRect(0, 0, 200, 38), L"", 1, 1);
  // With a work area 1000 high, a field ending at 938 leaves 62 pixels below it, fewer than the
  // 162 the popup needs, so the second case goes above.
  const CRect work(0, 0, 1920, 1000);
  // Eight items are more than the five visible rows, so the height stays at five rows; below the
  // field the popup starts 2 pixels under it (340 for a field ending at 338) and spans 104 to 294
  // inside the field's 100 to 300.
  for (int i = 0; i < 8; ++i) c.AddItem(L"item");
  // Eight items: five rows, 162 pixels, under the field.
  EXPECT_EQ(c.PopupRect(CRect(100, 300, 300, 338), work), CRect(104, 340, 294, 502));
  // No room below: above the field, as wide as it.
  EXPECT_EQ(c.PopupRect(CRect(100, 900, 300, 938), work), CRect(100, 738, 300, 900));
  c.DelAllItems();
  c.AddItem(L"one");
  c.AddItem(L"two");
  // Two rows of 30 plus the margins above and below give 72, as five rows give 162.
  EXPECT_EQ(c.PopupRect(CRect(100, 300, 300, 338), work).Height(), 72);
}

// Fixture with one combo, id 237, holding Item 0 to Item 7 with data 100 to 107; Notes reduces the
// dialog's notes to code and wParam pairs.
class ComboTest : public HeadlessWindowTest {
 protected:
  // The default field covers 20 to 220 by 20 to 58 in a dialog placed at 100, 100, so Click(100,
  // 39) lands in its middle.
  MComboBox* OpenCombo(CRect rect = CRect(20, 20, 220, 58), CRect dialog = CRect(100, 100, 700, 500)) {
    MComboBox* c = nullptr;
    Open([&](TestDialog& d, CRect) {
      c = static_cast<MComboBox*>(d.CreateControl(L"MComboBox", 237, rect, L"", 1, 1));
    }, dialog);
    EXPECT_NE(c, nullptr);
    c->SetImage(L"img_combobox.png", 4);
    c->SetBackImage(L"img_combobox_bk.png");
    for (int i = 0; i < 8; ++i) c->AddItem((L"Item " + std::to_wstring(i)).c_str(), 100 + i);
    return c;
  }
  // Null while there is no popup, so tests check for a window before using it.
  HWND PopupWindow(MComboBox* c) { return c->GetPopup() ? c->GetPopup()->GetSafeHwnd() : nullptr; }
  // Unlike Click, which adds the dialog's position, this takes screen coordinates, since the popup
  // has a window of its own; the clock moves a second on and the pointer arrives from one pixel to
  // the left before the press.
  void ClickScreen(int x, int y) {
    hl::AdvanceInputClock(1000);
    hl::MouseMove(x - 1, y);
    testing::Pump();
    hl::MouseMove(x, y);
    testing::Pump();
    hl::MouseButton(1, true);
    testing::Pump();
    hl::MouseButton(1, false);
    testing::Pump();
  }
  std::vector<std::pair<unsigned, unsigned>> Notes() const {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const auto& n : dlg.notes) out.push_back({n.code, n.wParam});
    return out;
  }
};

// The popup's left is 100 + 20 + 4 (dialog, field, inset) and its top 100 + 58 + 2, the field's
// bottom plus the gap PopupRect showed; it holds the activation while open.
TEST_F(ComboTest, ChoosingARowWithTheMouse) {
  MComboBox* c = OpenCombo();
  Click(100, 39);
  HWND popup = PopupWindow(c);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(c->IsOpen());
  EXPECT_EQ(c->CurrentFrame(), MComboBox::kPressed);
  pf::RECT r;
  ASSERT_TRUE(pf::GetWindowRect(popup, &r));
  EXPECT_EQ(r.left, 100 + 24);
  EXPECT_EQ(r.top, 100 + 60);
  EXPECT_EQ(r.bottom - r.top, 162);
  EXPECT_EQ(pf::GetActiveWindow(), popup);
  // The third row: 6 pixels of margin, 30 per row.
  ClickScreen(r.left + 50, r.top + 6 + 2 * 30 + 15);
  // Choosing destroys the popup window, sets the selection and sends one NOTIFY_CLICK carrying the
  // index.
  EXPECT_FALSE(pf::IsWindow(popup));
  EXPECT_EQ(c->GetCurSel(), 2);
  EXPECT_EQ(c->GetTitle(), L"Item 2");
  EXPECT_FALSE(c->IsOpen());
  EXPECT_EQ(Notes(), (std::vector<std::pair<unsigned, unsigned>>{{NOTIFY_CLICK, 2}}));
  // Choosing the selected item again still reports it.
  Click(100, 39);
  ASSERT_TRUE(pf::GetWindowRect(PopupWindow(c), &r));
  ClickScreen(r.left + 50, r.top + 6 + 2 * 30 + 15);
  EXPECT_EQ(Notes().back(), std::make_pair(unsigned{NOTIFY_CLICK}, 2u));
}

// The list opens on the selected row 1; five downs reach 6, and with five visible rows it scrolls
// so rows 2 to 6 show, then Enter chooses row 6.
TEST_F(ComboTest, ChoosingWithKeysScrollsTheList) {
  MComboBox* c = OpenCombo();
  c->SetCurSel(1);
  Click(100, 39);
  HWND popup = PopupWindow(c);
  ASSERT_NE(popup, nullptr);
  CComboBoxList* list = c->GetPopup()->GetList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCurRow(), 1);
  for (int i = 0; i < 5; ++i) Key(pf::VK_DOWN);
  EXPECT_EQ(list->GetCurRow(), 6);
  EXPECT_EQ(list->LastVisibleRow(), 6);
  EXPECT_EQ(list->FirstVisibleRow(), 2);
  Key(pf::VK_RETURN);
  EXPECT_FALSE(pf::IsWindow(popup));
  EXPECT_EQ(c->GetCurSel(), 6);
  EXPECT_EQ(Notes().back(), std::make_pair(unsigned{NOTIFY_CLICK}, 6u));
}

// Down moves only the popup's row, so Escape closes without applying it; the second popup closes
// when the click at 400, 300 inside the dialog takes the activation, and the selection stays -1
// with no note.
TEST_F(ComboTest, EscapeAndFocusLossCloseWithoutAChoice) {
  MComboBox* c = OpenCombo();
  Click(100, 39);
  HWND popup = PopupWindow(c);
  ASSERT_NE(popup, nullptr);
  Key(pf::VK_DOWN);
  Key(pf::VK_ESCAPE);
  EXPECT_FALSE(pf::IsWindow(popup));
  EXPECT_FALSE(c->IsOpen());
  Click(100, 39);
  popup = PopupWindow(c);
  ASSERT_NE(popup, nullptr);
  Click(400, 300);  // the dialog takes the activation back
  EXPECT_FALSE(pf::IsWindow(popup));
  EXPECT_EQ(c->GetCurSel(), -1);
  EXPECT_TRUE(Notes().empty());
}

// The work area ends at 560 and the field's bottom is at 100 + 438 = 538, leaving 22 pixels, so
// the popup's bottom meets the field's top at 500, 162 above, keeping the field's left edge with
// no inset.
TEST_F(ComboTest, OpensAboveWhenTheWorkAreaEndsBelow) {
  hl::SetScreen(1920, 1080, pf::RECT{0, 0, 1920, 560});
  MComboBox* c = OpenCombo(CRect(20, 400, 220, 438), CRect(100, 100, 700, 560));
  Click(100, 419);
  HWND popup = PopupWindow(c);
  ASSERT_NE(popup, nullptr);
  pf::RECT r;
  ASSERT_TRUE(pf::GetWindowRect(popup, &r));
  EXPECT_EQ(r.bottom, 100 + 400);
  EXPECT_EQ(r.top, 100 + 400 - 162);
  EXPECT_EQ(r.left, 100 + 20);
}

// Click and Escape come before the arrows and their notes are cleared; each arrow on the closed
// field then moves the selection by one and reports the new index with NOTIFY_CLICK.
TEST_F(ComboTest, KeysOnTheClosedFieldStepTheSelection) {
  MComboBox* c = OpenCombo();
  c->SetCurSel(0);
  Click(100, 39);
  Key(pf::VK_ESCAPE);
  dlg.notes.clear();
  Key(pf::VK_DOWN);
  Key(pf::VK_DOWN);
  EXPECT_EQ(c->GetCurSel(), 2);
  Key(pf::VK_UP);
  EXPECT_EQ(c->GetCurSel(), 1);
  EXPECT_EQ(Notes(), (std::vector<std::pair<unsigned, unsigned>>{{NOTIFY_CLICK, 1}, {NOTIFY_CLICK, 2}, {NOTIFY_CLICK, 1}}));
}

}  // namespace
}  // namespace kelvo

// A list row edited in place with the toolkit's edit window: Enter and
// focus loss apply the text, Escape leaves the row as it was.
#include <gtest/gtest.h>

#include "kelvo/controls/list_box.h"
#include "kelvo/paint_manager.h"
#include "ui/controls/row_editor.h"
#include "tests/ui/controls/edit_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::HeadlessWindowTest;
using testing::TestDialog;

// Fixture whose dialog holds the list box with id 101 and a second control, an MEdit with id 205;
// each test starts from OpenList, so row 1 is already open for editing when the test body runs.
class ListEditTest : public HeadlessWindowTest {
 protected:
  // Order matters: the rows must exist before SetCurSel(1), and the list must hold focus before
  // ShowEdit opens the editor on the selected row. MEdit 205 spans (400, 20)–(560, 58), so its
  // centre is (480, 39), the point a later test clicks.
  DListBox* OpenList() {
    Open([&](TestDialog& d, CRect) {
      list_ = new DListBox(&d, 101, CRect(20, 20, 320, 260), 1, 1);
      list_->SetManager(&d.GetPaintManager());
      d.GetPaintManager().AddControl(1, list_);
      d.CreateControl(L"MEdit", 205, CRect(400, 20, 560, 58), L"", 1, 1);
    });
    for (int i = 0; i < 5; ++i) list_->AddString((L"Row " + std::to_wstring(i)).c_str(), 0);
    list_->EnableShowEdit(1);
    list_->SetCurSel(1);
    dlg.GetPaintManager().SetFocusControl(list_);
    list_->ShowEdit();
    return list_;
  }
  // Keeps only the list's own reports (id 101), in the order they arrived, so anything the MEdit
  // control sends is ignored.
  std::vector<unsigned> Codes() const {
    std::vector<unsigned> out;
    for (const auto& n : dlg.notes)
      if (n.id == 101) out.push_back(n.code);
    return out;
  }
  DListBox* list_ = nullptr;
};

// The typed text lands after "Row 1", so the caret starts at the end of the row text. Clearing the
// notes first means exactly one report, NOTIFY_EDIT_END, must come from Enter alone.
TEST_F(ListEditTest, EnterAppliesTheTypedText) {
  DListBox* list = OpenList();
  ASSERT_TRUE(list->IsEditing());
  Type(L"\u00e7\u00e3o");
  EXPECT_EQ(list->GetEditor()->GetText(), L"Row 1\u00e7\u00e3o");
  dlg.notes.clear();
  Key(pf::VK_RETURN);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_EQ(list->GetItemText(1), L"Row 1\u00e7\u00e3o");
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_EDIT_END}));
}

// Backspace removes the "1" and X takes its place, so the editor holds "Row X"; Escape must drop
// that text and send no edit-end report.
TEST_F(ListEditTest, EscapeLeavesTheRowAsItWas) {
  DListBox* list = OpenList();
  Key(pf::VK_BACK);
  Type(L"X");
  dlg.notes.clear();
  Key(pf::VK_ESCAPE);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_EQ(list->GetItemText(1), L"Row 1");
  for (unsigned c : Codes()) EXPECT_NE(c, unsigned{NOTIFY_EDIT_END});
}

TEST_F(ListEditTest, ClickingElsewhereAppliesAndTheLimitHolds) {
  DListBox* list = OpenList();
  // "Row 1" already uses 5 of the 10 characters, so only "abcde" fits and the other five are
  // dropped.
  Type(L"abcdefghij");  // the in-place limit is 10 characters
  EXPECT_EQ(list->GetEditor()->GetText(), L"Row 1abcde");
  // (480, 39) is the centre of the MEdit control, so the focus leaves the editor and the text is
  // applied.
  Click(480, 39);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_EQ(list->GetItemText(1), L"Row 1abcde");
}

TEST_F(ListEditTest, ClicksInsideTheEditorStayInIt) {
  DListBox* list = OpenList();
  const CRect r = list->EditorRect(1);
  // A point 2 px inside the editor's left edge, vertically centred, puts the caret before the
  // text, so ">" becomes the first character.
  Click(r.left + 2, (r.top + r.bottom) / 2);
  ASSERT_TRUE(list->IsEditing());
  Type(L">");
  EXPECT_EQ(list->GetEditor()->GetText().front(), L'>');
}

}  // namespace
}  // namespace kelvo

// CRecordList without a window: rows of a macro, selection, reordering and
// deleting through the list, scrolling with hundreds of rows, delays
// clamped where they enter, and an empty list painted.
#include "kelvo/controls/record_list.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/lists_test_util.h"
#include "ui/controls/row_editor.h"

namespace kelvo {
namespace {
using namespace testing;

// Rows sit 41 pixels apart from kRect.top when the list is scrolled to the top, so row i starts at
// kRect.top + i × 41; tests below use this to aim clicks and to read pixels.
constexpr CRect kRect(10, 20, 470, 430);  // 460 × 410: ten rows of 41

// Holds the four stored fields of a row, so that a vector read back from the list can be compared
// with a model vector through the defaulted memberwise ==.
struct Step {
  std::wstring text;
  int type, value, delay;
  bool operator==(const Step&) const = default;
};

// Reads the rows back in list order. Tests keep a model vector in step with each call and compare
// the two with this.
std::vector<Step> Shown(const CRecordList& list) {
  std::vector<Step> out;
  for (const RecordItem* r : list.GetRecordItems()) out.push_back({r->text, r->type, r->value, r->delay});
  return out;
}

TEST(RecordList, DelaysAreClampedWhereTheyEnter) {
  // Expected parsing: empty text stores 10; digits are read up to the first non-digit ("12ab"
  // gives 12, "abc" gives 0); a minus sign gives 0; a leading space and leading zeros are
  // accepted; any value above 31000, even one too long for an int, stores 31000.
  struct Case {
    const wchar_t* typed;
    int stored;
  } cases[] = {{L"", 10},     {L"0", 0},         {L"250", 250},  {L"31000", 31000}, {L"31001", 31000},
               {L"99999", 31000}, {L"12ab", 12}, {L"abc", 0},    {L"-5", 0},        {L" 42", 42},
               {L"00042", 42}, {L"999999999999999999999", 31000}};
  for (const auto& c : cases) EXPECT_EQ(CRecordList::ParseDelay(c.typed), c.stored) << c.typed;
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  // Delays given directly are clamped too: 99999 is stored as 31000 and −20 as 0.
  list.AddString(L"A", 2, 4, 99999);
  list.AddString(L"A", 3, 4, -20);
  EXPECT_EQ(list.GetRecordItems()[0]->delay, 31000);
  EXPECT_EQ(list.GetRecordItems()[1]->delay, 0);
  // Only the last row (index 1) changes, and 40000 is clamped to 31000 there; row 0 keeps its
  // value.
  EXPECT_TRUE(list.UpdateDelayTime(40000));
  EXPECT_EQ(list.GetRecordItems()[1]->delay, 31000);
  CRecordList empty(&host, 234, kRect, 1);
  // With no row to update, the call answers false.
  EXPECT_FALSE(empty.UpdateDelayTime(5));
}

TEST(RecordList, AddingToAFullListScrollsTheNewRowIntoView) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  EXPECT_FALSE(list.GetScrollVertical()->IsVisible()) << "hidden while the rows fit";
  Canvas dc = Backdrop(500, 450);
  for (int i = 0; i < 25; ++i) {
    // AddString answers the index of the new row, and each Draw must scroll that row fully inside
    // kRect.
    EXPECT_EQ(list.AddString(L"K", 2, i, 10), i);
    list.Draw(dc, CRect(0, 0, 500, 450));
    const CRect row = list.RowRect(i);
    // An empty rect here means the row was not laid out where it could be seen.
    ASSERT_FALSE(row.IsRectEmpty()) << i;
    EXPECT_GE(row.top, kRect.top) << i;
    EXPECT_LE(row.bottom, kRect.bottom) << i;
  }
  // Past ten rows the content no longer fits in 410 pixels, so the bar appears.
  EXPECT_TRUE(list.GetScrollVertical()->IsVisible());
  // The range is the full content height: 25 rows × 41 = 1025.
  EXPECT_EQ(list.GetScrollVertical()->GetRange(), 25 * 41);
}

TEST(RecordList, SelectionAndContextClick) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  for (int i = 0; i < 5; ++i) list.AddString(L"K", 2, i, 10);
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
  // In index order: a valid index answers 1 and selects, −1 answers 1 and clears, and 5 (one past
  // the last of five rows) or −2 answers 0. The selection reads −1 there because the case before
  // had cleared it.
  struct Case {
    int index, result, cur;
  } cases[] = {{2, 1, 2}, {-1, 1, -1}, {5, 0, -1}, {-2, 0, -1}, {4, 1, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.SetCurSel(c.index), c.result) << c.index;
    EXPECT_EQ(list.GetCurSel(), c.cur) << c.index;
  }
  host.reports.clear();
  // y = top + 41 + 20 falls in the middle of row 1.
  Click(list, CPoint(kRect.left + 80, kRect.top + 41 + 20));  // name cell of row 1
  EXPECT_EQ(list.GetCurSel(), 1);
  ASSERT_EQ(host.reports.size(), 1u) << "a press reports, a release does not";
  EXPECT_EQ(host.reports[0], (Report{233, NOTIFY_LBUTTONDOWN, 1, 0}));
  // y = top + 3 × 41 + 5 is inside row 3. A right press both selects the row and reports it.
  RightClick(list, CPoint(kRect.left + 200, kRect.top + 3 * 41 + 5));
  EXPECT_EQ(host.Of(NOTIFY_RCLICK).back(), (Report{233, NOTIFY_RCLICK, 3, 0}));
  EXPECT_EQ(list.GetCurSel(), 3);
  host.reports.clear();
  // y = top + 8 × 41 is row 8's band, but only five rows exist, so the press lands below them and
  // clears the selection.
  RightClick(list, CPoint(kRect.left + 200, kRect.top + 8 * 41));
  EXPECT_TRUE(host.Of(NOTIFY_RCLICK).empty()) << "no report below the rows";
  EXPECT_EQ(list.GetCurSel(), -1);
}

TEST(RecordList, ReorderAndDeleteKeepWhatIsShownAndReturned) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  std::vector<Step> model;
  for (int i = 0; i < 300; ++i) {
    // Text and value change every second step and type alternates 2, 3. Delays (i × 37) mod 500
    // make rows that share text differ.
    Step s{L"Key " + std::to_wstring(i / 2), i % 2 ? 3 : 2, 0x41 + i / 2, (i * 37) % 500};
    model.push_back(s);
    list.AddString(s.text, s.type, s.value, s.delay);
  }
  ASSERT_EQ(Shown(list), model);
  // Move step 250 to the top by swaps with its neighbours, as the page's
  // up button does.
  for (int i = 250; i > 0; --i) {
    list.SwapItem(i, i - 1);
    std::swap(model[i], model[i - 1]);
  }
  list.SwapItem(3, 3);
  list.SwapItem(-1, 3);
  list.SwapItem(3, 300);
  ASSERT_EQ(Shown(list), model);
  // With 300 rows: deleting 0 leaves 299, and 298 is still the last index; after that delete, 298
  // is past the end and fails, −1 fails, and 150 succeeds, leaving 297 rows.
  struct Del {
    int index, result;
  } dels[] = {{0, 1}, {298, 1}, {298, 0}, {-1, 0}, {150, 1}};
  for (const auto& d : dels) {
    // The selection is set before each delete so that a successful delete can be seen to clear it,
    // even when another row is deleted.
    list.SetCurSel(5);
    EXPECT_EQ(list.DeleteItem(d.index), d.result) << d.index;
    if (d.result) {
      model.erase(model.begin() + d.index);
      EXPECT_EQ(list.GetCurSel(), -1);
    }
  }
  EXPECT_EQ(Shown(list), model);
  // 297 remaining rows × 41 pixels.
  EXPECT_EQ(list.GetScrollVertical()->GetRange(), 297 * 41);
  // What is drawn follows the rows: the top rows show the moved step.
  list.GetScrollVertical()->SetPosition(0);
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
  EXPECT_EQ(list.GetFirstVisible(), 0);
  // Row rects are kept relative to the list, not the host, and are 7 pixels short of the list's
  // 460 width while the bar is shown.
  EXPECT_EQ(list.GetRecordItems()[0]->rect, CRect(0, 0, 460 - 7, 41));
  // Clearing everything answers 1 and hides the bar, since nothing is left to scroll.
  EXPECT_EQ(list.DeleteAllItems(), 1);
  EXPECT_TRUE(list.GetRecordItems().empty());
  EXPECT_FALSE(list.GetScrollVertical()->IsVisible());
}

TEST(RecordList, WheelScrollsHundredsOfRowsAndHoverFollows) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  for (int i = 0; i < 500; ++i) list.AddString(L"K", 2, i, 10);
  MScroll* bar = list.GetScrollVertical();
  bar->SetPosition(0);
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
  EXPECT_EQ(list.GetFirstVisible(), 0);
  const CPoint inside(kRect.left + 50, kRect.top + 50);
  // One wheel notch over a long list answers 1 and moves the bar ten steps.
  EXPECT_EQ(list.OnControlScroll(1, 1, inside), 1);
  EXPECT_EQ(bar->GetPosition(), 10 * bar->GetStep());
  list.Draw(dc, CRect(0, 0, 500, 450));
  Move(list, inside);
  // Hover is worked out from rows as last drawn, which is why the list is redrawn after scrolling
  // and before the move.
  const int row = list.GetHoverItem();
  ASSERT_GE(row, 0);
  EXPECT_TRUE(list.RowRect(row).PtInRect(inside));
  Move(list, CPoint(kRect.right + 5, kRect.top + 50));
  EXPECT_EQ(list.GetHoverItem(), -1);
  CRecordList few(&host, 1, kRect, 1);
  few.AddString(L"K", 2, 0, 10);
  // One row fits in the rect, so the wheel has nothing to move and answers 0.
  EXPECT_EQ(few.OnControlScroll(1, 1, inside), 0) << "rows that fit do not scroll";
}

TEST(RecordList, AnEmptyListPaintsNothingAndReadsNoRow) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
  // Every pixel of the canvas must still be 0xFF101418 after drawing.
  EXPECT_EQ(PixelsNot(dc, CRect(0, 0, 500, 450), 0xFF101418), 0);
  // With no rows there is no first visible row, and −1 is answered.
  EXPECT_EQ(list.GetFirstVisible(), -1);
  Click(list, CPoint(kRect.left + 350, kRect.top + 20));
  list.OnControlScroll(1, 1, CPoint(kRect.left + 350, kRect.top + 20));
  // A click, a wheel notch and a direct request to edit must all do nothing without rows.
  list.ShowEdit();
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetCurSel(), -1);
  EXPECT_TRUE(list.GetRecordItems().empty());
}

TEST(RecordList, ColumnsShowNameDirectionAndDelay) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  list.AddString(L"Space", 2, 0x20, 120);
  list.AddString(L"Space", 4, 0x20, 0);
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
  // Counts drawn pixels in one column band of a row. The band is 40 pixels tall, so it leaves out
  // the row's 41st line.
  auto ink = [&](int row, int x0, int x1) {
    return PixelsNot(dc, CRect(kRect.left + x0, kRect.top + row * 41, kRect.left + x1, kRect.top + row * 41 + 40),
                     0xFF101418);
  };
  EXPECT_GT(ink(0, 0, 160), 20);
  EXPECT_GT(ink(0, 180, 280), 20) << "\"Key Down\"";
  EXPECT_GT(ink(0, 300, 420), 20);
  EXPECT_EQ(ink(1, 180, 280), 0) << "a type other than 2 or 3 shows no direction";
  EXPECT_GT(ink(1, 300, 420), 5) << "delay 0 is shown";
  // The selected row is outlined.
  list.SetCurSel(0);
  Canvas dc2 = Backdrop(500, 450);
  list.Draw(dc2, CRect(0, 0, 500, 450));
  // The top edge of the selected row at x 440 is drawn over, while its middle at the same x stays
  // backdrop: an outline, not a fill.
  EXPECT_NE(dc2.PixelAt(kRect.left + 440, kRect.top), 0xFF101418u);
  EXPECT_EQ(dc2.PixelAt(kRect.left + 440, kRect.top + 20), 0xFF101418u);
}

TEST(RecordList, AnyTextInARowIsDrawnInBoundedTime) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  // 100000 control characters, then an unpaired surrogate and accented letters. The draw only has
  // to finish.
  std::wstring odd(100000, L'\x01');
  odd += L"\xD800 ação";
  list.AddString(odd, 2, 0, 10);
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
  // The stored text must match what was added, character for character.
  EXPECT_EQ(list.GetRecordItems()[0]->text, odd) << "kept whole, shown cut";
}

// ---- the delay editor ------------------------------------------------------

constexpr unsigned kEnter = 0x0D, kEscape = 0x1B, kBack = 0x08;

// DelayCell is empty for a row that is not in view, so callers redraw after scrolling and before
// taking this point.
CPoint DelayPoint(const CRecordList& list, int row) { return list.DelayCell(row).CenterPoint(); }

// A fresh canvas each time. Drawing lays the rows out, so cells and clicks afterwards match the
// current scroll.
void Redraw(CRecordList& list) {
  Canvas dc = Backdrop(500, 450);
  list.Draw(dc, CRect(0, 0, 500, 450));
}

TEST(RecordListEdit, AMacroOf300StepsRoundTrips) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  std::vector<Step> model;
  // Fill as recording does: a step's delay is fixed when the next arrives.
  for (int i = 0; i < 300; ++i) {
    if (i > 0) {
      ASSERT_TRUE(list.UpdateDelayTime(40 + i - 1));
      model.back().delay = 40 + i - 1;
    }
    Step s{L"Key " + std::to_wstring(i / 2), i % 2 ? 3 : 2, 0x41 + (i / 2) % 26, 0};
    list.AddString(s.text, s.type, s.value, s.delay);
    model.push_back(s);
  }
  list.UpdateDelayTime(339);
  model.back().delay = 339;
  ASSERT_EQ(Shown(list), model);

  // Edit step 150's delay: select it into view, click its delay, type.
  list.SetCurSel(150);
  // SetCurSel has scrolled row 150 into view; drawing places its cells so they can be clicked.
  Redraw(list);
  ASSERT_FALSE(list.DelayCell(150).IsRectEmpty()) << "the selected step is in view";
  Click(list, DelayPoint(list, 150));
  ASSERT_TRUE(list.IsEditing());
  EXPECT_EQ(list.GetEditRow(), 150);
  EXPECT_EQ(list.GetEditor()->GetText(), L"190");
  TypeInto(list, L"99999");
  // Enter applies the text through the same clamp, so 99999 is stored as 31000.
  KeyInto(list, kEnter);
  EXPECT_FALSE(list.IsEditing());
  model[150].delay = 31000;
  // The end of an edit carries the row in the last field, unlike press reports, which carry it in
  // the third.
  EXPECT_EQ(host.Of(NOTIFY_EDIT_END), (std::vector<Report>{{233, NOTIFY_EDIT_END, 0, 150}}));

  // Edit step 10 and leave by clicking another step's name: applied too.
  list.SetCurSel(10);
  Redraw(list);
  Click(list, DelayPoint(list, 10));
  ASSERT_TRUE(list.IsEditing());
  // Typed text replaces the delay shown: row 10 held 50 and ends with 7, not 507.
  TypeInto(list, L"7");
  // A press on row 11's name cell closes the editor and applies it, as Enter does.
  Click(list, CPoint(kRect.left + 50, list.DelayCell(11).CenterPoint().y));
  EXPECT_FALSE(list.IsEditing());
  model[10].delay = 7;

  // Reorder: step 150 up to the top, then step 299 to 100.
  for (int i = 150; i > 0; --i) {
    list.SwapItem(i, i - 1);
    std::swap(model[i], model[i - 1]);
  }
  for (int i = 299; i > 100; --i) {
    list.SwapItem(i, i - 1);
    std::swap(model[i], model[i - 1]);
  }
  // Delete a few.
  for (int index : {0, 100, 297, 42}) {
    // Indices are taken from the list as it shrinks: four deletes take 300 rows to 296.
    ASSERT_EQ(list.DeleteItem(index), 1);
    model.erase(model.begin() + index);
  }
  EXPECT_EQ(Shown(list), model);
  EXPECT_EQ(list.GetItemCount(), 296);
  // What is drawn is what is returned: every visible row's delay cell, as
  // the list drew it, against a list built from the returned rows.
  CRecordList again(&host, 234, kRect, 1);
  for (const RecordItem* r : list.GetRecordItems()) again.AddString(r->text, r->type, r->value, r->delay);
  // Compared at the top, in the middle and at the bar's full range.
  for (int pos : {0, 5000, list.GetScrollVertical()->GetRange()}) {
    // Clearing the selection keeps its outline from making the two lists differ.
    list.SetCurSel(-1);
    list.GetScrollVertical()->SetPosition(pos);
    again.GetScrollVertical()->SetPosition(pos);
    Canvas a = Backdrop(500, 450), b = Backdrop(500, 450);
    list.Draw(a, CRect(0, 0, 500, 450));
    again.Draw(b, CRect(0, 0, 500, 450));
    int differ = 0;
    for (int y = kRect.top; y < kRect.bottom; ++y)
      for (int x = kRect.left; x < kRect.right; ++x) differ += a.PixelAt(x, y) != b.PixelAt(x, y);
    EXPECT_EQ(differ, 0) << "position " << pos;
  }
}

TEST(RecordListEdit, ClearingTheDelayStoresTenAndEscapeKeepsIt) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  for (int i = 0; i < 3; ++i) list.AddString(L"A", 2, 0, 250);
  Redraw(list);
  Click(list, DelayPoint(list, 1));
  ASSERT_TRUE(list.IsEditing());
  // Five backspaces are more than enough to empty "250". Enter then stores 10, as ParseDelay does
  // for empty text.
  for (int i = 0; i < 5; ++i) KeyInto(list, kBack);
  KeyInto(list, kEnter);
  EXPECT_EQ(list.GetRecordItems()[1]->delay, 10);
  Click(list, DelayPoint(list, 2));
  TypeInto(list, L"42");
  // Escape closes without applying: 42 is dropped and 250 stays.
  KeyInto(list, kEscape);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetRecordItems()[2]->delay, 250);
  // Letters never reach a delay; five digits at most.
  Click(list, DelayPoint(list, 0));
  // Letters are refused as typed, and only five digits are taken: 1, 2, 3, 4, 5 gives 12345.
  TypeInto(list, L"a1b2c3456789");
  KeyInto(list, kEnter);
  EXPECT_EQ(list.GetRecordItems()[0]->delay, 12345);
  // Not editable: a press on the delay only selects.
  list.SetEditable(0);
  // Once editing is off, a press on the delay cell only selects the row.
  Click(list, DelayPoint(list, 2));
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetCurSel(), 2);
}

TEST(RecordListEdit, TheWheelAndFocusLossCloseTheEditorAndApply) {
  ListHost host;
  CRecordList list(&host, 233, kRect, 1);
  for (int i = 0; i < 40; ++i) list.AddString(L"A", 2, 0, 100);
  list.GetScrollVertical()->SetPosition(0);
  Redraw(list);
  Click(list, DelayPoint(list, 3));
  ASSERT_TRUE(list.IsEditing());
  TypeInto(list, L"555");
  // The wheel both applies the open edit (555) and still scrolls, answering 1.
  EXPECT_EQ(list.OnControlScroll(1, 1, DelayPoint(list, 3)), 1);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetRecordItems()[3]->delay, 555);
  Redraw(list);
  // The wheel moved the rows, so the row to edit is picked again from what is now at the top.
  const int row = list.GetFirstVisible() + 1;
  Click(list, DelayPoint(list, row));
  ASSERT_TRUE(list.IsEditing());
  TypeInto(list, L"66");
  // Losing focus applies the typed 66 and answers 1.
  EXPECT_EQ(list.SetControlFocus(0), 1);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetRecordItems()[row]->delay, 66);
  list.SetEnabled(0);
  // A disabled list ignores the focus change and answers 0.
  EXPECT_EQ(list.SetControlFocus(0), 0) << "a disabled list answers 0";
}

TEST(RecordListEdit, AListDestroyedWhileEditingReportsNothing) {
  ListHost host;
  auto* list = new CRecordList(&host, 233, kRect, 1);
  list->AddString(L"A", 2, 0, 100);
  Redraw(*list);
  Click(*list, DelayPoint(*list, 0));
  ASSERT_TRUE(list->IsEditing());
  TypeInto(*list, L"9");
  host.reports.clear();
  // The list is destroyed while its editor is open. The host outlives it and must receive no
  // end-of-edit report from the teardown.
  delete list;
  EXPECT_TRUE(host.Of(NOTIFY_EDIT_END).empty());
}

}  // namespace
}  // namespace kelvo

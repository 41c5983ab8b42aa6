// DListBox and MListBox without a window: rows, selection by mouse and
// keys, scrolling that keeps the current row in view, what an empty list
// paints, and text of any kind in rows.
#include "kelvo/controls/list_box.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kelvo/manager.h"
#include "tests/ui/controls/lists_test_util.h"
#include "ui/controls/row_editor.h"
#include "ui/controls/row_strip.h"

namespace kelvo {
namespace {
using namespace testing;

// Every expected point and pixel below is worked out from this rect's top-left and 32-pixel rows,
// so moving or resizing it changes the numbers in nearly every test.
constexpr CRect kList(20, 40, 320, 200);  // 300 × 160: five rows of 32

// Each test builds its own host and list; the host records the reports the list sends, and every
// expected report carries the list's id 66.
struct Fixture {
  ListHost host;
  // host is declared before list, so it is built first and destroyed last, and the list never
  // outlives the host whose address it holds.
  DListBox list{&host, 66, kList, 1, 1};
  explicit Fixture(int rows) {
    // Rows are named from one and carry data from 100: three rows give "Profile 1".."Profile 3"
    // with data 100, 101, 102.
    for (int i = 0; i < rows; ++i) list.AddString((L"Profile " + std::to_wstring(i + 1)).c_str(), 100L + i, 0);
    // Filling the list may already report, so the record is cleared and tests see only what their
    // own actions cause.
    host.reports.clear();
  }
  // Centre of a visible row in window coordinates.
  CPoint RowCentre(int row) const {
    // Rows above the first visible one are off the top, and a partly scrolled row is pulled up by
    // the scroll offset: with first visible 5 and offset 0, row 6 starts at 40 + 32 = 72 and its
    // centre is at y 88. x sits 100 in, well inside the text and away from the bar.
    const int top = kList.top + (row - list.GetFirstVisible()) * list.GetItemHeight() - list.GetScrollOffset();
    return CPoint(kList.left + 100, top + list.GetItemHeight() / 2);
  }
  // The row lies wholly inside the list.
  bool Shown(int row) const {
    // A row counts as shown only when it is in the visible range and also lies whole between the
    // list's top and bottom; a row in range but cut by the scroll offset fails.
    const int top = kList.top + (row - list.GetFirstVisible()) * list.GetItemHeight() - list.GetScrollOffset();
    return row >= list.GetFirstVisible() && row <= list.GetLastVisible() && top >= kList.top &&
           top + list.GetItemHeight() <= kList.bottom;
  }
};

// Ten rows of 32 make 320 pixels of content in a 160-pixel view, so the bar's range is 320 and the
// furthest scroll is 320 − 160 = 160, which puts row 160 / 32 = 5 at the top.
TEST(ListBox, TenRowsInAFiveRowListScrollWithARangeOfTheirHeight) {
  Fixture f(10);
  MScroll* bar = f.list.GetScrollVertical();
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetRange(), 320);
  EXPECT_EQ(bar->GetPosition(), 320) << "an insertion scrolls to the end";
  EXPECT_EQ(f.list.ContentOffset(), 160);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  EXPECT_EQ(f.list.GetFirstVisible(), 5);
  EXPECT_EQ(f.list.GetLastVisible(), 9);
  // Row rects are row-local, starting at 0,0, and are 7 pixels narrower than the list while the
  // bar shows.
  EXPECT_EQ(f.list.GetItemRect(5), CRect(0, 0, 300 - 7, 32)) << "rows leave room for the bar";
}

// The range passed is count × 32, and the cases fit a position that maps in proportion onto the
// scrollable offset. Position 160 of 320 gives offset 80, so first is 80 / 32 = 2, skip is 80 − 64
// = 16, and last is (80 + 160) / 32 = 7. At offset 0, last is 160 / 32 = 5, one past the view.
// Last is clamped to count − 1, and an empty list gives −1 for both.
TEST(ListBox, VisibleRangeFollowsThePosition) {
  struct Case {
    int count, position, first, last, skip;
  } cases[] = {
      {10, 0, 0, 5, 0},    {10, 160, 2, 7, 16}, {10, 320, 5, 9, 0},
      {3, 0, 0, 2, 0},     {0, 0, -1, -1, 0},   {1000, 32000, 995, 999, 0},
  };
  for (const auto& c : cases) {
    const RowRange r = VisibleRows(c.count, 32, 160, c.position, c.count * 32);
    EXPECT_EQ(r.first, c.first) << c.count << "/" << c.position;
    EXPECT_EQ(r.last, c.last) << c.count << "/" << c.position;
    EXPECT_EQ(r.skip, c.skip) << c.count << "/" << c.position;
  }
  // A row height of 0 gives no rows at all, even with five rows present.
  EXPECT_EQ(VisibleRows(5, 0, 160, 0, 0).first, -1) << "no row height reads no row";
}

// Index −1 appends, an index of an existing row inserts before it, and both 3 (with three rows)
// and −2 are refused with −1. The successful inserts return 0, 1, 2, 3, which is the row count
// before each insert rather than the position taken.
TEST(ListBox, InsertingAndLookingUpRows) {
  Fixture f(0);
  struct Case {
    int index;
    const wchar_t* text;
    int result;
  } cases[] = {{-1, L"a", 0}, {0, L"b", 1}, {-1, L"c", 2}, {3, L"x", -1}, {-2, L"x", -1}, {1, L"d", 3}};
  for (const auto& c : cases) EXPECT_EQ(f.list.InsertString(c.index, c.text, 0, 7), c.result) << c.text;
  const wchar_t* order[] = {L"b", L"d", L"a", L"c"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.list.GetItemText(i), order[i]);
  EXPECT_EQ(f.list.GetItemText(9), L"");
  EXPECT_EQ(f.list.FindString(L"a"), 2);
  EXPECT_EQ(f.list.FindString(L"zz"), -1);
  // SetItemData answers 1 for an existing row and 0 for index 4 of four rows; SetCurData selects
  // the row holding that data and returns its index.
  EXPECT_EQ(f.list.SetItemData(2, 42), 1);
  EXPECT_EQ(f.list.SetItemData(4, 42), 0);
  EXPECT_EQ(f.list.FindItemData(42), 2);
  EXPECT_EQ(f.list.SetCurData(42), 2);
  EXPECT_EQ(f.list.GetCurSel(), 2);
  EXPECT_EQ(f.list.GetCurData(), 42);
  EXPECT_EQ(f.list.ModifyItemString(4, L"x"), 0);
  EXPECT_EQ(f.list.ModifyItemString(0, L"e"), 1);
  EXPECT_EQ(f.list.GetItemText(0), L"e");
  EXPECT_EQ(f.list.DeleteItem(4), 0);
  EXPECT_EQ(f.list.DeleteItem(0), 1);
  EXPECT_EQ(f.list.GetCurSel(), -1) << "deleting resets the selection";
  EXPECT_EQ(f.list.GetItemCount(), 3);
}

// −1 is accepted and clears the selection; 4 (one past the last of four rows) and −2 are refused
// with 0.
TEST(ListBox, CurSelRange) {
  Fixture f(4);
  struct Case {
    int index, result, cur;
  } cases[] = {{2, 1, 2}, {-1, 1, -1}, {4, 0, -1}, {-2, 0, -1}, {3, 1, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.list.SetCurSel(c.index), c.result) << c.index;
    EXPECT_EQ(f.list.GetCurSel(), c.cur) << c.index;
  }
}

// The list is drawn once before any mouse input, as in every hit test here.
TEST(ListBox, PressAndReleaseOnARowSelectAndReport) {
  Fixture f(3);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  Click(f.list, f.RowCentre(1));
  EXPECT_EQ(f.list.GetCurSel(), 1);
  // A press and release on a row report press then click, with the row in wParam.
  const std::vector<Report> want = {{66, NOTIFY_LBUTTONDOWN, 1, 0}, {66, NOTIFY_CLICK, 1, 0}};
  EXPECT_EQ(f.host.reports, want);
  f.host.reports.clear();
  // Below the last row: nothing is hit, nothing reported.
  Click(f.list, CPoint(kList.left + 50, kList.top + 3 * 32 + 10));
  EXPECT_TRUE(f.host.reports.empty());
  EXPECT_EQ(f.list.GetCurSel(), 1);
  RightClick(f.list, f.RowCentre(2));
  ASSERT_EQ(f.host.Of(NOTIFY_RCLICK).size(), 1u);
  EXPECT_EQ(f.host.Of(NOTIFY_RCLICK)[0].wParam, 2u);
  EXPECT_EQ(f.list.GetCurSel(), 2);
  f.list.SetEnabled(0);
  f.host.reports.clear();
  Click(f.list, f.RowCentre(0));
  EXPECT_TRUE(f.host.reports.empty()) << "a disabled list reports nothing";
  EXPECT_EQ(f.list.GetCurSel(), 2);
}

TEST(ListBox, HoverFollowsTheMouseAndLeavesOutside) {
  Fixture f(12);
  f.list.SetCurSel(0);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  Move(f.list, f.RowCentre(2));
  EXPECT_EQ(f.list.GetHoverItem(), 2);
  ASSERT_TRUE(f.list.GetScrollVertical()->IsVisible());
  // x = 317 falls in the 7-pixel strip the bar takes, from 313 to 320, so no row is hovered there.
  Move(f.list, CPoint(kList.right - 3, f.RowCentre(0).y));
  EXPECT_EQ(f.list.GetHoverItem(), -1) << "the bar's strip is not a row";
  Move(f.list, f.RowCentre(0));
  Move(f.list, CPoint(5, 5));
  EXPECT_EQ(f.list.GetHoverItem(), -1);
}

// The keys are the usual virtual-key codes: 0x28 down, 0x24 home, 0x22 page down, 0x23 end, 0x21
// page up, 0x26 up.
TEST(ListBox, KeysMoveTheCurrentRowAndKeepItInView) {
  Fixture f(40);
  f.list.SetControlFocus(1);
  Canvas dc = Backdrop(400, 300);
  f.list.SetCurSel(0);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  ASSERT_TRUE(f.Shown(0));
  for (int i = 1; i < 40; ++i) {
    // A handled key answers 1, and each step down must keep the new row wholly in view after the
    // redraw.
    EXPECT_EQ(f.list.OnControlKeyDown(0x28, 1, 0), 1);
    f.list.Draw(dc, CRect(0, 0, 400, 300));
    ASSERT_EQ(f.list.GetCurSel(), i);
    ASSERT_TRUE(f.Shown(i)) << "row " << i << " first " << f.list.GetFirstVisible();
  }
  struct Case {
    unsigned vk;
    int row;
  } keys[] = {{0x24, 0}, {0x22, 4}, {0x22, 8}, {0x23, 39}, {0x21, 35}, {0x26, 34}};
  for (const auto& k : keys) {
    f.list.OnControlKeyDown(k.vk, 1, 0);
    f.list.Draw(dc, CRect(0, 0, 400, 300));
    EXPECT_EQ(f.list.GetCurSel(), k.row) << k.vk;
    EXPECT_TRUE(f.Shown(k.row)) << k.vk;
  }
  EXPECT_EQ(f.host.Of(NOTIFY_CLICK).back().wParam, 34u) << "a key selection reports like a click";
  // Selecting by program brings the row into view as well.
  f.list.SetCurSel(3);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  EXPECT_TRUE(f.Shown(3));
}

// The second argument picks the direction: 1 moves down (position grows), 0 moves up. Each notch
// moves ten bar steps.
TEST(ListBox, WheelMovesTenStepsAndOnlyWhenRowsOverflow) {
  Fixture f(30);
  MScroll* bar = f.list.GetScrollVertical();
  bar->SetPosition(0);
  const int step = 10 * bar->GetStep();
  EXPECT_EQ(f.list.OnControlScroll(1, 1, f.RowCentre(0)), 1);
  EXPECT_EQ(bar->GetPosition(), step);
  EXPECT_EQ(f.list.OnControlScroll(1, 0, f.RowCentre(0)), 1);
  // The second notch up already starts at 0 and still answers 1 while the position stays clamped.
  EXPECT_EQ(f.list.OnControlScroll(1, 0, f.RowCentre(0)), 1);
  EXPECT_EQ(bar->GetPosition(), 0) << "clamped at the top";
  for (int i = 0; i < 20; ++i) f.list.OnControlScroll(1, 1, f.RowCentre(0));
  EXPECT_EQ(bar->GetPosition(), bar->GetRange()) << "clamped at the bottom";
  Fixture few(3);
  // Three rows fill 96 of 160 pixels, so the wheel is refused with 0.
  EXPECT_EQ(few.list.OnControlScroll(1, 1, few.RowCentre(0)), 0) << "rows that fit do not scroll";
}

TEST(ListBox, AnEmptyListPaintsNothingAndReadsNoRow) {
  Fixture f(0);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  // The backdrop colour is 0xFF101418; counting no other pixel means the empty list painted
  // nothing.
  EXPECT_EQ(PixelsNot(dc, CRect(0, 0, 400, 300), 0xFF101418), 0);
  EXPECT_EQ(f.list.GetFirstVisible(), -1);
  EXPECT_EQ(f.list.GetLastVisible(), -1);
  Click(f.list, CPoint(kList.left + 10, kList.top + 10));
  f.list.OnControlScroll(1, 1, CPoint(kList.left + 10, kList.top + 10));
  f.list.ShowEdit();
  EXPECT_TRUE(f.host.reports.empty());
  // Emptied after being drawn full.
  Fixture g(8);
  g.list.Draw(dc, CRect(0, 0, 400, 300));
  g.list.DeleteAllItems();
  Canvas dc2 = Backdrop(400, 300);
  g.list.Draw(dc2, CRect(0, 0, 400, 300));
  EXPECT_EQ(PixelsNot(dc2, CRect(0, 0, 400, 300), 0xFF101418), 0);
  EXPECT_FALSE(g.list.GetScrollVertical()->IsVisible());
}

TEST(ListBox, CurrentRowIsFilledAndOthersShowTheBackground) {
  Fixture f(3);
  f.list.SetSelectColor(0xFF2050C0);
  f.list.SetCurSel(1);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  // Right of the text, inside the row.
  EXPECT_EQ(dc.PixelAt(kList.left + 280, kList.top + 32 + 16), 0xFF2050C0u);
  EXPECT_EQ(dc.PixelAt(kList.left + 280, kList.top + 16), 0xFF101418u);
  EXPECT_EQ(dc.PixelAt(kList.left + 280, kList.top + 2 * 32 + 16), 0xFF101418u);
  EXPECT_GT(PixelsNot(dc, CRect(kList.left + 50, kList.top, kList.left + 150, kList.top + 32), 0xFF101418), 20)
      << "the row's text is drawn";
  // Below the last row lies only the background.
  f.list.SetCurSel(0);
  Canvas dc3 = Backdrop(400, 300);
  f.list.Draw(dc3, CRect(0, 0, 400, 300));
  // Three rows end at y 136; from there to 200 the list is bare.
  EXPECT_EQ(PixelsNot(dc3, CRect(kList.left, kList.top + 3 * 32, kList.right, kList.bottom), 0xFF101418), 0);
  f.list.SetCurSel(1);
  // Moving the selection repaints exactly the two rows involved.
  f.list.SetCurSel(2);
  Canvas dc2 = Backdrop(400, 300);
  f.list.Draw(dc2, CRect(0, 0, 400, 300));
  EXPECT_EQ(dc2.PixelAt(kList.left + 280, kList.top + 32 + 16), 0xFF101418u);
  EXPECT_EQ(dc2.PixelAt(kList.left + 280, kList.top + 2 * 32 + 16), 0xFF2050C0u);
}

TEST(ListBox, TheDefaultSelectionIsABlueWhiteTextReadsOn) {
  Fixture f(3);
  f.list.SetCurSel(1);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  const ARGB fill = dc.PixelAt(kList.left + 280, kList.top + 32 + 16);
  // With no colour set, the fill is the manager's selection colour.
  EXPECT_EQ(fill, Manager::GetSelectColor());
  const unsigned r = (fill >> 16) & 0xFF, g = (fill >> 8) & 0xFF, b = fill & 0xFF;
  EXPECT_GT(b, r + 80) << "blue like the accent, not red";
  EXPECT_GT(b, g);
  // Relative luminance low enough for white text (contrast at least 4.5:1).
  auto lin = [](unsigned c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double lum = 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  // White has luminance 1, so the ratio is 1.05 / (lum + 0.05); 4.5 or more requires lum at most
  // about 0.183.
  EXPECT_GE(1.05 / (lum + 0.05), 4.5);
}

TEST(ListBox, ScrollingOneRowRepaintsOnlyTheNewRow) {
  Fixture f(1000);
  MScroll* bar = f.list.GetScrollVertical();
  bar->SetPosition(0);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  const int range = bar->GetRange();
  // One row further down.
  bar->SetPosition(PositionForOffset(32, 1000 * 32, 160, range, true));
  dc = Backdrop(400, 300);  // the window repaints what lies beneath first
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  EXPECT_EQ(f.list.GetFirstVisible(), 1);
  Canvas fresh = Backdrop(400, 300);
  // A second list, id 67, at the same place and scrolled to the same position is drawn once from
  // scratch and must match the scrolled one pixel for pixel.
  DListBox again(&f.host, 67, kList, 1, 1);
  for (int i = 0; i < 1000; ++i) again.AddString((L"Profile " + std::to_wstring(i + 1)).c_str(), 0L, 0);
  again.GetScrollVertical()->SetPosition(bar->GetPosition());
  again.Draw(fresh, CRect(0, 0, 400, 300));
  int differ = 0;
  for (int y = kList.top; y < kList.bottom; ++y)
    for (int x = kList.left; x < kList.right; ++x) differ += dc.PixelAt(x, y) != fresh.PixelAt(x, y);
  EXPECT_EQ(differ, 0) << "a strip kept across the scroll draws what a fresh one draws";
}

TEST(ListBox, AnyTextInARowIsDrawnSafely) {
  std::wstring huge(100000, L'W');
  // The literal is split after \x7f because a hex escape would otherwise swallow the following e.
  std::wstring controls = L"a\tb\nc\rd\x7f" L"e\x1b";
  std::wstring surrogates = L"x";
  surrogates.push_back(static_cast<wchar_t>(0xD800));
  surrogates.push_back(static_cast<wchar_t>(0x110000));
  // Display text is cut to 256 characters, controls become spaces, and 0xD800 and 0x110000 each
  // become U+FFFD, while accented letters and ✓ pass through.
  EXPECT_EQ(RowDisplayText(huge).size(), 256u);
  EXPECT_EQ(RowDisplayText(controls), L"a b c d e ");
  EXPECT_EQ(RowDisplayText(surrogates), std::wstring(L"x\xFFFD\xFFFD"));
  EXPECT_EQ(RowDisplayText(L"ação ✓"), L"ação ✓");
  Fixture f(0);
  f.list.AddString(huge.c_str(), 0);
  f.list.AddString(controls.c_str(), 0);
  f.list.AddString(surrogates.c_str(), 0);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  // Drawing the three odd rows must still put text into row 0.
  EXPECT_GT(PixelsNot(dc, CRect(kList.left + 50, kList.top, kList.right, kList.top + 32), 0xFF101418), 50);
  EXPECT_EQ(f.list.GetItemText(0).size(), 100000u) << "the row keeps its whole text";
}

TEST(ListBox, ARowDraggedOutShowsItsTextInABoxOfAtMost300) {
  Fixture f(2);
  // Without a current row there is no image; with one, its height equals the 32-pixel row.
  EXPECT_EQ(f.list.GetControlDropBitmap(), nullptr) << "no current row, nothing to drag";
  f.list.SetCurSel(0);
  const Canvas* img = f.list.GetControlDropBitmap();
  ASSERT_NE(img, nullptr);
  EXPECT_GT(img->Width(), 50 + 10);
  EXPECT_LT(img->Width(), 300);
  EXPECT_EQ(img->Height(), 32);
  f.list.ModifyItemString(0, std::wstring(500, L'M').c_str());
  // Five hundred wide letters would need far more than 300 pixels, so the width stops at 300.
  EXPECT_EQ(f.list.GetControlDropBitmap()->Width(), 300);
}

TEST(ListBox, MissingSkinsLeaveTheListDrawingWithoutThem) {
  Fixture f(3);
  // A missing image is refused with 0, and the list still draws its rows without it.
  EXPECT_EQ(f.list.SetImage(L"no/such_icon.png", 2), 0);
  EXPECT_EQ(f.list.SetEditImage(L"no/such_frame.png", 4), 0);
  f.list.SetCurSel(1);
  Canvas dc = Backdrop(400, 300);
  f.list.Draw(dc, CRect(0, 0, 400, 300));
  EXPECT_GT(PixelsNot(dc, CRect(kList.left + 50, kList.top, kList.right, kList.top + 32), 0xFF101418), 20);
  // The first 40 pixels of the row, left of the text inset at 50, stay bare when no icon loaded.
  EXPECT_EQ(PixelsNot(dc, CRect(kList.left, kList.top, kList.left + 40, kList.top + 32), 0xFF101418), 0)
      << "no icon drawn";
}

TEST(ListBox, RowsThatHaveNoRoomReadNothing) {
  ListHost host;
  // A list of height 0 has no room for any row.
  DListBox flat(&host, 1, CRect(0, 0, 300, 0), 1, 1);
  flat.AddString(L"a", 0);
  flat.SetItemHeight(0);
  EXPECT_EQ(flat.GetItemHeight(), 32) << "a zero row height is refused";
  Canvas dc = Backdrop(400, 300);
  flat.Draw(dc, CRect(0, 0, 400, 300));
  EXPECT_EQ(PixelsNot(dc, CRect(0, 0, 400, 300), 0xFF101418), 0);
  EXPECT_EQ(flat.RowAt(CPoint(5, 0)), -1);
}

// ---- editing in place ----------------------------------------------------

constexpr unsigned kEnter = 0x0D, kEscape = 0x1B, kBack = 0x08, kEnd = 0x23;

// Three rows, editing in place enabled, drawn once so rows have positions before any edit.
struct EditFixture : Fixture {
  EditFixture() : Fixture(3) {
    list.EnableShowEdit(1);
    Draw();
  }
  void Draw() {
    Canvas dc = Backdrop(400, 300);
    list.Draw(dc, CRect(0, 0, 400, 300));
  }
  // Row names are 9 characters and the editor holds 10 at most, so 12 backspaces from the end
  // always empty it.
  void Clear() {
    KeyInto(list, kEnd);
    for (int i = 0; i < 12; ++i) KeyInto(list, kBack);
  }
  std::vector<Report> Ends() const { return host.Of(NOTIFY_EDIT_END); }
};

// ShowEdit does nothing without a current row or while editing is disabled.
TEST(ListBoxEdit, OpensOnlyOnTheCurrentRowOfAnEditableList) {
  EditFixture f;
  f.list.ShowEdit();
  EXPECT_FALSE(f.list.IsEditing()) << "no current row";
  f.list.SetCurSel(1);
  f.list.EnableShowEdit(0);
  f.list.ShowEdit();
  EXPECT_FALSE(f.list.IsEditing()) << "editing not enabled";
  f.list.EnableShowEdit(1);
  f.list.ShowEdit();
  ASSERT_TRUE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetEditingRow(), 1);
  EXPECT_EQ(f.list.GetEditor()->GetText(), L"Profile 2");
  // Font 14: a band of 20 centred on the row, one pixel higher; from the
  // text inset to 10 short of the right edge.
  const int rowTop = kList.top + 32;
  // Row 1 starts at 72; the 20-pixel band is centred with (32 − 20) / 2 = 6 and raised one, so it
  // spans 77 to 97, from x 70 to 310.
  EXPECT_EQ(f.list.EditorRect(1), CRect(kList.left + 50, rowTop + 6 - 1, kList.right - 10, rowTop + 6 - 1 + 20));
}

TEST(ListBoxEdit, EnterAppliesTheTextAndReportsTheRow) {
  EditFixture f;
  f.list.SetCurSel(1);
  f.list.ShowEdit();
  f.Clear();
  TypeInto(f.list, L"Work");
  KeyInto(f.list, kEnter);
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetItemText(1), L"Work");
  // The end report carries 0 in wParam and the edited row, 1, in lParam.
  EXPECT_EQ(f.Ends(), (std::vector<Report>{{66, NOTIFY_EDIT_END, 0, 1}}));
  // Unchanged text: closed without a report.
  f.list.ShowEdit();
  KeyInto(f.list, kEnter);
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.Ends().size(), 1u);
}

TEST(ListBoxEdit, EscapeKeepsTheRow) {
  EditFixture f;
  f.list.SetCurSel(0);
  f.list.ShowEdit();
  TypeInto(f.list, L"zz");
  KeyInto(f.list, kEscape);
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetItemText(0), L"Profile 1");
  EXPECT_TRUE(f.Ends().empty());
  // So does a cancel by program.
  f.list.ShowEdit();
  TypeInto(f.list, L"zz");
  // CancelEdit, like Escape, drops the typed text and sends no end report.
  f.list.CancelEdit();
  EXPECT_EQ(f.list.GetItemText(0), L"Profile 1");
  EXPECT_TRUE(f.Ends().empty());
}

TEST(ListBoxEdit, FocusLossAndAPressOnAnotherRowApply) {
  EditFixture f;
  f.list.SetCurSel(0);
  f.list.ShowEdit();
  f.Clear();
  TypeInto(f.list, L"Gaming");
  // Losing focus applies the typed text.
  f.list.SetControlFocus(0);
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetItemText(0), L"Gaming");
  // A press on the edited row's icon keeps editing; on another row applies.
  f.host.reports.clear();
  f.list.ShowEdit();
  TypeInto(f.list, L"!");
  // x 40 lies left of the editor, which starts at 70, yet on row 0, the row being edited.
  const CPoint icon(kList.left + 20, kList.top + 16);
  Click(f.list, icon);
  EXPECT_TRUE(f.list.IsEditing()) << "the same row again keeps editing";
  Click(f.list, f.RowCentre(2));
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetItemText(0), L"Gaming!");
  // The press on row 2 is reported before the edit of row 0 ends, and the click on row 2 comes
  // after.
  const std::vector<Report> want = {{66, NOTIFY_LBUTTONDOWN, 0, 0},
                                    {66, NOTIFY_CLICK, 0, 0},
                                    {66, NOTIFY_LBUTTONDOWN, 2, 0},
                                    {66, NOTIFY_EDIT_END, 0, 0},
                                    {66, NOTIFY_CLICK, 2, 0}};
  std::vector<Report> got;
  // Each keystroke may report a text change, so those are dropped and only the order of the others
  // is compared.
  for (const auto& r : f.host.reports)
    if (r.code != NOTIFY_TEXT_CHANGED) got.push_back(r);
  EXPECT_EQ(got, want);
}

TEST(ListBoxEdit, TheEditorTakesTenCharactersAtMost) {
  EditFixture f;
  f.list.SetCurSel(2);
  f.list.ShowEdit();
  f.Clear();
  // Fourteen letters are typed; only the first ten reach the row.
  TypeInto(f.list, L"abcdefghijklmn");
  KeyInto(f.list, kEnter);
  EXPECT_EQ(f.list.GetItemText(2), L"abcdefghij");
}

TEST(ListBoxEdit, ScrollingOrChangingTheRowsWhileEditingApplies) {
  EditFixture f;
  // Twenty more rows make 23, enough to overflow so the wheel really scrolls.
  for (int i = 0; i < 20; ++i) f.list.AddString(L"more", 0);
  f.list.SetCurSel(0);
  f.Draw();
  f.list.ShowEdit();
  f.Clear();
  TypeInto(f.list, L"First");
  f.list.OnControlScroll(1, 1, f.RowCentre(0));
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetItemText(0), L"First");
  f.list.ShowEdit();
  TypeInto(f.list, L"2");
  // Deleting row 5 while row 0 is edited first applies the edit to row 0.
  f.list.DeleteItem(5);
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetItemText(0), L"First2") << "applied to its own row before the rows moved";
}

TEST(ListBoxEdit, TheEditorOfAScrolledListRepaintsWhereItIs) {
  EditFixture f;
  for (int i = 0; i < 30; ++i) f.list.AddString(L"more", 0);
  // Row 32 is the last of 33, so selecting it and drawing scrolls the list.
  f.list.SetCurSel(32);
  f.Draw();
  ASSERT_GT(f.list.ContentOffset(), 0);
  f.list.ShowEdit();
  ASSERT_TRUE(f.list.IsEditing());
  const CRect editor = f.list.EditorRect(32);
  ASSERT_TRUE(kList.PtInRect(editor.CenterPoint()));
  // The host records each area the list asks to repaint; the record is cleared so only the
  // keystroke's requests remain.
  f.host.rects.clear();
  TypeInto(f.list, L"x");
  ASSERT_FALSE(f.host.rects.empty());
  bool covered = false;
  for (const CRect& r : f.host.rects) covered |= r.PtInRect(editor.CenterPoint());
  EXPECT_TRUE(covered) << "a keystroke repaints the editor's place, not a place shifted by the scroll";
}

TEST(ListBoxEdit, AListDestroyedWhileEditingReportsNothing) {
  ListHost host;
  // The list is made on the heap so it can be destroyed in the middle of an edit.
  auto* list = new DListBox(&host, 66, kList, 1, 1);
  list->EnableShowEdit(1);
  list->AddString(L"Profile 1", 0);
  list->SetCurSel(0);
  list->ShowEdit();
  ASSERT_TRUE(list->IsEditing());
  TypeInto(*list, L"changed");
  host.reports.clear();
  delete list;  // the editor goes with it
  EXPECT_TRUE(host.Of(NOTIFY_EDIT_END).empty());
}

TEST(MListBox, DoubleClickReportsTheRow) {
  ListHost host;
  MListBox list(&host, 9, kList, 1, 1);
  for (int i = 0; i < 4; ++i) list.AddString(L"row", 0);
  Canvas dc = Backdrop(400, 300);
  list.Draw(dc, CRect(0, 0, 400, 300));
  // y = 40 + 64 + 10 = 114 falls in row 2, from 104 to 136.
  const CPoint p(kList.left + 40, kList.top + 32 * 2 + 10);
  Move(list, p);
  list.OnLButtonDblClk(1, p);
  ASSERT_EQ(host.Of(NOTIFY_DBLCLK).size(), 1u);
  EXPECT_EQ(host.Of(NOTIFY_DBLCLK)[0].wParam, 2u);
  EXPECT_EQ(list.GetCurSel(), 2);
  // This list type refuses to edit even with a current row selected.
  list.ShowEdit();
  EXPECT_FALSE(list.IsEditing()) << "this list never edits in place";
}

}  // namespace
}  // namespace kelvo

// The control tree on its own: no window, no manager.
#include <gtest/gtest.h>

#include "kelvo/control.h"
#include "tests/ui/core_test_util.h"

namespace kelvo {
namespace {
using testing::Probe;
using testing::Sink;

TEST(ControlState, UnchangedValuesRequestNothingAndChangesAlwaysRepaint) {
  struct Case {
    const char* what;
    int start;
    int set;
    bool visibility;
    size_t updates;
  } cases[] = {
      {"visible stays visible", 1, 1, true, 0},
      {"visible becomes hidden", 1, 0, true, 1},
      {"hidden becomes visible", 0, 1, true, 1},
      {"enabled stays enabled", 1, 1, false, 0},
      {"enabled becomes disabled", 1, 0, false, 1},
  };
  for (const auto& c : cases) {
    Sink sink;
    Probe p(&sink, 5, CRect(0, 0, 10, 10));
    if (c.visibility) {
      p.SetControlVisible(c.start);
      p.SetVisible(c.set);
      EXPECT_EQ(p.IsVisible(), c.set) << c.what;
    } else {
      p.SetControlEnabled(c.start);
      p.SetEnabled(c.set);
      EXPECT_EQ(p.IsEnabled(), c.set) << c.what;
    }
    EXPECT_EQ(sink.updates.size(), c.updates) << c.what;
  }
}

// With response switched off through SetRresponse(0), every input handler must return 0, and the
// child must see nothing even though (20, 20) lies inside its 10..50 rectangle.
TEST(ControlInput, NoMouseResponseIgnoresEverythingIncludingChildren) {
  Sink sink;
  Probe parent(&sink, 1, CRect(0, 0, 100, 100));
  // The children are created with new and handed to AddControl, and the test never frees them
  // itself.
  auto* child = new Probe(&parent, 2, CRect(10, 10, 50, 50));
  parent.AddControl(child);
  parent.SetRresponse(0);
  EXPECT_EQ(parent.OnMouseMove(0, CPoint(20, 20)), 0);
  EXPECT_EQ(parent.OnLButtonDown(0, CPoint(20, 20)), 0);
  EXPECT_EQ(parent.OnLButtonUp(0, CPoint(20, 20)), 0);
  EXPECT_EQ(parent.OnScroll(1, 1, CPoint(20, 20)), 0);
  EXPECT_EQ(parent.OnKeyDown('A', 1, 0), 0);
  // Summing the child's move, press, release and wheel counters checks all four kinds at once,
  // because any delivery makes the sum non-zero.
  EXPECT_EQ(child->moves + child->downs + child->ups + static_cast<int>(child->wheel.size()), 0);
  EXPECT_EQ(parent.moves + parent.downs, 0);
}

// The point (40, 40) lies inside both first (0..60) and second (30..90), so only the order of
// AddControl can decide which one receives the press: the one added later.
TEST(ControlInput, TheLaterOfTwoOverlappingChildrenTakesThePress) {
  Sink sink;
  Probe parent(&sink, 1, CRect(0, 0, 100, 100));
  auto* first = new Probe(&parent, 2, CRect(0, 0, 60, 60));
  auto* second = new Probe(&parent, 3, CRect(30, 30, 90, 90));
  parent.AddControl(first);
  parent.AddControl(second);
  parent.OnLButtonDown(0, CPoint(40, 40));
  EXPECT_EQ(first->downs, 0);
  EXPECT_EQ(second->downs, 1);
  ASSERT_EQ(sink.notes.size(), 0u) << "children report to their own parent";
}

// This checks that a press keeps the mouse on its child. After a press on a, the next move and the
// release go to a even at (120, 10) over b, and only the move after the release reaches b.
TEST(ControlInput, APressKeepsTheMouseOnItsChildUntilRelease) {
  Sink sink;
  Probe parent(&sink, 1, CRect(0, 0, 200, 100));
  auto* a = new Probe(&parent, 2, CRect(0, 0, 50, 50));
  auto* b = new Probe(&parent, 3, CRect(100, 0, 150, 50));
  parent.AddControl(a);
  parent.AddControl(b);
  parent.OnMouseMove(0, CPoint(10, 10));
  parent.OnLButtonDown(0, CPoint(10, 10));
  // A snapshot is taken rather than assuming zero, so the check does not depend on how many moves
  // b saw before the press.
  const int bMovesBefore = b->moves;
  parent.OnMouseMove(0, CPoint(120, 10));  // over b, but a holds the press
  // a receives the point unchanged as (120, 10), outside its own 0..50 rectangle, so the child
  // gets the point in the same coordinates the parent was given.
  EXPECT_EQ(a->lastMove, CPoint(120, 10));
  EXPECT_EQ(b->moves, bMovesBefore);
  parent.OnLButtonUp(0, CPoint(120, 10));
  EXPECT_EQ(a->ups, 1);
  EXPECT_EQ(b->ups, 0);
  parent.OnMouseMove(0, CPoint(121, 10));
  EXPECT_GT(b->moves, bMovesBefore) << "after the release the mouse is free again";
}

// The same press, release and double-click sequence runs once with the double-click flag off and
// once with it on.
TEST(ControlInput, DoubleClickIsASecondPressUnlessTheControlWantsDoubleClicks) {
  for (int dbl : {0, 1}) {
    Sink sink;
    Probe p(&sink, 7, CRect(0, 0, 50, 50));
    p.SetDblClkFlag(dbl);
    // Double-click notification is on in both passes, so only SetDblClkFlag decides the outcome.
    p.SetNotifyDblClk(1);
    p.OnLButtonDown(0, CPoint(5, 5));
    p.OnLButtonUp(0, CPoint(5, 5));
    p.OnLButtonDblClk(0, CPoint(5, 5));
    // With the flag at 0 the double-click arrives as a second press: downs is 2 and no
    // double-click is counted.
    if (dbl == 0) {
      EXPECT_EQ(p.downs, 2);
      EXPECT_EQ(p.dblclks, 0);
    } else {
      // With the flag at 1 the double-click is counted as such, the press count stays 1, and a
      // NOTIFY_DBLCLK note carrying the control's id 7 reaches the sink.
      EXPECT_EQ(p.downs, 1);
      EXPECT_EQ(p.dblclks, 1);
      ASSERT_FALSE(sink.notes.empty());
      EXPECT_EQ(sink.notes.back().code, NOTIFY_DBLCLK);
      EXPECT_EQ(sink.notes.back().id, 7u);
    }
  }
}

// All three children cover the whole panel, so only order decides: refuses declines, takes accepts
// and the call returns 1, and never is not asked at all.
TEST(ControlInput, WheelGoesToTheFirstChildThatTakesIt) {
  Sink sink;
  Probe parent(&sink, 1, CRect(0, 0, 100, 100));
  // The parent refuses the wheel too, so the accepted scroll can only come from a child.
  parent.acceptWheel = false;
  auto* refuses = new Probe(&parent, 2, CRect(0, 0, 100, 100));
  refuses->acceptWheel = false;
  auto* takes = new Probe(&parent, 3, CRect(0, 0, 100, 100));
  auto* never = new Probe(&parent, 4, CRect(0, 0, 100, 100));
  parent.AddControl(refuses);
  parent.AddControl(takes);
  parent.AddControl(never);
  EXPECT_EQ(parent.OnScroll(1, 1, CPoint(10, 10)), 1);
  EXPECT_EQ(takes->wheel, std::vector<unsigned>{1});
  EXPECT_TRUE(never->wheel.empty());
  // The point (150, 10) lies beyond the panel's right edge at 100, so nothing takes the wheel.
  EXPECT_EQ(parent.OnScroll(1, 0, CPoint(150, 10)), 0) << "outside the control";
  // After disabling the parent, a wheel at a point inside it also returns 0.
  parent.SetControlEnabled(0);
  EXPECT_EQ(parent.OnScroll(1, 0, CPoint(10, 10)), 0) << "disabled";
}

// root.OnKeyDown must route the key to the child with focus. The sibling and the root itself log
// nothing.
TEST(ControlInput, KeysGoToTheFocusedChildAndNeverToItsSiblings) {
  Sink sink;
  Probe root(&sink, 1, CRect(0, 0, 100, 100));
  auto* sibling = new Probe(&root, 2, CRect(0, 0, 10, 10));
  auto* focused = new Probe(&root, 3, CRect(20, 0, 30, 10));
  root.AddControl(sibling);
  root.AddControl(focused);
  // Focus, key-down notification and takeKeys are all set, so the focused child both accepts the
  // key and reports it handled.
  focused->SetControlFocus(1);
  focused->SetNotifyKeyDown(1);
  focused->takeKeys = true;
  // The call returns 1 because focused handled the key, and the modifier word reaches it unchanged
  // as lastMods.
  EXPECT_EQ(root.OnKeyDown('K', 1, MOD_CTRL_WORD), 1);
  EXPECT_EQ(focused->keys, std::vector<unsigned>{'K'});
  EXPECT_EQ(focused->lastMods, MOD_CTRL_WORD);
  EXPECT_TRUE(sibling->keys.empty());
  EXPECT_TRUE(root.keys.empty());
}

TEST(ControlInput, HotKeyMatchesOnlyWithItsModifierWord) {
  Sink sink;
  Probe p(&sink, 9, CRect(0, 0, 10, 10));
  // Ctrl+Shift folds into the Ctrl word (0x10 | 0x11 == 0x11).
  p.SetHotKey('S', MOD_CTRL_WORD | MOD_SHIFT_WORD);
  struct {
    unsigned vk, mods;
    int handled;
  } cases[] = {{'S', 0x11, 1}, {'S', 0, 0}, {'T', 0x11, 0}, {'S', 0x13, 0}};
  // Calling MControl::OnControlKeyDown directly skips any Probe override. Only 'S' with exactly
  // 0x11 matches; no modifiers, another key, or a word of any other value such as 0x13 all return
  // 0.
  for (auto& c : cases) EXPECT_EQ(p.MControl::OnControlKeyDown(c.vk, 1, c.mods), c.handled) << c.vk << " " << c.mods;
}

// GetControl finds a control two panels down, and an area added through AddArea rather than
// AddControl. An unknown id gives nullptr, even when asked of a leaf.
TEST(ControlTree, GetControlSearchesDepthFirstAndReturnsNullWhenAbsent) {
  Sink sink;
  MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
  auto* inner = new MPanel(&panel, 20, CRect(0, 0, 50, 50), 1);
  panel.AddControl(inner);
  auto* deep = new Probe(inner, 30, CRect(0, 0, 10, 10));
  inner->AddControl(deep);
  auto* area = new CArea(&panel, 40, CRect(0, 0, 5, 5), 1, 1);
  panel.AddArea(area);
  EXPECT_EQ(panel.GetControl(30), deep);
  EXPECT_EQ(panel.GetControl(40), area);
  EXPECT_EQ(panel.GetControl(99), nullptr);
  EXPECT_EQ(deep->GetControl(99), nullptr);
  EXPECT_EQ(panel.GetControl(1), panel.GetScrollVertical()) << "ids 1 and 2 are the panel's bars";
}

// The hidden panel is created with 0 as its last argument, so the control inside it reports 0
// until the panel is shown. A control created with a null parent reports 0 as well.
TEST(ControlTree, ParentVisibilityEndsAtTheDialog) {
  Sink dialog;  // calls itself "MDialog"
  Probe onDialog(&dialog, 1, CRect());
  MPanel hidden(&dialog, 2, CRect(0, 0, 10, 10), 0);
  auto* inside = new Probe(&hidden, 3, CRect());
  hidden.AddControl(inside);
  Probe orphan(nullptr, 4, CRect());
  EXPECT_EQ(onDialog.IsParentVisible(), 1);
  EXPECT_EQ(inside->IsParentVisible(), 0);
  hidden.SetControlVisible(1);
  EXPECT_EQ(inside->IsParentVisible(), 1);
  EXPECT_EQ(orphan.IsParentVisible(), 0);
}

// A notification sent from the leaf passes up through inner and outer. It arrives exactly once at
// the sink with the leaf's id 300 and its wParam 4 and lParam 5, not the ids of the panels.
TEST(ControlTree, NestedReportsReachTheDialogWithTheOriginatingId) {
  Sink dialog;
  MPanel outer(&dialog, 100, CRect(0, 0, 100, 100), 1);
  auto* inner = new MPanel(&outer, 200, CRect(0, 0, 100, 100), 1);
  outer.AddControl(inner);
  auto* leaf = new Probe(inner, 300, CRect(10, 10, 20, 20));
  inner->AddControl(leaf);
  leaf->SendMessageW(NOTIFY_CLICK, 4, 5);
  ASSERT_EQ(dialog.notes.size(), 1u);
  EXPECT_EQ(dialog.notes[0].id, 300u);
  EXPECT_EQ(dialog.notes[0].code, NOTIFY_CLICK);
  EXPECT_EQ(dialog.notes[0].wParam, 4u);
  EXPECT_EQ(dialog.notes[0].lParam, 5);
}

// A 100 × 100 panel with a virtual height of 1000 needs only the vertical bar. The content is
// wider than the panel's inner width, but no horizontal bar is shown.
TEST(Panel, ScrollBarsGetRawPointsAndContentGetsShiftedOnes) {
  Sink sink;
  MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
  auto* content = new Probe(&panel, 11, CRect(0, 0, 93, 2000));
  panel.AddControl(content);
  panel.SetVirtualHeight(1000);
  ASSERT_TRUE(panel.GetScrollVertical()->IsVisible());
  EXPECT_FALSE(panel.GetScrollHorizontal()->IsVisible());
  panel.GetScrollVertical()->SetPosition(500);
  EXPECT_EQ(panel.GetVerticalOffset(), 450);  // (1000 - 100) * 500 / 1000
  panel.OnMouseMove(0, CPoint(20, 30));
  // The content receives the point shifted down by the offset: (20, 30 + 450) = (20, 480).
  EXPECT_EQ(content->lastMove, CPoint(20, 480));
  panel.OnLButtonDown(0, CPoint(97, 50));  // on the bar strip, only without the shift
  // The press at x 97 lies right of the content's 93-pixel width, and it makes the vertical bar
  // the hot child.
  EXPECT_EQ(panel.GetHotChild(), panel.GetScrollVertical());
}

// With a virtual height of 130 in a 100-tall panel, each wheel step moves the bar by GetStep.
// Twenty-one steps clamp the position at 130.
TEST(Panel, WheelMovesByTheStepWithinTheRange) {
  Sink sink;
  MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
  panel.SetVirtualHeight(130);
  auto* bar = panel.GetScrollVertical();
  EXPECT_EQ(panel.OnControlScroll(1, 1, CPoint(5, 5)), 1);
  EXPECT_EQ(bar->GetPosition(), bar->GetStep());
  for (int i = 0; i < 20; ++i) panel.OnControlScroll(1, 1, CPoint(5, 5));
  EXPECT_EQ(bar->GetPosition(), 130);
  panel.SetVirtualHeight(50);  // content fits: ignored
  // Once the content fits, the wheel returns 0 because there is nothing to scroll.
  EXPECT_EQ(panel.OnControlScroll(1, 0, CPoint(5, 5)), 0);
}

// Setting a range of zero must hide the bar, drop the position of 200 to 0 and zero the offset,
// leaving an empty thumb.
TEST(Panel, NonPositiveRangeHidesTheBarAndZeroesThePosition) {
  Sink sink;
  MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
  panel.SetVirtualHeight(400);
  panel.GetScrollVertical()->SetPosition(200);
  panel.SetVirtualHeight(0);
  EXPECT_FALSE(panel.GetScrollVertical()->IsVisible());
  EXPECT_EQ(panel.GetScrollVertical()->GetPosition(), 0);
  EXPECT_EQ(panel.GetVerticalOffset(), 0);
  EXPECT_TRUE(panel.GetScrollVertical()->GetThumbRect().IsRectEmpty());
}

// CreateControl builds only names the panel accepts. A refused name returns nullptr and adds
// nothing, as GetControl(6) shows, while the CArea built with id 5 can be found.
TEST(Factory, KnownNamesBuildAndUnknownOrUnbuiltNamesGiveNull) {
  Sink sink;
  MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
  EXPECT_NE(panel.CreateControl(L"CArea", 5, CRect(0, 0, 5, 5), L"", 1, 1), nullptr);
  EXPECT_EQ(panel.CreateControl(L"NoSuchControl", 6, CRect(), L"", 1, 1), nullptr);
  EXPECT_EQ(panel.CreateControl(L"", 7, CRect(), L"", 1, 1), nullptr);
  // "CComboBoxList" is a window-level name only.
  EXPECT_EQ(panel.CreateControl(L"CComboBoxList", 8, CRect(), L"", 1, 1), nullptr);
  // Panels and windows accept different lists of names: BatteryCtrl is window-only, and the window
  // list refuses DListBox.
  EXPECT_FALSE(ControlFactory::PanelAccepts(L"BatteryCtrl"));
  EXPECT_TRUE(ControlFactory::WindowAccepts(L"BatteryCtrl"));
  EXPECT_FALSE(ControlFactory::WindowAccepts(L"DListBox"));
  EXPECT_EQ(panel.GetControl(6), nullptr);
  EXPECT_NE(panel.GetControl(5), nullptr);
}

// A scroll bar class registered under the names a panel asks for.
class TaggedScroll : public MScroll {
 public:
  TaggedScroll(MObject* parent, unsigned id, bool vertical) : MScroll(parent, id, CRect(), 0, 1, vertical) {}
  // The class name reports the orientation, so the test can tell which maker built each bar.
  const wchar_t* GetClassNameW() const override { return IsVertical() ? L"TaggedV" : L"TaggedH"; }
};

// Register returns the maker it replaces. The test keeps both old makers and restores them at the
// end, so later tests see the usual factory.
TEST(Factory, PanelsMakeTheirScrollBarsThroughTheFactoryWithThePlainOneAsFallback) {
  const auto makeV = [](MObject* p, unsigned id, CRect, const wchar_t*, int, int) -> MControl* {
    return new TaggedScroll(p, id, true);
  };
  const auto makeH = [](MObject* p, unsigned id, CRect, const wchar_t*, int, int) -> MControl* {
    return new TaggedScroll(p, id, false);
  };
  // A maker that builds something other than a scroll bar is not used.
  const auto makeArea = [](MObject* p, unsigned id, CRect r, const wchar_t*, int v, int e) -> MControl* {
    return new CArea(p, id, r, v, e);
  };
  const ControlMaker oldV = ControlFactory::Register(L"CScrollVertical", makeV);
  // The horizontal name is mapped to a maker that yields a CArea. The next panel must fall back to
  // a plain MScroll for that bar.
  const ControlMaker oldH = ControlFactory::Register(L"CScrollHorizontal", makeArea);
  Sink sink;
  {
    MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
    EXPECT_STREQ(panel.GetScrollVertical()->GetClassNameW(), L"TaggedV");
    EXPECT_STREQ(panel.GetScrollHorizontal()->GetClassNameW(), L"MScroll");
    EXPECT_FALSE(panel.GetScrollHorizontal()->IsVertical());
    // The bar from the factory and the fallback bar both get the fixed ids 1 and 2.
    EXPECT_EQ(panel.GetScrollVertical()->GetControlID(), 1u);
    EXPECT_EQ(panel.GetScrollHorizontal()->GetControlID(), 2u);
  }
  ControlFactory::Register(L"CScrollHorizontal", makeH);
  {
    MPanel panel(&sink, 10, CRect(0, 0, 100, 100), 1);
    EXPECT_STREQ(panel.GetScrollHorizontal()->GetClassNameW(), L"TaggedH");
  }
  // Restoring the old vertical maker hands back makeV, which shows it was the maker in use.
  EXPECT_EQ(ControlFactory::Register(L"CScrollVertical", oldV), static_cast<ControlMaker>(makeV));
  ControlFactory::Register(L"CScrollHorizontal", oldH);
}

// PositionItem2Value(type, fromEnd, value) over a span from 100 to 300. Type 0 offsets from an
// end: 110, or 290 from the far end. Type 1 offsets from the middle 200: 205 or 195. Type 2 takes
// a percentage of the span: 25 % gives 100 + 50 = 150, and 150 % is capped at 300. The unknown
// type 7 gives 0.
TEST(Layout, PositionDescriptors) {
  struct {
    int type, fromEnd;
    float value;
    int a, b, want;
  } cases[] = {
      {0, 0, 10, 100, 300, 110}, {0, 1, 10, 100, 300, 290}, {1, 0, 5, 100, 300, 205},
      {1, 1, 5, 100, 300, 195},  {2, 0, 25, 100, 300, 150}, {2, 0, 150, 100, 300, 300},
      {7, 0, 1, 100, 300, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(PositionItem2Value(FS_POSITION_ITEM{c.type, c.fromEnd, c.value}, c.a, c.b), c.want)
        << "type " << c.type << " value " << c.value;
}

// IsClass matches the class name exactly, so the lower-case spelling fails, and a null name
// returns 0.
TEST(Strings, ClassTestIsExactAndCaseSensitive) {
  Sink sink;
  CArea area(&sink, 1, CRect(), 1, 1);
  EXPECT_EQ(area.IsClass(L"CArea"), 1);
  EXPECT_EQ(area.IsClass(L"carea"), 0);
  EXPECT_EQ(area.IsClass(nullptr), 0);
}

TEST(Cursor, KnownNamesOnlyChangeTheCursor) {
  Sink sink;
  Probe p(&sink, 1, CRect());
  p.SetCursorEx(L"hand");
  EXPECT_EQ(p.GetCursor(), CursorKind::Hand);
  p.SetCursorEx(L"pointer");
  // "pointer" is not a known name, so the Hand cursor set before stays.
  EXPECT_EQ(p.GetCursor(), CursorKind::Hand);
  p.SetCursorEx(L"sizewe");
  EXPECT_EQ(p.GetCursor(), CursorKind::SizeWE);
}

}  // namespace
}  // namespace kelvo

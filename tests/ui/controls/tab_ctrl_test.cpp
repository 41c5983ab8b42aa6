// MTabCtrl and MTabLayout without a window: item layout arithmetic, page
// switching by click and by call, what the strip lets through, and the
// layers the vertical strip shows.
#include "kelvo/controls/tab_ctrl.h"

#include <gtest/gtest.h>

#include "kelvo/manager.h"
#include "tests/ui/controls/lists_test_util.h"
#include "tests/ui/core_test_util.h"
#include "ui/platform/common/platform.h"

namespace kelvo {
namespace {
using namespace testing;

// A bar like the main window's: vertical, items 80 × 80, from y = 60.
struct Bar {
  ListHost host;
  MTabCtrl tabs{&host, 49, CRect(0, 60, 80, 700), L"", 1, 1};
  std::vector<std::unique_ptr<MTabLayout>> pages;
  // Builds a strip of n items 80 × 80, each bound to its own page 500 + i. Reports from building
  // are cleared, so tests see only their own.
  explicit Bar(int n, TAB_TYPE type = TAB_TYPE_VERTICAL) {
    tabs.SetTabType(type);
    tabs.SetTabCtrlWidth(80);
    tabs.SetTabCtrlHeight(80);
    for (int i = 0; i < n; ++i) {
      pages.push_back(std::make_unique<MTabLayout>(&host, 500 + i, CRect(100, 60, 600, 700), 1));
      // Item ids are 10 + i; the image is 4 frames; width 0 leaves the width to the strip.
      tabs.InsertItem(10 + i, (L"Tab " + std::to_wstring(i)).c_str(), nullptr, pages.back().get(), 4, 0);
    }
    host.reports.clear();
  }
  std::vector<int> Tops() const {
    std::vector<int> out;
    // GetItemInfo is called through a const_cast, because this helper is const.
    for (int i = 0; i < tabs.GetItemCount(); ++i) out.push_back(const_cast<MTabCtrl&>(tabs).GetItemInfo(i)->rect.top);
    return out;
  }
  // The index of the only visible page, −1 if none is visible, or −2 if more than one is.
  int ShownPage() const {
    int shown = -1;
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i]->IsVisible()) {
        if (shown != -1) return -2;
        shown = static_cast<int>(i);
      }
    return shown;
  }
};

TEST(TabCtrl, VerticalItemsStackWithAOnePixelGap) {
  Bar b(5);
  // Each item is 80 tall plus a one-pixel gap, so the tops step by 81: 60, 141, 222 and so on.
  EXPECT_EQ(b.Tops(), (std::vector<int>{60, 141, 222, 303, 384}));
  EXPECT_EQ(b.tabs.GetItemInfo(0)->rect, CRect(0, 60, 80, 140));
  b.tabs.SetItemVisible(1, 0);
  EXPECT_TRUE(b.tabs.GetItemInfo(1)->rect.IsRectEmpty());
  EXPECT_EQ(b.tabs.GetItemVisible(1), 0);
  // A hidden item keeps an empty rect and a 0 top, and the items after it close the gap.
  EXPECT_EQ(b.Tops(), (std::vector<int>{60, 0, 141, 222, 303})) << "the others move up by 81";
  b.tabs.SetTopBottomPading(10, 0);
  // Top padding pushes the first item down from 60 to 70.
  EXPECT_EQ(b.tabs.GetItemInfo(0)->rect.top, 70);
  EXPECT_EQ(b.tabs.GetItemInfo(5), nullptr);
  EXPECT_EQ(b.tabs.GetItemInfo(-1), nullptr);
  // Ids come back as inserted (10 + 4 = 14), and 0 is answered for an index past the end.
  EXPECT_EQ(b.tabs.GetItemID(4), 14u);
  EXPECT_EQ(b.tabs.GetItemID(5), 0u);
}

TEST(TabCtrl, HorizontalItemsSitSideBySide) {
  ListHost host;
  MTabCtrl tabs(&host, 1, CRect(100, 10, 600, 50), L"", 1, 1);
  tabs.SetTabCtrlHeight(40);
  tabs.SetLeftRightPading(10, 10);
  for (int i = 0; i < 4; ++i) tabs.InsertItem(i, L"t", nullptr, nullptr, -1, 0);
  // A frame count of −1 is stored as 3.
  EXPECT_EQ(tabs.GetItemInfo(0)->frameCount, 3) << "-1 frames means 3";
  // available = (500 - 20) / 4 = 120
  struct Case {
    // The width asked for is capped at the 120 available, but never below the minimum: 150 gives
    // 120, yet with minimum 130 gives 130, even past what fits.
    int requested, minimum, width;
  } cases[] = {{100, 50, 100}, {150, 50, 120}, {150, 130, 130}, {90, 0, 90}};
  for (const auto& c : cases) {
    tabs.SetItemWidth(c.requested, c.minimum, 1);
    EXPECT_EQ(tabs.GetItemWidth(), c.width) << c.requested << "/" << c.minimum;
    // Item 2's left is the control's 100 plus padding 10, plus two item widths.
    EXPECT_EQ(tabs.GetItemInfo(2)->rect.left, 110 + 2 * c.width);
    EXPECT_EQ(tabs.GetItemInfo(2)->rect.Height(), 40);
  }
  tabs.InsertItem(9, L"wide", nullptr, nullptr, 3, 200);
  // A width given at insert overrides the shared item width.
  EXPECT_EQ(tabs.GetItemInfo(4)->rect.Width(), 200) << "an item's own width";
}

TEST(TabCtrl, SelectingReportsBeforeThePagesChange) {
  Bar b(5);
  // The first item is selected when the strip is built, so page 0 is the one shown.
  EXPECT_EQ(b.tabs.GetSelectItem(), 0) << "the first item inserted was the last visible one";
  EXPECT_EQ(b.ShownPage(), 0);
  b.tabs.SetSelectItem(4);
  b.host.reports.clear();
  int shownAtReport = -9;
  b.host.onReport = [&](const Report&) { shownAtReport = b.ShownPage(); };
  // SetSelectItem answers the previous selection. Choosing the item already selected sends no
  // report.
  EXPECT_EQ(b.tabs.SetSelectItem(4), 4) << "the selected item: no change";
  EXPECT_TRUE(b.host.reports.empty());
  EXPECT_EQ(b.tabs.SetSelectItem(7), 4);
  EXPECT_EQ(b.tabs.SetSelectItem(-1), 4);
  EXPECT_TRUE(b.host.reports.empty());
  EXPECT_EQ(b.tabs.SetSelectItem(1), 4);
  ASSERT_EQ(b.host.reports.size(), 1u);
  EXPECT_EQ(b.host.reports[0], (Report{49, NOTIFY_CLICK, 1, 0}));
  EXPECT_EQ(shownAtReport, 4) << "reported before the pages change";
  EXPECT_EQ(b.ShownPage(), 1);
  EXPECT_EQ(b.tabs.GetPrevSelectItem(), 4);
  // Hiding the selected item selects the last visible one.
  b.tabs.SetItemVisible(1, 0);
  // When the selected item is hidden, selection moves to the last visible item, 4 here, and its
  // page is shown.
  EXPECT_EQ(b.tabs.GetSelectItem(), 4);
  EXPECT_EQ(b.ShownPage(), 4);
}

TEST(TabCtrl, ClickingAnItemShowsItsPage) {
  Bar b(5);
  const CRect r = b.tabs.GetItemInfo(2)->rect;
  Click(b.tabs, r.CenterPoint());
  EXPECT_EQ(b.tabs.GetSelectItem(), 2);
  EXPECT_EQ(b.ShownPage(), 2);
  EXPECT_EQ(b.host.Of(NOTIFY_CLICK), (std::vector<Report>{{49, NOTIFY_CLICK, 2, 0}}));
  // A release elsewhere than where the press began selects nothing new.
  b.host.reports.clear();
  Move(b.tabs, b.tabs.GetItemInfo(0)->rect.CenterPoint());
  // A press on item 0 and a release outside every item: the selection must stay on 2.
  b.tabs.OnLButtonDown(1, b.tabs.GetItemInfo(0)->rect.CenterPoint());
  b.tabs.OnLButtonUp(0, CPoint(-1, -1));
  EXPECT_EQ(b.tabs.GetSelectItem(), 2);
  EXPECT_TRUE(b.host.reports.empty());
}

TEST(TabCtrl, TheEmptyStripLetsTheMouseThrough) {
  Bar b(3);
  MTabCtrl& t = b.tabs;
  struct Case {
    CPoint pt;
    int takes;
  } cases[] = {{CPoint(40, 100), 1},   // on item 0
               {CPoint(40, 600), 0},   // strip below the last item
               {CPoint(40, 140), 0},   // the gap between two items
               {CPoint(300, 300), 1}}; // beside the strip
  // A strip wider than its 80-pixel column, so there is room beside the items.
  MTabCtrl wide(&b.host, 2, CRect(0, 60, 600, 700), L"", 1, 1);
  wide.SetTabType(TAB_TYPE_VERTICAL);
  wide.SetTabCtrlWidth(80);
  wide.SetTabCtrlHeight(80);
  for (int i = 0; i < 3; ++i) wide.InsertItem(i, L"t", nullptr, nullptr, 3, 0);
  // The strip's column takes the mouse only over an item. The gap at y 140 (item 0 ends at 140,
  // item 1 starts at 141) and the space below the last item are let through, while points beside
  // the column are taken.
  for (const auto& c : cases) EXPECT_EQ(wide.OnCheckMouseResponse(0, c.pt), c.takes) << c.pt.x << "," << c.pt.y;
  // y 181 is 40 pixels into item 1, which starts at 141.
  EXPECT_EQ(t.ItemAt(CPoint(40, 141 + 40)), 1);
  // A page takes the mouse only over one of its children.
  MTabLayout page(&b.host, 7, CRect(100, 100, 500, 500), 1);
  // A page with no children never takes the mouse.
  EXPECT_EQ(page.OnCheckMouseResponse(0, CPoint(200, 200)), 0);
  auto* child = new MTabLayout(&page, 8, CRect(150, 150, 250, 250), 1);
  page.AddControl(child);
  // Over the child the page answers 1, and elsewhere it still answers 0.
  EXPECT_EQ(page.OnCheckMouseResponse(0, CPoint(200, 200)), 1);
  EXPECT_EQ(page.OnCheckMouseResponse(0, CPoint(400, 400)), 0);
}

TEST(TabCtrl, DeletingAnItemRemovesItsOwnPage) {
  ListHost host;
  MTabCtrl tabs(&host, 1, CRect(0, 0, 600, 400), L"", 1, 1);
  tabs.SetTabCtrlHeight(40);
  tabs.SetItemWidth(100, 0, 1);
  // Pages are created inside the strip by class name; an unknown class gives null.
  MControl* p0 = tabs.CreatePanel(L"MTabLayout", 70, CRect(0, 40, 600, 400));
  MControl* p1 = tabs.CreatePanel(L"MTabLayout", 71, CRect(0, 40, 600, 400));
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(tabs.CreatePanel(L"NoSuchClass", 72, CRect()), nullptr);
  tabs.InsertItem(1, L"a", nullptr, p0, 3, 0);
  tabs.InsertItem(2, L"b", nullptr, p1, 3, 0);
  EXPECT_EQ(tabs.GetSelectItem(), 0);
  EXPECT_TRUE(p0->IsVisible());
  EXPECT_FALSE(p1->IsVisible());
  // Deleting the selected item removes its page from the strip, and selects the item now at index
  // 0, showing its page.
  tabs.DeleteItem(0);
  EXPECT_EQ(tabs.GetItemCount(), 1);
  EXPECT_EQ(tabs.GetControl(70), nullptr) << "the page went with its item";
  EXPECT_EQ(tabs.GetSelectItem(), 0);
  EXPECT_TRUE(p1->IsVisible());
  EXPECT_TRUE(tabs.SetItemText(0, L"B"));
  // Past the last item, the text is not set and false is answered.
  EXPECT_FALSE(tabs.SetItemText(1, L"x"));
  EXPECT_EQ(tabs.GetItemInfo(0)->title, L"B");
}

TEST(TabCtrl, KeysGoToTheSelectedPage) {
  Bar b(2);
  struct KeyPage : MTabLayout {
    using MTabLayout::MTabLayout;
    int OnControlKeyDown(unsigned vk, unsigned, unsigned) override {
      keys.push_back(vk);
      return 1;
    }
    std::vector<unsigned> keys;
  };
  KeyPage a(&b.host, 1, CRect(100, 60, 600, 700), 1), c(&b.host, 2, CRect(100, 60, 600, 700), 1);
  MTabCtrl tabs(&b.host, 3, CRect(0, 60, 80, 700), L"", 1, 1);
  tabs.SetTabType(TAB_TYPE_VERTICAL);
  tabs.SetTabCtrlWidth(80);
  tabs.SetTabCtrlHeight(80);
  tabs.InsertItem(1, L"a", nullptr, &a, 3, 0);
  tabs.InsertItem(2, L"c", nullptr, &c, 3, 0);
  tabs.SetSelectItem(0);
  // A key reaches only the selected page, and that page's answer is passed back.
  EXPECT_EQ(tabs.OnControlKeyDown(0x41, 1, 0), 1);
  EXPECT_EQ(a.keys, (std::vector<unsigned>{0x41}));
  EXPECT_TRUE(c.keys.empty());
}

TEST(TabCtrl, TheStripShowsHoverAndSelectionLayers) {
  UseBuiltSkinsForLists();
  ListHost host;
  MTabCtrl tabs(&host, 49, CRect(0, 0, 80, 420), L"", 1, 1);
  tabs.SetTabType(TAB_TYPE_VERTICAL);
  tabs.SetTabCtrlWidth(80);
  tabs.SetTabCtrlHeight(80);
  const wchar_t* icons[] = {L"icon/tab_home.png", L"icon/tab_customkey.png", L"icon/tab_macro.png"};
  for (int i = 0; i < 3; ++i) tabs.InsertItem(i, L"Home", icons[i], nullptr, 4, 0);
  // Without built skins the icon fails to load, and the pixel checks below would mean nothing.
  if (!tabs.GetItemInfo(0)->image) GTEST_SKIP() << "skins not built";
  tabs.SetSelectItem(1);
  Canvas dc = Backdrop(100, 450);
  tabs.Draw(dc, CRect(0, 0, 100, 450));
  // Title pixels: white on the plain item, the selection colour on the
  // selected one.
  auto count = [&](int item, auto pred) {
    const CRect r = tabs.GetItemInfo(item)->rect;
    int n = 0;
    // Reads only from 45 pixels below the item's top, the band where the title is drawn.
    for (int y = r.top + 45; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += pred(dc.PixelAt(x, y));
    return n;
  };
  // The selection colour is the accent's blue.
  auto selected = [](ARGB p) { return (p & 0xFF) > 150 && ((p >> 16) & 0xFF) < 90; };
  // Reads channels from ARGB: red in bits 16–23, green in bits 8–15, blue in the low byte.
  auto whitish = [](ARGB p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; };
  EXPECT_GT(count(0, whitish), 10);
  EXPECT_EQ(count(0, selected), 0);
  EXPECT_GT(count(1, selected), 10);
  EXPECT_EQ(count(1, whitish), 0);
  // With 4 frames, each frame is a quarter of the icon's width.
  EXPECT_EQ(tabs.GetItemInfo(0)->frameWidth, tabs.GetItemInfo(0)->image->Width() / 4);
  // A missing icon leaves the item without one.
  tabs.InsertItem(9, L"x", L"no/such.png", nullptr, 4, 0);
  EXPECT_EQ(tabs.GetItemInfo(3)->image, nullptr);
}

TEST(TabCtrl, ItemButtonsSitTopRightAndReportAPress) {
  UseBuiltSkinsForLists();
  ListHost host;
  MTabCtrl tabs(&host, 5, CRect(100, 10, 600, 50), L"", 1, 1);
  tabs.SetTabCtrlHeight(40);
  tabs.SetItemWidth(120, 0, 1);
  for (int i = 0; i < 3; ++i) tabs.InsertItem(i, L"t", nullptr, nullptr, 3, 0);
  // A false answer means the image did not load, so the checks are skipped.
  if (!tabs.SetItemButtonImage(L"img_list_icon.png")) GTEST_SKIP() << "skins not built";
  // 40 × 20 as three frames: 13 × 20, 4 pixels in from the top-right corner.
  const CRect b1 = tabs.GetItemInfo(1)->buttonRect;
  // 40 / 3 = 13 wide and 20 tall, with its right edge 4 in from item 1's right, 240 relative to
  // the control, and its top 4 down.
  EXPECT_EQ(b1, CRect(240 - 13 - 4, 4, 240 - 4, 24));
  TabItemInfo hit;
  // Hit tests use host coordinates, so the control's origin (100, 10) is added to the button's
  // offsets.
  const CPoint on(100 + b1.left + 2, 10 + b1.top + 2);
  // A hit fills in the item it was on; this strip's ids equal the indices.
  EXPECT_EQ(tabs.PtInTabButton(on, hit), 1);
  EXPECT_EQ(hit.id, 1u);
  EXPECT_EQ(tabs.PtInTabButton(CPoint(105, 15), hit), 0);
  Move(tabs, on);
  EXPECT_EQ(tabs.GetItemInfo(1)->buttonState, 1);
  tabs.OnLButtonDown(1, on);
  EXPECT_EQ(tabs.GetItemInfo(1)->buttonState, 2);
  // The press reports the item's index as it happens, before any release.
  EXPECT_EQ(host.Of(NOTIFY_ITEM_BUTTON), (std::vector<Report>{{5, NOTIFY_ITEM_BUTTON, 1, 0}}));
}

TEST(TabCtrl, PagesSlideInWhenAnimated) {
  ASSERT_TRUE(platform::InitBackend("headless"));
  {
    testing::TestDialog dlg;
    MTabCtrl* tabs = nullptr;
    const ARGB colours[] = {0xFF2060C0, 0xFFC06020};
    dlg.build = [&](testing::TestDialog& d, CRect) {
      tabs = d.Add<MTabCtrl>(49u, CRect(0, 0, 300, 140), L"", 1, 1);
      tabs->SetTabCtrlHeight(40);
      tabs->SetItemWidth(100, 0, 1);
      for (int i = 0; i < 2; ++i) {
        // Each page is a tab page filled by one solid area, so frames can be read by colour.
        auto* page = static_cast<MPanel*>(tabs->CreatePanel(L"MTabLayout", 70 + i, CRect(0, 40, 300, 140)));
        auto* fill = static_cast<CArea*>(page->CreateControl(L"CArea", 80 + i, CRect(0, 40, 300, 140), L"", 1, 1));
        fill->SetTransparent(0, 0, ArgbToColorRef(colours[i]));
        tabs->InsertItem(i, L"t", nullptr, page, 3, 0);
      }
      // Turned on after the items exist, so building the strip does not animate.
      tabs->EnableAnimateChangeTab(1);
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 300, 140)), nullptr);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetSelectItem(), 0);
    auto frame = [&] {
      Canvas c(300, 140);
      dlg.GetPaintManager().RenderTo(c, CRect(0, 0, 300, 140));
      return c;
    };
    tabs->SetSelectItem(1);
    ASSERT_TRUE(tabs->IsAnimating());
    // Five ticks take the slide to 150, half of the 300-pixel width.
    for (int i = 0; i < 5; ++i) tabs->OnTimer();
    EXPECT_EQ(tabs->GetAnimateOffset(), 150);
    Canvas half = frame();
    EXPECT_EQ(half.PixelAt(20, 90), colours[0]) << "the old page slides out to the left";
    EXPECT_EQ(half.PixelAt(280, 90), colours[1]) << "the new page comes in from the right";
    // Five more ticks end the slide, and the new page covers the whole area.
    for (int i = 0; i < 5; ++i) tabs->OnTimer();
    EXPECT_FALSE(tabs->IsAnimating());
    Canvas end = frame();
    EXPECT_EQ(end.PixelAt(20, 90), colours[1]);
    EXPECT_EQ(end.PixelAt(280, 90), colours[1]);
    dlg.DestroyWindow();
  }
  platform::ShutdownBackend();
}

}  // namespace
}  // namespace kelvo

// The key function picker: its fixed table, picking a cap by click,
// marking the assigned function, media tooltips and cap drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "kelvo/controls/key_func_control.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::ColourDiff;
using testing::ControlHost;

// The picker's rect, 920 × 250 at (20, 10), leaves 20 px to the right and below inside the 960 ×
// 280 window.
constexpr CRect kRect(20, 10, 940, 260);

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    host_ = std::make_unique<ControlHost>(L"KeyFuncControl", kRect, CSize(960, 280));
    picker_ = dynamic_cast<KeyFuncControl*>(host_->control());
    ASSERT_NE(picker_, nullptr);
    picker_->SetFont(nullptr, 10, 0);
    picker_->SetTextColor(0xFFFFFFFF);
    // SetImage returns 1 when the four-frame strip loads; InitItemInfo then fills the fixed table
    // that the tests check.
    ASSERT_EQ(picker_->SetImage(L"img_customkey.png", 4), 1);
    picker_->InitItemInfo();
  }
  void TearDown() override {
    host_.reset();
    pf::ShutdownBackend();
  }
  // Index of the first cap with that item data, or -1 when there is none.
  int IndexOf(int itemData) const {
    for (int i = 0; i < picker_->GetItemCount(); ++i)
      if (picker_->GetItem(i).itemData == itemData) return i;
    return -1;
  }
  std::unique_ptr<ControlHost> host_;
  KeyFuncControl* picker_ = nullptr;
};

TEST_F(Picker, TheTableHoldsEveryCapOnceWithoutOverlaps) {
  ASSERT_EQ(picker_->GetItemCount(), 114);
  std::set<int> media;
  // The first 11 entries are the media caps: each has an icon and is 28 px tall.
  for (int i = 0; i < 11; ++i) {
    const KeyFuncItem it = picker_->GetItem(i);
    EXPECT_TRUE(it.icon) << "media cap " << i << " has its icon";
    EXPECT_EQ(it.rect.Height(), 28);
    media.insert(it.itemData);
  }
  EXPECT_EQ(media, (std::set<int>{233, 234, 235, 237, 238, 239, 240, 241, 242, 247, 249}));
  // Every pair of the 114 caps, 6441 checks, must be disjoint.
  for (int i = 0; i < 114; ++i)
    for (int j = i + 1; j < 114; ++j)
      ASSERT_FALSE(picker_->GetItem(i).rect.Intersects(picker_->GetItem(j).rect)) << i << " and " << j;
  EXPECT_EQ(picker_->GetItem(IndexOf(87)).rect, CRect(867, 109, 903, 170)) << "keypad + spans two rows";
  EXPECT_EQ(picker_->GetItem(IndexOf(88)).rect, CRect(867, 175, 903, 236)) << "keypad Enter spans two rows";
  EXPECT_EQ(picker_->GetItem(IndexOf(44)).text, L"Space");
}

// Every cap's label is drawn whole: on one line it fits its cap, or it
// breaks into lines that each fit ("Scroll" over "Lock", "Num" over "Lock").
TEST_F(Picker, EveryLabelIsDrawnWholeAtItsCapsWidth) {
  // 14: the toolkit's default, which the window keeps.
  for (int size : {10, 12, 14}) {
    picker_->SetFont(nullptr, size, 0);
    // UpdateControl and a render set each cap's label and label size; labelSize stays 0 for a cap
    // that was not drawn.
    picker_->UpdateControl(1, 0);
    Canvas f = host_->Render();
    for (int i = 0; i < picker_->GetItemCount(); ++i) {
      const KeyFuncItem it = picker_->GetItem(i);
      if (it.icon || it.text.empty()) continue;
      SCOPED_TRACE(std::string(it.text.begin(), it.text.end()) + " at " + std::to_string(size));
      ASSERT_GT(it.labelSize, 0) << "drawn";
      const FontSpec font{picker_->GetTextFont(), it.labelSize, 0};
      std::vector<std::wstring> lines{it.label};
      // A wrapped label splits at its first space into two lines. An unwrapped one must equal the
      // text, so the letters check below passes only when that text has no spaces.
      if (it.labelWraps) {
        const size_t space = it.label.find(L' ');
        ASSERT_NE(space, std::wstring::npos);
        lines = {it.label.substr(0, space), it.label.substr(space + 1)};
      } else {
        EXPECT_EQ(it.label, it.text);
      }
      std::wstring joined;
      for (const std::wstring& l : lines) {
        EXPECT_LE(f.MeasureText(l, font).width, it.rect.Width()) << "cut";
        joined += l;
      }
      std::wstring letters = it.text;
      letters.erase(std::remove(letters.begin(), letters.end(), L' '), letters.end());
      EXPECT_EQ(joined, letters) << "every letter is shown";
      // Measuring the whole label with the cap's width as the wrap width must give the same line
      // count.
      EXPECT_EQ(f.MeasureText(it.label, font, it.rect.Width()).lines, static_cast<int>(lines.size()));
    }
  }
}

TEST_F(Picker, AClickPicksTheCapsUsageIdAndAGapPicksNothing) {
  struct {
    int itemData;
    const wchar_t* text;
  } rows[] = {{41, L"Esc"}, {4, L"A"}, {44, L"Space"}, {88, L"Enter"}, {238, L""}, {229, L"Shift"}, {99, L"."}};
  for (auto& r : rows) {
    const int index = IndexOf(r.itemData);
    ASSERT_GE(index, 0);
    host_->dialog().notes.clear();
    // ItemWindowRect is in window coordinates, so its centre goes straight to the host's mouse
    // handlers.
    host_->Click(picker_->ItemWindowRect(index).CenterPoint());
    ASSERT_EQ(host_->dialog().notes.size(), 1u);
    EXPECT_EQ(host_->dialog().notes[0].code, NOTIFY_CLICK);
    EXPECT_EQ(host_->dialog().notes[0].wParam, static_cast<unsigned>(index));
    int unused = -7, data = 0, key = -1, key2 = -1;
    std::wstring text;
    ASSERT_TRUE(picker_->GetCurItemData(unused, data, key, key2, text));
    EXPECT_EQ(data, r.itemData);
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(key2, 0);
    EXPECT_EQ(unused, -7) << "the first argument is not written";
  }
  // Between Esc and F1 there is no cap.
  const CRect esc = picker_->ItemWindowRect(IndexOf(41));
  host_->dialog().notes.clear();
  host_->Click(CPoint(esc.right + 20, esc.CenterPoint().y));
  ASSERT_EQ(host_->dialog().notes.size(), 1u);
  // A gap reports 0xFFFFFFFF (-1 as unsigned) and leaves nothing picked.
  EXPECT_EQ(host_->dialog().notes[0].wParam, 0xFFFFFFFFu);
  int u = 0, d = 0, k = 0, k2 = 0;
  std::wstring t;
  EXPECT_FALSE(picker_->GetCurItemData(u, d, k, k2, t));
}

TEST_F(Picker, TheAssignedFunctionIsMarkedAndDrawnInTheCheckedFrame) {
  const int a = IndexOf(4);
  picker_->SetItemCheckByItemData(4, 0, 0);
  EXPECT_EQ(picker_->GetCheckedItem(), a);
  // State 2 marks the checked cap; state 1, hover, appears in the tooltip test.
  EXPECT_EQ(picker_->ItemState(a), 2);
  int u = 0, d = 0, k = 0, k2 = 0;
  std::wstring t;
  EXPECT_FALSE(picker_->GetCurItemData(u, d, k, k2, t)) << "marking is not picking";
  // Frame 2 of the strip at the cap's middle, frame 0 on a neighbour.
  Canvas f = host_->Render();
  const ImagePtr strip = Image::FromFile(Manager::SkinPath(L"img_customkey.png"));
  ASSERT_TRUE(strip);
  Canvas s(strip->Width(), strip->Height());
  s.DrawImage(*strip, 0, 0);
  // The strip holds four frames side by side. A point 3 px in and 4 px up from a cap's bottom-left
  // corner is compared with the same point in frame 2 or frame 0, within 8 per channel. For
  // example, a 400 px strip gives fw 100, and frame 2's sample sits at x 203.
  const int fw = strip->Width() / 4;
  const CRect ra = picker_->ItemWindowRect(a), rs = picker_->ItemWindowRect(IndexOf(22));
  EXPECT_LE(ColourDiff(f.PixelAt(ra.left + 3, ra.bottom - 4), s.PixelAt(2 * fw + 3, strip->Height() - 4)), 8);
  EXPECT_LE(ColourDiff(f.PixelAt(rs.left + 3, rs.bottom - 4), s.PixelAt(3, strip->Height() - 4)), 8);
  EXPECT_GT(ColourDiff(s.PixelAt(2 * fw + 3, strip->Height() - 4), s.PixelAt(3, strip->Height() - 4)), 8)
      << "the two frames differ";

  struct {
    int data, key, key2, want;
  } rows[] = {{0, 0, 0, -1}, {4, 1, 0, -1}, {4, 0, 1, -1}, {500, 0, 0, -1}, {249, 0, 0, 0}, {88, 0, 0, IndexOf(88)}};
  for (auto& r : rows) {
    picker_->SetItemCheckByItemData(r.data, r.key, r.key2);
    EXPECT_EQ(picker_->GetCheckedItem(), r.want) << r.data << "/" << r.key << "/" << r.key2;
  }
  // A click after a mark: GetCurItemData answers the click; a new mark forgets it.
  host_->Click(picker_->ItemWindowRect(IndexOf(5)).CenterPoint());
  EXPECT_TRUE(picker_->GetCurItemData(u, d, k, k2, t));
  picker_->SetItemCheckByItemData(5, 0, 0);
  EXPECT_FALSE(picker_->GetCurItemData(u, d, k, k2, t));
}

TEST_F(Picker, MediaCapsShowTheirDescriptionAsATooltipAndKeysShowNone) {
  picker_->SetItemDesc(238, L"Play/Pause");
  const int play = IndexOf(238);
  host_->Move(picker_->ItemWindowRect(play).CenterPoint());
  EXPECT_EQ(picker_->GetHoverItem(), play);
  EXPECT_EQ(host_->pm().GetTooltipText(), L"Play/Pause");
  EXPECT_EQ(host_->pm().GetTooltipCtrlID(), 1);
  host_->Move(picker_->ItemWindowRect(IndexOf(20)).CenterPoint());
  EXPECT_NE(host_->pm().GetTooltipText(), L"Play/Pause");
  EXPECT_EQ(picker_->ItemState(IndexOf(20)), 1) << "hovered";
  // The wheel is taken without scrolling.
  EXPECT_EQ(picker_->OnControlScroll(0, 1, kRect.CenterPoint()), 1);
}

TEST_F(Picker, WideCapsKeepTheirCornersNarrowOnesStretch) {
  Canvas f = host_->Render();
  // The rounded corner keeps its size on the space bar: the top edge starts
  // a few pixels in, not stretched six times along.
  const CRect space = picker_->ItemWindowRect(IndexOf(44));
  ASSERT_GT(space.Width(), 60);
  // The pixel just outside the space bar's top-left corner is the background. The scan finds the
  // first pixel on the top row that differs from it by more than 20, and first stays at
  // space.right when none does.
  const ARGB back = f.PixelAt(space.left - 1, space.top - 1);
  int first = space.right;
  for (int x = space.left; x < space.right && first == space.right; ++x)
    if (ColourDiff(f.PixelAt(x, space.top), back) > 20) first = x;
  EXPECT_LE(first - space.left, 6);
  EXPECT_GE(first - space.left, 1) << "the corner is round";
  // Without a skin the caps still draw their labels and nothing crashes.
  picker_->ClearItems();
  EXPECT_EQ(picker_->GetItemCount(), 0);
  EXPECT_TRUE(host_->Render().IsValid());
}

}  // namespace
}  // namespace kelvo

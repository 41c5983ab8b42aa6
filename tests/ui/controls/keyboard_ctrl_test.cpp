// The keyboard view: hit-testing against the shipped layouts, clicks and
// notifications, painting by click and by rubber band, preview and music
// colours on the right keys, the preview's tick, and bad layouts.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>

#include "kelvo/balloon.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::ColourDiff;
using testing::ControlHost;
using testing::Layout;

constexpr CRect kViewRect(10, 20, 930, 330);
constexpr CSize kWindow(940, 340);

class KeyboardView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override {
    host_.reset();
    pf::ShutdownBackend();
  }
  KeyboardCtrl& Open(const Layout* layout = nullptr) {
    host_ = std::make_unique<ControlHost>(L"KeyboardCtrl", kViewRect, kWindow);
    auto* view = dynamic_cast<KeyboardCtrl*>(host_->control());
    EXPECT_NE(view, nullptr);
    if (layout) testing::FillKeys(*view, *layout);
    return *view;
  }
  std::vector<testing::Note>& Notes() { return host_->dialog().notes; }
  std::unique_ptr<ControlHost> host_;
};

// The index of the key whose rectangle holds pt, from the layout alone.
int Expected(const Layout& l, const KeyboardCtrl& v, CPoint pt) {
  for (size_t i = 0; i < l.keys.size(); ++i) {
    CRect r = v.GetRealRect(l.keys[i].rect);
    r.OffsetRect(v.GetRect().left, v.GetRect().top);
    if (r.PtInRect(pt)) return static_cast<int>(i);
  }
  return -1;
}

// The first key with that legend.
const KEY_INFO& Named(const KeyboardCtrl& v, const wchar_t* name) {
  for (const KEY_INFO* k : v.GetKeyItems())
    if (k->name == name) return *k;
  ADD_FAILURE() << "no key named " << ::testing::PrintToString(std::wstring(name));
  return *v.GetKeyItems().front();
}

CPoint Centre(const KeyboardCtrl& v, const KEY_INFO& k) { return v.KeyWindowRect(k).CenterPoint(); }
// A point on a key's left outline, half way down.
CPoint Edge(const KeyboardCtrl& v, const KEY_INFO& k) {
  const CRect r = v.KeyWindowRect(k);
  return CPoint(r.left, (r.top + r.bottom) / 2);
}

TEST_F(KeyboardView, EveryShippedLayoutHitsEachKeyAtItsCentreAndNothingBetweenKeys) {
  const auto names = testing::ShippedLayouts();
  ASSERT_GE(names.size(), 2u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Layout l = testing::LoadLayout(name);
    ASSERT_GE(l.keys.size(), 100u);
    KeyboardCtrl& v = Open(&l);
    ASSERT_TRUE(v.HasKeyboardImage()) << "the generated picture of the layout";
    const auto items = v.GetKeyItems();
    ASSERT_EQ(items.size(), l.keys.size());
    for (const KEY_INFO* k : items) EXPECT_EQ(v.KeyAt(Centre(v, *k)), k->index) << k->index;
    // Every third pixel of the picture: a key only where a layout rectangle is.
    int gaps = 0;
    const CRect pic = v.GetRealRect(CRect(0, 0, l.width, l.height));
    for (int y = pic.top; y < pic.bottom; y += 3)
      for (int x = pic.left; x < pic.right; x += 3) {
        const CPoint pt(x + kViewRect.left, y + kViewRect.top);
        const int want = Expected(l, v, pt);
        gaps += want < 0;
        ASSERT_EQ(v.KeyAt(pt), want) << pt.x << "," << pt.y;
      }
    EXPECT_GT(gaps, 1000);
    // Between Esc and F1, and between two neighbours of a row.
    const CRect esc = v.KeyWindowRect(*items[0]), f1 = v.KeyWindowRect(*items[1]);
    EXPECT_EQ(v.KeyAt(CPoint((esc.right + f1.left) / 2, esc.CenterPoint().y)), -1);
    const CRect a = v.KeyWindowRect(*items[21]), b = v.KeyWindowRect(*items[22]);
    ASSERT_LT(a.right, b.left);
    EXPECT_EQ(v.KeyAt(CPoint(a.right, a.CenterPoint().y)), -1) << "the right edge is outside";
  }
}

TEST_F(KeyboardView, ClicksReportTheKeyIndexAndCodeOrMinusOne) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  const auto items = v.GetKeyItems();
  const CRect esc = v.KeyWindowRect(*items[0]);
  struct {
    CPoint pt;
    unsigned index;
    long code;
  } rows[] = {
      {Centre(v, *items[0]), 0, 0x29},
      {Centre(v, *items[60]), 60, static_cast<long>(items[60]->code)},
      {CPoint(esc.right + 3, esc.CenterPoint().y), 0xFFFFFFFFu, 0},
      {CPoint(kViewRect.left + 2, kViewRect.bottom - 2), 0xFFFFFFFFu, 0},
      {Centre(v, *items[107]), 107, static_cast<long>(items[107]->code)},
  };
  for (auto& r : rows) {
    Notes().clear();
    host_->Click(r.pt);
    ASSERT_EQ(Notes().size(), 1u) << r.pt.x << "," << r.pt.y;
    EXPECT_EQ(Notes()[0].code, NOTIFY_CLICK);
    EXPECT_EQ(Notes()[0].wParam, r.index);
    EXPECT_EQ(Notes()[0].lParam, r.code);
    EXPECT_EQ(v.GetCurrentKeyValue(), static_cast<unsigned long>(r.code));
  }
  // A right click reports the key under the pointer with code 5.
  Notes().clear();
  const CPoint p = Centre(v, *items[30]);
  host_->Move(p);
  host_->pm().OnRButtonDown(pf::MK_RBUTTON, p);
  host_->pm().OnRButtonUp(0, p);
  ASSERT_EQ(Notes().size(), 1u);
  EXPECT_EQ(Notes()[0].code, NOTIFY_RCLICK);
  EXPECT_EQ(Notes()[0].wParam, 30u);
}

TEST_F(KeyboardView, PaintingByClickTogglesTheCustomColourOnThatKeyOnly) {
  const Layout l = testing::LoadLayout("K201");
  KeyboardCtrl& v = Open(&l);
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_USER_LIGHT);
  v.ResetAllItemsColor(0);
  v.SetCustomColor(RGB(0x10, 0xA8, 0xFD));
  const auto items = v.GetKeyItems();
  host_->Click(Centre(v, *items[40]));
  for (const KEY_INFO* k : items) ASSERT_EQ(k->color, k->index == 40 ? RGB(0x10, 0xA8, 0xFD) : 0u) << k->index;
  Canvas f = host_->Render();
  EXPECT_LE(ColourDiff(f.PixelAt(Edge(v, *items[40]).x, Edge(v, *items[40]).y), 0xFF10A8FD), 2);
  EXPECT_LE(ColourDiff(f.PixelAt(Edge(v, *items[41]).x, Edge(v, *items[41]).y), 0xFF000000), 2)
      << "colour 0 draws a black outline";
  host_->Click(Centre(v, *items[40]));
  EXPECT_EQ(items[40]->color, 0u) << "a second click takes the colour off";
  // In other modes a click paints nothing.
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_CUSTOM);
  host_->Click(Centre(v, *items[40]));
  EXPECT_EQ(items[40]->color, 0u);
}

// A left drag in user light mode paints each key it crosses, the pressed
// one included, and never takes a colour off; a drag that stays on one key
// is a click.
TEST_F(KeyboardView, PaintingByLeftDragColoursEveryKeyCrossedOnce) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_USER_LIGHT);
  v.ResetAllItemsColor(0);
  constexpr COLORREF kBrush = RGB(0x10, 0xA8, 0xFD);
  v.SetCustomColor(kBrush);
  const KEY_INFO& q = Named(v, L"Q");
  const KEY_INFO& r = Named(v, L"R");
  v.SetKeyColor(Named(v, L"E").code, kBrush);  // already painted: stays so
  const CPoint from = Centre(v, q), to = Centre(v, r);
  host_->Move(from);
  host_->pm().OnLButtonDown(pf::MK_LBUTTON, from);
  for (int i = 1; i <= 12; ++i)
    host_->Move(CPoint(from.x + (to.x - from.x) * i / 12, from.y), pf::MK_LBUTTON);
  EXPECT_TRUE(v.IsPainting());
  host_->pm().OnLButtonUp(0, to);
  EXPECT_FALSE(v.IsPainting());
  std::set<std::wstring> painted;
  for (const KEY_INFO* k : v.GetKeyItems())
    if (k->color == kBrush) painted.insert(k->name);
  EXPECT_EQ(painted, (std::set<std::wstring>{L"Q", L"W", L"E", L"R"}));
  // One report per key that changed colour, with its index and code.
  std::set<long> reported;
  for (const testing::Note& n : Notes())
    if (n.code == NOTIFY_COLOR_CHANGED) reported.insert(n.lParam);
  EXPECT_EQ(reported, (std::set<long>{static_cast<long>(q.code), static_cast<long>(Named(v, L"W").code),
                                      static_cast<long>(r.code)}));
  // Moving inside the pressed key only, then releasing: the click's toggle.
  Notes().clear();
  const CPoint c = Centre(v, r);
  host_->Move(c);
  host_->pm().OnLButtonDown(pf::MK_LBUTTON, c);
  host_->Move(CPoint(c.x + 2, c.y + 1), pf::MK_LBUTTON);
  host_->pm().OnLButtonUp(0, CPoint(c.x + 2, c.y + 1));
  EXPECT_EQ(r.color, 0u);
  // Other modes paint nothing by dragging.
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_LIGHT_PREVIEW);
  v.ResetAllItemsColor(0);
  host_->pm().OnLButtonDown(pf::MK_LBUTTON, from);
  host_->Move(to, pf::MK_LBUTTON);
  host_->pm().OnLButtonUp(0, to);
  for (const KEY_INFO* k : v.GetKeyItems()) ASSERT_EQ(k->color, 0u) << k->index;
}

TEST_F(KeyboardView, PaintingByDragChecksExactlyTheKeysTheBandCrosses) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_CUSTOM);
  v.EnableFrameSelect(1);
  const auto items = v.GetKeyItems();
  // From the middle of "Q" to the middle of "F": rows Q and A, four keys each.
  const CPoint from = Centre(v, Named(v, L"Q")), to = Centre(v, Named(v, L"F"));
  std::vector<CPoint> path;
  for (int i = 0; i <= 10; ++i)
    path.push_back(CPoint(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10));
  host_->RightDrag(path);
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(Notes().back().code, NOTIFY_FRAME_SELECT);
  const CRect band(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y));
  std::set<int> crossed, checked;
  for (const KEY_INFO* k : items) {
    if (v.KeyWindowRect(*k).Intersects(band)) crossed.insert(k->index);
    if (k->check) checked.insert(k->index);
  }
  EXPECT_EQ(checked, crossed);
  EXPECT_EQ(crossed.size(), 8u) << "Q W E R and A S D F";
  // The owner paints the selection.
  v.ResetAllItemsColor(0);
  v.SetAllSelectColor(0x0000FF);
  for (const KEY_INFO* k : items) EXPECT_EQ(k->color, crossed.count(k->index) ? 0x0000FFu : 0u) << k->index;

  // Moves of 20 pixels or less do not grow the band; a band under 6 × 6
  // unchecks everything.
  const CPoint q = Centre(v, Named(v, L"Q"));
  host_->RightDrag({q, CPoint(q.x + 20, q.y + 20)});
  EXPECT_EQ(v.GetCheckItemCount(), 8) << "the band never started";
  host_->pm().OnRButtonDown(pf::MK_RBUTTON, q);
  host_->Move(CPoint(q.x + 40, q.y + 3), pf::MK_RBUTTON);
  EXPECT_EQ(v.GetCheckItemCount(), 0) << "3 pixels high is no band";
  host_->pm().OnRButtonUp(0, CPoint(q.x + 40, q.y + 3));
}

TEST_F(KeyboardView, PreviewFramesPutTheirBrightnessOnTheRightKeysAndAdvanceWithTheSpeed) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  const auto items = v.GetKeyItems();
  const int n = static_cast<int>(items.size());
  // Frame 0 lights the even keys, frame 1 the odd ones.
  std::vector<unsigned char> data(2 * n);
  for (int i = 0; i < n; ++i) {
    data[i] = (i % 2 == 0) ? 255 : 0;
    data[n + i] = (i % 2 == 1) ? 255 : 0;
  }
  v.SetLightModeData(data.data(), static_cast<int>(data.size()));
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_LIGHT_PREVIEW);
  ASSERT_EQ(v.GetFrameCount(), 2);
  auto lit = [&](const Canvas& f, const KEY_INFO& k) {
    const CPoint e = Edge(v, k);
    return ColourDiff(f.PixelAt(e.x, e.y), 0xFF00FFFF) <= 2;
  };
  Canvas f0 = host_->Render();
  for (const KEY_INFO* k : items) ASSERT_EQ(lit(f0, *k), k->index % 2 == 0) << "frame 0 key " << k->index;

  v.SetLightSpeed(3);  // two ticks per frame
  v.OnControlTimer();
  EXPECT_EQ(v.GetFrame(), 0);
  v.OnControlTimer();
  EXPECT_EQ(v.GetFrame(), 1);
  Canvas f1 = host_->Render();
  for (const KEY_INFO* k : items) ASSERT_EQ(lit(f1, *k), k->index % 2 == 1) << "frame 1 key " << k->index;
  v.OnControlTimer();
  v.OnControlTimer();
  EXPECT_EQ(v.GetFrame(), 0) << "back to the first frame";

  struct {
    int speed, ticks;
  } speeds[] = {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {-1, 1}, {99, 1}};
  for (auto& s : speeds) {
    v.SetLightSpeed(s.speed);
    EXPECT_EQ(v.GetTicksPerFrame(), s.ticks) << s.speed;
  }
  // Other modes never advance.
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_USER_LIGHT);
  const int before = v.GetFrame();
  for (int i = 0; i < 5; ++i) v.OnControlTimer();
  EXPECT_EQ(v.GetFrame(), before);
}

TEST_F(KeyboardView, MusicAndUserColoursOutlineEachKeyInItsOwnColour) {
  const Layout l = testing::LoadLayout("K201");
  KeyboardCtrl& v = Open(&l);
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_MUSIC);
  const auto items = v.GetKeyItems();
  const COLORREF palette[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0), RGB(200, 40, 160)};
  for (const KEY_INFO* k : items) v.SetKeyColor(k->code, palette[k->index % 5]);
  Canvas f = host_->Render();
  for (const KEY_INFO* k : items) {
    const CPoint e = Edge(v, *k);
    ASSERT_LE(ColourDiff(f.PixelAt(e.x, e.y), ColorRefToArgb(palette[k->index % 5])), 2) << k->index;
    // The centre shows the picture, not the colour.
    const CPoint c = Centre(v, *k);
    EXPECT_GT(ColourDiff(f.PixelAt(c.x, c.y), ColorRefToArgb(palette[k->index % 5])), 60) << k->index;
  }
  // A new brightness resets every key to yellow-green 0xFFFF00; the same one keeps the colours.
  v.SetMusicBrightness(255);
  EXPECT_EQ(items[3]->color, palette[3]);
  v.SetMusicBrightness(128);
  for (const KEY_INFO* k : items) ASSERT_EQ(k->color, 0xFFFF00u);
}

TEST_F(KeyboardView, UnknownKeyValuesAreIgnoredAndDuplicatesChangeOnlyTheFirst) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  v.ResetAllItemsColor(0x123456);
  const auto items = v.GetKeyItems();
  for (unsigned long bogus : {0ul, 0x9999ul, 0xFFFFFFFFul, 0x100ul}) {
    v.SetKeyColor(bogus, 0xFF);
    v.SetKeyCheck(bogus, 1);
    v.SetKeyDesc(bogus, L"x");
    v.SetTipKey(bogus, L"t", L"u");
    EXPECT_EQ(v.GetKeyColor(bogus), 0u);
  }
  for (const KEY_INFO* k : items) {
    ASSERT_EQ(k->color, 0x123456u);
    ASSERT_EQ(k->check, 0);
    ASSERT_NE(k->name, L"x");
    ASSERT_TRUE(k->tipTitle.empty());
  }
  const int dup = v.AddKeyItem(L"Esc2", L"Escape again", 0x29, CRect(0, 0, 10, 10), L"");
  v.SetKeyColor(0x29, 0xABCDEF);
  EXPECT_EQ(v.GetKeyItems()[0]->color, 0xABCDEFu);
  EXPECT_EQ(v.GetKeyItems()[dup]->color, 0x00E1FFu) << "the new key's own colour";
}

TEST_F(KeyboardView, BadLayoutsDrawAndHitTestInEveryModeWithoutACrash) {
  KeyboardCtrl& v = Open();
  v.SetKeyboardImage(L"keyboard/kb_k100.png");
  v.SetWidthAndHeight(900, 290);
  v.SetControlRect(kViewRect);
  struct {
    CRect rect;
    bool hittable;
  } keys[] = {
      {CRect(100, 100, 140, 140), true},          // 0
      {CRect(120, 120, 160, 160), true},          // 1 overlaps 0
      {CRect(-50, -50, -10, -10), false},         // 2 outside, above and left
      {CRect(880, 270, 960, 330), true},          // 3 over the picture's corner
      {CRect(200, 200, 200, 240), false},         // 4 zero width
      {CRect(300, 300, 250, 250), false},         // 5 upside down
      {CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), false},  // 6 absurd
      {CRect(0, 0, 0, 0), false},                 // 7 empty
  };
  for (size_t i = 0; i < std::size(keys); ++i) v.AddKeyItem(L"K", L"Key", 0x100 + i, keys[i].rect, L"missing.png");
  // A name of any length, with control characters, is drawn cut to the cap.
  std::wstring longName(100000, L'M');
  longName[7] = L'\x01';
  longName[9] = L'\n';
  v.SetLightModeData(nullptr, 50);
  EXPECT_EQ(v.GetFrameCount(), 0);
  const unsigned char data[3] = {1, 2, 3};
  v.SetLightModeData(data, 3);
  EXPECT_EQ(v.GetFrameCount(), 0) << "fewer bytes than keys: no frame";
  const int longKey = v.AddKeyItem(longName.c_str(), longName.c_str(), 0x300, CRect(400, 100, 440, 140), L"");
  for (int mode : {100, 101, 102, 103, 104, 105, 0}) {
    v.SetKeyboardCtrlMode(mode);
    v.ResetAllItemCheck(1);
    Canvas f = host_->Render();
    ASSERT_TRUE(f.IsValid()) << mode;
    v.OnControlTimer();
  }
  const auto items = v.GetKeyItems();
  EXPECT_EQ(items[longKey]->name.size(), 100000u) << "the key keeps its whole name";
  EXPECT_EQ(v.KeyAt(CPoint(kViewRect.left + v.GetRealRect(CRect()).left + 130, kViewRect.top + 130)), 0)
      << "overlap: the first key wins";
  for (size_t i = 0; i < std::size(keys); ++i) {
    const CRect r = v.KeyWindowRect(*items[i]);
    EXPECT_EQ(!r.IsRectEmpty(), keys[i].hittable || i == 2) << i;
  }
  // Keys added after the light data: brightness stays in range.
  const int n = static_cast<int>(v.GetKeyItems().size());
  std::vector<unsigned char> frames(2 * n, 7);
  v.SetLightModeData(frames.data(), 2 * n);
  EXPECT_EQ(v.GetFrameCount(), 2);
  v.AddKeyItem(L"L", L"Late", 0x200, CRect(10, 10, 30, 30), L"");
  EXPECT_EQ(v.GetKeyBrightness(n), 7) << "frame 0 of the late key lies in frame 1's bytes";
  v.SetLightModeData(frames.data(), 2 * n);
  EXPECT_EQ(v.GetFrameCount(), 1) << "more keys than bytes per frame: one frame";
  v.SetKeyboardCtrlMode(102);
  for (int t = 0; t < 3; ++t) {
    v.OnControlTimer();
    EXPECT_GE(v.GetKeyBrightness(n), 0);
    EXPECT_TRUE(host_->Render().IsValid());
  }
  // Hovering and clicking over the bad keys.
  for (int x = 0; x < kWindow.cx; x += 37)
    for (int y = 0; y < kWindow.cy; y += 29) host_->Click(CPoint(x, y));
  EXPECT_FALSE(host_->dialog().notes.empty());
}

TEST_F(KeyboardView, ModeNoneDrawsBlackCapsWithNamesAndNoPicture) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  const auto items = v.GetKeyItems();
  Canvas f = host_->Render();
  const CRect space = v.KeyWindowRect(Named(v, L"Space"));
  ASSERT_GT(space.Width(), 150) << "the space bar";
  EXPECT_EQ(f.PixelAt(space.left + 4, space.top + 4), 0xFF000000u);
  // The name "Space" puts light pixels near the centre.
  int light = 0;
  for (int x = space.left; x < space.right; ++x)
    for (int y = space.top; y < space.bottom; ++y) light += ((f.PixelAt(x, y) >> 8) & 0xFF) > 180;
  EXPECT_GT(light, 10);
  // Modes 101 to 104 draw nothing but the background without a picture.
  v.SetKeyboardImage(L"no/such/file.png");
  EXPECT_FALSE(v.HasKeyboardImage());
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_MUSIC);
  Canvas g = host_->Render();
  EXPECT_NE(g.PixelAt(space.left + 4, space.top + 4), 0xFF000000u);
}

// A reassigned key's cap shows its new job under the legend, a label or an
// icon, in every picture mode; nothing else of the picture changes, and
// clearing the caps gives back the picture as it was.
TEST_F(KeyboardView, ACapLabelOrIconShowsUnderTheLegendOfThatKeyOnly) {
  const Layout l = testing::LoadLayout("K201");
  KeyboardCtrl& v = Open(&l);
  const KEY_INFO& a = Named(v, L"A");
  const CRect key = v.KeyWindowRect(a);
  const CRect cap = KeyboardCtrl::CapRect(key);
  ASSERT_FALSE(cap.IsRectEmpty());
  EXPECT_GE(cap.top, key.top + 17) << "the legend keeps the cap's top";
  struct Case {
    int mode;
    const wchar_t* label;
    const wchar_t* icon;
  };
  for (const Case& c : {Case{KeyboardCtrl::MODE_CUSTOM, L"Mute", L""},
                        Case{KeyboardCtrl::MODE_USER_LIGHT, L"Macro 1", L""},
                        Case{KeyboardCtrl::MODE_CUSTOM, L"", L"icon/icon_vol_down.png"}}) {
    SCOPED_TRACE(c.mode);
    v.SetKeyboardCtrlMode(c.mode);
    const Canvas before = host_->Render();
    v.SetKeyCap(a.code, c.label, c.icon);
    EXPECT_EQ(a.capLabel, c.label);
    EXPECT_EQ(a.capIcon != nullptr, *c.icon != 0);
    v.UpdateControl(1, 0);
    const Canvas after = host_->Render();
    int changedInCap = 0, changedElsewhere = 0;
    for (int y = kViewRect.top; y < kViewRect.bottom; ++y)
      for (int x = kViewRect.left; x < kViewRect.right; ++x) {
        if (before.PixelAt(x, y) == after.PixelAt(x, y)) continue;
        (cap.PtInRect(CPoint(x, y)) ? changedInCap : changedElsewhere)++;
      }
    EXPECT_GT(changedInCap, 10) << "the cap shows the job";
    EXPECT_EQ(changedElsewhere, 0);
    v.ResetKeyCaps();
    v.UpdateControl(1, 0);
    const Canvas cleared = host_->Render();
    int left = 0;
    for (int y = cap.top; y < cap.bottom; ++y)
      for (int x = cap.left; x < cap.right; ++x) left += before.PixelAt(x, y) != cleared.PixelAt(x, y);
    EXPECT_EQ(left, 0) << "cleared, the cap is as it was";
  }
}

TEST_F(KeyboardView, HoverOutlinesInPickingModeAndTheTipFollowsThePointer) {
  const Layout l = testing::LoadLayout("K100");
  KeyboardCtrl& v = Open(&l);
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_CUSTOM);
  v.EnableKBTips(true);
  v.SetTipKey(0x29, L"Disabled", L"");
  const auto items = v.GetKeyItems();
  v.OnControlTimer();  // the tick has started: hover changes still show
  host_->Move(Centre(v, *items[5]));
  EXPECT_EQ(v.GetHoverItem(), 5);
  Canvas f = host_->Render();
  EXPECT_LE(ColourDiff(f.PixelAt(Edge(v, *items[5]).x, Edge(v, *items[5]).y), MakeARGB(255, 255, 186, 0)), 2);
  EXPECT_GT(ColourDiff(f.PixelAt(Edge(v, *items[6]).x, Edge(v, *items[6]).y), MakeARGB(255, 255, 186, 0)), 40);
  ASSERT_NE(v.GetTipsWindow(), nullptr);
  EXPECT_TRUE(v.GetTipsWindow()->IsWindowVisible());
  // The window sits at the screen's top: a top-row key's tip goes below
  // the key; a key lower down has it above, centred on the key.
  CRect tip;
  v.GetTipsWindow()->GetWindowRect(tip);
  const CRect key = v.KeyWindowRect(*items[5]);
  EXPECT_EQ(tip.Width(), 190);
  EXPECT_EQ(tip.top, key.bottom) << "no room above";
  EXPECT_EQ((tip.left + tip.right) / 2, (key.left + key.right) / 2);
  const KEY_INFO& low = Named(v, L"Space");
  host_->Move(Centre(v, low));
  v.GetTipsWindow()->GetWindowRect(tip);
  const CRect space = v.KeyWindowRect(low);
  EXPECT_EQ(tip.bottom, space.top) << "above the key";
  EXPECT_EQ(tip.Height(), 100);
  EXPECT_EQ((tip.left + tip.right) / 2, (space.left + space.right) / 2);
  host_->Move(CPoint(kWindow.cx - 1, kWindow.cy - 1));
  EXPECT_EQ(v.GetHoverItem(), -1);
  EXPECT_FALSE(v.GetTipsWindow()->IsWindowVisible());
  // The pointer leaving the window hides it too.
  host_->Move(Centre(v, *items[0]));
  EXPECT_TRUE(v.GetTipsWindow()->IsWindowVisible());
  host_->pm().OnMouseLeave();
  EXPECT_FALSE(v.GetTipsWindow()->IsWindowVisible());
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// The preview runs on the real tick thread while the window thread swaps
// keys, light data, modes and colours, paints, and finally frees the view.
TEST(KeyboardViewThreads, ThePreviewTickAndTheWindowThreadShareTheKeys) {
  ASSERT_TRUE(platform::InitBackend("headless"));
  testing::UseBuiltSkins();
  {
    const testing::Layout l = testing::LoadLayout("K201");
    testing::ControlHost host(L"KeyboardCtrl", CRect(10, 20, 930, 330), CSize(940, 340));
    auto* v = dynamic_cast<KeyboardCtrl*>(host.control());
    ASSERT_NE(v, nullptr);
    testing::FillKeys(*v, l);
    v->SetLightSpeed(4);
    host.dialog().SetMTimer(1);
    std::vector<unsigned char> data(l.keys.size() * 8);
    for (int round = 0; round < 120; ++round) {
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + round);
      if (round % 20 == 0) {
        v->ClearItem();
        for (size_t i = 0; i < l.keys.size() - round % 7; ++i)
          v->AddKeyItem(l.keys[i].name.c_str(), l.keys[i].desc.c_str(), l.keys[i].code, l.keys[i].rect, L"");
      }
      v->SetLightModeData(data.data(), static_cast<int>(data.size()) - round % 5);
      v->SetKeyboardCtrlMode(round % 9 == 0 ? KeyboardCtrl::MODE_MUSIC : KeyboardCtrl::MODE_LIGHT_PREVIEW);
      v->ResetAllItemsColor(RGB(round, 0, 255 - round));
      testing::Pump(1);
      platform::UpdateWindow(host.dialog().GetSafeHwnd());
    }
    EXPECT_GT(v->GetFrameCount(), 0);
    // Freed while the tick may be running on it.
    host.pm().RemoveControl(v);
    testing::Pump();
    host.dialog().GetPaintManager().KillMTimer();
  }
  platform::ShutdownBackend();
}

}  // namespace
}  // namespace kelvo

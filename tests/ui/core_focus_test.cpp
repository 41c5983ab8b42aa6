// Keyboard focus on the headless window system: the Tab order over the
// whole control tree, who hears a move, the ring, and keys a focused control
// leaves to the window.
#include <gtest/gtest.h>

#include <cairo.h>

#include <tuple>

#include "kelvo/focus.h"
#include "tests/ui/core_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;
using testing::Probe;
using testing::TestDialog;

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    hl::AdvanceInputClock(5000);
  }
  void TearDown() override { pf::ShutdownBackend(); }
  static void Press(unsigned vk, bool shift = false) {
    if (shift) hl::Key(pf::VK_SHIFT, true);
    hl::Key(vk, true);
    hl::Key(vk, false);
    if (shift) hl::Key(pf::VK_SHIFT, false);
    testing::Pump();
  }
};

// a, then a panel holding c and b (b ordered first), a hidden one, a
// disabled one, a plain control that takes no focus, then d.
struct Tree {
  Probe *a, *b, *c, *hidden, *disabled, *plain, *d;
  MPanel* panel;
};

// Built when the dialog opens, into t.
void Build(TestDialog& dlg, Tree& t) {
  dlg.build = [&t](TestDialog& d, CRect) {
    t.a = d.Add<Probe>(1u, CRect(10, 10, 60, 30));
    t.panel = d.Add<MPanel>(2u, CRect(10, 40, 200, 100), 1);
    t.c = new Probe(t.panel, 3u, CRect(20, 50, 60, 70));
    t.b = new Probe(t.panel, 4u, CRect(70, 50, 110, 70));
    t.b->SetTabOrder(-1);
    t.panel->AddControl(t.c);
    t.panel->AddControl(t.b);
    t.c->SetManager(&d.GetPaintManager());
    t.b->SetManager(&d.GetPaintManager());
    t.hidden = d.Add<Probe>(5u, CRect(10, 110, 60, 130));
    t.hidden->SetVisible(0);
    t.disabled = d.Add<Probe>(6u, CRect(70, 110, 120, 130));
    t.disabled->SetEnabled(0);
    t.plain = d.Add<Probe>(7u, CRect(130, 110, 180, 130));
    t.d = d.Add<Probe>(8u, CRect(10, 140, 60, 160));
    for (Probe* p : {t.a, t.b, t.c, t.hidden, t.disabled, t.d}) p->SetTabStop(1);
  };
}

TEST_F(FocusTest, TabWalksEveryStopOfTheTreeInOrderAndShiftTabWalksBack) {
  TestDialog dlg;
  Tree t{};
  Build(dlg, t);
  HWND h = dlg.Open(CRect(0, 0, 300, 200));
  ASSERT_TRUE(h);
  PaintManager& pm = dlg.GetPaintManager();
  const std::vector<MControl*> order{t.a, t.b, t.c, t.d};
  EXPECT_EQ(pm.FocusOrder(), order);
  std::vector<MControl*> seen;
  for (int i = 0; i < 5; ++i) {
    Press(pf::VK_TAB);
    seen.push_back(pm.GetFocusControl());
  }
  EXPECT_EQ(seen, (std::vector<MControl*>{t.a, t.b, t.c, t.d, t.a}));
  Press(pf::VK_TAB, true);
  EXPECT_EQ(pm.GetFocusControl(), t.d);
  Press(pf::VK_TAB, true);
  EXPECT_EQ(pm.GetFocusControl(), t.c);
  // Hiding the panel takes its stops out of the walk.
  t.panel->SetVisible(0);
  Press(pf::VK_TAB);
  EXPECT_EQ(pm.GetFocusControl(), t.d);
  EXPECT_FALSE(pm.SetFocus(t.b));
  EXPECT_FALSE(pm.SetFocus(t.plain));
  EXPECT_EQ(pm.GetFocusControl(), t.d);
}

TEST_F(FocusTest, ListenersAndTheDialogHearEveryMoveWithItsCause) {
  struct Heard {
    MControl* from;
    MControl* to;
    FocusReason why;
    bool operator==(const Heard&) const = default;
  };
  class Recording : public TestDialog {
   public:
    void OnFocusChanged(MControl* from, MControl* to, FocusReason why) override { heard.push_back({from, to, why}); }
    std::vector<Heard> heard;
  } dlg;
  Tree t{};
  Build(dlg, t);
  HWND h = dlg.Open(CRect(0, 0, 300, 200));
  ASSERT_TRUE(h);
  PaintManager& pm = dlg.GetPaintManager();
  std::vector<Heard> viaListener;
  const int id = pm.AddFocusListener([&](MControl* f, MControl* to, FocusReason why) { viaListener.push_back({f, to, why}); });
  Press(pf::VK_TAB);
  pm.SetFocus(t.d);
  // A click on c.
  hl::MouseMove(39, 59);
  testing::Pump();
  hl::MouseMove(40, 60);
  testing::Pump();
  hl::MouseButton(1, true);
  hl::MouseButton(1, false);
  testing::Pump();
  ASSERT_GE(dlg.heard.size(), 3u);
  EXPECT_EQ(dlg.heard[0], (Heard{nullptr, t.a, FocusReason::Keyboard}));
  EXPECT_EQ(dlg.heard[1], (Heard{t.a, t.d, FocusReason::Program}));
  EXPECT_EQ(dlg.heard.back().to, t.c);
  EXPECT_EQ(dlg.heard.back().why, FocusReason::Mouse);
  EXPECT_EQ(pm.GetFocusControl(), t.c);
  EXPECT_EQ(viaListener.size(), dlg.heard.size());
  // The focused control going away is heard as a move to nowhere.
  pm.RemoveFocusListener(id);
  t.panel->RemoveControl(t.c);  // and frees it
  EXPECT_EQ(dlg.heard.back(), (Heard{t.c, nullptr, FocusReason::Removed}));
  EXPECT_EQ(viaListener.size(), dlg.heard.size() - 1);
  EXPECT_EQ(pm.GetFocusControl(), nullptr);
}

TEST_F(FocusTest, TheRingShowsAfterTabInTheSkinAccentAndGoesWithAClick) {
  TestDialog dlg;
  Tree t{};
  Build(dlg, t);
  HWND h = dlg.Open(CRect(0, 0, 300, 200));
  ASSERT_TRUE(h);
  PaintManager& pm = dlg.GetPaintManager();
  auto ringPixel = [&] {
    pf::UpdateWindow(h);
    testing::Pump();
    cairo_surface_t* f = hl::CopyFrame(h);
    // One pixel left of a's left edge, in the middle of the ring's stroke.
    const CRect r = t.a->GetRect();
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(f) +
                                                        static_cast<size_t>(r.top + 10) * cairo_image_surface_get_stride(f));
    const uint32_t p = row[r.left - 3];
    cairo_surface_destroy(f);
    return p;
  };
  const uint32_t before = ringPixel();
  EXPECT_NE(before, kFocusRingColour);
  Press(pf::VK_TAB);
  EXPECT_TRUE(pm.IsFocusRingShown());
  EXPECT_EQ(ringPixel(), kFocusRingColour);
  hl::MouseMove(149, 149);
  testing::Pump();
  hl::MouseMove(150, 150);
  testing::Pump();
  hl::MouseButton(1, true);
  hl::MouseButton(1, false);
  testing::Pump();
  EXPECT_FALSE(pm.IsFocusRingShown());
  EXPECT_EQ(ringPixel(), before);
}

TEST_F(FocusTest, KeysTheFocusedControlLeavesPressItOpenItsMenuOrCloseTheDialog) {
  TestDialog dlg;
  Tree t{};
  Build(dlg, t);
  HWND h = dlg.Open(CRect(0, 0, 300, 200));
  ASSERT_TRUE(h);
  PaintManager& pm = dlg.GetPaintManager();
  pm.SetFocus(t.d, FocusReason::Keyboard);
  struct Row {
    unsigned vk;
    bool shift;
    int downs, clicks;
  } rows[] = {
      {pf::VK_SPACE, false, 1, 1},
      {pf::VK_RETURN, false, 2, 2},
      {pf::VK_F1 + 9, true, 2, 2},  // Shift+F10: the right button, no click
      {pf::VK_APPS, false, 2, 2},
      {'A', false, 2, 2},
  };
  auto clicks = [&] {
    int n = 0;
    for (const auto& note : dlg.notes)
      if (note.id == 8 && note.code == NOTIFY_CLICK) ++n;
    return n;
  };
  for (const Row& r : rows) {
    Press(r.vk, r.shift);
    EXPECT_EQ(t.d->downs, r.downs) << r.vk;
    EXPECT_EQ(clicks(), r.clicks) << r.vk;
    EXPECT_EQ(t.d->keys.back(), r.vk) << "the control heard the key first";
  }
  // The control taking a key keeps it from the window.
  t.d->takeKeys = true;
  Press(pf::VK_SPACE);
  EXPECT_EQ(t.d->downs, 2);
  // While a key is recorded, keys go to the window untouched.
  t.d->takeKeys = false;
  pm.SetKeyNavigation(false);
  Press(pf::VK_TAB);
  Press(pf::VK_SPACE);
  EXPECT_EQ(pm.GetFocusControl(), t.d);
  EXPECT_EQ(t.d->downs, 2);
  pm.SetKeyNavigation(true);
  // A window without an owner stays on Escape.
  Press(pf::VK_ESCAPE);
  EXPECT_TRUE(pf::IsWindow(h));
}

TEST_F(FocusTest, EscapeClosesAnOwnedDialogAsCancel) {
  TestDialog owner;
  HWND o = owner.Open(CRect(0, 0, 300, 200));
  ASSERT_TRUE(o);
  TestDialog dlg;
  dlg.build = [](TestDialog& d, CRect) { d.Add<Probe>(1u, CRect(10, 10, 60, 30))->SetTabStop(1); };
  ASSERT_TRUE(dlg.Create(o, L"owned", pf::WS_POPUP | pf::WS_VISIBLE, 0, CRect(20, 20, 220, 120)));
  pf::SetFocus(dlg.GetSafeHwnd());
  testing::Pump();
  hl::Key(pf::VK_ESCAPE, true);
  hl::Key(pf::VK_ESCAPE, false);
  const unsigned result = dlg.ShowModal();
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
}  // namespace kelvo

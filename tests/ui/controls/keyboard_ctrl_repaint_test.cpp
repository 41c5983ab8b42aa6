// The keyboard view repaints only the keys whose outline changed, on the
// real paint path of a headless window: what reaches the screen must equal
// a whole repaint pixel for pixel, in every mode that colours keys.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "tests/ui/controls/kbd_test_util.h"
#include "ui/platform/headless/headless.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;
using testing::ControlHost;
using testing::Layout;

constexpr CRect kViewRect(10, 20, 930, 330);
constexpr CSize kWindow(940, 340);

// Keys whose outlines cross each other's: a later key lies over an earlier
// one where they meet.
Layout Overlapping() {
  Layout l = testing::LoadLayout("K100");
  l.keys.clear();
  unsigned long code = 1;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 12; ++col) {
      const int x = 10 + col * 36, y = 10 + row * 36;
      l.keys.push_back({code++, L"", L"", CRect(x, y, x + 40, y + 40)});
    }
  return l;
}

class KeyboardViewRepaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override {
    host_.reset();
    pf::ShutdownBackend();
  }
  KeyboardCtrl& Open(const Layout& layout) {
    host_ = std::make_unique<ControlHost>(L"KeyboardCtrl", kViewRect, kWindow);
    auto* view = dynamic_cast<KeyboardCtrl*>(host_->control());
    EXPECT_NE(view, nullptr);
    testing::FillKeys(*view, layout);
    return *view;
  }
  HWND Hwnd() { return host_->dialog().GetSafeHwnd(); }
  // Paints what is dirty through WM_PAINT and returns what the screen shows.
  Canvas Shown() {
    testing::Pump(1);
    pf::UpdateWindow(Hwnd());
    cairo_surface_t* s = hl::CopyFrame(Hwnd());
    Canvas c(s);
    if (s) cairo_surface_destroy(s);
    return c;
  }
  // The whole view rendered again from nothing: picture layer and keys.
  Canvas WholeRepaint(KeyboardCtrl& v) {
    v.UpdateControl(1, 0);
    Canvas c = Shown();
    const pf::RECT r = hl::LastPresentRect(Hwnd());
    EXPECT_TRUE(r.left <= kViewRect.left && r.top <= kViewRect.top && r.right >= kViewRect.right &&
                r.bottom >= kViewRect.bottom)
        << "the reference frame repaints the whole view";
    return c;
  }
  // Pixels where two frames differ.
  static int Differences(const Canvas& a, const Canvas& b) {
    int n = 0;
    for (int y = 0; y < kWindow.cy; ++y)
      for (int x = 0; x < kWindow.cx; ++x) n += a.PixelAt(x, y) != b.PixelAt(x, y);
    return n;
  }
  std::unique_ptr<ControlHost> host_;
};

TEST_F(KeyboardViewRepaint, PreviewTicksRepaintOnlyChangedKeysAndEqualAWholeRepaint) {
  const struct {
    const char* name;
    Layout layout;
  } cases[] = {{"K100", testing::LoadLayout("K100")},
               {"K201", testing::LoadLayout("K201")},
               {"overlapping keys", Overlapping()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.layout.keys.empty());
    KeyboardCtrl& v = Open(c.layout);
    const int n = v.GetItemCount();
    // Eight frames; in each only some keys change (every third key holds
    // still in odd frames), so the unchanged keys must keep their outline.
    constexpr int kFrames = 8;
    std::vector<unsigned char> data(static_cast<size_t>(n) * kFrames);
    for (int f = 0; f < kFrames; ++f)
      for (int i = 0; i < n; ++i) {
        const int g = (f % 2 == 1 && i % 3 == 0) ? f - 1 : f;
        data[static_cast<size_t>(f) * n + i] = static_cast<unsigned char>((i * 37 + g * 91) & 0xFF);
      }
    v.SetLightModeData(data.data(), static_cast<int>(data.size()));
    v.SetLightSpeed(4);
    v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_LIGHT_PREVIEW);
    const Canvas first = Shown();
    for (int tick = 0; tick < 11; ++tick) {
      v.OnControlTimer();
      Shown();
      const std::vector<pf::RECT> pieces = hl::LastPresentPieces(Hwnd());
      ASSERT_GT(pieces.size(), 1u) << "tick " << tick << " repainted pieces, not the view";
      for (const pf::RECT& p : pieces)
        ASSERT_TRUE(p.left >= kViewRect.left && p.right <= kViewRect.right && p.top >= kViewRect.top &&
                    p.bottom <= kViewRect.bottom);
    }
    ASSERT_EQ(v.GetFrame(), 11 % kFrames);
    const Canvas incremental = Shown();
    EXPECT_GT(Differences(first, incremental), 1000) << "the ticks changed the outlines";
    const Canvas whole = WholeRepaint(v);
    EXPECT_EQ(Differences(incremental, whole), 0);
  }
}

// Frames that meet other paints: part of the view repainted between them,
// two frames before one paint, a control lying over the view. The screen
// ends as a whole repaint shows it.
TEST_F(KeyboardViewRepaint, FramesAmongOtherPaintsEqualAWholeRepaint) {
  enum Meets { PartRepainted, TwoFramesOnePaint, ControlOver };
  for (Meets meets : {PartRepainted, TwoFramesOnePaint, ControlOver}) {
    SCOPED_TRACE(meets);
    KeyboardCtrl& v = Open(Overlapping());
    if (meets == ControlOver)
      ASSERT_NE(host_->pm().CreateControl(&host_->dialog(), L"MProgress", 90, CRect(100, 40, 300, 70), L"", 1, 1),
                nullptr);
    const int n = v.GetItemCount();
    constexpr int kFrames = 5;
    std::vector<unsigned char> data(static_cast<size_t>(n) * kFrames);
    for (int f = 0; f < kFrames; ++f)
      for (int i = 0; i < n; ++i) data[static_cast<size_t>(f) * n + i] = static_cast<unsigned char>(i % (f + 2) * 50 + f);
    v.SetLightModeData(data.data(), static_cast<int>(data.size()));
    v.SetLightSpeed(4);
    v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_LIGHT_PREVIEW);
    Shown();
    for (int tick = 0; tick < 9; ++tick) {
      v.OnControlTimer();
      if (meets == TwoFramesOnePaint && tick % 2 == 0) continue;
      Shown();
      if (meets == PartRepainted && tick % 3 == 1) {
        host_->pm().InvalidateRect(CRect(60, 30, 260, 90), 0);
        Shown();
      }
    }
    const Canvas incremental = Shown();
    EXPECT_EQ(Differences(incremental, WholeRepaint(v)), 0);
  }
}

// Music colours, painting by click and by drag, and hovering in picking
// mode repaint key by key too, and land where a whole repaint puts them.
TEST_F(KeyboardViewRepaint, OtherModesRepaintKeyByKeyAndEqualAWholeRepaint) {
  const Layout l = testing::LoadLayout("K100");
  const struct {
    const char* name;
    int mode;
    std::function<void(KeyboardCtrl&, ControlHost&)> act;
  } cases[] = {
      {"music colours", KeyboardCtrl::MODE_MUSIC,
       [](KeyboardCtrl& v, ControlHost&) {
         for (const KEY_INFO* k : v.GetKeyItems())
           if (k->index % 4 == 1) v.SetKeyColor(k->code, RGB(k->index * 3, 255 - k->index, 40));
         v.UpdateKeys();
       }},
      {"user colours reset", KeyboardCtrl::MODE_USER_LIGHT,
       [](KeyboardCtrl& v, ControlHost&) { v.ResetAllItemsColor(RGB(20, 200, 90)); }},
      {"painting by click", KeyboardCtrl::MODE_USER_LIGHT,
       [](KeyboardCtrl& v, ControlHost& h) {
         v.SetCustomColor(RGB(250, 10, 10));
         const auto items = v.GetKeyItems();
         h.Click(v.KeyWindowRect(*items[5]).CenterPoint());
         h.Click(v.KeyWindowRect(*items[40]).CenterPoint());
       }},
      {"painting by drag", KeyboardCtrl::MODE_USER_LIGHT,
       [](KeyboardCtrl& v, ControlHost& h) {
         v.SetCustomColor(RGB(10, 10, 250));
         const auto items = v.GetKeyItems();
         const CPoint a = v.KeyWindowRect(*items[20]).CenterPoint(), b = v.KeyWindowRect(*items[24]).CenterPoint();
         h.Move(a);
         h.pm().OnLButtonDown(pf::MK_LBUTTON, a);
         for (int s = 1; s <= 8; ++s) h.Move(CPoint(a.x + (b.x - a.x) * s / 8, a.y), pf::MK_LBUTTON);
         h.pm().OnLButtonUp(0, b);
       }},
      {"hover in picking mode", KeyboardCtrl::MODE_CUSTOM,
       [](KeyboardCtrl& v, ControlHost&) {
         // Through the window system: the pointer stays where it was left.
         const auto items = v.GetKeyItems();
         for (int i : {10, 11}) {
           const CPoint c = v.KeyWindowRect(*items[i]).CenterPoint();
           hl::MouseMove(c.x, c.y);
           testing::Pump(1);
         }
         EXPECT_EQ(v.GetHoverItem(), 11);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardCtrl& v = Open(l);
    v.ResetAllItemsColor(0);
    v.SetKeyboardCtrlMode(c.mode);
    const Canvas before = Shown();
    const int frames = hl::FrameCount(Hwnd());
    c.act(v, *host_);
    const Canvas after = Shown();
    ASSERT_GT(hl::FrameCount(Hwnd()), frames);
    EXPECT_GT(hl::LastPresentPieces(Hwnd()).size(), 1u) << "only the changed keys were repainted";
    EXPECT_GT(Differences(before, after), 50) << "the keys changed on screen";
    const Canvas whole = WholeRepaint(v);
    EXPECT_EQ(Differences(after, whole), 0);
  }
}

// A change while the view is not yet painted, or off the window thread,
// still ends in the whole right picture.
TEST_F(KeyboardViewRepaint, ChangesBeforeTheFirstPaintAndFromTheTickThreadArriveWhole) {
  const Layout l = testing::LoadLayout("K201");
  KeyboardCtrl& v = Open(l);
  v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_MUSIC);
  v.ResetAllItemsColor(RGB(200, 0, 200));  // nothing drawn yet: the whole view
  const Canvas first = Shown();
  const KEY_INFO& k = *v.GetKeyItems()[7];
  const CRect r = v.KeyWindowRect(k);
  EXPECT_LE(testing::ColourDiff(first.PixelAt(r.left, (r.top + r.bottom) / 2), 0xFFC800C8u), 2);
  std::thread other([&] {
    v.SetKeyColor(k.code, RGB(0, 250, 0));
    v.UpdateKeys();
  });
  other.join();
  const Canvas after = Shown();
  EXPECT_LE(testing::ColourDiff(after.PixelAt(r.left, (r.top + r.bottom) / 2), 0xFF00FA00u), 2);
  EXPECT_EQ(Differences(after, WholeRepaint(v)), 0);
}

// When what lies beneath the view changes, the outlines stay where they
// are and blend over the new layer: the view then equals one opened on it.
TEST_F(KeyboardViewRepaint, OutlinesOverANewLayerEqualAViewOpenedOnIt) {
  Layout l = Overlapping();
  // Keys across the picture's lower edge: their outlines lie partly over
  // what is beneath the view.
  for (int x = 20; x < 400; x += 60) l.keys.push_back({900u + static_cast<unsigned>(x), L"", L"", CRect(x, 270, x + 40, 305)});
  auto open = [&](COLORREF back) -> KeyboardCtrl& {
    KeyboardCtrl& v = Open(l);
    host_->pm().SetBackColor(back, back);
    v.SetUpdate(0, 0);
    v.SetKeyboardCtrlMode(KeyboardCtrl::MODE_USER_LIGHT);
    v.ResetAllItemsColor(RGB(240, 120, 10));
    return v;
  };
  KeyboardCtrl& v = open(RGB(20, 30, 40));
  const Canvas before = Shown();
  host_->pm().SetBackColor(RGB(200, 210, 220), RGB(200, 210, 220));
  v.SetUpdate(0, 0);  // as the window does when something beneath changed
  host_->pm().Invalidate(false);
  const Canvas after = Shown();
  EXPECT_GT(Differences(before, after), 1000);
  open(RGB(200, 210, 220));
  EXPECT_EQ(Differences(after, Shown()), 0);
}

}  // namespace
}  // namespace kelvo

// The key page's keyboard on a real X server: a key given a new job tells it
// in the tip shown when the pointer rests on it, and on its cap, in the
// user's language. Keys are picked and assigned with XTest clicks.
#include <unistd.h>

#include "kelvo/balloon.h"
#include "kelvo/controls/key_func_control.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "tests/app/window/window_fixture.h"
#include "tests/ui/xvfb_server.h"

// X headers last: their macros clash with gtest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace brumkey::testing {
namespace {

struct Language {
  const char* locale;
  const wchar_t* keyLabel;     // the tip's line for a key or media function (205)
  const wchar_t* volumeDown;   // media 233's description (235)
  const wchar_t* disabled;     // the tip's line for a disabled key (202)
  const wchar_t* offCap;       // a disabled key's cap (1220)
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.locale; }

const Language kLanguages[] = {
    {"en_US.UTF-8", L"Key", L"Volume down", L"Disabled", L"Off"},
    {"pt_BR.UTF-8", L"Tecla", L"Diminuir volume", L"Desativada", L"Desl."},
};

class KeyTipsX11 : public WindowTest, public ::testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    // A server of its own for each case: nothing the last program left
    // (pointer, grabs, windows) reaches the next.
    std::string why;
    if (!server_.Start(&why, "1920x1080x24")) GTEST_FAIL() << why;
    WindowTest::SetUp();
    setenv("KELVO_PLATFORM", "x11", 1);
    setenv("DISPLAY", server_.display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("LANG", GetParam().locale, 1);
    probe_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(probe_, nullptr);
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(PumpUntil([&] { return pf::IsWindowVisible(Window().GetSafeHwnd()); }));
    PumpUntil([] { return false; }, 200);
    view_ = dynamic_cast<kelvo::KeyboardCtrl*>(Window().GetControl(67));
    picker_ = dynamic_cast<kelvo::KeyFuncControl*>(Window().GetControl(69));
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(picker_, nullptr);
    Window().SetScriptedAnswer(1);
  }
  void TearDown() override {
    WindowTest::TearDown();
    // The next case's program opens the display afresh.
    pf::ShutdownBackend();
    if (probe_) XCloseDisplay(probe_);
  }

  // A client point of the main window on the screen.
  kelvo::CPoint OnScreen(int x, int y) {
    pf::RECT r;
    pf::GetWindowRect(Window().GetSafeHwnd(), &r);
    return kelvo::CPoint(r.left + x, r.top + y);
  }
  kelvo::CPoint KeyCentre(unsigned long code) {
    for (const kelvo::KEY_INFO* k : view_->GetKeyItems())
      if (k->code == code) return OnScreen(view_->KeyWindowRect(*k).CenterPoint().x, view_->KeyWindowRect(*k).CenterPoint().y);
    ADD_FAILURE() << "no key " << code;
    return {};
  }
  kelvo::CPoint PickerCentre(int itemData) {
    for (int i = 0; i < picker_->GetItemCount(); ++i)
      if (picker_->GetItem(i).itemData == itemData) {
        const kelvo::CPoint c = picker_->ItemWindowRect(i).CenterPoint();
        return OnScreen(c.x, c.y);
      }
    ADD_FAILURE() << "no picker item " << itemData;
    return {};
  }
  void MovePointer(kelvo::CPoint at) {
    XTestFakeMotionEvent(probe_, -1, at.x, at.y, CurrentTime);
    XSync(probe_, False);
    PumpUntil([] { return false; }, 60);
  }
  void ClickAt(kelvo::CPoint at) {
    MovePointer(kelvo::CPoint(at.x - 1, at.y));
    MovePointer(at);
    XTestFakeButtonEvent(probe_, 1, True, CurrentTime);
    XSync(probe_, False);
    PumpUntil([] { return false; }, 60);
    XTestFakeButtonEvent(probe_, 1, False, CurrentTime);
    XSync(probe_, False);
    // The events come through the X connection: let them arrive first.
    PumpUntil([] { return false; }, 150);
    ASSERT_TRUE(Settled());
  }
  // A first click may reach a window the server has not finished placing:
  // clicked again until the key is selected.
  bool SelectKey(unsigned long code) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      ClickAt(KeyCentre(code));
      if (Window().Keys().Model().SelectedKey() == static_cast<int>(code)) return true;
    }
    return false;
  }
  // Rests the pointer on a key; true once the tip shows its name.
  bool Hover(unsigned long code, const std::wstring& name) {
    MovePointer(kelvo::CPoint(10, 10));  // off the view, so the tip goes
    const kelvo::CPoint c = KeyCentre(code);
    MovePointer(kelvo::CPoint(c.x - 2, c.y));
    MovePointer(c);
    return PumpUntil([&] {
      const kelvo::CKeyboardTips* tip = view_->GetTipsWindow();
      return tip && tip->IsWindowVisible() && tip->Name() == name;
    });
  }
  const kelvo::KEY_INFO* Key(unsigned long code) {
    for (const kelvo::KEY_INFO* k : view_->GetKeyItems())
      if (k->code == code) return k;
    return nullptr;
  }

  kelvo::testing::XvfbServer server_;
  Display* probe_ = nullptr;
  kelvo::KeyboardCtrl* view_ = nullptr;
  kelvo::KeyFuncControl* picker_ = nullptr;
};

// "A" picked and set to volume down in the picker, "B" disabled through the
// view's menu; a key left alone keeps its plain tip and a bare cap.
TEST_P(KeyTipsX11, AReassignedKeyTellsItsJobInItsTipAndOnItsCap) {
  constexpr unsigned long kA = 4, kB = 5, kC = 6;
  constexpr int kVolumeDown = 233;
  const Language& lang = GetParam();
  ASSERT_TRUE(SelectKey(kA));
  ClickAt(PickerCentre(kVolumeDown));
  ASSERT_TRUE(SelectKey(kB));
  pf::PostMessage(Window().GetSafeHwnd(), kWmKeyViewMenu, 0, 607);
  ASSERT_TRUE(Settled());

  struct Row {
    unsigned long code;
    std::wstring name, line1, line2, cap;
    bool icon;
  };
  const Row rows[] = {
      {kA, L"A", lang.keyLabel, lang.volumeDown, L"", true},
      {kB, L"B", lang.disabled, L"", lang.offCap, false},
      {kC, L"C", L"", L"C", L"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ASSERT_TRUE(Hover(row.code, row.name)) << "no tip over the key";
    const kelvo::CKeyboardTips* tip = view_->GetTipsWindow();
    EXPECT_EQ(tip->Line1(), row.line1);
    EXPECT_EQ(tip->Line2(), row.line2);
    const kelvo::KEY_INFO* key = Key(row.code);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->capLabel, row.cap);
    EXPECT_EQ(key->capIcon != nullptr, row.icon);
  }

  // Restored, "A" shows nothing of its old job.
  ASSERT_TRUE(SelectKey(kA));
  pf::PostMessage(Window().GetSafeHwnd(), kWmKeyViewMenu, 0, 606);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(Hover(kA, L"A"));
  EXPECT_EQ(view_->GetTipsWindow()->Line1(), L"");
  EXPECT_EQ(Key(kA)->capIcon, nullptr);
  EXPECT_EQ(Key(kA)->capLabel, L"");
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, KeyTipsX11, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.locale).substr(0, 2); });

}  // namespace
}  // namespace brumkey::testing

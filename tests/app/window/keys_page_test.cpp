// Key assignment on the page: a click on a key of the keyboard view, a click
// on a function of the picker, and what the simulated keyboard then holds.
#include "device/sim/firmware_model.h"
#include "kelvo/controls/key_func_control.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

class KeysPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    view_ = dynamic_cast<kelvo::KeyboardCtrl*>(Window().GetControl(67));
    picker_ = dynamic_cast<kelvo::KeyFuncControl*>(Window().GetControl(69));
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(picker_, nullptr);
    Window().SetScriptedAnswer(1);
  }
  void ClickKey(unsigned long code) {
    for (const kelvo::KEY_INFO* k : view_->GetKeyItems()) {
      if (k->code != code) continue;
      // Key rectangles are relative to the picture inside the view.
      const kelvo::CRect r = view_->GetRealRect(k->rect);
      const kelvo::CRect v = view_->GetRect();
      Click(v.left + (r.left + r.right) / 2, v.top + (r.top + r.bottom) / 2);
      return;
    }
    ADD_FAILURE() << "no key " << code;
  }
  void ClickPicker(int itemData) {
    for (int i = 0; i < picker_->GetItemCount(); ++i) {
      if (picker_->GetItem(i).itemData != itemData) continue;
      const kelvo::CRect r = picker_->ItemWindowRect(i);
      Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return;
    }
    ADD_FAILURE() << "no picker item " << itemData;
  }
  std::vector<std::pair<int, int>> Combos() {
    const FirmwareState s = ReadFirmwareState(*app_->Services()->Plugged().front());
    std::vector<std::pair<int, int>> out;
    for (const auto& [key, usage] : s.comboSlots)
      if (key) out.emplace_back(key, usage);
    return out;
  }

  kelvo::KeyboardCtrl* view_ = nullptr;
  kelvo::KeyFuncControl* picker_ = nullptr;
};

TEST_F(KeysPageTest, AKeyRemappedOnThePageReachesTheKeyboardAndRestoreClearsIt) {
  constexpr int kA = 4, kB = 5;
  ClickKey(kA);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Window().Keys().Model().SelectedKey(), kA);
  ClickPicker(kB);
  ASSERT_TRUE(Settled());
  KeyFunction kf;
  ASSERT_TRUE(app_->Services()->Store().GetKeyFunction(Window().CurrentProfile(), 0, kA, kf));
  EXPECT_EQ(kf.macro_type, kFnKey);
  EXPECT_EQ(kf.macro_value, kB);
  EXPECT_EQ(Combos(), (std::vector<std::pair<int, int>>{{kA, kB}}));

  // The view's menu: restore the default.
  pf::PostMessage(Window().GetSafeHwnd(), kWmKeyViewMenu, 0, 606);
  ASSERT_TRUE(PumpUntil([&] { return Combos().empty(); }, 3000));
  EXPECT_FALSE(app_->Services()->Store().GetKeyFunction(Window().CurrentProfile(), 0, kA, kf));
}

// Fn cannot be assigned: a right click on it is refused, and the menu's
// commands afterwards store nothing for it (or for the key selected before).
TEST_F(KeysPageTest, AMenuCommandAfterARefusedFnClickStoresNothing) {
  constexpr int kA = 4;
  ClickKey(kA);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Window().Keys().Model().SelectedKey(), kA);
  Window().OnMessage(67, kelvo::NOTIFY_RCLICK, 0, kNotRemappableKey);
  EXPECT_EQ(Window().LastAsked(), (std::pair<int, int>{kMsgNotRemappableCaption, kMsgNotRemappableText}));
  EXPECT_EQ(Window().Keys().Model().SelectedKey(), 0);
  for (int command : {607, 606}) {
    Window().SendMessageW(kWmKeyViewMenu, 0, command);
    ASSERT_TRUE(Settled());
    std::vector<KeyFunction> rows;
    app_->Services()->Store().LoadKeyFunctions(Window().CurrentProfile(), 0, rows);
    EXPECT_TRUE(rows.empty()) << "command " << command << " stored a row for key " << rows.front().key_code;
    EXPECT_TRUE(Combos().empty()) << command;
  }
}

TEST_F(KeysPageTest, EachProfileKeepsItsOwnAssignments) {
  constexpr int kA = 4, kB = 5;
  ClickKey(kA);
  ClickPicker(kB);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Combos().size(), 1u);
  // Another profile has none: switching sends its empty map.
  Window().Profiles().Select(1);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Combos().empty());
  Window().Profiles().Select(0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Combos(), (std::vector<std::pair<int, int>>{{kA, kB}}));
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// Keys and media functions of the picker alike become combination slots of
// the second family: (key, function code).
TEST_F(KeysPageTest, PickedKeysAndMediaFunctionsFillCombinationSlots) {
  struct Case {
    int key, picked;
  };
  const Case cases[] = {{4, 5}, {58, 238}, {59, 233}};
  std::vector<std::pair<int, int>> expected;
  for (const Case& c : cases) {
    ClickKey(c.key);
    ClickPicker(c.picked);
    ASSERT_TRUE(Settled());
    expected.emplace_back(c.key, c.picked);
    auto got = Combos();
    std::sort(got.begin(), got.end());
    auto want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.key;
  }
}

// A picked media function is stored with its description, the text its icon
// shows as a tooltip.
TEST_F(KeysPageTest, APickedMediaFunctionIsStoredWithItsDescription) {
  struct Case {
    int key, picked;
    const wchar_t* description;
  };
  const Case cases[] = {{58, 238, L"Play/Pause"}, {59, 233, L"Volume down"}};
  for (const Case& c : cases) {
    ClickKey(c.key);
    ClickPicker(c.picked);
    ASSERT_TRUE(Settled());
    KeyFunction kf;
    ASSERT_TRUE(app_->Services()->Store().GetKeyFunction(Window().CurrentProfile(), 0, c.key, kf)) << c.picked;
    EXPECT_EQ(kf.macro_value, c.picked);
    EXPECT_EQ(kf.macro_desc, c.description) << c.picked;
    for (int i = 0; i < picker_->GetItemCount(); ++i)
      if (picker_->GetItem(i).itemData == c.picked) EXPECT_EQ(picker_->GetItem(i).text, c.description);
  }
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// A change the keyboard refuses is kept in the store, and the window says so
// in its banner instead of passing over it.
TEST_F(KeysPageTest, AChangeTheKeyboardRefusesIsReportedAndKept) {
  constexpr int kA = 4, kB = 5;
  ClickKey(kA);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Window().LastFailureText().empty());
  app_->Services()->Plugged().front()->FailFromReport(1);
  ClickPicker(kB);
  ASSERT_TRUE(Settled());
  const std::wstring text = Window().LastFailureText();
  EXPECT_NE(text.find(L"Could not send the key settings"), std::wstring::npos);
  EXPECT_EQ(Window().GetPaintManager().GetBannerText(), text);
  KeyFunction kf;
  ASSERT_TRUE(app_->Services()->Store().GetKeyFunction(Window().CurrentProfile(), 0, kA, kf));
  EXPECT_EQ(kf.macro_value, kB);
  EXPECT_TRUE(Combos().empty());
}

}  // namespace
}  // namespace brumkey::testing

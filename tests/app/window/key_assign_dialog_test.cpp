// The key assignment dialog opened from the key view's menu on the real
// window: the choice made with clicks and key presses, stored, and what the
// simulated keyboard then holds.
#include "app/platform/key_capture.h"
#include "app/window/key_assign_dialog.h"
#include "app/window/ui_helpers.h"
#include "device/sim/firmware_model.h"
#include "kelvo/balloon.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/text.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

namespace hl = pf::headless;
constexpr int kKeyA = 4;

class KeyAssignDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    view_ = dynamic_cast<kelvo::KeyboardCtrl*>(Window().GetControl(67));
    ASSERT_NE(view_, nullptr);
  }
  // A left click at a point of `hwnd`'s client area.
  void ClickIn(pf::HWND hwnd, int x, int y) {
    pf::RECT r;
    pf::GetWindowRect(hwnd, &r);
    hl::AdvanceInputClock(1000);
    hl::MouseMove(r.left + x - 1, r.top + y);
    Pump();
    hl::MouseMove(r.left + x, r.top + y);
    Pump();
    hl::MouseButton(1, true);
    Pump();
    hl::MouseButton(1, false);
    Pump();
  }
  void Pump() { PumpUntil([] { return false; }, 5); }
  void ClickControl(kelvo::MDialog& d, unsigned id) {
    const kelvo::CRect r = d.GetControl(id)->GetRect();
    ClickIn(d.GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A key through the desktop-wide capture, as the X server's grab hands it over.
  void PressKey(unsigned vk, bool down) {
    KeyHookEvent e;
    e.message = down ? kHookKeyDown : kHookKeyUp;
    e.vkCode = vk;
    EXPECT_TRUE(ScriptedKeyCapture::Inject(e)) << "no capture is running";
    Pump();
  }
  // A key the dialog window receives itself.
  void WindowKey(unsigned vk, bool down) {
    hl::Key(vk, down);
    Pump();
  }
  // Opens the choice list and clicks its row.
  void PickRow(kelvo::MDialog& d, int row) {
    auto* box = dynamic_cast<kelvo::MComboBox*>(d.GetControl(CustomKeyDlg::kChoiceList));
    ASSERT_NE(box, nullptr);
    ClickControl(d, CustomKeyDlg::kChoiceList);
    ASSERT_TRUE(PumpUntil([&] { return box->GetPopup() && box->GetPopup()->GetList(); }, 2000));
    kelvo::CComboBoxList* list = box->GetPopup()->GetList();
    list->EnsureVisible(row);
    const kelvo::CRect r = list->RowRect(row);
    ClickIn(box->GetPopup()->GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return box->GetCurSel() == row; }, 2000));
  }
  // Selects key `code` on the view and chooses menu command 608 or 609;
  // `drive` runs inside the dialog's own loop.
  void OpenDialog(int code, int command, std::function<void(CustomKeyDlg&)> drive) {
    Window().Keys().OnKeyClicked(code);
    opened_ = 0;
    Window().SetAssignDialogHook([this, drive](CustomKeyDlg& d) {
      ++opened_;
      drive(d);
    });
    // What the menu posts when the command is chosen.
    Window().OnWindowMessage(kWmKeyViewMenu, 0, command);
    ASSERT_TRUE(Settled());
  }
  int MakeMacro(const std::wstring& name, int playTimes, std::vector<MacroEvent> events) {
    ProfileStore& store = app_->Services()->Store();
    const int id = store.AddMacro(name);
    MacroInfo info;
    store.GetMacro(id, info);
    info.play_times = playTimes;
    store.UpdateMacroPlayback(info);
    for (size_t i = 0; i < events.size(); ++i) {
      events[i].macro_id = id;
      events[i].record_index = static_cast<int>(i);
      store.AddMacroEvent(events[i]);
    }
    return id;
  }
  FirmwareState Firmware() { return ReadFirmwareState(*app_->Services()->Plugged().front()); }
  // The last 168-byte block sent in 0xF1 feature reports.
  std::vector<uint8_t> LastMacroBlock() {
    const auto t = app_->Services()->Plugged().front()->Transfers();
    for (size_t i = t.size(); i-- > 0;) {
      const auto& b = t[i].bytes;
      if (t[i].kind != SimReportKind::FeatureSet || b.size() < 8 || b[0] != 0x07 || b[1] != 0xF1) continue;
      std::vector<uint8_t> block;
      for (size_t k = i; k < i + 28 && k < t.size(); ++k) block.insert(block.end(), t[k].bytes.begin() + 2, t[k].bytes.begin() + 8);
      return block;
    }
    return {};
  }
  static std::vector<uint8_t> Block(uint8_t slot, uint8_t key, uint8_t count, std::vector<uint8_t> events) {
    std::vector<uint8_t> b(168, 0);
    b[0] = 0x01;
    b[1] = slot;
    b[2] = key;
    b[3] = count;
    std::copy(events.begin(), events.end(), b.begin() + 4);
    return b;
  }
  KeyFunction Row(int key) {
    KeyFunction kf;
    app_->Services()->Store().GetKeyFunction(Window().CurrentProfile(), 0, key, kf);
    return kf;
  }

  bool KeyChecked(int code) {
    for (const kelvo::KEY_INFO* k : view_->GetKeyItems())
      if (static_cast<int>(k->code) == code) return k->check != 0;
    return false;
  }

  kelvo::KeyboardCtrl* view_ = nullptr;
  int opened_ = 0;
};

TEST_F(KeyAssignDialogTest, AShortcutPickedFromTheListIsStoredAndSentAsItsKeys) {
  OpenDialog(kKeyA, 609, [&](CustomKeyDlg& d) {
    EXPECT_EQ(ui::GetText(d.GetControl(CustomKeyDlg::kKeyLegend)), L"A");
    EXPECT_EQ(ui::GetText(d.GetControl(CustomKeyDlg::kTitle)), L"Shortcut");
    auto* types = dynamic_cast<kelvo::MComboBox*>(d.GetControl(CustomKeyDlg::kTypeList));
    ASSERT_EQ(types->GetCount(), 1);
    EXPECT_EQ(types->GetItemData(0), kFnShortcut);
    ASSERT_EQ(d.Choices().size(), 15u);
    PickRow(d, 2);
    ClickControl(d, CustomKeyDlg::kApply);
  });
  EXPECT_EQ(opened_, 1);
  const KeyFunction kf = Row(kKeyA);
  EXPECT_EQ(kf.macro_type, kFnShortcut);
  EXPECT_EQ(kf.macro_value, 3);
  EXPECT_EQ(kf.macro_desc, L"Cut (Ctrl+X)");
  // Ctrl and X pressed, released in reverse, no delays.
  const std::vector<uint8_t> block = LastMacroBlock();
  ASSERT_EQ(block.size(), 168u);
  const uint8_t slot = block[1];
  EXPECT_EQ(block, Block(slot, kKeyA, 1, {0xE0, 0x01, 0x1B, 0x01, 0x1B, 0x81, 0xE0, 0x81}));
  ASSERT_GE(slot, 1);
  ASSERT_LE(slot, 13);
  EXPECT_EQ(Firmware().macroSlots[slot].owner, kKeyA);
  EXPECT_TRUE(KeyChecked(kKeyA));
}

TEST_F(KeyAssignDialogTest, APressedCombinationPicksItsShortcutAndAnUnknownOneIsRefused) {
  OpenDialog(kKeyA, 609, [&](CustomKeyDlg& d) {
    ASSERT_TRUE(ui::Visible(d.GetControl(CustomKeyDlg::kCaptureField)));
    // Ctrl+B is none of the fifteen: the note shows and apply stays open.
    ClickControl(d, CustomKeyDlg::kCaptureField);
    ASSERT_TRUE(d.Capturing());
    PressKey(0xA2, true);
    EXPECT_EQ(dynamic_cast<kelvo::CCheckButton*>(d.GetControl(CustomKeyDlg::kCtrl))->GetCheck(), 1);
    PressKey('B', true);
    // The key ends the capture; its release goes to the desktop.
    EXPECT_FALSE(d.Capturing());
    EXPECT_FALSE(ScriptedKeyCapture::Running());  // the keyboard is given back
    EXPECT_EQ(d.CaptureText(), L"Ctrl+B");
    EXPECT_EQ(d.CapturedShortcut(), 0);
    EXPECT_TRUE(ui::Visible(d.GetControl(CustomKeyDlg::kCaptureNote)));
    ClickControl(d, CustomKeyDlg::kApply);
    EXPECT_FALSE(Row(kKeyA).macro_type);
    // Alt+Tab, which the desktop would take, comes as system keys: shortcut 10.
    ClickControl(d, CustomKeyDlg::kCaptureField);
    EXPECT_EQ(dynamic_cast<kelvo::CCheckButton*>(d.GetControl(CustomKeyDlg::kCtrl))->GetCheck(), 0);
    for (unsigned vk : {0xA4u, 0x09u}) {
      KeyHookEvent e;
      e.message = kHookSysKeyDown;
      e.vkCode = vk;
      ASSERT_TRUE(ScriptedKeyCapture::Inject(e));
      Pump();
    }
    EXPECT_EQ(d.CapturedShortcut(), 10);
    EXPECT_EQ(d.CaptureText(), L"Alt+TAB");
    // Ctrl+W is shortcut 12.
    ClickControl(d, CustomKeyDlg::kCaptureField);
    PressKey(0x11, true);
    PressKey('W', true);
    EXPECT_EQ(d.CapturedShortcut(), 12);
    EXPECT_FALSE(ui::Visible(d.GetControl(CustomKeyDlg::kCaptureNote)));
    EXPECT_EQ(dynamic_cast<kelvo::MComboBox*>(d.GetControl(CustomKeyDlg::kChoiceList))->GetCurData(), 12);
    ClickControl(d, CustomKeyDlg::kApply);
  });
  EXPECT_FALSE(ScriptedKeyCapture::Running());
  const KeyFunction kf = Row(kKeyA);
  EXPECT_EQ(kf.macro_type, kFnShortcut);
  EXPECT_EQ(kf.macro_value, 12);
  const std::vector<uint8_t> block = LastMacroBlock();
  ASSERT_EQ(block.size(), 168u);
  EXPECT_EQ(block, Block(block[1], kKeyA, 1, {0xE0, 0x01, 0x1A, 0x01, 0x1A, 0x81, 0xE0, 0x81}));
}

// Another program holds the keyboard: the field takes the keys its own window
// receives, and closing mid-capture leaves nothing held.
TEST_F(KeyAssignDialogTest, WithoutAGrabTheWindowsOwnKeysFillTheField) {
  ScriptedKeyCapture::RefuseGrabs(true);
  OpenDialog(kKeyA, 609, [&](CustomKeyDlg& d) {
    ClickControl(d, CustomKeyDlg::kCaptureField);
    EXPECT_TRUE(d.Capturing());
    EXPECT_FALSE(ScriptedKeyCapture::Running());
    WindowKey(pf::VK_MENU, true);
    WindowKey(0x73 /* F4 */, true);
    WindowKey(0x73 /* F4 */, false);
    WindowKey(pf::VK_MENU, false);
    EXPECT_EQ(d.CapturedShortcut(), 15);
    EXPECT_EQ(d.CaptureText(), L"Alt+F4");
    // Capturing again, then closing before any key.
    ClickControl(d, CustomKeyDlg::kCaptureField);
    EXPECT_TRUE(d.Capturing());
    ClickControl(d, CustomKeyDlg::kClose);
  });
  ScriptedKeyCapture::RefuseGrabs(false);
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(Row(kKeyA).macro_type, 0);
  EXPECT_FALSE(ScriptedKeyCapture::Running());
}

TEST_F(KeyAssignDialogTest, AMacroWithoutKeysIsRefusedAndAChosenMacroReachesItsSlot) {
  MakeMacro(L"Empty", 1, {});
  const int full = MakeMacro(L"Macro 7", 2,
                             {{0, 0, kEventPress, 0, 'A', 30, L""}, {0, 0, kEventRelease, 0, 'A', 120, L""}});
  OpenDialog(kKeyA, 608, [&](CustomKeyDlg& d) {
    EXPECT_EQ(ui::GetText(d.GetControl(CustomKeyDlg::kTitle)), L"Macro");
    EXPECT_FALSE(ui::Visible(d.GetControl(CustomKeyDlg::kCaptureField)));
    ASSERT_EQ(d.Choices().size(), 2u);
    EXPECT_EQ(d.Choices()[1].text, L"Macro 7");
    // The first entry is selected and has no key events.
    ClickControl(d, CustomKeyDlg::kApply);
    EXPECT_FALSE(Row(kKeyA).macro_type);
    PickRow(d, 1);
    ClickControl(d, CustomKeyDlg::kApply);
  });
  const KeyFunction kf = Row(kKeyA);
  EXPECT_EQ(kf.macro_type, kFnMacro);
  EXPECT_EQ(kf.macro_value, full);
  const std::vector<uint8_t> block = LastMacroBlock();
  ASSERT_EQ(block.size(), 168u);
  // Press A after 30 ms, release after 120 ms, played twice.
  EXPECT_EQ(block, Block(block[1], kKeyA, 2, {0x04, 0x03, 0x04, 0x8C}));
  const FirmwareState fw = Firmware();
  const FirmwareMacroSlot& slot = fw.macroSlots[block[1]];
  EXPECT_EQ(slot.owner, kKeyA);
  EXPECT_EQ(slot.playCount, 2);
  ASSERT_EQ(slot.events.size(), 2u);
  EXPECT_FALSE(slot.events[0].release);
  EXPECT_TRUE(slot.events[1].release);
}

TEST_F(KeyAssignDialogTest, ClosingAfterAChoiceStoresAndSendsNothing) {
  const size_t before = app_->Services()->Plugged().front()->Transfers().size();
  OpenDialog(kKeyA, 609, [&](CustomKeyDlg& d) {
    PickRow(d, 4);
    ClickControl(d, CustomKeyDlg::kClose);
  });
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(Row(kKeyA).macro_type, 0);
  EXPECT_EQ(app_->Services()->Plugged().front()->Transfers().size(), before);
}

TEST_F(KeyAssignDialogTest, TwelveMacroAndShortcutKeysKeepTheDialogClosed) {
  ProfileStore& store = app_->Services()->Store();
  for (int key = 30; key < 42; ++key) {
    KeyFunction kf;
    kf.profile = Window().CurrentProfile();
    kf.key_code = key;
    kf.macro_type = kFnShortcut;
    kf.macro_value = 1;
    ASSERT_GT(store.SaveKeyFunction(kf), 0);
  }
  OpenDialog(kKeyA, 608, [&](CustomKeyDlg& d) { d.DoCancel(); });
  EXPECT_EQ(opened_, 0);
}

// Visible top-level windows other than the main one.
std::vector<pf::HWND> OthersShown(pf::HWND main) {
  std::vector<pf::HWND> v = hl::ZOrder();
  v.erase(std::remove(v.begin(), v.end(), main), v.end());
  return v;
}

// A keyboard that goes away takes what floats over the window with it: the
// key view's menu and the key tip close on the refresh after the scan, and
// the window goes on with the keyboard plugged back.
TEST_F(KeyAssignDialogTest, UnplugClosesTheMenuAndTheKeyTip) {
  KeyboardDlg& w = Window();
  const pf::HWND main = w.GetSafeHwnd();
  const auto menu = [&] {
    w.OnMessage(67, kelvo::NOTIFY_RCLICK, 0, kKeyA);
    return PumpUntil([&] { return OthersShown(main).size() == 1; }, 1000);
  };
  // The close button's tip, after the pointer rests on it.
  const auto tip = [&] {
    const kelvo::CRect r = w.GetControl(41)->GetRect();
    pf::RECT wr;
    pf::GetWindowRect(main, &wr);
    hl::AdvanceInputClock(1000);
    for (int dx : {0, 1}) {
      hl::MouseMove(wr.left + (r.left + r.right) / 2 + dx, wr.top + (r.top + r.bottom) / 2);
      Pump();
    }
    return PumpUntil([&] { return OthersShown(main).size() == 1; }, 2000);
  };
  const std::pair<const char*, std::function<bool()>> cases[] = {{"key tip", tip}, {"menu", menu}};
  for (const auto& [what, open] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(open());
    ASSERT_TRUE(app_->Services()->UnplugSimulated(201, 0));
    ASSERT_TRUE(PumpUntil([&] { return w.StatusString() == 61 && w.Idle(); }, 2000));
    EXPECT_TRUE(PumpUntil([&] { return OthersShown(main).empty(); }, 1000)) << OthersShown(main).size() << " left";
    ASSERT_TRUE(app_->Services()->PlugSimulated(201, 0));
    ASSERT_TRUE(PumpUntil([&] { return w.StatusString() == 60 && w.Idle(); }, 2000));
    ASSERT_TRUE(Settled());
    w.SelectPage(kTabKeys);
  }
}

// The assignment dialog and its open list close on the refresh after the
// scan that found the keyboard gone; nothing is stored.
TEST_F(KeyAssignDialogTest, UnplugClosesTheDialogAndItsOpenList) {
  pf::HWND dialog = nullptr, list = nullptr;
  OpenDialog(kKeyA, 609, [&](CustomKeyDlg& d) {
    dialog = d.GetSafeHwnd();
    auto* box = dynamic_cast<kelvo::MComboBox*>(d.GetControl(CustomKeyDlg::kChoiceList));
    ClickControl(d, CustomKeyDlg::kChoiceList);
    ASSERT_TRUE(PumpUntil([&] { return box->GetPopup() && box->GetPopup()->GetSafeHwnd(); }, 2000));
    list = box->GetPopup()->GetSafeHwnd();
    ASSERT_TRUE(app_->Services()->UnplugSimulated(201, 0));
    const bool closed = PumpUntil([&] { return !pf::IsWindow(dialog) && !pf::IsWindow(list); }, 3000);
    EXPECT_TRUE(closed) << "the dialog or its list stayed open";
    if (!closed) d.DoCancel();
  });
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(Window().StatusString(), 61);
  EXPECT_FALSE(pf::IsWindow(list));
  EXPECT_TRUE(OthersShown(Window().GetSafeHwnd()).empty());
  EXPECT_EQ(Row(kKeyA).macro_type, 0);
}

// A click on apply already on its way when the keyboard left is refused
// with a message; the store keeps what it had.
TEST_F(KeyAssignDialogTest, ApplyAfterTheKeyboardLeftIsRefusedAndStoresNothing) {
  OpenDialog(kKeyA, 609, [&](CustomKeyDlg& d) {
    PickRow(d, 2);
    ASSERT_TRUE(app_->Services()->UnplugSimulated(201, 0));
    // Up to the refresh, not the close it posts.
    ASSERT_TRUE(PumpUntil([&] { return Window().StatusString() == 61; }, 2000));
    d.OnMessage(CustomKeyDlg::kApply, kelvo::NOTIFY_CLICK, 0, 0);
    PumpUntil([&] { return !pf::IsWindow(d.GetSafeHwnd()); }, 2000);
    if (pf::IsWindow(d.GetSafeHwnd())) d.DoCancel();
  });
  EXPECT_EQ(Row(kKeyA).macro_type, 0);
  EXPECT_EQ(Window().LastAsked(), std::make_pair(209, 960));
  EXPECT_EQ(GetLangString(960), L"The keyboard this change was for is no longer connected. Nothing was saved.");
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// The first family takes macros as chunked blocks and shortcuts as one
// report, in slots numbered from 0 in store order.
class FirstFamilyAssignTest : public KeyAssignDialogTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Start({"--simulate=101"})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    view_ = dynamic_cast<kelvo::KeyboardCtrl*>(Window().GetControl(67));
    ASSERT_NE(view_, nullptr);
  }
  // The last output report carrying shortcut contents (0x8E, kind 0x01).
  std::vector<uint8_t> LastShortcutReport() {
    const auto t = app_->Services()->Plugged().front()->Transfers();
    for (size_t i = t.size(); i-- > 0;) {
      const auto& b = t[i].bytes;
      if (t[i].kind == SimReportKind::Output && b.size() == 65 && b[1] == 0x8E && b[3] == 0 && b[4] == 0 && b[6] == 0x01)
        return b;
    }
    return {};
  }
};

TEST_F(FirstFamilyAssignTest, AMacroAndAShortcutChosenInTheDialogReachTheirSlots) {
  const int macro = MakeMacro(L"Two", 3,
                              {{0, 0, kEventPress, 0, 'B', 40, L""}, {0, 0, kEventRelease, 0, 'B', 300, L""}});
  OpenDialog(kKeyA, 608, [&](CustomKeyDlg& d) { ClickControl(d, CustomKeyDlg::kApply); });
  EXPECT_EQ(Row(kKeyA).macro_value, macro);
  OpenDialog(5, 609, [&](CustomKeyDlg& d) {
    PickRow(d, 14);  // Alt+F4
    ClickControl(d, CustomKeyDlg::kApply);
  });
  EXPECT_EQ(Row(5).macro_value, 15);

  // The macro first (slot 0): B pressed after 40 ms, released after 300 ms, three plays.
  const FirmwareState fw = Firmware();
  ASSERT_EQ(fw.firstMacros.count(0), 1u);
  const FirmwareMacroSlot& m = fw.firstMacros.at(0);
  EXPECT_EQ(m.playCount, 3);
  EXPECT_EQ(m.rowCount, 2);
  EXPECT_EQ(m.events, (std::vector<FirmwareMacroEvent>{{0x05, false, 40}, {0x05, true, 300}}));
  // Then the shortcut in slot 1: Alt and F4 pressed, released in reverse.
  std::vector<uint8_t> want(65, 0);
  const uint8_t head[] = {0x00, 0x8E, 12, 0, 0, 1, 0x01, 4,
                          0xE2, 0x00, 0x80, 0x3D, 0x00, 0x80, 0x3D, 0x80, 0x00, 0xE2, 0x80, 0x00};
  std::copy(std::begin(head), std::end(head), want.begin());
  EXPECT_EQ(LastShortcutReport(), want);
}

}  // namespace
}  // namespace brumkey::testing

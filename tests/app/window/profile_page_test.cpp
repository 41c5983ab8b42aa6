// The profile list of the key assignment page, driven by clicks on the real
// window against the simulated keyboard.
#include "kelvo/controls/list_box.h"
#include "ui/controls/row_editor.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

class ProfilePageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(Window().CurrentPage(), kTabKeys);
    list_ = dynamic_cast<kelvo::DListBox*>(Window().GetControl(66));
    ASSERT_NE(list_, nullptr);
    // Message boxes answer OK without showing.
    Window().SetScriptedAnswer(1);
  }
  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    for (int i = 0; i < list_->GetItemCount(); ++i) rows.push_back(list_->GetItemText(i));
    return rows;
  }
  int StoredProfiles() {
    std::vector<ProfileInfo> v;
    return app_->Services()->Store().LoadProfiles(v);
  }
  // A row's middle (rows of 32 pixels from the list's top).
  void ClickRow(int row) { Click(list_->GetRect().left + 60, list_->GetRect().top + 32 * row + 16); }
  void ClickButton(unsigned id) {
    const kelvo::CRect r = Window().GetControl(id)->GetRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  bool Done() { return Settled(); }

  kelvo::DListBox* list_ = nullptr;
};

TEST_F(ProfilePageTest, FirstRunShowsThreeProfilesAndAddTakesTheSmallestFreeNumber) {
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Profile 1", L"Profile 2", L"Profile 3"}));
  EXPECT_EQ(list_->GetCurSel(), 0);
  ClickButton(60);
  ASSERT_TRUE(Done());
  EXPECT_EQ(Rows().back(), L"Profile 4");
  EXPECT_EQ(list_->GetCurSel(), 3);
  EXPECT_EQ(Window().CurrentProfile(), static_cast<int>(list_->GetItemData(3)));
  EXPECT_EQ(app_->Services()->Store().GetActiveProfile(), Window().CurrentProfile());
  EXPECT_EQ(StoredProfiles(), 4);
}

TEST_F(ProfilePageTest, DeletingSelectsTheEntryBeforeOrClearsTheSelectionForTheFirst) {
  const long first = list_->GetItemData(0), third = list_->GetItemData(2);
  // Second of three: the first becomes selected and current.
  ClickRow(1);
  ASSERT_TRUE(Done());
  ASSERT_EQ(list_->GetCurSel(), 1);
  ClickButton(61);
  ASSERT_TRUE(Done());
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Profile 1", L"Profile 3"}));
  EXPECT_EQ(list_->GetCurSel(), 0);
  EXPECT_EQ(Window().CurrentProfile(), first);
  EXPECT_EQ(app_->Services()->Store().GetActiveProfile(), first);
  // The first: no selection, the new first profile is current.
  ClickButton(61);
  ASSERT_TRUE(Done());
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Profile 3"}));
  EXPECT_EQ(list_->GetCurSel(), -1);
  EXPECT_EQ(Window().CurrentProfile(), third);
  EXPECT_EQ(app_->Services()->Store().GetActiveProfile(), third);
  // The last one stays.
  ClickRow(0);
  ASSERT_TRUE(Done());
  ClickButton(61);
  ASSERT_TRUE(Done());
  EXPECT_EQ(StoredProfiles(), 1);
}

TEST_F(ProfilePageTest, CancellingTheDeleteBoxKeepsTheProfile) {
  Window().SetScriptedAnswer(2);
  ClickButton(61);
  ASSERT_TRUE(Done());
  EXPECT_EQ(StoredProfiles(), 3);
  EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(ProfilePageTest, RenameStoresAValidNameAndRestoresARefusedOne) {
  struct Case {
    std::wstring typed;
    std::wstring shown;
    std::wstring stored;
  };
  const Case cases[] = {
      {L"Jogos", L"Jogos", L"Jogos"},
      {L"a/b", L"Jogos", L"Jogos"},
      {L"", L"Jogos", L"Jogos"},
      {L"Work", L"Work", L"Work"},
  };
  const long id = list_->GetItemData(0);
  for (const Case& c : cases) {
    list_->ModifyItemString(0, c.typed.c_str());
    // The end of the in-place edit, as the list reports it.
    Window().OnMessage(66, kelvo::NOTIFY_EDIT_END, 0, 0);
    EXPECT_EQ(list_->GetItemText(0), c.shown) << c.typed;
    std::wstring stored;
    app_->Services()->Store().GetProfileName(static_cast<int>(id), stored);
    EXPECT_EQ(stored, c.stored) << c.typed;
  }
}

// The profile a window chose is deleted: the one chosen by hand is shown
// and sent, and neither the list nor the session names the deleted one.
TEST_F(ProfilePageTest, DeletingTheProfileAWindowChoseBringsBackTheOneChosenByHand) {
  ProfileStore& store = app_->Services()->Store();
  Session& session = Window().TheSession();
  const int first = static_cast<int>(list_->GetItemData(0)), third = static_cast<int>(list_->GetItemData(2));
  ClickRow(0);
  ASSERT_TRUE(Done());
  FocusRule rule;
  rule.profile = third;
  rule.pattern = L"Editor";
  ASSERT_GT(store.AddFocusRule(rule), 0);
  FocusedWindow editor;
  editor.window = 77;
  editor.wmClass = "Editor";
  editor.pid = 1;
  session.OnFocus(editor);
  ASSERT_TRUE(PumpUntil([&] { return session.AutoProfile() == third && Window().Idle(); }));
  ASSERT_EQ(list_->GetCurSel(), 2);
  ASSERT_EQ(Window().Profiles().Automatic(), third);

  ClickButton(61);
  ASSERT_TRUE(Done());
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Profile 1", L"Profile 2"})) << "no row keeps the mark";
  EXPECT_EQ(list_->GetCurSel(), 0);
  EXPECT_EQ(Window().CurrentProfile(), first);
  EXPECT_EQ(store.GetActiveProfile(), first);
  EXPECT_EQ(session.AutoProfile(), 0);
  EXPECT_EQ(Window().Profiles().Automatic(), 0);
  std::vector<FocusRule> rules;
  ASSERT_GE(store.LoadFocusRules(rules), 0);
  EXPECT_TRUE(rules.empty()) << "the rules went with their profile";

  // The same window again: no rule is left, the profile chosen by hand stays.
  editor.title = "again";
  session.OnFocus(editor);
  PumpUntil([] { return false; }, 4 * Session::kFocusSettleMs);
  ASSERT_TRUE(Done());
  EXPECT_EQ(Window().CurrentProfile(), first);
  EXPECT_EQ(store.GetActiveProfile(), first);
  EXPECT_EQ(session.AutoProfile(), 0);
}

TEST_F(ProfilePageTest, SwitchingSendsTheProfileToTheKeyboard) {
  const long second = list_->GetItemData(1);
  ClickRow(1);
  ASSERT_TRUE(Done());
  EXPECT_EQ(Window().CurrentProfile(), second);
  EXPECT_EQ(app_->Services()->Store().GetActiveProfile(), second);
  EXPECT_FALSE(Window().WaitShown());
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// A transfer queued while no keyboard is there is dropped by the worker; its
// wait dialog closes all the same instead of holding the window forever.
TEST_F(ProfilePageTest, AWaitForADroppedCommandEnds) {
  ASSERT_TRUE(Send({OutsideMessage::kSimUnplug, 201, 0}));
  ASSERT_TRUE(PumpUntil([&] { return Window().StatusString() == 61 && Window().Idle(); }, 2000));
  const auto started = std::chrono::steady_clock::now();
  Window().Profiles().Add();  // command 6 with its wait dialog, dropped
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(Window().WaitShown());
  EXPECT_TRUE(Window().Idle());
  EXPECT_TRUE(pf::IsWindowEnabled(Window().GetSafeHwnd()));
}

}  // namespace
}  // namespace brumkey::testing

namespace brumkey::testing {
namespace {

// Renaming in place as a user does it: the rename button opens the list's
// editor, the name is typed and Enter ends the edit. A refused name puts the
// stored one back and is told.
TEST_F(ProfilePageTest, RenameTypedInTheRowEditorIsStoredOrRefused) {
  namespace hl = pf::headless;
  auto key = [&](unsigned vk, wchar_t chr = 0) {
    hl::Key(vk, true, chr);
    hl::Key(vk, false);
    PumpUntil([] { return false; }, 5);
  };
  auto rename = [&](const std::wstring& typed) {
    ClickRow(0);
    ASSERT_TRUE(Done());
    ClickButton(62);
    ASSERT_NE(list_->GetEditor(), nullptr);
    ASSERT_TRUE(list_->GetEditor()->IsShown());
    // Replace what the editor holds.
    hl::Key(pf::VK_CONTROL, true);
    key('A', L'a');
    hl::Key(pf::VK_CONTROL, false);
    key(pf::VK_BACK);
    for (wchar_t c : typed) key(c >= L'a' && c <= L'z' ? c - 32 : c, c);
    key(pf::VK_RETURN);
    ASSERT_TRUE(Done());
  };
  struct Case {
    std::wstring typed, shown, stored;
  };
  const Case cases[] = {
      {L"Jogos", L"Jogos", L"Jogos"},
      {L"a/b", L"Jogos", L"Jogos"},
      {L"a?", L"Jogos", L"Jogos"},
      {L"", L"Jogos", L"Jogos"},
      {L"Work 2", L"Work 2", L"Work 2"},
  };
  const long id = list_->GetItemData(0);
  for (const Case& c : cases) {
    rename(c.typed);
    EXPECT_FALSE(list_->GetEditor()->IsShown()) << c.typed;
    EXPECT_EQ(list_->GetItemText(0), c.shown) << c.typed;
    std::wstring stored;
    app_->Services()->Store().GetProfileName(static_cast<int>(id), stored);
    EXPECT_EQ(stored, c.stored) << c.typed;
  }
}

}  // namespace
}  // namespace brumkey::testing

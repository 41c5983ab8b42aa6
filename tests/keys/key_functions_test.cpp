/*
 * Runs KeyFunctionModel against a real ProfileStore in a temporary directory, with RecordingView
 * logging each view request as one text line. Tests pick a key with SetSelectedKey or
 * SelectKeyInView, then give it a function through Assign, AssignPicked, DisableKey or RestoreKey.
 * They check two things: the rows LoadKeyFunctions(1, 0) returns through Rows, and the lines the
 * view received. The cases cover the ten-remap limit, including against a second connection's
 * pending write, and the refusal of key 255. They also cover the twelve macro-or-shortcut cap and
 * how RunKeyAction sends stored action rows to a KeyActionHost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "keys/key_functions.h"
#include "store/profile_store.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

// Records what the model asks of the view, as text.
class RecordingView : public KeyView {
 public:
  // Every request except Redraw is appended in call order; tests clear it when they want only the
  // lines a later step produced.
  std::vector<std::string> calls;
  void SetKeyCheck(int k, bool c) override { Add("check " + std::to_string(k) + " " + std::to_string(c)); }
  void SetTip(int k, int label, const std::wstring& text) override {
    // The wide text is narrowed one character at a time, which keeps the ASCII strings used here
    // readable, e.g. tip 4 205 K.
    Add("tip " + std::to_string(k) + " " + std::to_string(label) + " " + std::string(text.begin(), text.end()));
  }
  void ResetAllChecks() override { Add("reset"); }
  void Deselect() override { Add("deselect"); }
  void Redraw() override {}
  void SelectPickerItem(int v, int v2, int v3) override {
    Add("pick " + std::to_string(v) + " " + std::to_string(v2) + " " + std::to_string(v3));
  }
  void ShowMessage(int caption, int text) override {
    Add("message " + std::to_string(caption) + "/" + std::to_string(text));
  }
  // Returns S followed by the id, so a stored description shows which string id it came from, as
  // in the S202 check below.
  std::wstring LangString(int id) override { return L"S" + std::to_wstring(id); }
  void RequestKeyMapSend(int k) override { Add("send " + std::to_string(k)); }
  // Matches a whole recorded line exactly, not a prefix.
  bool Has(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }

 private:
  void Add(std::string s) { calls.push_back(std::move(s)); }
};

class KeyFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "db");
    // The db subdirectory is created before Open is given the directory path with a trailing
    // slash; a failed open stops the test before the model is used.
    ASSERT_TRUE(store_.Open(dir_.path().wstring() + L"/", L"K"));
  }
  std::vector<KeyFunction> Rows() {
    std::vector<KeyFunction> r;
    store_.LoadKeyFunctions(1, 0, r);
    return r;
  }
  void Pick(int key, int code) {
    model_.SetSelectedKey(key);
    // The picker item's first field is the code and its text is K; that text reappears in the tip
    // line, and the code and two zero fields reappear in the pick line.
    PickerItem item{code, 0, 0, L"K"};
    model_.AssignPicked(&item);
  }

  test::TempDir dir_;
  ProfileStore store_;
  RecordingView view_;
  // Declared after store_ and view_, so both are constructed before the model that takes them.
  KeyFunctionModel model_{store_, view_};
};

TEST_F(KeyFunctionTest, PickerAssignmentReplacesAMacroAndMarksTheKey) {
  model_.SetSelectedKey(0x04);
  KeyFunction macro;
  macro.macro_type = kFnMacro;
  macro.macro_value = 5;
  macro.macro_desc = L"M";
  model_.Assign(macro);
  // Picking 0x29 for the key that already holds a macro replaces that row instead of adding one,
  // so exactly one row of type kFnKey remains.
  Pick(0x04, 0x29);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].macro_type, kFnKey);
  EXPECT_EQ(rows[0].macro_value, 0x29);
  EXPECT_TRUE(view_.Has("tip 4 205 K"));
  // 41 is 0x29, followed by the picker item's two zero fields.
  EXPECT_TRUE(view_.Has("pick 41 0 0"));
  EXPECT_TRUE(view_.Has("send 4"));
}

TEST_F(KeyFunctionTest, TheRemapLimitHoldsWhileAnotherConnectionIsAddingTheTenthKey) {
  // Keys 4 through 12 give nine remap rows.
  for (int key = 4; key < 13; ++key) Pick(key, 0x29);  // nine
  ASSERT_EQ(Rows().size(), 9u);
  // Another process's connection to the same file adds the tenth and
  // commits a little later; the page's pick comes in between.
  ProfileStore other;
  ASSERT_TRUE(other.Open(dir_.path().wstring() + L"/", L"K"));
  std::atomic<bool> begun{false};
  // The writer saves key 20 inside a write transaction, raises begun, then holds the transaction
  // open for 300 ms before returning. The model's pick on key 30 therefore runs while the tenth
  // row is written but not yet committed.
  std::thread writer([&] {
    other.InWriteTransaction([&] {
      KeyFunction k;
      k.profile = 1;
      k.key_code = 20;
      k.macro_type = kFnKey;
      k.macro_value = 0x2A;
      const bool saved = other.SaveKeyFunction(k) > 0;
      begun = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return saved;
    });
  });
  while (!begun) std::this_thread::yield();
  Pick(30, 0x2B);
  writer.join();
  // Only nine rows were committed when the pick started, yet the pick must not add an eleventh
  // row, and the limit message must still be shown.
  EXPECT_EQ(Rows().size(), 10u);
  EXPECT_TRUE(view_.Has("message 368/367"));
}

TEST_F(KeyFunctionTest, ExtendedCodesGetType12) {
  // Code 512 is stored with type kFnExtendedKey rather than kFnKey.
  Pick(0x05, 512);
  EXPECT_EQ(Rows().at(0).macro_type, kFnExtendedKey);
}

TEST_F(KeyFunctionTest, EleventhRemapIsRefusedButAnEleventhDisableIsKept) {
  // Keys 0x04 to 0x0D fill all ten remaps.
  for (int k = 0; k < 10; ++k) Pick(0x04 + k, 0x29);
  ASSERT_EQ(Rows().size(), 10u);
  // Cleared so the checks below see only the requests made by the eleventh pick.
  view_.calls.clear();
  Pick(0x20, 0x29);
  EXPECT_EQ(Rows().size(), 10u);
  EXPECT_TRUE(view_.Has("message 368/367"));
  // No send line for key 0x20 (32) shows that the refused remap was never requested for sending.
  EXPECT_FALSE(view_.Has("send 32"));
  view_.calls.clear();
  model_.SetSelectedKey(0x21);
  // A disable is stored even past the limit: the count goes to 11 and the description is
  // LangString(202). The tip for key 0x21 (33) carries label 202 with empty text, and the limit
  // message is still shown.
  model_.DisableKey();
  EXPECT_EQ(Rows().size(), 11u);
  EXPECT_EQ(Rows().back().macro_desc, L"S202");
  EXPECT_TRUE(view_.Has("message 368/367"));
  EXPECT_TRUE(view_.Has("tip 33 202 "));
}

TEST_F(KeyFunctionTest, Key255CannotBeAssigned) {
  // Picking for key 255 stores nothing and shows message pair 366/365; SelectKeyInView also
  // refuses 255.
  Pick(255, 0x29);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(view_.Has("message 366/365"));
  EXPECT_FALSE(model_.SelectKeyInView(255));
}

// After the refusal nothing is selected, so the menu's commands that
// follow (restore, disable) have no key to store a row for.
TEST_F(KeyFunctionTest, ARefusedFnClickLeavesNoKeySelected) {
  // Key 4 is selected first, so the later check proves that a refused selection resets SelectedKey
  // to 0 and asks the view to deselect.
  ASSERT_TRUE(model_.SelectKeyInView(4));
  EXPECT_FALSE(model_.SelectKeyInView(kNotRemappableKey));
  EXPECT_EQ(model_.SelectedKey(), 0);
  EXPECT_TRUE(view_.Has("deselect"));
}

TEST_F(KeyFunctionTest, ThirteenthFunctionKeyIsRefused) {
  for (int k = 0; k < 12; ++k) {
    // Checked before each assignment, so each of the first twelve macro-or-shortcut functions must
    // be allowed.
    ASSERT_TRUE(model_.CanChooseMacroOrShortcut());
    model_.SetSelectedKey(0x04 + k);
    KeyFunction s;
    s.macro_type = kFnShortcut;
    s.macro_value = 1 + k;
    model_.Assign(s);
  }
  // After twelve, the query fails and the view receives message pair 364/363.
  EXPECT_FALSE(model_.CanChooseMacroOrShortcut());
  EXPECT_TRUE(view_.Has("message 364/363"));
}

TEST_F(KeyFunctionTest, RestoringAKeyWithoutRowChangesNothingAndClearsItsMark) {
  model_.SetSelectedKey(0x07);
  // With no stored row, RestoreKey still clears key 7's check and selects picker item 0 0 0.
  model_.RestoreKey();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(view_.Has("check 7 0"));
  EXPECT_TRUE(view_.Has("pick 0 0 0"));
}

TEST_F(KeyFunctionTest, ShowingMarksEveryRowUnknownTypesWithoutTip) {
  KeyFunction odd;
  odd.profile = 1;
  odd.key_code = 0x09;
  odd.macro_type = 42;
  odd.macro_value = 1;
  // Type 42 is none of the named function types, and the row is written straight to the store
  // without going through the model.
  store_.SaveKeyFunction(odd);
  view_.calls.clear();
  model_.ShowKeyFunctions();
  EXPECT_TRUE(view_.Has("check 9 1"));
  // rfind at position 0 tests for the prefix tip 9, so no tip request with any label may be made
  // for key 9.
  for (const std::string& c : view_.calls) EXPECT_NE(c.rfind("tip 9", 0), 0u) << c;
}

class RecordingHost : public KeyActionHost {
 public:
  std::vector<std::wstring> calls;
  void OpenDocument(const std::wstring& t) override { calls.push_back(L"open " + t); }
  void StartProgram(const std::wstring& p) override { calls.push_back(L"start " + p); }
  void SwitchProfile(int p) override { calls.push_back(L"profile " + std::to_wstring(p)); }
  void TypeText(const std::wstring& t) override { calls.push_back(L"type " + t); }
};

TEST(WebActionAddress, Table) {
  struct Case { const wchar_t* in; const wchar_t* out; };
  for (Case c : {Case{L"example.org", L"https://example.org"}, {L"www.example.org", L"https://www.example.org"},
                 {L"https://example.org", L"https://example.org"}, {L"ftp://example.org/f", L"ftp://example.org/f"},
                 {L"mailto:a@example.org", L"mailto:a@example.org"}, {L"a.www.b", L"https://a.www.b"},
                 {L"", L""}})
    EXPECT_EQ(WebActionAddress(c.in), c.out);
}

TEST_F(KeyFunctionTest, RunKeyActionByType) {
  RecordingHost host;
  const int pid = store_.AddProfile(ProfileInfo{0, L"Two", L"", 0, 0});
  ASSERT_GT(pid, 0);
  // The third field selects the action: 8 starts the program, 9 opens a web address, 10 types the
  // text, and 11 switches to the profile whose id is in the second field.
  const int prog = store_.AddKeyOtherData({L"/usr/bin/true", L"/usr/bin/true", 8});
  const int web = store_.AddKeyOtherData({L"example.org", L"", 9});
  const int text = store_.AddKeyOtherData({L"hello", L"", 10});
  const int sw = store_.AddKeyOtherData({L"Two", std::to_wstring(pid), 11});
  // No profile has id 9999, so this switch returns false and records no host call.
  const int gone = store_.AddKeyOtherData({L"Gone", L"9999", 11});
  EXPECT_TRUE(RunKeyAction(store_, host, prog));
  EXPECT_TRUE(RunKeyAction(store_, host, web));
  EXPECT_TRUE(RunKeyAction(store_, host, text));
  EXPECT_TRUE(RunKeyAction(store_, host, sw));
  EXPECT_FALSE(RunKeyAction(store_, host, gone));
  // An id with no stored row returns false.
  EXPECT_FALSE(RunKeyAction(store_, host, 123456));
  EXPECT_EQ(host.calls, (std::vector<std::wstring>{L"start /usr/bin/true", L"open https://example.org",
                                                   L"type hello", L"profile " + std::to_wstring(pid)}));
}

}  // namespace
}  // namespace brumkey

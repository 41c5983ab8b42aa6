/*
 * Tests the helpers behind assigning a function to a key: the choices offered for a function type,
 * matching a pressed combination to a shortcut number, tracking modifier keys of both sides, and
 * saving a choice into the store's key row. Each test opens a fresh store in a temporary
 * directory; MacroWithEvents fills it with macros whose events decide whether a macro counts as
 * empty. Text stands in for the label lookup so each test can see which label number a helper
 * asked for.
 */
#include "keys/key_assignment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/profile_store.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

class KeyAssignmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "db");
    ASSERT_TRUE(store_.Open(dir_.path().wstring() + L"/", L"K"));
  }
  // Adds a macro and then its events in list order, numbering record_index from 0 and giving every
  // event the value 'A'; returns the store's macro id.
  int MacroWithEvents(const std::wstring& name, std::vector<int> types) {
    const int id = store_.AddMacro(name);
    int index = 0;
    for (int t : types) {
      MacroEvent e;
      e.macro_id = id;
      e.type = t;
      e.record_index = index++;
      e.value = 'A';
      store_.AddMacroEvent(e);
    }
    return id;
  }
  // Returns "S" followed by the label number, so an expected text such as S701 shows which label
  // was requested.
  static std::wstring Text(int n) { return L"S" + std::to_wstring(n); }

  test::TempDir dir_;
  ProfileStore store_;
};

TEST_F(KeyAssignmentTest, ChoicesAreTheMacrosInStoreOrderOrTheFifteenShortcuts) {
  const int a = MacroWithEvents(L"Macro 1", {kEventPress, kEventRelease});
  const int b = MacroWithEvents(L"Boot", {});
  // With kFnMacro the choices are the store's macros, a then b, each carrying its macro id as
  // data.
  auto macros = AssignmentChoices(store_, kFnMacro, 1046, Text);
  ASSERT_EQ(macros.size(), 2u);
  // Names starting with the English word take the language's word (331).
  EXPECT_EQ(macros[0].text, L"S331 1");
  EXPECT_EQ(macros[0].data, a);
  EXPECT_EQ(macros[1].text, L"Boot");
  EXPECT_EQ(macros[1].data, b);

  // With kFnShortcut there are always 15 choices, data 1 to 15, labelled with label number 700
  // plus the shortcut number.
  auto shortcuts = AssignmentChoices(store_, kFnShortcut, 1033, Text);
  ASSERT_EQ(shortcuts.size(), 15u);
  for (int n = 1; n <= 15; ++n) {
    EXPECT_EQ(shortcuts[n - 1].data, n);
    EXPECT_EQ(shortcuts[n - 1].text, L"S" + std::to_wstring(700 + n));
  }
  // The key function type offers no list.
  EXPECT_TRUE(AssignmentChoices(store_, kFnKey, 1033, Text).empty());
}

// A combination matches only when its modifiers and key are exactly a shortcut's; 0 means no
// shortcut, for an extra or missing modifier, an unknown key, no key, or a combination that begins
// two shortcuts.
TEST_F(KeyAssignmentTest, APressedCombinationMatchesOnlyTheShortcutWithExactlyThoseKeys) {
  struct Case {
    Modifiers mods;
    int key;
    int shortcut;
  };
  const Case cases[] = {
      {{.ctrl = true}, 0x04, 1},           // Ctrl+A
      {{.ctrl = true}, 0x1B, 3},           // Ctrl+X
      {{.win = true}, 0x0F, 8},            // Win+L
      {{.alt = true}, 0x2B, 10},           // Alt+Tab
      {{.alt = true}, 0x3D, 15},           // Alt+F4
      {{.shift = true, .ctrl = true}, 0x04, 0},  // an extra modifier
      {{}, 0x04, 0},                       // no modifier
      {{.ctrl = true}, 0x05, 0},           // Ctrl+B is not one of them
      {{.alt = true}, 0x2C, 0},            // Alt+Space starts two shortcuts: neither
      {{.ctrl = true}, 0, 0},              // no key
  };
  // Streaming the key identifies the failing case.
  for (const Case& c : cases) EXPECT_EQ(ShortcutForCombination(c.mods, c.key), c.shortcut) << c.key;
}

// ApplyModifierKey returns true only for modifier keys, setting the flag on press and clearing it
// on release.
TEST_F(KeyAssignmentTest, ModifierKeysOfBothSidesSetAndClearTheirFlag) {
  Modifiers m;
  EXPECT_TRUE(ApplyModifierKey(0xA3, true, m));  // right Ctrl
  EXPECT_TRUE(ApplyModifierKey(0x10, true, m));  // Shift
  EXPECT_TRUE(ApplyModifierKey(0x5C, true, m));  // right Win
  EXPECT_TRUE(ApplyModifierKey(0xA4, true, m));  // left Alt
  EXPECT_EQ(m, (Modifiers{true, true, true, true}));
  // This clears shift though it was set by a different key code, so both sides and the generic
  // code share one flag.
  EXPECT_TRUE(ApplyModifierKey(0xA1, false, m));
  EXPECT_FALSE(m.shift);
  EXPECT_FALSE(ApplyModifierKey('A', true, m));
  // Modifiers print in the order Ctrl, Alt, Win before the key, and the cleared Shift is left out.
  EXPECT_EQ(CombinationText(m, 0x04), L"Ctrl+Alt+Win+A");
}

// A macro with only delay events counts as empty, just as a missing choice does; neither changes
// the existing row, and a valid save overwrites the key's row instead of adding one.
TEST_F(KeyAssignmentTest, SavingRefusesAnEmptyOrMissingMacroAndReplacesTheKeysRow) {
  const int empty = MacroWithEvents(L"Empty", {kEventDelay});
  const int full = MacroWithEvents(L"Full", {kEventPress, kEventDelay, kEventRelease});
  KeyFunction kf;
  kf.profile = 1;
  kf.key_code = 4;
  kf.macro_type = kFnKey;
  kf.macro_value = 5;
  // An existing kFnKey row for key 4, so the refusals below can be shown to leave it alone.
  ASSERT_GT(store_.SaveKeyFunction(kf), 0);

  const AssignChoice none{L"Empty", empty};
  EXPECT_EQ(SaveAssignment(store_, 1, 4, kFnMacro, &none), AssignOutcome::EmptyMacro);
  EXPECT_EQ(SaveAssignment(store_, 1, 4, kFnMacro, nullptr), AssignOutcome::EmptyMacro);
  KeyFunction row;
  ASSERT_TRUE(store_.GetKeyFunction(1, 0, 4, row));
  EXPECT_EQ(row.macro_type, kFnKey);

  const AssignChoice macro{L"Full", full};
  EXPECT_EQ(SaveAssignment(store_, 1, 4, kFnMacro, &macro), AssignOutcome::Saved);
  ASSERT_TRUE(store_.GetKeyFunction(1, 0, 4, row));
  EXPECT_EQ(row.macro_type, kFnMacro);
  EXPECT_EQ(row.macro_value, full);
  EXPECT_EQ(row.macro_desc, L"Full");

  const AssignChoice cut{L"Cut (Ctrl+X)", 3};
  EXPECT_EQ(SaveAssignment(store_, 1, 4, kFnShortcut, &cut), AssignOutcome::Saved);
  std::vector<KeyFunction> rows;
  // Still one row after two saves, so each save replaced the row.
  store_.LoadKeyFunctions(1, 0, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].macro_type, kFnShortcut);
  EXPECT_EQ(rows[0].macro_value, 3);
  EXPECT_EQ(rows[0].macro_desc, L"Cut (Ctrl+X)");
  // A missing shortcut choice gives NoChoice, not EmptyMacro as it does for macros.
  EXPECT_EQ(SaveAssignment(store_, 1, 4, kFnShortcut, nullptr), AssignOutcome::NoChoice);
}

}  // namespace
}  // namespace brumkey

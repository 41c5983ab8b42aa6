/*
 * Tests reading language texts and profile rules. ReadProfileString parses INI-style text in
 * several encodings, GetLangString reads the language files kept under the test data directory,
 * and name validation and display names are checked as plain functions. ProfileRules runs over a
 * ProfileStore opened in a temporary directory. On an empty store, LoadList creates three
 * profiles, so most rule tests call it first.
 */
#include "app/profile_rules.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "app/language.h"
#include "app/paths.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

const std::wstring kSourceData = std::filesystem::path(BRUMKEY_TEST_SOURCE_DIR).wstring() + L"/data/";

TEST(Language, ReadProfileStringRules) {
  // One section holds every case: section and key names match without regard to case, spaces
  // around keys and values are trimmed, matching outer quotes are removed, an unclosed quote is
  // kept, the 300-character value comes back as 259 characters, and a key found only in another
  // section gives an empty result.
  const std::string file =
      "; comment\r\n[Other]\r\n65=wrong\r\n[kb.dialog]\r\n  65  =  Perfil  \r\n83=\"Brilho: \"\r\n"
      "84='x'\r\n85=\"open\r\nlong=" + std::string(300, 'a') + "\r\nempty=\r\n";
  struct Case {
    const wchar_t* key;
    std::wstring value;
  } cases[] = {
      {L"65", L"Perfil"},  {L"83", L"Brilho: "}, {L"84", L"x"},      {L"85", L"\"open"},
      {L"LONG", std::wstring(259, L'a')},        {L"empty", L""},    {L"99", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadProfileString(file, L"KB.DIALOG", c.key), c.value) << c.key;
  EXPECT_EQ(ReadProfileString(file, L"Missing", L"65"), L"");
  // UTF-16 LE with its mark, as the files are made on the original platform.
  std::u16string text = u"[KB.DIALOG]\r\n65=Configuração 🎹\r\n";
  std::string utf16 = "\xFF\xFE";
  // Each UTF-16 code unit becomes its low byte and then its high byte, so 'ç' (U+00E7) gives E7
  // 00. The emoji is a surrogate pair and so adds four bytes.
  for (char16_t ch : text) utf16 += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
  EXPECT_EQ(ReadProfileString(utf16, L"KB.DIALOG", L"65"), L"Configuração 🎹");
  // UTF-8 with its byte order mark and bare LF line ends reads the same as the UTF-16 file.
  EXPECT_EQ(ReadProfileString("\xEF\xBB\xBF[KB.DIALOG]\n65=ação\n", L"KB.DIALOG", L"65"), L"ação");
}

class ShippedLanguage : public ::testing::Test {
 protected:
  // Language files are looked up under the test data directory and not next to the test binary.
  void SetUp() override { SetProgramDirectoryOverride(kSourceData); }
  void TearDown() override {
    SetProgramDirectoryOverride(L"");
    // Tests that run later expect 1033, so the active language is set back to it.
    SetActiveLanguage(1033);
  }
};

TEST_F(ShippedLanguage, PrefixWordsAndMissingLanguage) {
  SetActiveLanguage(1046);
  EXPECT_EQ(GetLangString(65), L"Perfil");
  EXPECT_EQ(GetLangString(331), L"Macro");
  EXPECT_EQ(GetLangString(408), L"Áreas");
  SetActiveLanguage(1033);
  EXPECT_EQ(GetLangString(65), L"Profile");
  EXPECT_EQ(GetLangString(295), L"You cannot create more than 200 profiles.");
  // A language without a file reads 1033's texts (a name is never " 1").
  SetLanguageNoticeSink([](const std::string&) {});
  SetActiveLanguage(1031);
  EXPECT_EQ(GetLangString(65), L"Profile");
  SetLanguageNoticeSink({});
}

TEST(ProfileNames, ForbiddenWordsAndDisplayNames) {
  struct Case {
    std::wstring name;
    bool valid;
  } cases[] = {
      {L"Profile 2", true}, {L"Jogo ação", true}, {L"Macro 3 - 1", true}, {L"", false},
      {L"a/b", false},      {L"a\\b", false},     {L"C:", false},         {L"what?", false},
      {L"\"q\"", false},    {L"<x>", false},      {L"a|b", false},        {L"a*", false},
      {L"tab\there", false}, {L"line\nfeed", false}, {L"cr\r", false},    {L"del\x7F", false},
      {L"vt\v", false},     {L"ff\f", false},
  };
  // The failure message gives the name's length, because several of these names are control
  // characters.
  for (const Case& c : cases) EXPECT_EQ(ProfileRules::ValidateName(c.name), c.valid) << c.name.size();
  // The list of forbidden words is expected to hold exactly 15 entries.
  EXPECT_EQ(ForbiddenWords().size(), 15u);

  EXPECT_EQ(ProfileDisplayName(L"Profile 7", 1046, L"Perfil"), L"Perfil 7");
  EXPECT_EQ(ProfileDisplayName(L"Profile 7", 1033, L"Profile"), L"Profile 7");
  EXPECT_EQ(ProfileDisplayName(L"perfil 7", 1033, L"Profile"), L"Profile 7");
  EXPECT_EQ(ProfileDisplayName(L"Perfil 7", 1033, L"Profile"), L"Perfil 7");
  // A stored name without a number keeps its stored form, even when the language's word differs.
  EXPECT_EQ(ProfileDisplayName(L"Profil", 1046, L"Perfil"), L"Profil");
}

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "db");
    ASSERT_TRUE(store_.Open(dir_.path().wstring() + L"/", L"K"));
  }
  test::TempDir dir_;
  ProfileStore store_;
  int language_ = 1033;
  // rules_ is declared after store_, so the store already exists when the rules are built. Text 65
  // gives "Profile", and every other text number gives an empty string. The language is read
  // through `this` on each call, so a test can change language_.
  ProfileRules rules_{store_, [](int n) { return n == 65 ? std::wstring(L"Profile") : std::wstring(); },
                      [this] { return language_; }};
};

TEST_F(RulesTest, FirstUseCreatesThreeProfilesAndTheConfigurationRows) {
  auto list = rules_.LoadList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].profile, 1);
  EXPECT_EQ(list[2].name, L"Profile 3");
  EXPECT_EQ(rules_.CurrentProfile(), 1);
  sqlite3* db = store_.Database().Handle();
  sqlite3_stmt* st = nullptr;
  // First use writes eleven configuration rows, and all of them belong to profile 1.
  sqlite3_prepare_v2(db, "SELECT count(*), min(profile), max(profile) FROM t_configdata", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 11);
  EXPECT_EQ(sqlite3_column_int(st, 1), 1);
  EXPECT_EQ(sqlite3_column_int(st, 2), 1);
  sqlite3_finalize(st);
  EXPECT_EQ(rules_.LoadList().size(), 3u) << "a second load creates nothing";
}

TEST_F(RulesTest, NewNamesTakeTheSmallestFreeNumberOfTheShownNames) {
  rules_.LoadList();
  ASSERT_EQ(rules_.Delete(2), ProfileResult::Ok);
  int id = 0;
  std::wstring name;
  ASSERT_EQ(rules_.Add(nullptr, id, name), ProfileResult::Ok);
  // With profile 2 deleted, the shown names are Profile 1 and Profile 3, so 2 is the smallest free
  // number.
  EXPECT_EQ(name, L"Profile 2");
  EXPECT_EQ(rules_.CurrentProfile(), id);
  ASSERT_EQ(rules_.Add(nullptr, id, name), ProfileResult::Ok);
  EXPECT_EQ(name, L"Profile 4");
  // A stored "perfil 5" is shown as "Profile 5" in 1033, so 5 is taken.
  ASSERT_TRUE(store_.RenameProfile(id, L"perfil 5"));
  ASSERT_EQ(rules_.Add(nullptr, id, name), ProfileResult::Ok);
  // The shown names are 1, 2, 3 and the renamed "Profile 5", so 4 is free again, and the next name
  // after that is 6.
  EXPECT_EQ(name, L"Profile 4");
  ASSERT_EQ(rules_.Add(nullptr, id, name), ProfileResult::Ok);
  EXPECT_EQ(name, L"Profile 6");
  const std::wstring bad = L"a/b";
  EXPECT_EQ(rules_.Add(&bad, id, name), ProfileResult::InvalidName);
}

TEST_F(RulesTest, TwoHundredProfilesAtMost) {
  rules_.LoadList();
  int id = 0;
  std::wstring name;
  // Three profiles exist at the start, so 197 adds bring the total to kMaxProfiles, which is 200.
  for (int i = 3; i < kMaxProfiles; ++i) ASSERT_EQ(rules_.Add(nullptr, id, name), ProfileResult::Ok);
  EXPECT_EQ(name, L"Profile 200");
  EXPECT_EQ(rules_.Add(nullptr, id, name), ProfileResult::LimitReached);
  EXPECT_EQ(rules_.LoadList().size(), 200u);
}

TEST_F(RulesTest, DeleteKeepsOneAndMovesTheActiveProfile) {
  rules_.LoadList();
  ASSERT_EQ(rules_.Select(2), ProfileResult::Ok);
  EXPECT_EQ(rules_.Select(42), ProfileResult::NotFound);
  EXPECT_EQ(store_.GetActiveProfile(), 2);
  ASSERT_EQ(rules_.Delete(2), ProfileResult::Ok);
  // Deleting the active profile 2 activates 1, the one listed before it. Deleting 1 then activates
  // 3, which has become the first entry.
  EXPECT_EQ(store_.GetActiveProfile(), 1);
  ASSERT_EQ(rules_.Delete(1), ProfileResult::Ok);
  EXPECT_EQ(store_.GetActiveProfile(), 3);
  EXPECT_EQ(rules_.Delete(3), ProfileResult::LastProfile);
  EXPECT_EQ(rules_.Delete(7), ProfileResult::NotFound);
  EXPECT_EQ(rules_.LoadList().size(), 1u);
  EXPECT_EQ(rules_.Rename(3, L"x:y"), ProfileResult::InvalidName);
  EXPECT_EQ(rules_.Rename(3, L""), ProfileResult::InvalidName);
  EXPECT_EQ(rules_.Rename(3, L"Jogo"), ProfileResult::Ok);
  EXPECT_EQ(rules_.LoadList()[0].name, L"Jogo");
}

TEST_F(RulesTest, DeletingTheActiveProfileActivatesTheOneListedBeforeIt) {
  struct Case {
    int active, deleted, expectActive;
  };
  // Four profiles 1..4 in list order.
  const Case cases[] = {
      {3, 3, 2},  // the one before it
      {4, 4, 3},  // the last one
      {1, 1, 2},  // the first: the new first entry
      {2, 4, 2},  // another one: the active profile stays
  };
  for (const Case& c : cases) {
    // Every case empties the store through store_ and not rules_, so the last-profile rule does
    // not stop the deletes. The four new profiles are reached through the ids that AddProfile
    // returns.
    for (const ProfileInfo& p : rules_.LoadList()) store_.DeleteProfile(p.profile);
    std::vector<int> ids;
    for (int i = 1; i <= 4; ++i) {
      ProfileInfo p;
      p.name = L"P" + std::to_wstring(i);
      ids.push_back(store_.AddProfile(p));
    }
    ASSERT_EQ(rules_.Select(ids[c.active - 1]), ProfileResult::Ok);
    ASSERT_EQ(rules_.Delete(ids[c.deleted - 1]), ProfileResult::Ok);
    EXPECT_EQ(store_.GetActiveProfile(), ids[c.expectActive - 1]) << c.active << " " << c.deleted;
  }
}

TEST_F(RulesTest, ActiveProfileIsRepairedWhenNoneIsMarked) {
  rules_.LoadList();
  // Clearing every status leaves no active profile, and CurrentProfile then picks profile 1.
  sqlite3_exec(store_.Database().Handle(), "UPDATE t_profile_data SET status = 0", nullptr, nullptr, nullptr);
  EXPECT_EQ(rules_.CurrentProfile(), 1);
}

}  // namespace
}  // namespace brumkey

// Window rules in the store and in exchanged profiles, on real SQLite files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keys/exchange_files.h"
#include "store/profile_store.h"
#include "support/sqlite_rows.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;
using test::Query;
using test::QueryOne;

// Each test gets its own temp directory with a db/ folder; root_ is that directory with a trailing
// slash, the form ProfileStore::Open takes.
class FocusRuleStore : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "db");
    root_ = dir_.path().wstring() + L"/";
  }
  // The file the tests expect Open(root_, model) to use; for example, "Old" gives
  // db/Old_data_v1.db, which the first test fills by hand before the store opens it.
  std::string DbFile(const std::string& model) { return (dir_.path() / "db" / (model + "_data_v1.db")).string(); }
  // Written in binary mode so the bytes, including the CRLF after the XML declaration, reach the
  // importer unchanged; the wide path is what ImportProfile takes.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    const std::wstring path = dir_.WFile(name);
    std::ofstream(fs::path(path), std::ios::binary) << bytes;
    return path;
  }
  // rule_id stays at its default; tests get the real id from AddFocusRule.
  static FocusRule Rule(int profile, FocusRuleKind kind, FocusMatch match, std::wstring pattern) {
    FocusRule r;
    r.profile = profile;
    r.kind = kind;
    r.match = match;
    r.pattern = std::move(pattern);
    return r;
  }
  // Every row of every table, as text: what "unchanged" is checked against.
  std::string Dump(sqlite3* db) {
    std::ostringstream o;
    for (const auto& t : Query(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      o << t[0] << ":";
      // Tables in name order and rows in rowid order make equal contents give equal strings; an
      // empty table still shows as its name and a colon, which the first test cuts out.
      for (const auto& row : Query(db, "SELECT * FROM " + t[0] + " ORDER BY rowid"))
        for (const auto& v : row) o << v << "|";
      o << "\n";
    }
    return o.str();
  }

  test::TempDir dir_;
  std::wstring root_;
  ProfileStore store_;
};

// SchemaStatements holds the earlier schema without t_focus_rule (17 statements, checked in the
// store tests), so running it by hand yields a file that lacks the rules table.
TEST_F(FocusRuleStore, AStoreOfTheEarlierProgramOpensUnchangedAndGainsTheTable) {
  // Written as the earlier program wrote it: its schema and some rows.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(DbFile("Old").c_str(), &raw), SQLITE_OK);
  for (const std::string& s : ProfileStore::SchemaStatements())
    ASSERT_EQ(sqlite3_exec(raw, s.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // The key row's profile 2 is 'Play', the second profile inserted.
  ASSERT_EQ(sqlite3_exec(raw,
                         "INSERT INTO t_profile_data(name, status, app, type) VALUES ('Work', 1, '', 0), ('Play', 0, '', 0);"
                         "INSERT INTO t_key_macro_data(profile, fn_layer, key_code, macro_type, macro_value) "
                         "VALUES (2, 0, 4, 1, 5);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::string before = Dump(raw);
  sqlite3_close(raw);

  ASSERT_TRUE(store_.Open(root_, L"Old"));
  sqlite3* db = store_.Database().Handle();
  EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM sqlite_master WHERE name = 't_focus_rule'"), "1");
  // Every earlier table and row as it was; the new table empty.
  std::string after = Dump(db);
  // The new, empty table dumps as exactly this line; removing it must leave the earlier dump byte
  // for byte.
  const std::string added = "t_focus_rule:\n";
  const size_t at = after.find(added);
  ASSERT_NE(at, std::string::npos) << after;
  after.erase(at, added.size());
  EXPECT_EQ(after, before);

  const int id = store_.AddFocusRule(Rule(2, FocusRuleKind::kClass, FocusMatch::kExact, L"Steam"));
  EXPECT_GT(id, 0);
  // Opened again (by another process, or the next start): kept, not re-made.
  ProfileStore again;
  ASSERT_TRUE(again.Open(root_, L"Old"));
  std::vector<FocusRule> rules;
  // LoadFocusRules without a profile returns every rule; one rule with the same id shows the
  // second Open kept the table rather than recreating it.
  ASSERT_EQ(again.LoadFocusRules(rules), 1);
  EXPECT_EQ(rules[0].rule_id, id);
  EXPECT_EQ(rules[0].pattern, L"Steam");
}

TEST_F(FocusRuleStore, RulesAreListedPerProfileRemovedByIdAndDeletedWithTheirProfile) {
  ASSERT_TRUE(store_.Open(root_, L"K"));
  ProfileInfo p;
  p.name = L"A";
  const int a = store_.AddProfile(p);
  const int b = store_.AddProfile(p);
  // A non-ASCII regex pattern checks that text round-trips through the store.
  const int r1 = store_.AddFocusRule(Rule(a, FocusRuleKind::kTitle, FocusMatch::kRegex, L"^Ünïcode .*$"));
  const int r2 = store_.AddFocusRule(Rule(b, FocusRuleKind::kExe, FocusMatch::kContains, L"/steam"));
  const int r3 = store_.AddFocusRule(Rule(a, FocusRuleKind::kInstance, FocusMatch::kExact, L"x"));
  std::vector<FocusRule> rules;
  // Profile a's rules come back in the order they were added, r1 then r3, with b's rule left out.
  ASSERT_EQ(store_.LoadFocusRules(a, rules), 2);
  EXPECT_EQ(rules[0].rule_id, r1);
  EXPECT_EQ(rules[0].kind, FocusRuleKind::kTitle);
  EXPECT_EQ(rules[0].match, FocusMatch::kRegex);
  EXPECT_EQ(rules[0].pattern, L"^Ünïcode .*$");
  EXPECT_EQ(rules[1].rule_id, r3);

  // Changed in its place: the order stays, the other profile's rule too.
  FocusRule changed = Rule(a, FocusRuleKind::kClass, FocusMatch::kContains, L"Gimp");
  changed.rule_id = r1;
  // UpdateFocusRule returns the rows it changed: 1 for an existing id, 0 for an absent one.
  EXPECT_EQ(store_.UpdateFocusRule(changed), 1);
  changed.rule_id = 9999;
  EXPECT_EQ(store_.UpdateFocusRule(changed), 0) << "no such rule";
  ASSERT_EQ(store_.LoadFocusRules(a, rules), 2);
  EXPECT_EQ(rules[0].rule_id, r1);
  EXPECT_EQ(rules[0].kind, FocusRuleKind::kClass);
  EXPECT_EQ(rules[0].match, FocusMatch::kContains);
  EXPECT_EQ(rules[0].pattern, L"Gimp");
  ASSERT_EQ(store_.LoadFocusRules(b, rules), 1);
  EXPECT_EQ(rules[0].pattern, L"/steam");

  EXPECT_EQ(store_.RemoveFocusRule(r3), 1);
  EXPECT_EQ(store_.RemoveFocusRule(r3), 0) << "already gone";
  // Deleting profile a also removes its remaining rule r1, leaving only b's r2.
  ASSERT_TRUE(store_.DeleteProfile(a));
  ASSERT_EQ(store_.LoadFocusRules(rules), 1);
  EXPECT_EQ(rules[0].rule_id, r2);
  // A row of a kind no version wrote is not read as some other kind.
  sqlite3_exec(store_.Database().Handle(), "INSERT INTO t_focus_rule(profile, kind, match, pattern) VALUES (2, 9, 1, 'q')",
               nullptr, nullptr, nullptr);
  // Kind 9 is not a known kind, so the row is skipped and the count stays 1.
  EXPECT_EQ(store_.LoadFocusRules(rules), 1);
}

TEST_F(FocusRuleStore, RulesTravelWithAnExportedProfile) {
  ASSERT_TRUE(store_.Open(root_, L"K"));
  ProfileInfo p;
  p.name = L"A";
  const int a = store_.AddProfile(p);
  store_.AddFocusRule(Rule(a, FocusRuleKind::kClass, FocusMatch::kExact, L"Gimp"));
  // Quotes, angle brackets, ampersand and apostrophe must survive XML export and import.
  store_.AddFocusRule(Rule(a, FocusRuleKind::kTitle, FocusMatch::kRegex, L"(?i)straße \"<&>'"));
  const std::wstring file = dir_.WFile("Painting.xml");
  std::string error;
  ASSERT_TRUE(ExportProfile(store_, a, L"A", file, &error)) << error;

  ProfileImport imported;
  ASSERT_TRUE(ImportProfile(store_, file, imported, 0, &error)) << error;
  EXPECT_EQ(imported.focusRules, 2);
  std::vector<FocusRule> rules;
  ASSERT_EQ(store_.LoadFocusRules(imported.profileId, rules), 2);
  EXPECT_EQ(rules[0].kind, FocusRuleKind::kClass);
  EXPECT_EQ(rules[0].pattern, L"Gimp");
  EXPECT_EQ(rules[1].match, FocusMatch::kRegex);
  EXPECT_EQ(rules[1].pattern, L"(?i)straße \"<&>'");

  // A profile without rules is written as the earlier program wrote it.
  const int b = store_.AddProfile(p);
  const std::wstring plain = dir_.WFile("Plain.xml");
  ASSERT_TRUE(ExportProfile(store_, b, L"A", plain, &error)) << error;
  std::ifstream in{fs::path(plain)};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A profile with no rules gets no focusrules element at all, keeping the file in the earlier
  // format.
  EXPECT_EQ(text.find("focusrules"), std::string::npos) << text;
}

TEST_F(FocusRuleStore, AFileWithABadRuleIsRefusedWholeSayingWhichAndWhy) {
  ASSERT_TRUE(store_.Open(root_, L"K"));
  // Every file puts one valid rule first, so the bad rule is always rule 2 in the message.
  const auto file = [](const std::string& rules) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile><profileinfo name='P'/><keyitems>"
           "<item fn_layer='0' key_code='4' macro_type='2' macro_value='6'/></keyitems>"
           "<focusrules><rule kind='class' match='exact' pattern='ok'/>" +
           rules + "</focusrules></profile>";
  };
  std::string many;
  // With the valid rule in front, this makes kMaxFocusRulesPerProfile + 1 rules, one over the
  // limit.
  for (int i = 0; i < kMaxFocusRulesPerProfile; ++i) many += "<rule kind='class' match='exact' pattern='x'/>";
  struct Case {
    std::string rules, message;
  };
  // Each case pairs a bad rule with the tail of its expected error. A missing pattern attribute
  // gets the same message as an empty one, and the &#x85; character reference is judged after XML
  // decoding.
  const Case cases[] = {
      {"<rule kind='window' match='exact' pattern='x'/>",
       "window rule 2: kind 'window' is not class, instance, title or exe"},
      {"<rule kind='title' match='glob' pattern='x'/>", "window rule 2: match 'glob' is not exact, contains or regex"},
      {"<rule kind='title' match='regex' pattern='a(b'/>",
       "window rule 2: the regular expression is not valid at character 4: missing closing parenthesis"},
      {"<rule kind='title' match='contains' pattern=''/>", "window rule 2: the text to match is empty"},
      {"<rule kind='title' match='contains' pattern='a\x1b[2J'/>",
       "window rule 2: its pattern holds a control character (U+001B)"},
      {"<rule kind='class' match='exact'/>", "window rule 2: the text to match is empty"},
      {"<rule kind='title' match='exact' pattern='a&#x85;b'/>",
       "window rule 2: its pattern holds a control character (U+0085)"},
      {many, "more than 64 window rules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string before = Dump(store_.Database().Handle());
    ProfileImport imported;
    std::string error;
    EXPECT_FALSE(ImportProfile(store_, Write("Bad.xml", file(c.rules)), imported, 0, &error));
    // Matched after ": ", so the error may carry any prefix before the rule's message.
    EXPECT_NE(error.find(": " + c.message), std::string::npos) << error;
    // A refused file stores nothing, not even its valid key item or first rule.
    EXPECT_EQ(Dump(store_.Database().Handle()), before) << "nothing of the file stored";
  }
  // The same file without the element imports as before.
  ProfileImport imported;
  std::string error;
  const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile><profileinfo name='P'/><keyitems>"
                          "<item fn_layer='0' key_code='4' macro_type='2' macro_value='6'/></keyitems></profile>";
  // The same profile without a focusrules element imports, with zero rules and its key item
  // stored.
  ASSERT_TRUE(ImportProfile(store_, Write("Old.xml", old), imported, 0, &error)) << error;
  EXPECT_EQ(imported.focusRules, 0);
  KeyFunction k;
  // Profile from the import, layer 0, key code 4: the item the file gave.
  EXPECT_TRUE(store_.GetKeyFunction(imported.profileId, 0, 4, k));
}

}  // namespace
}  // namespace brumkey

/*
 * Tests exporting profiles and macros to XML files and importing them into another store. The
 * fixture opens two ProfileStore databases, A and B, in one temporary folder. Its helpers build
 * macros and key functions with fixed, telling field values, so a round trip can be checked field
 * by field. ExportProfile and ExportMacro read a store and write a file. ImportProfile and
 * ImportMacro read a file, take the new name from the file name before its first dot, renumber
 * macros and drop keys that cannot be carried over. A file that does not parse, has the wrong root
 * or fails at commit must leave the target store unchanged.
 */
#include "keys/exchange_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/xml_document.h"
#include "store/profile_store.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Returns the file as raw bytes, so the declaration, line ends and escapes can be checked exactly.
std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ExchangeTest : public ::testing::Test {
 protected:
  // A and B are separate stores opened by name in the same folder; the db subfolder is created
  // before either Open.
  void SetUp() override {
    fs::create_directories(dir_.path() / "db");
    root_ = dir_.path().wstring() + L"/";
    ASSERT_TRUE(a_.Open(root_, L"A"));
    ASSERT_TRUE(b_.Open(root_, L"B"));
  }
  std::wstring File(const std::string& name) { return dir_.WFile(name); }

  // Builds a macro with fixed settings and `events` events. Types alternate 2, 3, 2 and so on,
  // each value is 0x41+i, each delay 10*i and each description "K<i>". With 3 events the values
  // are 0x41, 0x42 and 0x43 and the delays 0, 10 and 20. Returns the id AddMacroInfo gave.
  int Macro(ProfileStore& s, const std::wstring& name, int events) {
    MacroInfo info;
    info.name = name;
    info.play_times = 3;
    info.delay_type = 2;
    info.delay_time = 15;
    int id = s.AddMacroInfo(info);
    std::vector<MacroEvent> list;
    for (int i = 0; i < events; ++i) {
      MacroEvent e;
      e.macro_id = id;
      e.type = 2 + i % 2;
      e.record_index = i;
      e.value = 0x41 + i;
      e.delay_time = 10 * i;
      e.desc = L"K" + std::to_wstring(i);
      list.push_back(e);
    }
    s.AddMacroEvents(list);
    return id;
  }
  // Stores one key whose layout fields come from its code, so code 4 gets layout_value 1004 and
  // layout_desc "L4"; returns what SaveKeyFunction returns.
  int Key(ProfileStore& s, int profile, int code, int type, int value, const std::wstring& desc = L"") {
    KeyFunction k;
    k.profile = profile;
    k.key_code = code;
    k.macro_type = type;
    k.macro_value = value;
    k.layout_value = code + 1000;
    k.layout_desc = L"L" + std::to_wstring(code);
    k.macro_desc = desc;
    return s.SaveKeyFunction(k);
  }
  // Both counters use the Load call's return value as the count.
  int CountProfiles(ProfileStore& s) {
    std::vector<ProfileInfo> v;
    return s.LoadProfiles(v);
  }
  int CountMacros(ProfileStore& s) {
    std::vector<MacroInfo> v;
    return s.LoadMacros(v);
  }

  test::TempDir dir_;
  std::wstring root_;
  ProfileStore a_, b_;
};

TEST_F(ExchangeTest, ProfileRoundTripTranslatesMacroIdsAndKeepsEveryField) {
  ProfileInfo p;
  p.name = L"Source";
  int pa = a_.AddProfile(p);
  // B's first macro takes an id before the import, so the imported macro cannot keep A's id by
  // chance; newMacro != m then shows the id was translated.
  b_.AddMacro(L"occupies id 1 in B");
  int m = Macro(a_, L"Combo \"A\" & B", 5);
  // Markup characters travel; control characters are refused on import.
  const std::wstring tricky = L"say \"hi\" & <bye> 'ç' \u20ac";
  Key(a_, pa, 4, 2, 5, tricky);
  // Key 5 refers to macro m through type 3. Key 6 has type 7 and a plain value, which must arrive
  // untouched.
  Key(a_, pa, 5, 3, m);
  Key(a_, pa, 6, 7, 3);
  KeyFunction fn;  // layer 1 is not exported
  fn.profile = pa;
  fn.fn_layer = 1;
  fn.key_code = 7;
  fn.macro_type = 2;
  fn.macro_value = 9;
  a_.SaveKeyFunction(fn);

  const std::wstring path = File("Gaming.second.xml");
  // The import ignores the name passed to the export: the profile comes back as "Gaming", the file
  // name before its first dot.
  ASSERT_TRUE(ExportProfile(a_, pa, L"Shown name", path));
  const std::string bytes = ReadBytes(path);
  // rfind from position 0 tests that the file starts with the declaration and a CRLF, with no
  // bytes before it.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << "no byte-order mark";
  EXPECT_NE(bytes.find("&lt;bye&gt;"), std::string::npos);

  ProfileImport result;
  ASSERT_TRUE(ImportProfile(b_, path, result));
  EXPECT_EQ(result.name, L"Gaming");
  // The imported profile becomes B's active one.
  EXPECT_EQ(b_.GetActiveProfile(), result.profileId);
  ASSERT_EQ(result.newMacros.size(), 1u);
  const int newMacro = result.newMacros[0].macro_id;
  EXPECT_NE(newMacro, m);
  std::wstring name;
  ASSERT_TRUE(b_.GetProfileName(result.profileId, name));
  EXPECT_EQ(name, L"Gaming");

  std::vector<KeyFunction> keys;
  // The three layer-0 keys come back in the order they were saved, codes 4, 5 and 6.
  ASSERT_EQ(b_.LoadKeyFunctions(result.profileId, 0, keys), 3);
  EXPECT_EQ(keys[0].macro_desc, tricky);
  EXPECT_EQ(keys[0].layout_value, 1004);
  EXPECT_EQ(keys[0].layout_desc, L"L4");
  EXPECT_EQ(keys[1].macro_type, 3);
  EXPECT_EQ(keys[1].macro_value, newMacro);
  EXPECT_EQ(keys[2].macro_type, 7);
  EXPECT_EQ(keys[2].macro_value, 3);
  EXPECT_EQ(b_.LoadKeyFunctions(result.profileId, 1, keys), 0);

  MacroInfo info;
  ASSERT_TRUE(b_.GetMacro(newMacro, info));
  EXPECT_EQ(info.name, L"Combo \"A\" & B");
  // Play count, delay type and delay come through; the link count starts at 0 in the new store.
  EXPECT_EQ(std::make_tuple(info.play_times, info.delay_type, info.delay_time, info.link_count),
            std::make_tuple(3, 2, 15, 0));
  std::vector<MacroEvent> events;
  ASSERT_EQ(b_.LoadMacroEvents(newMacro, events), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].record_index, i);
    EXPECT_EQ(events[i].value, 0x41 + i);
    EXPECT_EQ(events[i].delay_time, 10 * i);
    EXPECT_EQ(events[i].desc, L"K" + std::to_wstring(i));
  }
}

TEST_F(ExchangeTest, SameMacroOnTwoKeysIsWrittenTwiceAndBothKeysFollowTheSecondCopy) {
  ProfileInfo p;
  p.name = L"P";
  int pa = a_.AddProfile(p);
  // One macro used by two keys.
  int m = Macro(a_, L"Twice", 2);
  Key(a_, pa, 4, 3, m);
  Key(a_, pa, 5, 3, m);
  const std::wstring path = File("twice.xml");
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", path));

  XmlDocument xml;
  ASSERT_TRUE(xml.Load(path) && xml.Parse());
  ASSERT_TRUE(xml.FindElem(L"profile"));
  xml.IntoElem();
  int infos = 0;
  // Each FindElem call moves to the next macroinfo sibling inside profile. The loop therefore
  // counts one element per key that refers to the macro, and both carry A's id.
  while (xml.FindElem(L"macroinfo")) {
    ++infos;
    EXPECT_EQ(xml.GetAttrib(L"macro_id"), std::to_wstring(m));
    xml.IntoElem();
    EXPECT_TRUE(xml.FindElem(L"macroitems")) << "profile files nest macroitems in macroinfo";
    xml.OutOfElem();
  }
  EXPECT_EQ(infos, 2);

  b_.AddMacro(L"shift ids");
  ProfileImport result;
  ASSERT_TRUE(ImportProfile(b_, path, result));
  // Each written copy creates its own macro in B, and both keys point at the second one created.
  ASSERT_EQ(result.newMacros.size(), 2u);
  std::vector<KeyFunction> keys;
  ASSERT_EQ(b_.LoadKeyFunctions(result.profileId, 0, keys), 2);
  EXPECT_EQ(keys[0].macro_value, result.newMacros[1].macro_id);
  EXPECT_EQ(keys[1].macro_value, result.newMacros[1].macro_id);
}

TEST_F(ExchangeTest, ImportIntoTheExportingDatabaseReusesItsMacros) {
  ProfileInfo p;
  p.name = L"P";
  int pa = a_.AddProfile(p);
  int m = Macro(a_, L"Mine", 3);
  Key(a_, pa, 4, 3, m);
  Key(a_, pa, 5, 3, 999);  // a macro that exists nowhere
  // A file name without '.' gives no name: refused, as a typed empty name is.
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", File("back")));
  std::vector<ProfileInfo> profiles;
  const int count = a_.LoadProfiles(profiles);
  ProfileImport result;
  ExchangeProblem problem;
  // A refused import must add no profile, which the count taken before it shows.
  EXPECT_FALSE(ImportProfile(a_, File("back"), result, 0, nullptr, &problem));
  EXPECT_EQ(problem.fault, ExchangeFault::kNameEmpty);
  EXPECT_EQ(a_.LoadProfiles(profiles), count);

  const std::wstring path = File("back.xml");
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", path));
  // Imported into A itself, the key to m keeps m, and m gains no second set of events.
  ASSERT_TRUE(ImportProfile(a_, path, result));
  EXPECT_EQ(result.name, L"back");
  // The dangling key's macroinfo has an empty name and id 0: it creates
  // nothing, and the key that pointed at nothing is left out and counted.
  EXPECT_TRUE(result.newMacros.empty());
  EXPECT_EQ(result.skippedKeys, 1);
  std::vector<KeyFunction> keys;
  ASSERT_EQ(a_.LoadKeyFunctions(result.profileId, 0, keys), 1);
  EXPECT_EQ(keys[0].macro_value, m);
  std::vector<MacroEvent> events;
  EXPECT_EQ(a_.LoadMacroEvents(m, events), 3) << "no events were added to the existing macro";
}

TEST_F(ExchangeTest, SoftwareActionsAreKeptOnlyWhenTheSameKindOfRowExistsHere) {
  ProfileInfo p;
  p.name = L"P";
  int pa = a_.AddProfile(p);
  // Rows that keys of type 8 and 9 refer to by id. The type-10 key refers to id 77, which was
  // never added.
  int run = a_.AddKeyOtherData({L"calc", L"/usr/bin/calc", 8});
  int web = a_.AddKeyOtherData({L"example.com", L"", 9});
  Key(a_, pa, 4, 8, run);
  Key(a_, pa, 5, 9, web);
  Key(a_, pa, 6, 10, 77);
  const std::wstring path = File("actions.xml");
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", path));

  // In B the id of the web row holds a program instead, and 77 is missing.
  b_.AddKeyOtherData({L"calc", L"/usr/bin/calc", 8});
  // B adds the same program row first, so its id matches run; the next id, where A had the web
  // row, holds a second program.
  b_.AddKeyOtherData({L"rm", L"/bin/rm", 8});
  ProfileImport result;
  ASSERT_TRUE(ImportProfile(b_, path, result));
  std::vector<KeyFunction> keys;
  // Only key 4 is kept: its id still names a row of the same kind. Key 5's id names a program row,
  // and key 6's names no row.
  ASSERT_EQ(b_.LoadKeyFunctions(result.profileId, 0, keys), 1);
  EXPECT_EQ(keys[0].key_code, 4);
  EXPECT_EQ(keys[0].macro_value, run);
}

TEST_F(ExchangeTest, MacroFileRoundTripAndRepeatedImport) {
  int m = Macro(a_, L"Stored name", 4);
  const std::wstring path = File("Fast.combo.xml");
  // The file name "Fast.combo.xml" gives the imported macro the name "Fast", replacing "Stored
  // name".
  ASSERT_TRUE(ExportMacro(a_, m, path));
  // A macro that is gone is written as one with no name and no events.
  ASSERT_TRUE(ExportMacro(a_, m + 100, File("none.xml")));
  {
    XmlDocument gone;
    ASSERT_TRUE(gone.Load(File("none.xml")) && gone.Parse());
    ASSERT_TRUE(gone.FindElem(L"macro"));
    gone.IntoElem();
    ASSERT_TRUE(gone.FindElem(L"macroinfo"));
    EXPECT_EQ(gone.GetAttrib(L"name"), L"");
    ASSERT_TRUE(gone.FindElem(L"macroitems"));
    gone.IntoElem();
    EXPECT_FALSE(gone.FindElem(L"item"));
  }

  XmlDocument xml;
  ASSERT_TRUE(xml.Load(path) && xml.Parse());
  ASSERT_TRUE(xml.FindElem(L"macro"));
  xml.IntoElem();
  ASSERT_TRUE(xml.FindElem(L"macroinfo"));
  EXPECT_EQ(xml.GetAttrib(L"name"), L"Stored name");
  EXPECT_EQ(xml.GetAttrib(L"macro_id"), L"") << "a macro file carries no id";
  ASSERT_TRUE(xml.FindElem(L"macroitems")) << "macroitems is a sibling of macroinfo";

  // Importing the same file twice creates two macros in B, each with all four events and the
  // file's name; nothing is merged by name.
  for (int round = 0; round < 2; ++round) {
    int id = 0;
    std::wstring name;
    ASSERT_TRUE(ImportMacro(b_, path, id, name));
    EXPECT_EQ(name, L"Fast");
    MacroInfo info;
    ASSERT_TRUE(b_.GetMacro(id, info));
    EXPECT_EQ(info.name, L"Fast");
    EXPECT_EQ(info.play_times, 3);
    std::vector<MacroEvent> events;
    ASSERT_EQ(b_.LoadMacroEvents(id, events), 4);
    EXPECT_EQ(events[3].record_index, 3);
    EXPECT_EQ(events[3].desc, L"K3");
  }
  EXPECT_EQ(CountMacros(b_), 2);
}

TEST_F(ExchangeTest, ImportedDelaysAreClamped) {
  // Written by hand, with single-quoted attributes, an item without a value, and delays below,
  // above and inside the allowed range.
  std::ofstream(fs::path(File("d.xml"))) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "<macro><macroinfo times='1' type='1' delaytime='0'/><macroitems>"
                                  "<item type='1' delay_time='-20'/><item type='2' value='65' delay_time='99999'/>"
                                  "<item type='3' value='65' delay_time='300'/></macroitems></macro>";
  int id = 0;
  std::wstring name;
  ASSERT_TRUE(ImportMacro(b_, File("d.xml"), id, name));
  std::vector<MacroEvent> events;
  ASSERT_EQ(b_.LoadMacroEvents(id, events), 3);
  // -20 is raised to 0, 99999 is cut to kMaxEventDelayMs, and 300 is kept unchanged.
  EXPECT_EQ(events[0].delay_time, 0);
  EXPECT_EQ(events[1].delay_time, kMaxEventDelayMs);
  EXPECT_EQ(events[2].delay_time, 300);
}

TEST_F(ExchangeTest, FilesThatDoNotParseOrHaveAnotherRootCreateNothing) {
  ProfileInfo p;
  p.name = L"P";
  int pa = a_.AddProfile(p);
  Key(a_, pa, 4, 3, Macro(a_, L"M", 2));
  const std::wstring good = File("good.xml");
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", good));
  std::string bytes = ReadBytes(good);
  // Cut after the macros: a reader that acts while parsing would create them.
  std::ofstream(fs::path(File("cut.xml")), std::ios::binary) << bytes.substr(0, bytes.size() - 12);
  // A macro file, whose root is macro, so ImportProfile must refuse it; likewise good.xml, a
  // profile file, is refused by ImportMacro below.
  ASSERT_TRUE(ExportMacro(a_, 1, File("macro.xml")));
  std::ofstream(fs::path(File("empty.xml")));
  // A hundred thousand '<' characters, which must be refused without creating anything.
  std::ofstream(fs::path(File("bomb.xml"))) << std::string(100000, '<');

  const int profiles = CountProfiles(b_), macros = CountMacros(b_);
  for (const char* name : {"cut.xml", "macro.xml", "empty.xml", "bomb.xml", "missing.xml"}) {
    ProfileImport result;
    EXPECT_FALSE(ImportProfile(b_, File(name), result)) << name;
    // A failed import leaves profileId at 0.
    EXPECT_EQ(result.profileId, 0);
  }
  for (const char* name : {"cut.xml", "good.xml", "empty.xml", "missing.xml"}) {
    int id = -1;
    std::wstring macroName;
    EXPECT_FALSE(ImportMacro(b_, File(name), id, macroName)) << name;
    // id starts at -1, so the check shows that a failed import sets it to 0 rather than leaving it
    // as it was.
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(CountProfiles(b_), profiles);
  EXPECT_EQ(CountMacros(b_), macros);
}

TEST_F(ExchangeTest, AnImportWhoseCommitFailsReportsFailureAndStoresNothing) {
  ProfileInfo p;
  p.name = L"P";
  const int pa = a_.AddProfile(p);
  Key(a_, pa, 4, 3, Macro(a_, L"M", 2));
  Key(a_, pa, 5, 2, 6);
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", File("Profile.xml")));
  ASSERT_TRUE(ExportMacro(a_, 1, File("Macro.xml")));

  // A deferred constraint is checked by the commit alone: every statement
  // of the import succeeds, then the end of the transaction fails.
  SQLiteDB& db = b_.Database();
  for (const char* sql : {"PRAGMA foreign_keys = ON",
                          "CREATE TABLE anchor(id INTEGER PRIMARY KEY)",
                          "CREATE TABLE guard(ref INTEGER REFERENCES anchor(id) DEFERRABLE INITIALLY DEFERRED)",
                          "CREATE TRIGGER g1 AFTER INSERT ON t_profile_data BEGIN INSERT INTO guard VALUES(1); END",
                          "CREATE TRIGGER g2 AFTER INSERT ON t_macro_data BEGIN INSERT INTO guard VALUES(1); END"})
    ASSERT_EQ(db.Exec(sql), 0) << sql;
  const int profiles = CountProfiles(b_), macros = CountMacros(b_);
  // A normal import makes the new profile active, so an unchanged value shows that this change did
  // not survive the failed commit either.
  const int active = b_.GetActiveProfile();

  ProfileImport result;
  EXPECT_FALSE(ImportProfile(b_, File("Profile.xml"), result));
  // A failed commit reports neither a profile id nor any new macros.
  EXPECT_EQ(result.profileId, 0);
  EXPECT_TRUE(result.newMacros.empty());
  int id = -1;
  std::wstring name;
  EXPECT_FALSE(ImportMacro(b_, File("Macro.xml"), id, name));
  EXPECT_EQ(id, 0);

  EXPECT_EQ(CountProfiles(b_), profiles);
  EXPECT_EQ(CountMacros(b_), macros);
  EXPECT_EQ(b_.GetActiveProfile(), active);
  // The store is usable afterwards: no transaction was left open.
  ASSERT_EQ(db.Exec("DROP TRIGGER g1"), 0);
  ASSERT_EQ(db.Exec("DROP TRIGGER g2"), 0);
  // With the triggers gone, nothing writes to guard any more, and the same file imports normally.
  EXPECT_TRUE(ImportProfile(b_, File("Profile.xml"), result));
  EXPECT_EQ(CountProfiles(b_), profiles + 1);
}

TEST_F(ExchangeTest, KeyCodesNoReportCanCarryAreNotImported) {
  ProfileInfo p;
  p.name = L"P";
  const int pa = a_.AddProfile(p);
  // 0x104 and 0x1FF would alias keys 0x04 and 0xFF once cut to a byte.
  for (int code : {0x04, 0x104, 0x1FF, -3, 255, 254}) Key(a_, pa, code, 2, 0x29);
  const std::wstring path = File("codes.xml");
  ASSERT_TRUE(ExportProfile(a_, pa, L"P", path));
  ProfileImport result;
  ASSERT_TRUE(ImportProfile(b_, path, result));
  std::vector<KeyFunction> keys;
  b_.LoadKeyFunctions(result.profileId, 0, keys);
  std::vector<int> codes;
  for (const KeyFunction& k : keys) codes.push_back(k.key_code);
  // Sorted, so the check does not depend on the order keys load in.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, std::vector<int>({0x04, 254}));
}

TEST(ExchangeNames, FileNameBeforeTheFirstDot) {
  // The name is the last path component up to its first dot, with both '/' and '\' as separators.
  // A path with no dot, or a name that starts with a dot, gives an empty name.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"/x/y/Gaming.second.xml", L"Gaming"}, {L"Gaming.xml", L"Gaming"}, {L"/a.b/c.xml", L"c"},
      {L"/a.b/noext", L""},                   {L".hidden.xml", L""},      {L"C:\\dir\\Win.xml", L"Win"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ImportNameFromPath(path), name) << path.size();
}

}  // namespace
}  // namespace brumkey

// What an exchange file may carry into the store: every field with values
// out of its range, references to rows that are not here, and the limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "keys/exchange_files.h"
#include "store/profile_store.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Concatenates s n times, so any n of 0 or less gives an empty string; the cases use it to push a
// count just past a limit, as Repeat(kPress + kRelease, 40) gives exactly 80 key events.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A profile file: one good macro (file id 7) unless `macros` replaces it,
// and the given key items.
std::string ProfileXml(const std::string& keyItems, const std::string& macros = "") {
  // Because an empty macros string selects the built-in macro, this helper cannot build a profile
  // with no macroinfo at all; a passed string replaces the default, so "macro 1" in the expected
  // errors is the passed macro.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile><profileinfo name='P'/><keyitems>" + keyItems +
         "</keyitems>" +
         (macros.empty() ? "<macroinfo name='M' macro_id='7' times='2' type='1' delaytime='0'><macroitems>"
                           "<item desc='A' type='2' value='65' delay_time='5'/>"
                           "<item desc='A' type='3' value='65' delay_time='5'/></macroitems></macroinfo>"
                         : macros) +
         "</profile>";
}

// The extra attributes in more are spliced in before the closing "/>", so things like macro_value2
// or macro_desc land inside the same item; fn_layer is always 0 here.
std::string Key(int code, int type, int value, const std::string& more = "") {
  return "<item fn_layer='0' key_code='" + std::to_string(code) + "' macro_type='" + std::to_string(type) +
         "' macro_value='" + std::to_string(value) + "' " + more + "/>";
}

// Every macro built here has file id 7, so a Repeat of it gives several macros sharing one id; the
// over-limit case still expects only the count message.
std::string MacroInfoXml(const std::string& attrs, const std::string& items) {
  return "<macroinfo name='M' macro_id='7' " + attrs + "><macroitems>" + items + "</macroitems></macroinfo>";
}

// Unlike a profile file, a macro file has a self-closing macroinfo with macroitems as its sibling,
// not nested inside it.
std::string MacroXml(const std::string& attrs, const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<macro><macroinfo name='M' " + attrs +
         "/><macroitems>" + items + "</macroitems></macro>";
}

// kPress and kRelease form one press/release pair of value 65, and kGoodPlayback holds in-range
// playback fields, so each case can break just the one field it tests.
const std::string kPress = "<item type='2' value='65' delay_time='1'/>";
const std::string kRelease = "<item type='3' value='65' delay_time='1'/>";
const std::string kGoodPlayback = "times='1' type='1' delaytime='0'";

// Each test gets a fresh temporary directory and store, so row counts start from the same state.
class ImportChecks : public ::testing::Test {
 protected:
  // The db subdirectory must exist before Open, which is given the directory with a trailing slash
  // and the name T; the ASSERT stops the test if the store cannot open.
  void SetUp() override {
    fs::create_directories(dir_.path() / "db");
    ASSERT_TRUE(store_.Open(dir_.path().wstring() + L"/", L"T"));
  }
  // Writes in binary so CRLF, 0xFF and UTF-16 bytes reach the file unchanged; reusing a name
  // overwrites the earlier case's file.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    const std::wstring path = dir_.WFile(name);
    std::ofstream(fs::path(path), std::ios::binary) << bytes;
    return path;
  }
  // Builds the query by appending the table name and returns the single COUNT(*) value, or -1 if
  // the step yields no row.
  int Count(const char* table) {
    SQLiteStatement st;
    store_.Database().Prepare(st, (std::string("SELECT COUNT(*) FROM ") + table).c_str());
    return st.Step() == SQLITE_ROW ? st.ColumnInt(0) : -1;
  }
  // A snapshot of the four tables an import can write; comparing snapshots before and after shows
  // a refused file left no row in any of them.
  std::vector<int> Counts() {
    return {Count("t_profile_data"), Count("t_key_macro_data"), Count("t_macro_data"), Count("t_macrorecord")};
  }

  test::TempDir dir_;
  ProfileStore store_;
};

// Each case must fail, name its fault in the message, prefix the message with the file path and
// leave profileId at 0.
TEST_F(ImportChecks, AProfileFileWithAFieldOutOfRangeIsRefusedWholeNamingIt) {
  struct Case {
    std::string xml;
    std::string error;  // a fragment of the message
  };
  // Fragments are matched as substrings, so short ones check only part of the message; the item 2
  // case shows items are counted from 1 and the message carries that item's key_code, 4.
  const Case cases[] = {
      {ProfileXml(Key(4, -1, 1)), "key item 1 (key_code 4): -1 is not a key function type"},
      {ProfileXml(Key(4, 0, 5)), "0 is not a key function type"},
      {ProfileXml(Key(4, 4, 5)), "4 is not a key function type"},
      {ProfileXml(Key(4, 13, 5)), "13 is not a key function type"},
      {ProfileXml(Key(5, 2, 6) + Key(4, 77, 5)), "key item 2 (key_code 4): 77 is not"},
      {ProfileXml(Key(4, 1, 2)), "a disabled key has the value 1"},
      {ProfileXml(Key(4, 2, 256)), "a key code is 1 to 255"},
      {ProfileXml(Key(4, 2, 99999)), "a key code is 1 to 255"},
      {ProfileXml(Key(4, 2, -5)), "a key code is 1 to 255"},
      {ProfileXml(Key(4, 12, 499)), "an extended key code is 500 to 65535"},
      {ProfileXml(Key(4, 12, 65536)), "an extended key code is 500 to 65535"},
      {ProfileXml(Key(4, 3, -2)), "a macro id is positive"},
      {ProfileXml(Key(4, 5, 4)), "a mouse function is 1, 2, 3, 7 or 8"},
      {ProfileXml(Key(4, 6, 8)), "a media function is 1 to 7"},
      {ProfileXml(Key(4, 6, -1)), "a media function is 1 to 7"},
      {ProfileXml(Key(4, 7, 16)), "a shortcut is 1 to 15"},
      {ProfileXml(Key(4, 7, 3, "macro_value2='9'")), "only key functions carry a second or third value"},
      {ProfileXml(Key(4, 2, 6, "macro_value3='-1'")), "second and third value is 0 to 65535"},
      {ProfileXml(Key(4, 8, -1)), "a software action id is positive"},
      {ProfileXml("<item fn_layer='1' key_code='4' macro_type='2' macro_value='6'/>"), "fn_layer 1"},
      {ProfileXml("", MacroInfoXml("times='-7' type='1' delaytime='0'", kPress)), "macro 1: plays -7 times (1 to 99)"},
      {ProfileXml("", MacroInfoXml("times='0' type='1' delaytime='0'", kPress)), "plays 0 times"},
      {ProfileXml("", MacroInfoXml("times='100' type='1' delaytime='0'", kPress)), "plays 100 times"},
      {ProfileXml("", MacroInfoXml("times='1' type='0' delaytime='0'", kPress)), "delay type 0 is not 1, 2 or 3"},
      {ProfileXml("", MacroInfoXml("times='1' type='4' delaytime='0'", kPress)), "delay type 4"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, kPress + "<item type='4' value='65'/>")),
       "macro 1, event 2: type 4 is not 1 (delay), 2 (press) or 3 (release)"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, "<item type='0'/>")), "event 1: type 0"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, "<item type='2' value='0'/>")),
       "event 1: 0 is not a known virtual-key code"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, "<item type='3' value='99999'/>")),
       "99999 is not a known virtual-key code"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, Repeat(kPress + kRelease, 40) + kPress)),
       "macro 1: more than 80 key events"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, Repeat("<item type='1'/>", kMaxImportEventsPerMacro + 1))),
       "macro 1: more than 512 events"},
      {ProfileXml("", "<macroinfo name='Bell\x07' macro_id='3' times='1' type='1'/>"),
       "macro 1: its name holds a control character"},
      // The limits the key page keeps, counted over distinct keys.
      {ProfileXml([] {
         // Codes 4 to 14 are 11 distinct keys remapped with type 2, one over the limit of 10.
         std::string k;
         for (int code = 4; code < 15; ++code) k += Key(code, 2, 6);
         return k;
       }()),
       "11 keys remapped or disabled (at most 10)"},
      {ProfileXml([] {
         // Codes 4 to 16 are 13 distinct keys with type 7, one over the limit of 12.
         std::string k;
         for (int code = 4; code < 17; ++code) k += Key(code, 7, 1);
         return k;
       }()),
       "13 keys with macros or shortcuts (at most 12)"},
      {ProfileXml("", Repeat(MacroInfoXml(kGoodPlayback, kPress), kMaxImportMacros + 1)), "more than 12 macros"},
      {ProfileXml(Repeat(Key(4, 2, 6), kMaxImportKeyItems + 1)), "more than 254 key items"},
      {ProfileXml("<item fn_layer='0' key_code='4' macro_type='2' macro_value='6' macro_desc='" +
                  std::string(kMaxExchangeFileBytes, 'x') + "'/>"),
       "larger than 1024 KiB"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile><profileinfo name='\xff'/></profile>",
       "not valid UTF-8"},
      {"<macro/>", "not a profile file"},
      {"<profile>", "not an XML document"},
  };
  // Taken once before the loop, so the final comparison shows that no case, taken alone or in
  // sequence, wrote a row or changed the active profile.
  const std::vector<int> before = Counts();
  const int active = store_.GetActiveProfile();
  for (const Case& c : cases) {
    // Every case reuses Case.xml, which is why the prefix check below can build the expected path
    // from dir_.File("Case.xml").
    const std::wstring path = Write("Case.xml", c.xml);
    ProfileImport result;
    std::string error;
    // Streaming the fragment labels which case failed in the test output.
    EXPECT_FALSE(ImportProfile(store_, path, result, 0, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "wanted: " << c.error << "\ngot: " << error;
    // rfind with a start position of 0 can only match at the beginning, so this checks the message
    // starts with the import prefix and path.
    EXPECT_EQ(error.rfind("cannot import " + dir_.File("Case.xml") + ": ", 0), 0u) << error;
    // A refused import must leave profileId at 0 rather than pointing at a partly written profile.
    EXPECT_EQ(result.profileId, 0);
  }
  EXPECT_EQ(Counts(), before);
  EXPECT_EQ(store_.GetActiveProfile(), active);
}

// Out-of-range fields refuse the whole file, but these items are dropped and the rest still
// imports; of the nine key items only codes 4 and 5 load back, and skippedKeys reports 6.
TEST_F(ImportChecks, ReferencesToRowsThatAreNotHereAndCodesNoReportCarriesAreLeftOutAndCounted) {
  // Keys 4-7 stay: a key, a macro of the file, a delay clamped into range.
  const std::string xml = ProfileXml(Key(4, 2, 6) + Key(5, 3, 7) + Key(6, 3, 999) + Key(7, 8, 999) +
                                     Key(8, 11, 5) + Key(-5, 2, 6) + Key(255, 2, 6) + Key(300, 2, 6) +
                                     Key(9, 0, 0),
                                     MacroInfoXml("times='2' type='3' delaytime='-100000'",
                                                  "<item type='2' value='65' delay_time='-100000'/>"));
  ProfileImport result;
  std::string error;
  // Unlike the previous test the import succeeds and returns true.
  ASSERT_TRUE(ImportProfile(store_, Write("Mixed.xml", xml), result, 0, &error)) << error;
  EXPECT_EQ(result.skippedKeys, 6);
  std::vector<KeyFunction> keys;
  // LoadKeyFunctions returns the row count, which must be 2, and the rows come back in key_code
  // order 4 then 5.
  ASSERT_EQ(store_.LoadKeyFunctions(result.profileId, 0, keys), 2);
  EXPECT_EQ(keys[0].key_code, 4);
  EXPECT_EQ(keys[1].key_code, 5);
  ASSERT_EQ(result.newMacros.size(), 1u);
  // The file's key 5 named macro id 7, but the store gives the imported macro its own id, so the
  // row must point at newMacros[0].macro_id, not 7.
  EXPECT_EQ(keys[1].macro_value, result.newMacros[0].macro_id);
  MacroInfo info;
  ASSERT_TRUE(store_.GetMacro(keys[1].macro_value, info));
  // The macro's delaytime of -100000 is stored as 0, and below so is its event's delay_time of
  // -100000.
  EXPECT_EQ(info.delay_time, 0);
  std::vector<MacroEvent> events;
  ASSERT_EQ(store_.LoadMacroEvents(info.macro_id, events), 1);
  EXPECT_EQ(events[0].delay_time, 0);
}

// The same checks run on a macro file, whose messages say "the macro" where a profile says "macro
// 1".
TEST_F(ImportChecks, AMacroFileIsCheckedAsTheProfilesMacrosAre) {
  // The 30000-press case is also past the 512-event limit, yet the expected message is the
  // 80-key-event one.
  const std::pair<std::string, std::string> cases[] = {
      {MacroXml("times='-7' type='1' delaytime='0'", kPress), "the macro: plays -7 times"},
      {MacroXml("times='1' type='9' delaytime='0'", kPress), "the macro: delay type 9"},
      {MacroXml(kGoodPlayback, "<item type='5' value='65'/>"), "the macro, event 1: type 5"},
      {MacroXml(kGoodPlayback, "<item type='2' value='-65'/>"), "-65 is not a known virtual-key code"},
      {MacroXml(kGoodPlayback, Repeat("<item type='2' value='65'/>", 30000)), "the macro: more than 80 key events"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<macro><macroitems/></macro>", "it has no macroinfo"},
  };
  const std::vector<int> before = Counts();
  for (const auto& [xml, fragment] : cases) {
    int id = -1;
    std::wstring name;
    std::string error;
    EXPECT_FALSE(ImportMacro(store_, Write("Case.xml", xml), id, name, &error)) << fragment;
    EXPECT_NE(error.find(fragment), std::string::npos) << "wanted: " << fragment << "\ngot: " << error;
    // A refused macro import resets id to 0 even though it started at -1.
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(Counts(), before);
  int id = 0;
  std::wstring name;
  std::string error;
  // Exactly 40 pairs, 80 key events, is accepted, so the 80-event limit is inclusive.
  EXPECT_TRUE(ImportMacro(store_, Write("Good.xml", MacroXml(kGoodPlayback, Repeat(kPress + kRelease, 40))), id,
                          name, &error))
      << error;
  EXPECT_EQ(store_.CountMacroKeyEvents(id), 80);
}

// A macro imported from a file is named after the file, so a file name with a control character or
// a reserved sign is refused the same way a typed name would be.
TEST_F(ImportChecks, NamesTakenFromTheFileNameFollowTheTypedNameRules) {
  const std::string good = MacroXml(kGoodPlayback, kPress);
  const std::pair<std::string, std::string> refused[] = {
      {"Esc\x1b[31m.xml", "holds a control character"},
      {"Bell\x07.xml", "holds a control character"},
      {"Del\x7f.xml", "holds a control character"},
      {"a:b.xml", "holds one of"},
      {"a*b.xml", "holds one of"},
      {"a?b.xml", "holds one of"},
      {"a\"b.xml", "holds one of"},
      {"a<b.xml", "holds one of"},
      {"a|b.xml", "holds one of"},
  };
  const std::vector<int> before = Counts();
  for (const auto& [file, fragment] : refused) {
    const std::wstring path = Write(file, good);
    int id = -1;
    std::wstring name;
    std::string error;
    EXPECT_FALSE(ImportMacro(store_, path, id, name, &error)) << file;
    EXPECT_NE(error.find("named after the file, and its name"), std::string::npos) << error;
    EXPECT_NE(error.find(fragment), std::string::npos) << error;
    // The error must describe the bad character, not echo it: none of the three raw control bytes
    // may appear in the message.
    EXPECT_EQ(error.find_first_of("\x07\x1b\x7f"), std::string::npos) << "printed raw: " << error;
    ProfileImport result;
    // A profile file with the same name is refused with the same fragment.
    EXPECT_FALSE(ImportProfile(store_, Write(file, ProfileXml(Key(4, 2, 6))), result, 0, &error)) << file;
    EXPECT_NE(error.find(fragment), std::string::npos) << error;
  }
  EXPECT_EQ(Counts(), before);
}

// UTF-16LE with a byte-order mark; each '@' becomes a lone high surrogate.
std::string Utf16WithLoneSurrogates(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    // The two-argument constructor is needed because the literal starts with a zero byte, which
    // would otherwise end it at length 0.
    if (c == '@') out += std::string("\x00\xD8", 2);
    else out += std::string{c, '\0'};
  }
  return out;
}

// Control characters are refused whether written raw, as character references such as &#10; and
// &#x85;, or as UTF-8 bytes such as C2 9B for U+009B, and an unpaired surrogate is refused rather
// than replaced.
TEST_F(ImportChecks, TextFieldsCarryNoControlCharacterAndNothingTheDecoderReplaced) {
  // Holds several control characters; only the first, U+001B, is named in the expected messages.
  const std::string esc = "\x1b]0;owned\x07\x1b[2J";
  const std::pair<std::string, std::string> profiles[] = {
      {ProfileXml("", MacroInfoXml(kGoodPlayback, "<item desc='" + esc + "' type='2' value='65'/>")),
       "macro 1, event 1: its desc holds a control character (U+001B)"},
      {ProfileXml("", MacroInfoXml(kGoodPlayback, "<item desc='A&#10;forged line' type='2' value='65'/>")),
       "macro 1, event 1: its desc holds a control character (U+000A)"},
      {ProfileXml("", "<macroinfo name='M&#x85;' macro_id='7' " + kGoodPlayback + "/>"),
       "macro 1: its name holds a control character (U+0085)"},
      {ProfileXml(Key(4, 2, 6, "layout_desc='\xC2\x9B" "2J'")),
       "key item 1: its layout_desc holds a control character (U+009B)"},
      {ProfileXml(Key(4, 2, 6, "macro_desc='x\x7f'")), "key item 1: its macro_desc holds a control character (U+007F)"},
      {ProfileXml(Key(4, 0, 0, "macro_desc='\t'")), "key item 1: its macro_desc holds a control character (U+0009)"},
      {Utf16WithLoneSurrogates("<?xml version=\"1.0\" encoding=\"UTF-16\"?><profile><keyitems>" +
                               Key(4, 2, 6, "macro_desc='A@'") + "</keyitems></profile>"),
       "key item 1: its macro_desc is not valid UTF-16"},
      {Utf16WithLoneSurrogates("<profile><profileinfo name='@'/></profile>"), "it is not valid UTF-16"},
  };
  // Taken after the cases are built and compared after both loops, covering profile and macro
  // files together.
  const std::vector<int> before = Counts();
  for (const auto& [xml, fragment] : profiles) {
    ProfileImport result;
    std::string error;
    EXPECT_FALSE(ImportProfile(store_, Write("Case.xml", xml), result, 0, &error)) << fragment;
    EXPECT_NE(error.find(fragment), std::string::npos) << "wanted: " << fragment << "\ngot: " << error;
  }
  const std::pair<std::string, std::string> macros[] = {
      {MacroXml(kGoodPlayback, "<item desc='" + esc + "' type='2' value='65'/>"),
       "the macro, event 1: its desc holds a control character (U+001B)"},
      {Utf16WithLoneSurrogates("<macro><macroinfo " + kGoodPlayback +
                               "/><macroitems><item desc='@' type='2' value='65'/></macroitems></macro>"),
       "the macro, event 1: its desc is not valid UTF-16"},
      {Utf16WithLoneSurrogates("<macro><!--@--><macroinfo " + kGoodPlayback + "/></macro>"),
       "it is not valid UTF-16"},
  };
  for (const auto& [xml, fragment] : macros) {
    int id = -1;
    std::wstring name;
    std::string error;
    EXPECT_FALSE(ImportMacro(store_, Write("Case.xml", xml), id, name, &error)) << fragment;
    EXPECT_NE(error.find(fragment), std::string::npos) << "wanted: " << fragment << "\ngot: " << error;
  }
  // Neither loop may have written a row.
  EXPECT_EQ(Counts(), before);
  // The same files without the bad characters are taken.
  int id = 0;
  std::wstring name;
  std::string error;
  // The same UTF-16 macro file with 'A' in place of '@' imports, so the refusals come from the
  // lone surrogate and not from UTF-16 itself.
  EXPECT_TRUE(ImportMacro(store_,
                          Write("Fine.xml", Utf16WithLoneSurrogates("<macro><macroinfo " + kGoodPlayback +
                                                                    "/><macroitems><item desc='A' type='2' "
                                                                    "value='65'/></macroitems></macro>")),
                          id, name, &error))
      << error;
}

}  // namespace
}  // namespace brumkey

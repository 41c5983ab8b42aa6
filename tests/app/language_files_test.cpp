// The shipped language files hold every string number the program asks for,
// in both shipped languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/language.h"
#include "app/paths.h"
#include "app/profile_rules.h"
#include "support/temp_dir.h"
#include "util/text.h"
#include "keys/key_codes.h"
#include "keys/key_functions.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::wstring Lookup(const std::string& bytes, int n) {
  return ReadProfileString(bytes, kLangSection, std::to_wstring(n));
}

// Numbers named in the program's sources: string lookups with a literal
// number, and the named string constants.
std::set<int> NumbersInSources() {
  const fs::path root = BRUMKEY_TEST_SOURCE_DIR;
  const std::regex call(R"re(\b(GetLangString|LangString|Str|text_)\(\s*(\d+)\s*[,)])re");
  const std::regex constant(R"re(\bk(Msg|String|Str)[A-Za-z0-9]*\s*=\s*(\d+))re");
  std::set<int> numbers;
  for (const char* folder : {"app", "keys", "lighting", "update"}) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string text = ReadAll(entry.path());
      for (const std::regex* re : {&call, &constant})
        for (auto it = std::sregex_iterator(text.begin(), text.end(), *re); it != std::sregex_iterator(); ++it)
          numbers.insert(std::stoi((*it)[2].str()));
    }
  }
  return numbers;
}

// Numbers the key vocabularies and the layouts' light modes hand out.
std::set<int> NumbersFromTables() {
  std::set<int> numbers;
  auto add = [&](int n) {
    if (n > 0) numbers.insert(n);
  };
  for (int i = -2; i < 40; ++i) {
    add(ShortcutLabel(i));
    add(MediaFunctionLabel(i));
    add(MouseFunctionLabel(i));
    add(TipLabelString(i));
  }
  for (int code = 0; code < 300; ++code) add(MediaCodeDescription(code));
  const std::regex lightName(R"re(<info\s+name="(\d+)")re");
  for (const auto& entry : fs::directory_iterator(fs::path(BRUMKEY_TEST_SOURCE_DIR) / "data/layouts")) {
    const std::string text = ReadAll(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), lightName); it != std::sregex_iterator(); ++it)
      numbers.insert(std::stoi((*it)[1].str()));
  }
  return numbers;
}

class LanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir = fs::path(BRUMKEY_TEST_SOURCE_DIR) / "data/language";
    en_ = ReadAll(dir / "1033.lan");
    pt_ = ReadAll(dir / "1046.lan");
    ASSERT_FALSE(en_.empty());
    ASSERT_FALSE(pt_.empty());
  }
  void ExpectInBoth(const std::set<int>& numbers, const char* where) {
    for (int n : numbers) {
      EXPECT_FALSE(Lookup(en_, n).empty()) << n << " missing from 1033.lan (" << where << ")";
      EXPECT_FALSE(Lookup(pt_, n).empty()) << n << " missing from 1046.lan (" << where << ")";
    }
  }
  std::string en_, pt_;
};

TEST_F(LanguageFiles, EveryNumberTheProgramUsesExistsInBoth) {
  const std::set<int> sources = NumbersInSources();
  const std::set<int> tables = NumbersFromTables();
  // The scan finds the program's lookups, not a handful by chance.
  EXPECT_GE(sources.size(), 10u);
  EXPECT_GE(tables.size(), 55u);
  ExpectInBoth(sources, "sources");
  ExpectInBoth(tables, "tables");
}

TEST_F(LanguageFiles, TheListedNumbersAndTheirNeighboursAreComplete) {
  // The 150 numbers of the string list, the five used without being listed
  // and the export box pair.
  const std::set<int> listed = {
      1,   2,   5,   10,  11,  20,  22,  23,  25,  26,  27,  28,  29,  30,  31,  32,  33,  50,  51,  52,  53,
      55,  56,  60,  61,  65,  82,  83,  85,  86,  87,  89,  90,  91,  100, 101, 102, 103, 104, 105, 106, 107,
      108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 120, 121, 150, 151, 152, 153, 156, 157, 165, 166, 167,
      168, 170, 171, 172, 175, 176, 177, 201, 202, 204, 205, 206, 207, 208, 209, 210, 211, 212, 218, 220, 222,
      223, 227, 228, 230, 231, 232, 233, 234, 235, 236, 252, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279,
      290, 291, 293, 295, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 316, 317, 318, 319,
      320, 321, 322, 323, 325, 326, 327, 329, 330, 331, 335, 336, 337, 363, 364, 365, 366, 367, 368, 369, 370,
      540, 541, 542, 543, 544, 545, 546, 621};
  EXPECT_EQ(listed.size(), 155u);
  ExpectInBoth(listed, "list");
  for (int n = 450; n <= 470; ++n) ExpectInBoth({n}, "colour schemes");
}

TEST_F(LanguageFiles, PortugueseIsWrittenAndTheWordsThePrefixRulesTestAreExact) {
  EXPECT_EQ(Lookup(en_, 65), L"Profile");
  EXPECT_EQ(Lookup(pt_, 65), L"Perfil");
  EXPECT_EQ(Lookup(en_, 331), L"Macro");
  EXPECT_EQ(Lookup(pt_, 331), L"Macro");
  EXPECT_EQ(Lookup(pt_, 61), L"Nenhum teclado encontrado. Conecte o seu teclado.");
  EXPECT_EQ(Lookup(pt_, 53), L"Iluminação");
  // Slider titles end in a blank, kept by the quotes.
  EXPECT_EQ(Lookup(en_, 83), L"Brightness: ");
  EXPECT_EQ(Lookup(pt_, 85), L"Velocidade: ");
  // The two files are different texts, not one copied.
  int same = 0, total = 0;
  for (int n = 1; n < 1000; ++n) {
    const std::wstring a = Lookup(en_, n), b = Lookup(pt_, n);
    if (a.empty()) continue;
    ++total;
    same += a == b;
  }
  EXPECT_GE(total, 200);
  EXPECT_LT(same, total / 8) << "strings identical in both files";
}

TEST(LanguageFallback, AFileThatCannotBeReadGivesEnglishTextsAndOneNotice) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "language");
  std::ofstream(dir.path() / "language" / "1033.lan") << "[KB.DIALOG]\n65=Profile\n151=Pick one\n";
  fs::create_directories(dir.path() / "language" / "1046.lan");  // there, but not a readable file
  std::ofstream(dir.path() / "language" / "1036.lan") << "[KB.DIALOG]\n65=Profil\n";
  SetProgramDirectoryOverride(dir.path().wstring());
  std::vector<std::string> notices;
  SetLanguageNoticeSink([&](const std::string& n) { notices.push_back(n); });
  ResetLanguageNotices();

  struct Case {
    int language;
    std::wstring text65;
    size_t notices;  // after two reads
  };
  const Case cases[] = {{1049, L"Profile", 1}, {1046, L"Profile", 2}, {1036, L"Profil", 2}, {1033, L"Profile", 2}};
  for (const Case& c : cases) {
    SetActiveLanguage(c.language);
    EXPECT_EQ(GetLangString(65), c.text65) << c.language;
    EXPECT_EQ(GetLangString(151), c.language == 1036 ? L"" : L"Pick one") << "a missing key stays empty";
    EXPECT_EQ(notices.size(), c.notices) << c.language;
  }
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("language/1049.lan cannot be read; using 1033 instead"), std::string::npos)
      << notices[0];

  // A new profile gets a real name, not " 1".
  SetActiveLanguage(1049);
  fs::create_directories(dir.path() / "db");
  ProfileStore store;
  ASSERT_TRUE(store.Open(dir.path().wstring() + L"/", L"K"));
  ProfileRules rules(store, [](int n) { return GetLangString(n); }, [] { return GetActiveLanguage(); });
  int id = 0;
  std::wstring name;
  ASSERT_EQ(rules.Add(nullptr, id, name), ProfileResult::Ok);
  EXPECT_EQ(name.rfind(L"Profile ", 0), 0u) << WideToUtf8(name);

  // Without 1033 either the texts are empty, said once.
  fs::remove(dir.path() / "language" / "1033.lan");
  ResetLanguageNotices();
  notices.clear();
  SetActiveLanguage(1033);
  EXPECT_EQ(GetLangString(65), L"");
  EXPECT_EQ(GetLangString(65), L"");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("texts are empty"), std::string::npos);

  SetLanguageNoticeSink({});
  SetActiveLanguage(1033);
  SetProgramDirectoryOverride(L"");
}

}  // namespace
}  // namespace brumkey

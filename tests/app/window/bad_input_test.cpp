// What the window program does with input it cannot use: a database that
// is not one or is damaged, a data folder that refuses writes, a language
// without its file, a string the file lacks; and where its caption puts
// things.
#include "app/store_rescue.h"
#include "app/window/ui_helpers.h"
#include "tests/app/window/window_fixture.h"
#include "util/text.h"

namespace brumkey::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A real SQLite file whose pages past the first are overwritten.
std::string DamagedDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(a TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                   "INSERT INTO t SELECT printf('%0200d', i) FROM n;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4096 * 2);
  const std::string junk(4096 * 4, '\x5A');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  f.close();
  return ReadAll(path);
}

class BadInputTest : public WindowTest {
 protected:
  std::vector<std::string> Aside(const std::string& db) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(db).parent_path()))
      if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
};

TEST(StoreRescueNames, TheAsideNameCarriesTheLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(AsideName("/d/x.db", 1765584000), "/d/x.db.corrupt-20251213-000000");
  unsetenv("TZ");
  tzset();
}

TEST_F(BadInputTest, AnUnusableDatabaseIsMovedAsideAFreshOneStartedAndTheUserTold) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> make;  // writes the file, returns its bytes
  };
  const Case cases[] = {
      {"not a database", [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << "these are someone's notes, not a database\n";
         return ReadAll(p);
       }},
      {"damaged pages", [](const std::string& p) { return DamagedDatabase(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = DatabasePath("K201");
    fs::remove_all(fs::path(db).parent_path());
    fs::create_directories(fs::path(db).parent_path());
    const std::string bytes = c.make(db);
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    Window().SetScriptedAnswer(1);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked().first == 550; }, 2000));
    EXPECT_EQ(Window().LastAsked(), (std::pair<int, int>{550, 551}));
    // Kept, byte for byte, under a timestamped name beside the new file.
    const std::vector<std::string> aside = Aside(db);
    ASSERT_EQ(aside.size(), 1u);
    // Its pages as they were; the database header may carry the journal
    // mode the first open set.
    const std::string kept = ReadAll(aside[0]);
    ASSERT_EQ(kept.size(), bytes.size());
    EXPECT_TRUE(bytes.size() <= 100 ? kept == bytes : kept.compare(100, std::string::npos, bytes, 100, std::string::npos) == 0);
    EXPECT_TRUE(DatabaseFileUsable(db));
    std::vector<ProfileInfo> profiles;
    EXPECT_EQ(Window().Services().Store().LoadProfiles(profiles), 3) << "the new file has the first-run profiles";
    app_.reset();
    EXPECT_EQ(IntegrityCheck(db), "ok");
  }
}

TEST_F(BadInputTest, AHealthyDatabaseIsLeftAloneAndNothingIsSaid) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  Window().SetScriptedAnswer(1);
  ASSERT_TRUE(Settled());
  app_.reset();
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  Window().SetScriptedAnswer(1);
  ASSERT_TRUE(Settled());
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Window().LastAsked().first, 0);
  EXPECT_TRUE(Aside(DatabasePath("K201")).empty());
}

TEST_F(BadInputTest, ADataFolderThatRefusesWritesIsReportedAndTheWindowRuns) {
  // The database folder's name is taken by a file: nothing can be created
  // there, as on a read-only medium.
  const fs::path folder = fs::path(DatabasePath("K201")).parent_path();
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  std::ofstream(folder.string()) << "in the way";
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  Window().SetScriptedAnswer(1);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked().first == 550; }, 2000));
  EXPECT_EQ(Window().LastAsked(), (std::pair<int, int>{550, 552}));
  EXPECT_EQ(ReadAll(folder.string()), "in the way") << "nothing of the user's is touched";
  // The window still answers.
  ASSERT_TRUE(Send({kWmOutsideQuit, 0, kOutsideQuitParam}));
  EXPECT_TRUE(PumpUntil([&] { return !Window().GetSafeHwnd(); }, 2000));
}

TEST_F(BadInputTest, AFolderAtTheDatabasesNameIsReportedNeverMoved) {
  const std::string db = DatabasePath("K201");
  fs::create_directories(db + "/keep");
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  Window().SetScriptedAnswer(1);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(PumpUntil([&] { return Window().LastAsked().first == 550; }, 2000));
  EXPECT_EQ(Window().LastAsked(), (std::pair<int, int>{550, 552}));
  EXPECT_TRUE(fs::exists(db + "/keep"));
  EXPECT_TRUE(Aside(db).empty());
}

TEST_F(BadInputTest, ALanguageWithoutItsFileSpeaksEnglishAndAMissingStringShowsItsNumber) {
  // A program folder whose Portuguese file is gone.
  const fs::path program = dir_.path() / "program";
  const fs::path bin = fs::path(WideToUtf8(BinDir()));
  fs::create_directories(program / "language");
  fs::copy(bin / "config.xml", program / "config.xml");
  fs::copy(bin / "layouts", program / "layouts", fs::copy_options::recursive);
  fs::copy(bin / "language" / "1033.lan", program / "language" / "1033.lan");
  fs::create_directory_symlink(bin / "skins", program / "skins");
  SetProgramDirectoryOverride(Utf8ToWide(program.string() + "/"));
  ReadRegistryNumber(L"LCID");  // the settings file exists from here on
  WriteRegistryText(L"LCID", L"1046");
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(GetActiveLanguage(), 1046);
  auto text = [&](unsigned id) { return dynamic_cast<kelvo::MControlFont*>(Window().GetControl(id))->GetTitle(); };
  EXPECT_EQ(text(55), L"Keyboard connected");
  EXPECT_EQ(text(39), L"Keys");
  EXPECT_EQ(ui::Str(98765), L"98765") << "never an empty control";
  SetActiveLanguage(1033);
}

TEST_F(BadInputTest, CaptionItemsSitOnTheBandsMiddleLineAndTheNameShowsOnce) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  KeyboardDlg& w = Window();
  const kelvo::CRect band = w.GetControl(36)->GetRect();
  const int middle = (band.top + band.bottom) / 2;
  for (unsigned id : {37u, 38u, 39u, 40u, 41u, 42u, 44u, 46u, 47u}) {
    const kelvo::CRect r = w.GetControl(id)->GetRect();
    EXPECT_LE(std::abs((r.top + r.bottom) / 2 - middle), 1) << "control " << id;
  }
  for (unsigned id : {38u, 39u}) {
    unsigned h = 0, v = 0;
    dynamic_cast<kelvo::MControlFont*>(w.GetControl(id))->GetAlignment(h, v);
    EXPECT_EQ(v, 4u) << "text of " << id << " centred vertically";
  }
  // The logo is the mark alone: the name is the title's text.
  const kelvo::CRect logo = w.GetControl(37)->GetRect();
  EXPECT_EQ(logo.Width(), logo.Height());
}

}  // namespace
}  // namespace brumkey::testing

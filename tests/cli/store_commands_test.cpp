/*
 * Drives the command-line tool through the CliTest fixture, whose Run returns the exit status,
 * standard output and standard error of one invocation against a store kept under the fixture's
 * temporary folder. The tests cover profile and macro commands, file import and export, a damaged
 * store, name checks and the per-model layout listing. ExpectRefused takes a listing before and
 * after a refused command, so a refusal is shown to leave the store unchanged. Refusals of a sound
 * request exit 1; an unknown subcommand or an argument that is not UTF-8 exits 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "cli_fixture.h"

namespace brumkey::cli {
namespace {

class StoreCommands : public CliTest {
 protected:
  // A refused command: status 1, a message, and the listing unchanged.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& message,
                     const std::vector<std::string>& listing) {
    // The listing is taken before the command so that the last check catches any change, even one
    // the refusal message hides.
    const std::string before = Run(listing).out;
    Result r = Run(args);
    // args[1] is streamed so a failure names the subcommand; args must therefore hold at least two
    // elements.
    EXPECT_EQ(r.rc, 1) << args[1];
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // A refusal must print nothing on standard output, only its message on standard error.
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(Run(listing).out, before) << args[1];
  }
};

// The first command creates the store file for the default model and its three starting profiles,
// with profile 1 active.
TEST_F(StoreCommands, ProfilesFollowTheListRules) {
  Result r = Run({"profiles", "list"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "1\tProfile 1\t(active)\n2\tProfile 2\n3\tProfile 3\n");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "db" / "Brumkey K201_data_v1.db"));

  ASSERT_EQ(Run({"profiles", "delete", "2"}).rc, 0);
  r = Run({"profiles", "add"});
  // Ids are not reused: the freed id 2 stays free and the new profile gets 4, while the default
  // name takes the freed "Profile 2" because "Profile 1" and "Profile 3" are still in use.
  EXPECT_EQ(r.out, "4\tProfile 2\n");
  // Non-ASCII letters are accepted in names and echoed back unchanged.
  EXPECT_EQ(Run({"profiles", "add", "Jogo ação"}).out, "5\tJogo ação\n");
  EXPECT_EQ(Run({"profiles", "select", "3"}).rc, 0);
  EXPECT_EQ(Run({"profiles", "rename", "3", "Work"}).rc, 0);
  EXPECT_NE(Run({"profiles", "list"}).out.find("3\tWork\t(active)\n"), std::string::npos);

  const std::vector<std::string> list = {"profiles", "list"};
  // Each refusal below is checked against the profile listing, so no partial change may survive,
  // not even from a file that fails halfway through parsing.
  ExpectRefused({"profiles", "add", "bad/name"}, "invalid name", list);
  ExpectRefused({"profiles", "rename", "3", "tab\there"}, "invalid name", list);
  ExpectRefused({"profiles", "rename", "42", "Fine"}, "no profile with id 42", list);
  ExpectRefused({"profiles", "select", "42"}, "no profile with id 42", list);
  ExpectRefused({"profiles", "delete", "x1"}, "not a profile id", list);
  ExpectRefused({"profiles", "export", "42", File("p.xml")}, "no profile with id 42", list);
  ExpectRefused({"profiles", "import", File("missing.xml")}, "cannot import", list);
  std::ofstream(File("broken.xml")) << "<profile><keyitems>";
  ExpectRefused({"profiles", "import", File("broken.xml")}, "cannot import", list);
  // An unknown subcommand is a usage error, exit 2, unlike the refusals above, which exit 1.
  EXPECT_EQ(Run({"profiles", "frobnicate"}).rc, 2);
}

TEST_F(StoreCommands, LastProfileAndTheLimit) {
  Run({"profiles", "list"});
  // Deleting profiles 1 and 2 leaves profile 3 alone, which may not be deleted.
  ASSERT_EQ(Run({"profiles", "delete", "1"}).rc, 0);
  ASSERT_EQ(Run({"profiles", "delete", "2"}).rc, 0);
  ExpectRefused({"profiles", "delete", "3"}, "last profile", {"profiles", "list"});
  // One remaining profile plus 199 added ones reaches the 200-profile limit exactly.
  for (int i = 1; i < 200; ++i) ASSERT_EQ(Run({"profiles", "add"}).rc, 0);
  ASSERT_EQ(Run({"macros", "new", "M"}).rc, 0);
  // The export is made at the limit, so the file is a sound one and the import refusal below can
  // only come from the count.
  ASSERT_EQ(Run({"profiles", "export", "3", File("Full.xml")}).rc, 0);
  ExpectRefused({"profiles", "add"}, "more than 200 profiles", {"profiles", "list"});
  ExpectRefused({"profiles", "import", File("Full.xml")}, "more than 200 profiles", {"profiles", "list"});
}

TEST_F(StoreCommands, ProfileExportImportThroughTheCommandLine) {
  Run({"profiles", "list"});
  // The file is named "Gaming.second.xml" while profile 1 is called "Profile 1", so the imported
  // name must come from the file name with everything from its first dot dropped.
  ASSERT_EQ(Run({"profiles", "export", "1", File("Gaming.second.xml")}).rc, 0);
  Result r = Run({"profiles", "import", File("Gaming.second.xml")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "4\tGaming\n");
  // An imported profile becomes the active one.
  EXPECT_NE(Run({"profiles", "list"}).out.find("4\tGaming\t(active)\n"), std::string::npos);
}

TEST_F(StoreCommands, Macros) {
  Result r = Run({"macros", "new", "Combo"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The first macro in a fresh store gets id 1.
  EXPECT_EQ(r.out, "1\tCombo\n");
  const std::vector<std::string> list = {"macros", "list"};
  ExpectRefused({"macros", "new", "a:b"}, "invalid name", list);
  // An empty name is refused like a name with a separator character.
  ExpectRefused({"macros", "rename", "1", ""}, "invalid name", list);
  ExpectRefused({"macros", "rename", "9", "X"}, "no macro with id 9", list);
  ExpectRefused({"macros", "show", "9"}, "no macro with id 9", list);
  ExpectRefused({"macros", "export", "9", File("m.xml")}, "no macro with id 9", list);
  ExpectRefused({"macros", "import", File("none.xml")}, "cannot import", list);
  // A hand-written macro file: two plays, delay type 1, and a press and release of value 65, the
  // press held 20 ms.
  std::ofstream(File("Fast.xml")) << "<macro><macroinfo times='2' type='1' delaytime='0'/><macroitems>"
                                     "<item desc='A' type='2' value='65' delay_time='20'/>"
                                     "<item desc='A' type='3' value='65' delay_time='0'/></macroitems></macro>";
  r = Run({"macros", "import", File("Fast.xml")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "2\tFast\n");
  r = Run({"macros", "show", "2"});
  // The show output traces the file: macroinfo's times, type and delaytime give the header line,
  // and each item becomes an index, type 2 as "press" and 3 as "release", its value, its delay and
  // its desc.
  EXPECT_EQ(r.out, "2\tFast\nplays 2, delay type 1, fixed delay 0 ms\n0\tpress\t65\t20 ms\tA\n1\trelease\t65\t0 ms\tA\n");
  ASSERT_EQ(Run({"macros", "export", "2", File("Copy.xml")}).rc, 0);
  ASSERT_EQ(Run({"macros", "rename", "2", "Faster"}).rc, 0);
  ASSERT_EQ(Run({"macros", "delete", "1"}).rc, 0);
  // Only macro 2 remains after macro 1 is deleted; its row counts the two items as key events.
  EXPECT_EQ(Run(list).out, "2\tFaster\tplays 2\tdelay type 1\t2 key events\n");
}

TEST_F(StoreCommands, ExportsAndReadsThatFailSaySoAndExitOne) {
  ASSERT_EQ(Run({"macros", "new", "Combo"}).rc, 0);
  ASSERT_EQ(Run({"profiles", "list"}).rc, 0);
  // A folder named like an export target makes the export fail with "it is a folder".
  std::filesystem::create_directory(File("folder.xml"));
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const std::vector<Case> writes = {
      {{"macros", "export", "1", File("folder.xml")}, "it is a folder"},
      {{"macros", "export", "1", File("none/m.xml")}, "does not exist"},
      {{"profiles", "export", "1", File("folder.xml")}, "it is a folder"},
  };
  for (const Case& c : writes) {
    Result r = Run(c.args);
    // c.args[3] is the target path, which names the failing case.
    EXPECT_EQ(r.rc, 1) << c.args[3];
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // A store that lost a table: every reader names the store and the table.
  const std::string db = (dir_.path() / "db" / "Brumkey K201_data_v1.db").string();
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  // Both tables are dropped directly through SQLite so the tool finds the store file present but
  // incomplete.
  ASSERT_EQ(sqlite3_exec(h, "DROP TABLE t_macrorecord; DROP TABLE t_profile_data", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(h);
  const std::vector<Case> reads = {
      {{"macros", "show", "1"}, "no such table: t_macrorecord"},
      {{"macros", "export", "1", File("m.xml")}, "no such table: t_macrorecord"},
      {{"profiles", "list"}, "no such table: t_profile_data"},
  };
  for (const Case& c : reads) {
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, 1) << c.args[1];
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // The message must also carry the store's full path, so the user knows which file is damaged.
    EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // The failed macro export must not leave a partial file behind.
  EXPECT_FALSE(std::filesystem::exists(File("m.xml")));
}

// Control characters give "invalid name" with exit 1, while bytes that are not valid UTF-8 are
// refused earlier as a usage error with exit 2. Argument numbers count from zero at the first word
// after the program: in "profiles add name", "name" is argument 2.
TEST_F(StoreCommands, NamesWithControlCharactersOrBytesThatAreNotUtf8AreRefused) {
  ASSERT_EQ(Run({"macros", "new", "Combo"}).rc, 0);
  const std::vector<std::string> profiles = {"profiles", "list"};
  const std::vector<std::string> macros = {"macros", "list"};
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* error;
    // A reference is enough because the two listing vectors outlive the cases.
    const std::vector<std::string>& listing;
  };
  // The nul case is built with an explicit length so the embedded zero byte stays in the argument;
  // "csi\xc2\x9b" is well-formed UTF-8 for a C1 control character and is still refused as a name;
  // "cut\xc3" ends in the middle of a sequence; the export path holds an encoded surrogate, which
  // UTF-8 does not allow.
  const std::vector<Case> cases = {
      {{"profiles", "add", "red\x1b[31m"}, 1, "invalid name", profiles},
      {{"profiles", "rename", "1", std::string("nul\0x", 5)}, 1, "invalid name", profiles},
      {{"profiles", "rename", "1", "bell\x07"}, 1, "invalid name", profiles},
      {{"profiles", "add", "csi\xc2\x9b"}, 1, "invalid name", profiles},
      {{"macros", "new", "del\x7f"}, 1, "invalid name", macros},
      {{"macros", "rename", "1", "\x01start"}, 1, "invalid name", macros},
      {{"profiles", "add", "bad\xff\xfe"}, 2, "argument 2 is not valid UTF-8", profiles},
      {{"macros", "rename", "1", "cut\xc3"}, 2, "argument 3 is not valid UTF-8", macros},
      {{"macros", "export", "1", File("\xed\xa0\x80.xml")}, 2, "argument 3 is not valid UTF-8", macros},
  };
  for (const Case& c : cases) {
    const std::string before = Run(c.listing).out;
    Result r = Run(c.args);
    // c.args.back() identifies the case, since the bad argument is always the last one.
    EXPECT_EQ(r.rc, c.rc) << c.args.back();
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(Run(c.listing).out, before);
  }
}

TEST_F(StoreCommands, LayoutShowPerModel) {
  Result r = Run({"layout", "show"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // Without --model the default device type 201 is shown: its name, pages, lighting modes, grid
  // and key table.
  EXPECT_NE(r.out.find("Brumkey K201 (device type 201)\npages 0x47: keys macro lighting settings\n"), std::string::npos);
  EXPECT_NE(r.out.find("  mode 9\t0x801\tAreas\n"), std::string::npos);
  EXPECT_NE(r.out.find("grid 6 x 21\n  29 .. 3A"), std::string::npos);
  EXPECT_NE(r.out.find("keys 107\n  0x29\t0\tEsc\tEscape\t14,23,50,59\n"), std::string::npos);
  r = Run({"--model", "101", "layout", "show"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("keys 108\n"), std::string::npos);
  // Choosing a model opens that model's own store file next to the default one.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "db" / "Brumkey K100_data_v1.db"));
  r = Run({"--model", "555", "layout", "show"});
  // An unknown device type exits 1 and names the number it could not find.
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("no model with device type 555"), std::string::npos);
}

}  // namespace
}  // namespace brumkey::cli

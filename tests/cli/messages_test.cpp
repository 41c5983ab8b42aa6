// What brumkeyctl says and the status it exits with, for people and scripts:
// 0 done, 1 failed, 2 usage error, and a message naming the real problem.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/paths.h"
#include "cli_fixture.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

namespace fs = std::filesystem;

// The shipped data folder, holding config.xml, the language files and the layouts.
const std::string kShipped = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data";

class CliMessages : public CliTest {
 protected:
  // A program folder with the shipped config.xml (or `config`), without layouts.
  std::string ProgramWithout(const std::string& config = "") {
    // Only the English language file is copied, so the program folder has no layouts folder and no
    // other language.
    const fs::path dir = dir_.path() / "program";
    fs::create_directories(dir / "language");
    fs::copy_file(kShipped + "/language/1033.lan", dir / "language" / "1033.lan",
                  fs::copy_options::overwrite_existing);
    // An empty argument means the shipped config.xml; any other text is written out as config.xml.
    if (config.empty())
      fs::copy_file(kShipped + "/config.xml", dir / "config.xml", fs::copy_options::overwrite_existing);
    else
      std::ofstream(dir / "config.xml") << config;
    return (dir / "config.xml").string();
  }
  // The K201 store under the data root, which the store tests damage or lock.
  std::string Store() { return (dir_.path() / "db" / "Brumkey K201_data_v1.db").string(); }
};

// Joins the arguments with trailing spaces, used only in failure messages.
std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + " ";
  return s;
}

// Cases are grouped by exit status: 2 when the command line has the wrong form, 1 when the values
// or the config are wrong. Every message must start with "brumkeyctl: " and name the bad value.
TEST_F(CliMessages, ExitStatusAndMessageForEveryKindOfMistake) {
  // The macro created here gets id 1, which the set-playback and add-event cases refer to.
  ASSERT_EQ(Run({"macros", "new", "M"}).rc, 0);
  // macro_type 77 must be rejected on import, with a message naming the item and its key code.
  std::ofstream(File("Bad.xml")) << "<profile><keyitems><item key_code='4' macro_type='77' macro_value='1'/>"
                                    "</keyitems></profile>";
  const std::string broken = File("broken.xml");
  // The keyboard element is never closed, so the parser reports the mismatch at the fourth line,
  // </config>.
  std::ofstream(broken) << "<config>\n<device.info>\n<keyboard name='K'>\n</config>\n";
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;
  };
  const Case cases[] = {
      // usage: the command line has the wrong form
      {{"nosuch"}, 2, "unknown command 'nosuch'"},
      {{"profiles", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"profiles", "frob"}, 2, "unknown subcommand 'frob' of profiles"},
      {{"profiles", "rename", "1"}, 2, "wrong number of arguments for 'profiles rename'"},
      {{"macros", "set-playback", "1", "2"}, 2, "wrong number of arguments for 'macros set-playback'"},
      {{"macros", "add-event", "1", "push", "65"}, 2, "an event is 'press' or 'release', not 'push'"},
      {{"keys", "set", "41", "colour", "1"}, 2, "unknown kind 'colour'"},
      {{"keys", "show", "extra"}, 2, "wrong number of arguments for 'keys show'"},
      {{"light", "dim"}, 2, "unknown subcommand 'dim' of light"},
      {{"colors", "paint"}, 2, "unknown subcommand 'paint' of colors"},
      {{"layout", "draw"}, 2, "unknown subcommand 'draw' of layout"},
      {{"apply"}, 2, "apply takes one of keys, light, colors, all"},
      {{"apply", "everything"}, 2, "not 'everything'"},
      {{"reset-keyboard", "now"}, 2, "reset-keyboard takes no arguments"},
      {{"update", "later"}, 2, "unknown subcommand 'later' of update"},
      // failed: the values are wrong, named as they are
      {{"light", "set", "1", "--area", "1=purple"}, 1, "--area: 'purple' is not a colour"},
      {{"light", "set", "1", "--area", "9=red"}, 1, "--area: '9' is not an area from 1 to 6"},
      {{"light", "set", "1", "--brightness", "-1"}, 1, "--brightness takes a number from 0 to"},
      {{"keys", "set", "41", "key", "-1"}, 1, "not a key code: -1"},
      {{"keys", "set", "41", "key", "300"}, 1, "a key code is 1 to 255"},
      {{"keys", "set", "41", "media", "-3"}, 1, "a media function is a number from 1 to 7"},
      {{"macros", "set-playback", "1", "-7", "1", "0"}, 1, "a macro plays 1 to 99 times"},
      {{"macros", "add-event", "1", "press", "65", "-100000"}, 1, "a delay is 0 to 31000 ms"},
      {{"macros", "show", "-1"}, 1, "not a macro id: -1"},
      {{"profiles", "import", File("Bad.xml")}, 1, "key item 1 (key_code 4): 77 is not a key function type"},
      {{"profiles", "import", File("nothing.xml")}, 1, "nothing.xml: no such file"},
      // failed: config.xml
      {{"--config", File("none/config.xml"), "profiles"}, 1, "none/config.xml: cannot read"},
      {{"--config", broken, "devices"}, 1, "broken.xml: Start-end tags mismatch at line 4"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << Shown(c.args) << "\n" << r.err;
    // rfind from position 0 checks that the text starts with the prefix.
    EXPECT_EQ(r.err.rfind("brumkeyctl: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << Shown(c.args) << "\n" << r.err;
    // A usage error of a known command shows that command's forms.
    if (c.rc == 2 && c.args[0] != "nosuch")
      EXPECT_NE(r.err.find("usage: brumkeyctl [options] " + c.args[0]), std::string::npos) << r.err;
  }
}

TEST_F(CliMessages, AMissingLayoutIsNamedInsteadOfEveryKeyLookingUnknown) {
  // Without layouts, every command that needs K201.xml must fail with that path. It must not
  // report each key as unknown, and nothing may be written.
  const std::string config = ProgramWithout();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"keys", "set", "41", "key", "5"},
           {"keys", "disable", "41"},
           {"colors", "set", "41=FF0000"},
           {"light", "set", "1"},
           {"layout", "show"},
           {"--simulate", "apply", "keys"},
           {"--simulate", "apply", "all"}}) {
    std::vector<std::string> full = {"--config", config};
    full.insert(full.end(), args.begin(), args.end());
    const Result r = Run(full);
    EXPECT_EQ(r.rc, 1) << Shown(args);
    EXPECT_NE(r.err.find("cannot read the keyboard layout " + (dir_.path() / "program" / "layouts" / "K201.xml").string()),
              std::string::npos)
        << Shown(args) << r.err;
    EXPECT_EQ(r.err.find("unknown key code"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("write"), std::string::npos) << "nothing is sent";
  }
}

TEST_F(CliMessages, AStoreThatIsNotADatabaseOrCannotBeWrittenSaysWhy) {
  // The store file is filled with 4096 bytes of arithmetic noise, so SQLite cannot open it as a
  // database.
  fs::create_directories(dir_.path() / "db");
  {
    std::ofstream junk(Store(), std::ios::binary);
    for (int i = 0; i < 4096; ++i) junk.put(static_cast<char>((i * 7919) & 0xFF));
  }
  // Even a read-only listing fails, naming the file and SQLite's reason.
  Result r = Run({"profiles"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("cannot open the database " + Store() + ": file is not a database"), std::string::npos)
      << r.err;

  // With the junk gone, a plain run creates a fresh store for the read-only checks.
  fs::remove(Store());
  ASSERT_EQ(Run({"profiles"}).rc, 0);
  // Read-only even for root: the immutable flag where the file system has it.
  if (geteuid() == 0) {
    // Root bypasses permission bits, so the file is made immutable instead. The comma expression
    // adds the flag to the fetched flags and then writes them back.
    const int fd = open(Store().c_str(), O_RDONLY);
    int flags = 0;
    const bool immutable = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!immutable) {
      if (fd >= 0) close(fd);
      // On a file system without the flag there is no way to make the store read-only for root
      // here.
      GTEST_SKIP() << "no immutable flag here to make the store read-only for root";
    }
    // Every command that writes must fail with SQLite's read-only message and the store path.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"profiles", "add", "New"}, {"profiles", "rename", "1", "New"}, {"keys", "set", "41", "key", "5"},
             {"light", "set", "3", "--brightness", "1"}, {"colors", "set", "41=00FF00"}, {"macros", "new", "M"}}) {
      r = Run(args);
      EXPECT_EQ(r.rc, 1) << Shown(args);
      EXPECT_NE(r.err.find("the database refused the change: attempt to write a readonly database (" + Store()),
                std::string::npos)
          << Shown(args) << r.err;
    }
    // The flag is cleared again so the temporary folder can be removed.
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
  } else {
    // For other users, owner-read only is enough to refuse writes.
    fs::permissions(Store(), fs::perms::owner_read);
    r = Run({"profiles", "add", "New"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("attempt to write a readonly database"), std::string::npos) << r.err;
  }
}

// K201's name and K100's device_info are rewritten so that they climb out of their folders. Both
// models are left out with a message, so no model remains for any command. The file tree is
// compared before and after to show nothing was created.
TEST_F(CliMessages, NamesInConfigThatWouldLeaveTheirFolderAreRefusedAndNothingOutsideIsTouched) {
  std::ifstream in(kShipped + "/config.xml");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string config = std::regex_replace(ss.str(), std::regex("name=\"Brumkey K201\""), "name=\"../../../escaped\"");
  config = std::regex_replace(config, std::regex("device_info=\"K100\""), "device_info=\"../../../x\"");
  const std::string path = ProgramWithout(config);
  fs::create_directories(dir_.path() / "root");
  // Lists every non-directory file under the fixture folder, recursively.
  const auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (!e.is_directory()) out.push_back(e.path().string());
    return out;
  };
  const auto before = files();
  // Where the crafted name would have put the store: db/../../../ from the root.
  const fs::path escaped = dir_.path().parent_path() / "escaped_data_v1.db";
  ASSERT_FALSE(fs::exists(escaped));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"profiles"}, {"--model", "101", "layout", "show"}, {"--model", "101", "keys"}}) {
    std::vector<std::string> full = {"--config", path, "--data-root", (dir_.path() / "root").string()};
    full.insert(full.end(), args.begin(), args.end());
    const Result r = Run(full);
    EXPECT_EQ(r.rc, 1) << Shown(args);
    EXPECT_NE(r.err.find("keyboard 201 left out: its name '../../../escaped' is not a plain file name"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("keyboard 101 left out: its device_info '../../../x'"), std::string::npos) << r.err;
    // With both keyboards left out, no declared model matches the one the command asks for.
    EXPECT_NE(r.err.find("config declares no model with device type"), std::string::npos) << r.err;
  }
  EXPECT_EQ(files(), before) << "no file was created";
  EXPECT_FALSE(fs::exists(escaped));
}

// The global help lists the exit statuses and every command form, and each command in Commands()
// must appear in it. Each command's own --help must start with its usage line and include its
// summary and every option, on out, with nothing on err.
TEST_F(CliMessages, EveryCommandHasHelpAndEveryFormIsListed) {
  const Result all = Run({"--help"});
  ASSERT_EQ(all.rc, 0);
  EXPECT_NE(all.out.find("exit status: 0 done, 1 failed, 2 usage error"), std::string::npos);
  for (const char* form : {"macros add-event ID press|release VK", "macros set-delay ID INDEX MS",
                           "macros set-playback ID TIMES TYPE DELAY", "profiles [list]", "keys [show]",
                           "colors [show]", "light modes", "apply keys|light|colors|all"})
    EXPECT_NE(all.out.find(form), std::string::npos) << form;
  for (const Command& c : Commands()) {
    EXPECT_NE(all.out.find("  " + c.name + " "), std::string::npos) << c.name;
    const Result r = Run({c.name, "--help"});
    EXPECT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.out.rfind("usage: brumkeyctl [options] " + c.name, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.name;
    for (const CommandOption& o : c.options) EXPECT_NE(r.out.find(o.name), std::string::npos) << c.name;
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

TEST_F(CliMessages, BareCommandsListAndJsonCoversEveryCommandThatPrintsData) {
  // 0x2A is stored here and shows up later in the JSON as value 42.
  ASSERT_EQ(Run({"keys", "set", "41", "key", "0x2A"}).rc, 0);
  ASSERT_EQ(Run({"colors", "set", "41=FF8000"}).rc, 0);
  ASSERT_EQ(Run({"profiles", "export", "1", File("p.xml")}).rc, 0);
  ASSERT_EQ(Run({"macros", "new", "Combo"}).rc, 0);
  ASSERT_EQ(Run({"macros", "export", "1", File("m.xml")}).rc, 0);
  // Each bare command must print exactly what its listing subcommand prints.
  for (const auto& [bare, full] : std::vector<std::pair<std::string, std::string>>{
           {"profiles", "list"}, {"macros", "list"}, {"keys", "show"}, {"light", "show"}, {"colors", "show"}}) {
    const Result a = Run({bare}), b = Run({bare, full});
    EXPECT_EQ(a.rc, 0) << bare << a.err;
    EXPECT_EQ(a.out, b.out) << bare;
  }
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  // Only prefixes are compared. The profile add and import get ids 4 and 5. The macros Fire and
  // the import get 2 and 3, because Combo took 1.
  const Case cases[] = {
      {{"--json", "keys", "show"},
       "{\"profile\":1,\"keys\":[{\"keyCode\":41,\"legend\":\"ESC\",\"kind\":\"key\",\"type\":2,\"value\":42,"},
      {{"--json", "colors"}, "{\"colors\":[{\"keyCode\":41,\"color\":\"FF8000\"}]}"},
      {{"--json", "light", "show"}, "{\"mode\":"},
      {{"--json", "light", "modes"}, "{\"modes\":[{\"mode\":"},
      {{"--json", "light", "set", "3", "--brightness", "2"}, "{\"mode\":3,\"brightness\":2,"},
      {{"--json", "profiles", "add", "Gaming"}, "{\"id\":4,\"name\":\"Gaming\"}\n"},
      {{"--json", "profiles", "import", File("p.xml")}, "{\"id\":5,\"name\":\"p\"}\n"},
      {{"--json", "macros", "new", "Fire"}, "{\"id\":2,\"name\":\"Fire\"}\n"},
      {{"--json", "macros", "import", File("m.xml")}, "{\"id\":3,\"name\":"},
      {{"--simulate=201", "--json", "firmware-version"}, "{\"version\":\"0x"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, 0) << Shown(c.args) << r.err;
    EXPECT_EQ(r.out.rfind(c.json, 0), 0u) << Shown(c.args) << "\n" << r.out;
    // Each JSON answer ends with a newline and contains no tab, which is the separator of the text
    // form.
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\t'), std::string::npos) << "no text lines under --json: " << r.out;
  }
}

// Counts how often the stream was flushed, and the lines it held then.
class FlushCounter : public std::stringbuf {
 public:
  // A copy of everything written so far, taken at each flush.
  std::vector<std::string> atFlush;

 protected:
  // Flushing the ostream calls sync on its buffer. The snapshot is taken there, and returning 0
  // reports success.
  int sync() override {
    atFlush.push_back(str());
    return 0;
  }
};

TEST_F(CliMessages, TraceLinesReachTheStreamOneByOne) {
  FlushCounter buf;
  std::ostream out(&buf);
  std::ostringstream err;
  // Main writes to an ostream over FlushCounter, so each of its flushes is observed.
  const int rc = Main({"brumkeyctl", "--config", kShipped + "/config.xml", "--data-root", dir_.path().string(),
                       "--simulate", "--trace", "apply", "keys"},
                      out, err);
  ASSERT_EQ(rc, 0) << err.str();
  const std::string text = buf.str();
  const auto lines = std::count(text.begin(), text.end(), '\n');
  // apply keys on the simulated keyboard must trace more than five lines for the check to mean
  // anything.
  ASSERT_GT(lines, 5);
  // Each flush ends a line, and every line was flushed on its own.
  ASSERT_GE(static_cast<long>(buf.atFlush.size()), lines) << text << "---" << (buf.atFlush.empty() ? "" : buf.atFlush.back());
  for (const std::string& s : buf.atFlush) EXPECT_TRUE(s.empty() || s.back() == '\n');
}

// settings.ini asks for LCID 1049, but the program folder holds only 1033.lan, so the language
// falls back to English.
TEST_F(CliMessages, AMissingLanguageFileFallsBackToEnglishAndSaysSoOnce) {
  const std::string config = ProgramWithout();
  fs::copy(kShipped + "/layouts", dir_.path() / "program" / "layouts");
  const std::string settings = File("settings.ini");
  std::ofstream(settings) << "[SOFTWARE\\Brumkey]\nLCID=1049\n";
  // The override is cleared right after the run so later tests read the normal settings path.
  SetSettingsPathOverride(Utf8ToWide(settings));
  const Result r = Run({"--config", config, "profiles", "add"});
  SetSettingsPathOverride(L"");
  // Exactly one line on err: the fallback notice.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("brumkeyctl: " + (dir_.path() / "program" / "language" / "1049.lan").string() +
                       " cannot be read; using 1033 instead"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(r.rc, 0) << r.err;
  // profiles add without a name creates "Profile 4" with id 4, printed tab-separated with no
  // padding before the id.
  EXPECT_EQ(r.out, "4\tProfile 4\n") << "not ' 4'";
}

}  // namespace
}  // namespace brumkey::cli

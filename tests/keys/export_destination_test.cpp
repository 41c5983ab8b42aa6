// Where an export lands: into what the user named, never in place of it,
// and every store read or write that fails is a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "keys/exchange_files.h"
#include "store/profile_store.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so it can be compared byte for byte with the reference export.
std::string ReadAllBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// lstat reports a symlink itself rather than its target. The result is not checked, so a path that
// does not exist gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

// Runs `f` with file descriptor 1 sent to `file`.
bool WithStdoutTo(const std::string& file, const std::function<bool()>& f) {
  // Flushes before and after the swap, so stdio output buffered for either descriptor goes where
  // it was meant to; the saved duplicate restores the real stdout afterwards.
  std::fflush(stdout);
  const int saved = dup(1);
  FILE* sink = std::fopen(file.c_str(), "wb");
  dup2(fileno(sink), 1);
  const bool ok = f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(sink);
  return ok;
}

// The read end of a named pipe, opened without waiting for a writer.
int OpenPipeReader(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// Everything written until the writer closes.
std::string DrainPipe(int fd) {
  // The descriptor was opened non-blocking only so that open would not wait for a writer. Reads
  // now block, so end of file comes only when the writer closes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  for (;;) {
    // An interrupted read is retried; end of file or any other error ends the drain.
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fd);
  return out;
}

class ExportDestination : public ::testing::Test {
 protected:
  // Each test starts with a store holding the macro Combo, with three key events of values 0x41 to
  // 0x43. Its export sits in reference.xml as the bytes every other export must match.
  void SetUp() override {
    fs::create_directories(dir_.path() / "db");
    ASSERT_TRUE(store_.Open(dir_.path().wstring() + L"/", L"M"));
    macro_ = store_.AddMacro(L"Combo");
    std::vector<MacroEvent> events(3);
    for (int i = 0; i < 3; ++i) {
      events[i].type = 2;
      events[i].value = 0x41 + i;
      events[i].record_index = i;
    }
    ASSERT_TRUE(store_.ReplaceMacroEvents(macro_, events));
    ASSERT_TRUE(ExportMacro(store_, macro_, dir_.WFile("reference.xml")));
    reference_ = ReadAllBytes(dir_.File("reference.xml"));
    // value 67 is the third event, 0x41 + 2, so the reference holds all three events.
    ASSERT_NE(reference_.find("value=\"67\""), std::string::npos);
  }
  // Files in the folder other than those the test made: temporaries left behind.
  std::vector<std::string> Strays(const std::vector<std::string>& expected) {
    // Anything in the folder that is not listed in expected is reported, so a temporary left by an
    // export shows up.
    std::vector<std::string> strays;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) strays.push_back(name);
    }
    return strays;
  }

  test::TempDir dir_;
  ProfileStore store_;
  int macro_ = 0;
  std::string reference_;
};

TEST_F(ExportDestination, WritesIntoWhatItIsGivenAndReplacesOnlyRegularFiles) {
  // Permission bits do not hold back root, so the read-only case succeeds only when running as
  // root.
  const bool root = geteuid() == 0;
  const std::string d = dir_.path().string();
  struct Case {
    const char* what;
    std::function<std::string()> setup;  // returns the path to export to
    bool ok;
    const char* error;                       // fragment of the message on failure
    std::function<void(const std::string&)> check;
  };
  std::thread fifoReader;
  std::string fifoBytes;
  const std::vector<Case> cases = {
      {"new file", [&] { return d + "/new.xml"; }, true, "",
       [&](const std::string& p) {
         EXPECT_EQ(ReadAllBytes(p), reference_);
         // A new file gets 0666 less the process umask. The inner lambda reads the umask by
         // setting it to 0 and putting it back; with umask 022 the expected mode is 0644.
         EXPECT_EQ(ModeOf(p) & 0777, 0666u & ~[] { mode_t m = umask(0); umask(m); return m; }());
       }},
      {"existing file keeps its mode",
       [&] {
         WriteText(d + "/old.xml", "old");
         chmod((d + "/old.xml").c_str(), 0640);
         return d + "/old.xml";
       },
       true, "",
       [&](const std::string& p) {
         EXPECT_EQ(ReadAllBytes(p), reference_);
         EXPECT_TRUE(S_ISREG(ModeOf(p)));
         // The content is replaced, but the file keeps 0640, the mode it had before the export.
         EXPECT_EQ(ModeOf(p) & 07777, 0640u);
       }},
      {"symlink: the target is replaced, the link stays",
       [&] {
         WriteText(d + "/target.xml", "old");
         fs::create_symlink(d + "/target.xml", d + "/link.xml");
         return d + "/link.xml";
       },
       true, "",
       [&](const std::string& p) {
         EXPECT_TRUE(S_ISLNK(ModeOf(p)));
         // The link is still a link, and the file it points to now holds the export.
         EXPECT_EQ(ReadAllBytes(d + "/target.xml"), reference_);
       }},
      {"read-only file",
       [&] {
         WriteText(d + "/ro.xml", "old");
         chmod((d + "/ro.xml").c_str(), 0444);
         return d + "/ro.xml";
       },
       root, "Permission denied",
       [&](const std::string& p) {
         EXPECT_EQ(ModeOf(p) & 07777, 0444u);
         // Without root the write is refused, and the file keeps both its mode and its old
         // content.
         EXPECT_EQ(ReadAllBytes(p), root ? reference_ : "old");
       }},
      {"folder",
       [&] {
         // A folder at the target path makes the export fail, and nothing is written inside it.
         fs::create_directory(d + "/folder.xml");
         return d + "/folder.xml";
       },
       false, "it is a folder", [&](const std::string& p) { EXPECT_TRUE(fs::is_empty(p)); }},
      {"missing folder", [&] { return d + "/nowhere/m.xml"; }, false, "does not exist",
       [&](const std::string& p) { EXPECT_FALSE(fs::exists(fs::path(p).parent_path())); }},
      {"link to nothing",
       [&] {
         // A link whose target does not exist is refused, and the export must not create that
         // target through it.
         fs::create_symlink(d + "/absent.xml", d + "/dangling.xml");
         return d + "/dangling.xml";
       },
       false, "link to nothing",
       [&](const std::string& p) {
         EXPECT_TRUE(S_ISLNK(ModeOf(p)));
         EXPECT_FALSE(fs::exists(d + "/absent.xml"));
       }},
  };
  // The fixture's own entries; the names the cases made are added after the loop.
  std::vector<std::string> made = {"db", "reference.xml"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.setup();
    std::string error;
    // The error text is printed on a mismatch, and it is searched for the case's fragment when
    // failure is expected.
    EXPECT_EQ(ExportMacro(store_, macro_, fs::path(path).wstring(), &error), c.ok) << error;
    if (!c.ok) EXPECT_NE(error.find(c.error), std::string::npos) << error;
    c.check(path);
  }
  for (const char* name : {"new.xml", "old.xml", "target.xml", "link.xml", "ro.xml", "folder.xml", "dangling.xml"})
    made.push_back(name);
  // Failed exports as well as successful ones must leave no temporary file in the folder.
  EXPECT_EQ(Strays(made), std::vector<std::string>{}) << "temporary files left behind";
}

TEST_F(ExportDestination, DeviceOrPipeIsWrittenIntoAndItsErrorsReported) {
  const std::string path = dir_.File("full");
  // A node like /dev/full made in our own folder where we may; a pipe elsewhere.
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    std::string error;
    EXPECT_FALSE(ExportMacro(store_, macro_, fs::path(path).wstring(), &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(S_ISCHR(ModeOf(path))) << "the device node was replaced";
    return;
  }
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string got;
  // The reader is there before the export opens the pipe.
  std::thread reader([&, fd = OpenPipeReader(path)] { got = DrainPipe(fd); });
  std::string error;
  EXPECT_TRUE(ExportMacro(store_, macro_, fs::path(path).wstring(), &error)) << error;
  reader.join();
  EXPECT_EQ(got, reference_);
  // The export wrote through the pipe instead of putting a file in its place.
  EXPECT_TRUE(S_ISFIFO(ModeOf(path))) << "the pipe was replaced";
}

TEST_F(ExportDestination, APipeThatIsNotReadYetLeavesTheStoreFreeForOthers) {
  // More than a pipe holds, so the export waits for its reader.
  std::vector<MacroEvent> events(kMaxImportEventsPerMacro);
  // Each event carries a 400-character description, so the export grows past 128 KiB.
  for (int i = 0; i < kMaxImportEventsPerMacro; ++i) {
    events[i].type = 1;
    events[i].record_index = i;
    events[i].desc = std::wstring(400, L'd');
  }
  ASSERT_TRUE(store_.ReplaceMacroEvents(macro_, events));
  ASSERT_TRUE(ExportMacro(store_, macro_, dir_.WFile("whole.xml")));
  const std::string whole = ReadAllBytes(dir_.File("whole.xml"));
  ASSERT_GT(whole.size(), 128u * 1024);

  const std::string path = dir_.File("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = OpenPipeReader(path);
  ASSERT_GE(reader, 0);
  std::string error;
  auto exported = std::async(std::launch::async,
                             [&] { return ExportMacro(store_, macro_, fs::path(path).wstring(), &error); });
  // After 200 ms the export is still running, stuck writing to the pipe that nobody drains.
  ASSERT_EQ(exported.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Another user of the store writes while the export waits on the pipe.
  auto other = std::async(std::launch::async, [&] { return store_.AddMacro(L"Meanwhile"); });
  const bool free = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Drained only after the other write has had its chance, so the export stays blocked for the
  // whole check.
  const std::string got = DrainPipe(reader);
  EXPECT_TRUE(free) << "the store stayed locked while the export waited";
  EXPECT_GT(other.get(), 0);
  EXPECT_TRUE(exported.get()) << error;
  EXPECT_EQ(got, whole);
}

TEST_F(ExportDestination, DashIsStandardOutput) {
  const std::string captured = dir_.File("stdout.txt");
  // "-" sends the export to standard output, which WithStdoutTo captures into a file.
  EXPECT_TRUE(WithStdoutTo(captured, [&] { return ExportMacro(store_, macro_, L"-"); }));
  EXPECT_EQ(ReadAllBytes(captured), reference_);
  EXPECT_FALSE(fs::exists(dir_.path() / "-"));
}

TEST_F(ExportDestination, AFailedStoreReadWritesNothing) {
  ProfileInfo p;
  p.name = L"P";
  const int profile = store_.AddProfile(p);
  KeyFunction k;
  k.profile = profile;
  k.key_code = 4;
  k.macro_type = 3;
  k.macro_value = macro_;
  ASSERT_GT(store_.SaveKeyFunction(k), 0);
  // Dropping the events table makes every read of macro events fail.
  ASSERT_EQ(store_.Database().Exec("DROP TABLE t_macrorecord"), 0);
  struct Case {
    const char* what;
    std::function<bool(const std::wstring&, std::string*)> run;
  };
  const std::vector<Case> cases = {
      {"macro", [&](const std::wstring& f, std::string* e) { return ExportMacro(store_, macro_, f, e); }},
      {"profile with the macro",
       [&](const std::wstring& f, std::string* e) { return ExportProfile(store_, profile, L"P", f, e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own output path, which must still not exist after the failure.
    const std::string out = dir_.File(std::string(c.what) + ".xml");
    std::string error;
    EXPECT_FALSE(c.run(fs::path(out).wstring(), &error));
    EXPECT_NE(error.find("t_macrorecord"), std::string::npos) << error;
    // The error names both the missing table and the store's path.
    EXPECT_NE(error.find(store_.GetPath()), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(out));
  }
  std::vector<MacroEvent> events;
  // A failed read returns -1, which tells it apart from a macro with no events.
  EXPECT_EQ(store_.LoadMacroEvents(macro_, events), -1);
  // With the key table dropped, the profile export fails at the key read, and its error names that
  // table.
  ASSERT_EQ(store_.Database().Exec("DROP TABLE t_key_macro_data"), 0);
  std::vector<KeyFunction> keys;
  EXPECT_EQ(store_.LoadKeyFunctions(profile, 0, keys), -1);
  std::string error;
  EXPECT_FALSE(ExportProfile(store_, profile, L"P", dir_.WFile("p.xml"), &error));
  EXPECT_NE(error.find("t_key_macro_data"), std::string::npos) << error;
}

}  // namespace
}  // namespace brumkey

/*
 * Checks how other programs are started and documents opened on the desktop: detached starts and
 * their failures, splitting a command line into words with no shell expansion, the choice between
 * running a program and opening the text, and the arguments that arrive. The started programs are
 * shell scripts that write their arguments to a file and then touch a '.done' marker. WaitForLines
 * polls for that marker, so each check waits for its own child to finish writing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/key_action_host.h"
#include "app/platform/desktop_launch.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Waits for a file another process writes, then returns its lines.
std::vector<std::string> WaitForLines(const std::string& file) {
  // Polls every 10 ms, at most 500 times (about five seconds), then reads whatever is there. A
  // child that never writes therefore shows as a wrong or empty list instead of a hang.
  for (int i = 0; i < 500 && !fs::exists(file + ".done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program that writes each argument on a line of `out`.
void WriteRecorder(const std::string& path, const std::string& out) {
  // The marker is touched only after the argument lines are written, so a waiter that sees it
  // reads a complete file.
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out
                      << "'\ntouch '" << out << ".done'\n";
  fs::permissions(path, fs::perms::owner_all);
}

TEST(DesktopLaunch, StartsDetachedAndReportsFailures) {
  test::TempDir dir;
  const std::string file = dir.File("started");
  ASSERT_TRUE(os::StartDetached("/bin/sh", {"-c", "echo started > '" + file + "'; touch '" + file + ".done'"}));
  ASSERT_EQ(WaitForLines(file), std::vector<std::string>{"started"});
  // A name missing from PATH, a path that does not exist and an empty name must each make the call
  // itself return false.
  EXPECT_FALSE(os::StartDetached("brumkey-no-such-program"));
  EXPECT_FALSE(os::StartDetached("/nonexistent/program"));
  EXPECT_FALSE(os::StartDetached(""));
  EXPECT_FALSE(os::OpenWithDesktop(""));
}

TEST(DesktopLaunch, ShellWordsAreSplitWithoutExpansion) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> words;
  };
  // Quotes group blanks into one word and a backslash escapes one character. The pieces of
  // 'it'\''s' join into it's, while $(...), backticks, ; | and & stay plain text. An open quote or
  // a trailing backslash fails, and blank text gives no words.
  const Case cases[] = {
      {"prog a b", true, {"prog", "a", "b"}},
      {"  prog\t a  ", true, {"prog", "a"}},
      {"prog 'two words' \"x y\"", true, {"prog", "two words", "x y"}},
      {"prog a\\ b", true, {"prog", "a b"}},
      {"prog \"q\\\"uote\" 'it'\\''s'", true, {"prog", "q\"uote", "it's"}},
      {"prog $(rm -rf x) `id` ; | &", true, {"prog", "$(rm", "-rf", "x)", "`id`", ";", "|", "&"}},
      {"prog ''", true, {"prog", ""}},
      {"prog 'open", false, {}},
      {"prog \"open", false, {}},
      {"prog \\", false, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(os::SplitShellWords(c.text, words), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(DesktopLaunch, RunProgramTextIsPlannedAsExecuteOrOpen) {
  test::TempDir dir;
  const std::string exe = dir.File("my tool");
  WriteRecorder(exe, dir.File("unused"));
  const std::string doc = dir.File("notes.txt");
  std::ofstream(doc) << "x";
  using P = os::LaunchPlan;
  struct Case {
    std::string text;
    P::Kind kind;
    std::string program;
    std::vector<std::string> args;
  };
  // The whole text is first taken as a path, so an unquoted path with a blank still runs. An
  // existing executable runs with the words after it as arguments, and a bare name is looked up in
  // PATH. A document, folder or address is opened whole. Failures give kNone with an empty program
  // and no arguments.
  const Case cases[] = {
      {exe, P::kExecute, exe, {}},                                   // blanks in the path
      {"'" + exe + "' -v 'a b'", P::kExecute, exe, {"-v", "a b"}},
      {doc, P::kOpen, doc, {}},                                      // a document
      {dir.path().string(), P::kOpen, dir.path().string(), {}},      // a folder
      {"\"" + doc + "\"", P::kOpen, doc, {}},
      {"https://example.org/a b", P::kOpen, "https://example.org/a b", {}},
      {"sh -c 'exit 0'", P::kExecute, "sh", {"-c", "exit 0"}},       // found in PATH
      {"brumkey-no-such-program x", P::kNone, "", {}},
      {doc + " extra", P::kNone, "", {}},                            // not executable
      {"sh 'open", P::kNone, "", {}},
      {"   ", P::kNone, "", {}},
  };
  for (const Case& c : cases) {
    const P plan = os::PlanRunProgram(c.text);
    EXPECT_EQ(plan.kind, c.kind) << c.text;
    EXPECT_EQ(plan.program, c.program) << c.text;
    EXPECT_EQ(plan.args, c.args) << c.text;
  }
}

TEST(DesktopLaunch, ArgumentsReachTheProgramAsWrittenAndNoShellRunsThem) {
  test::TempDir dir;
  const std::string out = dir.File("args");
  const std::string exe = dir.File("rec ord");
  WriteRecorder(exe, out);
  const std::string marker = dir.File("marker");
  DesktopKeyActionHost host({}, {});
  // If a shell ran this line, $(touch ...) would create the marker and ';' would end the command;
  // instead both arrive as plain arguments.
  host.StartProgram(Utf8ToWide("'" + exe + "' one 'two words' '$(touch " + marker + ")' ';' x"));
  EXPECT_EQ(WaitForLines(out),
            (std::vector<std::string>{"one", "two words", "$(touch " + marker + ")", ";", "x"}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(DesktopLaunch, DocumentsAndAddressesGoToTheDesktopHandler) {
  test::TempDir dir;
  // A stand-in xdg-open first in PATH records what it is asked to open.
  fs::create_directories(dir.path() / "bin");
  const std::string out = dir.File("opened");
  WriteRecorder(dir.File("bin/xdg-open"), out);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.File("bin") + ":" + oldPath).c_str(), 1);
  const std::string doc = dir.File("read me.txt");
  std::ofstream(doc) << "x";
  DesktopKeyActionHost host({}, {});
  host.StartProgram(Utf8ToWide(doc));
  EXPECT_EQ(WaitForLines(out), std::vector<std::string>{doc});
  // The output file is reused, so the old marker goes first; otherwise WaitForLines would return
  // at once with the earlier line.
  fs::remove(out + ".done");
  host.OpenDocument(L"https://example.org/?q=a b");
  EXPECT_EQ(WaitForLines(out), std::vector<std::string>{"https://example.org/?q=a b"});
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace brumkey

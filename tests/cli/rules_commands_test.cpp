// brumkeyctl rules and window focus, run as a user types them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/platform/focus_message.h"
#include "cli_fixture.h"

namespace brumkey::cli {
namespace {

class RulesCommands : public CliTest {
 protected:
  // A refused command: its status, a message, and the rules as they were.
  void ExpectRefused(const std::vector<std::string>& args, int rc, const std::string& message) {
    // Beyond the status and message, a refusal must print nothing to stdout and leave the rule
    // list unchanged.
    const std::string before = Run({"rules", "list"}).out;
    const Result r = Run(args);
    EXPECT_EQ(r.rc, rc) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(Run({"rules", "list"}).out, before);
  }
};

TEST_F(RulesCommands, RulesAreAddedListedInTheOrderTheyAreTriedAndRemoved) {
  ASSERT_EQ(Run({"rules", "list"}).out, "");
  // The new profile gets id 4, and rules added to it report their id and pattern.
  ASSERT_EQ(Run({"profiles", "add", "Games"}).out, "4\tGames\n");
  Result r = Run({"rules", "add", "4", "--class", "Steam"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "1\tSteam\n");
  EXPECT_EQ(Run({"rules", "add", "2", "--title", "Straße — Übersicht", "--match", "contains"}).out,
            "2\tStraße — Übersicht\n");
  // The option=value form works too, and under --json the reply is an object of id and name.
  EXPECT_EQ(Run({"--json", "rules", "add", "4", "--exe=/usr/bin/x(.*)$", "--match=regex"}).out,
            "{\"id\":3,\"name\":\"/usr/bin/x(.*)$\"}\n");
  EXPECT_EQ(Run({"rules", "add", "1", "--instance", "xterm"}).rc, 0);
  // Profile 1 before 2 before 4, as the list is tried.
  EXPECT_EQ(Run({"rules"}).out,
            "4\t1\tProfile 1\tinstance\texact\txterm\n"
            "2\t2\tProfile 2\ttitle\tcontains\tStraße — Übersicht\n"
            "1\t4\tGames\tclass\texact\tSteam\n"
            "3\t4\tGames\texe\tregex\t/usr/bin/x(.*)$\n");
  EXPECT_EQ(Run({"--json", "rules", "list"}).out,
            "{\"rules\":[{\"id\":4,\"profile\":1,\"profileName\":\"Profile 1\",\"kind\":\"instance\",\"match\":\"exact\","
            "\"pattern\":\"xterm\"},{\"id\":2,\"profile\":2,\"profileName\":\"Profile 2\",\"kind\":\"title\","
            "\"match\":\"contains\",\"pattern\":\"Straße — Übersicht\"},{\"id\":1,\"profile\":4,\"profileName\":"
            "\"Games\",\"kind\":\"class\",\"match\":\"exact\",\"pattern\":\"Steam\"},{\"id\":3,\"profile\":4,"
            "\"profileName\":\"Games\",\"kind\":\"exe\",\"match\":\"regex\",\"pattern\":\"/usr/bin/x(.*)$\"}]}\n");

  EXPECT_EQ(Run({"rules", "remove", "2"}).rc, 0);
  // Rules 1 and 3 belonged to profile 4 and are deleted with it.
  ASSERT_EQ(Run({"profiles", "delete", "4"}).rc, 0);
  EXPECT_EQ(Run({"rules", "list"}).out, "4\t1\tProfile 1\tinstance\texact\txterm\n") << "deleted with their profile";
}

TEST_F(RulesCommands, WhatIsTypedWrongOrCannotBeStoredIsRefusedAndNothingChanges) {
  ASSERT_EQ(Run({"rules", "add", "1", "--class", "Keep"}).rc, 0);
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string message;
  };
  // Status 1 for values that parse but cannot be stored, and status 2 for command lines that are
  // wrongly formed.
  const Case cases[] = {
      {{"rules", "add", "1", "--title", "ab(c", "--match", "regex"},
       1,
       "rule refused: the regular expression is not valid at character 5: missing closing parenthesis"},
      {{"rules", "add", "1", "--title", "x\x1b[2J"}, 1, "holds a control character (U+001B)"},
      {{"rules", "add", "1", "--title", ""}, 1, "the text to match is empty"},
      {{"rules", "add", "42", "--class", "X"}, 1, "no profile with id 42"},
      {{"rules", "add", "x", "--class", "X"}, 1, "not a profile id: x"},
      {{"rules", "remove", "99"}, 1, "no rule with id 99"},
      {{"rules", "add", "1"}, 2, "exactly one of --class, --instance, --title and --exe"},
      {{"rules", "add", "1", "--class", "A", "--exe", "/b"}, 2, "exactly one of"},
      {{"rules", "add", "1", "--class", "A", "--match", "glob"}, 2, "--match takes exact, contains or regex"},
      {{"rules", "add", "1", "--class", "\xff"}, 2, "is not valid UTF-8"},
      {{"rules", "remove", "1", "--class", "A"}, 2, "takes no rule options"},
      {{"rules", "frob"}, 2, "unknown subcommand"},
      {{"rules", "add", "--class", "A"}, 2, "wrong number of arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectRefused(c.args, c.rc, c.message);
  }
  for (int i = 1; i < kMaxFocusRulesPerProfile; ++i) ASSERT_EQ(Run({"rules", "add", "1", "--class", "K"}).rc, 0);
  ExpectRefused({"rules", "add", "1", "--class", "One too many"}, 1, "profile 1 already carries 64 rules");
}

TEST_F(RulesCommands, WindowFocusReachesTheRunningWindowAsTheWindowWillReadIt) {
  const std::string runtime = File("run");
  std::filesystem::create_directories(runtime);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  // The CLI and the SingleInstance below find each other through the socket in this runtime
  // folder; the old value is restored at the end.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  {
    // The same socket the window listens on, served in this process.
    SingleInstance window(L"Brumkey", runtime);
    ASSERT_TRUE(window.Acquire());
    std::vector<OutsideMessage> got;
    window.SetHandler([&](const OutsideMessage& m) { got.push_back(m); });
    // Each send needs a thread waiting for exactly one message, started before Run blocks and
    // joined after it.
    const auto serve = [&] {
      std::thread t([&] { window.WaitAndHandle(5000); });
      return t;
    };
    // Non-ASCII text, a percent sign, quotes, spaces and a slash must all survive the wire format
    // unchanged.
    const std::string title = "Straße — página 2 % \"quoted\" /tmp/x";
    std::thread t = serve();
    Result r = Run({"window", "focus", "org.mozilla.firefox", title});
    t.join();
    EXPECT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(got.size(), 1u);
    FocusedWindow w;
    ASSERT_TRUE(ParseFocusMessage(got[0], w));
    EXPECT_EQ(w.wmClass, "org.mozilla.firefox");
    // With only an app id given, class and instance both take it.
    EXPECT_EQ(w.instance, "org.mozilla.firefox");
    EXPECT_EQ(w.title, title);

    t = serve();
    // A lone app id leaves the title empty.
    r = Run({"window", "focus", "xterm"});
    t.join();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(ParseFocusMessage(got[1], w));
    EXPECT_EQ(w.wmClass, "xterm");
    EXPECT_EQ(w.title, "");
    // Another message is not a focus message.
    EXPECT_FALSE(ParseFocusMessage(OutsideMessage{2022, 0, 0}, w));

    // No serving thread runs for these; an empty app id, a line break, a title of kMaxOutsideLine
    // bytes and an extra argument must each end with status 2.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"window", "focus", ""},
                                                 {"window", "focus", "a", "line\nforged"},
                                                 {"window", "focus", "a", std::string(kMaxOutsideLine, 'x')},
                                                 {"window", "focus", "a", "b", "c"}}) {
      r = Run(bad);
      EXPECT_EQ(r.rc, 2) << r.err;
    }
  }
  // No window: said, status 1.
  const Result none = Run({"window", "focus", "xterm"});
  EXPECT_EQ(none.rc, 1);
  EXPECT_NE(none.err.find("no running Brumkey window answers"), std::string::npos) << none.err;
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

TEST(FocusMessage, TheSocketRefusesFocusLinesItsSenderWouldNotWrite) {
  const struct {
    const char* line;
    bool ok;
  } cases[] = {
      {"focus xterm\n", true},
      {"focus xterm Stra%C3%9Fe%20x\n", true},
      {"focus xterm a b\n", false},          // a blank is written %20
      {"focus %1b xterm\n", false},          // a control character
      {"focus xterm %FF\n", false},          // not UTF-8
      {"focus xterm %C\n", false},           // cut short
      {"focus  xterm\n", false},             // no app id
      {"focus xterm \n", false},             // a blank with nothing after it
      {"focus xterm Stra\xc3\x9f" "e\n", false},  // raw bytes
  };
  for (const auto& c : cases) {
    OutsideMessage m;
    // Only a line that reads as a message counts as accepted, and each accepted line must also
    // parse as a focus message.
    EXPECT_EQ(ReadOutsideMessage(c.line, false, m) == OutsideRead::Message, c.ok) << c.line;
    FocusedWindow w;
    if (c.ok) EXPECT_TRUE(ParseFocusMessage(m, w)) << c.line;
  }
}

}  // namespace
}  // namespace brumkey::cli

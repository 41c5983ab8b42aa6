/*
 * Checks the single-instance channel and the start that uses it: a per-user private runtime
 * folder, a lock held by the first copy of a product name, and a socket on which later copies send
 * one-line messages. The server takes the lock with Acquire, sets its handler, and pumps
 * connections with WaitAndHandle for up to a given number of milliseconds. A client only calls
 * Send. Each connection yields at most one line, and a connection that is slow, too long or
 * malformed is closed without delaying the others. The last test runs PrepareStartup twice to see
 * the second start hand over to the first.
 */
#include "app/platform/single_instance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/platform/sim_state_message.h"

#include "app/platform/os.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

TEST(PrivateRuntimeFolder, UsedOnlyWhenItIsThisUsersOwnDirectory) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  // lstat reads the path itself rather than a link's target, and only the permission bits are
  // kept. A missing path gives -1.
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  const fs::path fresh = dir.path() / "fresh";
  // A folder that does not exist yet is created with mode 0700.
  EXPECT_TRUE(os::EnsurePrivateDirectory(fresh.string()));
  EXPECT_EQ(mode(fresh), 0700);

  const fs::path open = dir.path() / "open";
  fs::create_directory(open);
  chmod(open.c_str(), 0777);
  // An existing folder of ours with loose permissions is tightened to 0700 and accepted.
  EXPECT_TRUE(os::EnsurePrivateDirectory(open.string()));
  EXPECT_EQ(mode(open), 0700);

  // A link planted under the expected name, even to a folder of ours.
  const fs::path link = dir.path() / "link";
  fs::create_directory_symlink(fresh, link);
  std::ofstream(dir.path() / "file") << "x";
  struct Case {
    fs::path path;
    const char* why;
  };
  std::vector<Case> refused = {{link, "not a directory of its own"}, {dir.path() / "file", "not a directory"}};
  // Giving a folder to other user ids needs root, so this case runs only as root.
  if (geteuid() == 0) {
    const fs::path foreign = dir.path() / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    refused.push_back({foreign, "owned by another user"});
  }
  for (const Case& c : refused) {
    std::string why;
    EXPECT_FALSE(os::EnsurePrivateDirectory(c.path.string(), &why)) << c.path;
    // The reason text must contain the phrase for its case.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // Refusing the link must not have changed the mode of the folder it points to.
  EXPECT_EQ(mode(fresh), 0700) << "a link's target is left alone";
}

TEST(SingleInstance, SecondStartAsksTheFirstToComeForward) {
  test::TempDir dir;
  // Copies with the same product name and folder share one lock and one socket.
  SingleInstance first(L"Brumkey", dir.path().string());
  ASSERT_TRUE(first.Acquire());
  std::vector<OutsideMessage> got;
  first.SetHandler([&](const OutsideMessage& m) { got.push_back(m); });

  SingleInstance second(L"Brumkey", dir.path().string());
  EXPECT_FALSE(second.Acquire()) << "the lock is held";
  // A default OutsideMessage is a show request, as the check on got[0] confirms.
  ASSERT_TRUE(second.Send(OutsideMessage{}));
  ASSERT_TRUE(second.Send(OutsideMessage{1691, 610, 0}));
  ASSERT_TRUE(first.WaitAndHandle(2000));
  // Both sends may be handled in one call or two. This second short wait collects whatever the
  // first call left.
  first.WaitAndHandle(200);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, OutsideMessage::kShow);
  EXPECT_EQ(got[1].message, 1691u);
  EXPECT_EQ(got[1].wParam, 610);

  // Another product name runs side by side.
  SingleInstance other(L"Other Kb", dir.path().string());
  // The lock is per product name, so a different name is acquired even while the first is held.
  EXPECT_TRUE(other.Acquire());
}

TEST(SingleInstance, LockIsFreedWhenTheFirstCopyEnds) {
  test::TempDir dir;
  {
    SingleInstance first(L"Brumkey", dir.path().string());
    ASSERT_TRUE(first.Acquire());
  }
  SingleInstance again(L"Brumkey", dir.path().string());
  // Destroying the first copy frees the lock. A socket file left on disk does not make a later
  // Acquire fail.
  EXPECT_TRUE(again.Acquire()) << "a stale socket file does not block a new start";
  SingleInstance nobody(L"Nobody", dir.path().string());
  // Send fails when nobody holds the lock for that name.
  EXPECT_FALSE(nobody.Send(OutsideMessage{}));
}

// Serves until `done` holds or 5 s pass.
template <typename Done>
void ServeUntil(SingleInstance& server, Done done) {
  // It polls in 20 ms steps, so a test never waits past five seconds even if `done` never holds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) server.WaitAndHandle(20);
}

TEST(SingleInstance, EachConnectionEndsAtItsLineItsDeadlineOrItsFirstFault) {
  struct Case {
    const char* what;
    std::string bytes;
    int gapMs, holdMs;
    bool delivered;
  };
  // gapMs is the pause between bytes and holdMs how long the client keeps the connection open. A
  // line missing only its newline counts once the client closes. Thirteen bytes 60 ms apart take
  // about 0.7 s, past the server's deadline. A trailing carriage return is refused.
  const Case cases[] = {
      {"a line at once", "msg 2022 0 0\n", 0, 2000, true},
      {"a line the client closes instead of ending", "msg 2022 0 0", 0, 0, true},
      {"a line dribbled past the deadline", "msg 2022 0 0\n", 60, 2000, false},
      {"nothing, held open", "", 0, 2000, false},
      {"a line too long", std::string(kMaxOutsideLine + 40, '7'), 0, 2000, false},
      {"not a message", "rm -rf /\n", 0, 2000, false},
      {"a message with a control byte", "msg 2022 0 0\r\n", 0, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    SingleInstance server(L"Brumkey", dir.path().string());
    ASSERT_TRUE(server.Acquire());
    std::vector<OutsideMessage> got;
    server.SetHandler([&](const OutsideMessage& m) { got.push_back(m); });
    test::SocketClient client(server.SocketPath(), c.bytes, c.gapMs, c.holdMs);
    ASSERT_TRUE(client.Connected());
    ServeUntil(server, [&] { return client.Finished(); });
    ASSERT_TRUE(client.Finished());
    // A client can finish just as its last bytes arrive, so one more short wait gives them a
    // chance to be handled.
    server.WaitAndHandle(200);  // what a client sent just before it closed
    ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
    if (c.delivered) EXPECT_EQ(got[0].message, 2022u);
    // Whatever it sent, the client was not kept waiting for its hold time.
    if (c.holdMs > 0) EXPECT_TRUE(client.ClosedByServer());
  }
}

TEST(SingleInstance, AMessageIsAnsweredWhileSlowClientsAreStillSending) {
  test::TempDir dir;
  SingleInstance server(L"Brumkey", dir.path().string());
  ASSERT_TRUE(server.Acquire());
  std::vector<OutsideMessage> got;
  server.SetHandler([&](const OutsideMessage& m) { got.push_back(m); });
  // One byte every 70 ms for a second and a half, and one that sends nothing.
  test::SocketClient silent(server.SocketPath(), "", 0, 1500);
  test::SocketClient dribbler(server.SocketPath(), std::string(22, '1'), 70, 1500);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const size_t before = got.size();
    const auto sent = std::chrono::steady_clock::now();
    // A fresh copy that does not hold the lock sends the message, as a second start would.
    ASSERT_TRUE(SingleInstance(L"Brumkey", dir.path().string()).Send(OutsideMessage{2022, 0, 0}));
    ServeUntil(server, [&] { return got.size() > before; });
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back().message, 2022u);
    // Under 100 ms means the message was answered while both slow clients were still connected.
    EXPECT_LT(waited.count(), 100) << "answered only after the slow clients";
    // The rounds start 150 ms apart, so all three overlap with the slow clients.
    ServeUntil(server, [&, until = sent + std::chrono::milliseconds(150)] { return std::chrono::steady_clock::now() >= until; });
  }
  ServeUntil(server, [&] { return silent.Finished() && dribbler.Finished(); });
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(dribbler.ClosedByServer());
  // Twenty-two '1' bytes never form a valid line, so only the three sent messages count.
  EXPECT_EQ(got.size(), 3u) << "neither slow client delivered anything";
}

TEST(SingleInstance, ReadingTellsWholeLinesFromPartsAndFaults) {
  struct Case {
    std::string received;
    bool closed;
    OutsideRead expect;
  };
  // More means no newline yet on an open connection. Message comes on a newline, or on a close
  // after some text; only the first line counts, so "show\nrest" is still a Message. A complete
  // line that does not parse, a close with nothing sent, a carriage return or a NUL byte is
  // Refused.
  const Case cases[] = {
      {"", false, OutsideRead::More},          {"sh", false, OutsideRead::More},
      {"show\n", false, OutsideRead::Message}, {"show", true, OutsideRead::Message},
      {"", true, OutsideRead::Refused},         {"sh\n", false, OutsideRead::Refused},
      {"show\r\n", false, OutsideRead::Refused}, {"show\nrest", false, OutsideRead::Message},
      {std::string("msg 2022 0 0\0\n", 14), false, OutsideRead::Refused},
  };
  for (const Case& c : cases) {
    OutsideMessage m;
    EXPECT_EQ(ReadOutsideMessage(c.received, c.closed, m), c.expect) << c.received;
  }
  OutsideMessage m;
  // Exactly kMaxOutsideLine bytes with no newline still waits for more; one byte beyond that is
  // refused before any newline arrives.
  const std::string longest(kMaxOutsideLine, '1');
  EXPECT_EQ(ReadOutsideMessage(longest, false, m), OutsideRead::More);
  EXPECT_EQ(ReadOutsideMessage(longest + "1", false, m), OutsideRead::Refused) << "too long before its end came";
  // What Send writes reads back as itself.
  for (const OutsideMessage& sent : {OutsideMessage{}, OutsideMessage{1691, 610, -3},
                                     OutsideMessage{OutsideMessage::kSimPlug, 201, 1},
                                     OutsideMessage{kSimStateMessage, 0, 0}}) {
    // Filling `back` with 77s first shows any field the read failed to set.
    OutsideMessage back{77, 77, 77};
    ASSERT_EQ(ReadOutsideMessage(OutsideMessageLine(sent), false, back), OutsideRead::Message);
    EXPECT_EQ(back.message, sent.message);
    EXPECT_EQ(back.wParam, sent.wParam);
    EXPECT_EQ(back.lParam, sent.lParam);
  }
}

TEST(SingleInstance, MessageParsing) {
  struct Case { const char* line; bool ok; unsigned msg; long w; };
  // "msg" needs exactly three numbers with a nonzero message below some limit. "show" and
  // "simstate" take nothing after them. "sim plug" and "sim unplug" need a nonzero type, a
  // non-negative second number and nothing more. The two msg lines with numbers above 65536 are
  // refused.
  const Case cases[] = {
      {"show", true, 0, 0},          {"msg 2022 0 0", true, 2022, 0}, {"msg 1092 7 0", true, 1092, 7},
      {"msg 0 0 0", false, 0, 0},    {"msg 1691 610", false, 0, 0},  {"show extra", false, 0, 0},
      {"msg 99999999 1 1", false, 0, 0}, {"", false, 0, 0},            {"rm -rf", false, 0, 0},
      {"sim plug 201 1", true, OutsideMessage::kSimPlug, 201}, {"sim unplug 101 0", true, OutsideMessage::kSimUnplug, 101},
      {"sim plug 201", false, 0, 0}, {"sim eject 201 0", false, 0, 0}, {"sim plug 0 0", false, 0, 0},
      {"sim plug 201 -1", false, 0, 0}, {"sim plug 201 0 x", false, 0, 0},
      // The simulated plug exists only as its own line, never as a message number.
      {"msg 65537 201 0", false, 0, 0},
      {"simstate", true, kSimStateMessage, 0}, {"simstate now", false, 0, 0}, {"msg 65539 0 0", false, 0, 0},
  };
  for (const auto& c : cases) {
    OutsideMessage m;
    EXPECT_EQ(ParseOutsideMessage(c.line, m), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(m.message, c.msg) << c.line;
      EXPECT_EQ(m.wParam, c.w) << c.line;
    }
  }
}

}  // namespace
}  // namespace brumkey

#include <filesystem>
#include <fstream>

#include "app/language.h"
#include "app/paths.h"
#include "app/startup.h"

namespace brumkey {
namespace {

// The product name comes from config.xml in the program folder. The requested 1031 becomes the
// active language while the stored one still reads 1033. The db folder is made under "<name>
// Files" in XDG_DATA_HOME.
TEST(Startup, FirstRunPreparesFoldersAndASecondStartDefers) {
  test::TempDir dir;
  std::ofstream(dir.File("config.xml")) << "<config><software name=\"Test Kb\"/></config>";
  SetProgramDirectoryOverride(dir.path().wstring());
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);

  StartupState first;
  ASSERT_TRUE(PrepareStartup(first, 1031, dir.path().string()));
  EXPECT_EQ(GetDeviceName(), L"Test Kb");
  EXPECT_EQ(first.activeLanguage, 1031);
  EXPECT_EQ(GetActiveLanguage(), 1031) << "language strings follow the choice";
  EXPECT_EQ(ReadLanguage(), 1033);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data" / "Test Kb Files" / "db"));
  int shows = 0;
  first.instance->SetHandler([&](const OutsideMessage& m) { shows += m.message == OutsideMessage::kShow; });

  StartupState second;
  // The second start returns false, flags another copy as running and sends the first a show
  // request, which the handler counts once.
  EXPECT_FALSE(PrepareStartup(second, 1031, dir.path().string()));
  EXPECT_TRUE(second.anotherCopyRunning);
  ASSERT_TRUE(first.instance->WaitAndHandle(2000));
  EXPECT_EQ(shows, 1);

  // These overrides and variables are process-wide, so they are put back for the tests that run
  // after this one.
  SetProgramDirectoryOverride(L"");
  SetDeviceName(L"Brumkey");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace brumkey

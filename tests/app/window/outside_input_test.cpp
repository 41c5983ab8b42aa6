// Clients of the instance socket that send slowly or not at all: the window
// keeps answering everyone else at once.
#include <chrono>
#include <filesystem>

#include "app/platform/sim_state_message.h"
#include "support/socket_client.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

TEST_F(WindowTest, SlowAndSilentSocketClientsDoNotHoldUpTheWindow) {
  ASSERT_TRUE(Start()) << err_.str();
  ASSERT_TRUE(Settled());
  const std::string socket = SingleInstance(GetDeviceName()).SocketPath();
  const std::string state = SimStatePath(socket);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // A byte every 60 ms for two seconds, and a client that sends nothing,
    // both connected before the request.
    test::SocketClient dribbler(socket, std::string(33, '1'), 60, 2000);
    test::SocketClient silent(socket, "", 0, 2000);
    ASSERT_TRUE(dribbler.Connected() && silent.Connected());
    std::filesystem::remove(state);
    // As `brumkeyctl sim state` asks: the window writes the file.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(Send({kSimStateMessage, 0, 0}));
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(state); }, 4000)) << "never answered";
    const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(answered.count(), 100) << "the window waited on the slow clients";
    PumpUntil([&] { return dribbler.Finished() && silent.Finished(); }, 4000);
    EXPECT_TRUE(dribbler.ClosedByServer());
    EXPECT_TRUE(silent.ClosedByServer());
  }
  ASSERT_TRUE(pf::IsWindow(Window().GetSafeHwnd()));
}

}  // namespace
}  // namespace brumkey::testing

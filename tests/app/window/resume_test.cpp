// Resume from sleep as logind announces it on a private bus standing in for
// the system bus: the window scans again and reads the keyboard anew.
#include "device/sim/simulated_hid_bus.h"
#include "device/sim/simulated_keyboard.h"
#include "tests/app/window/window_fixture.h"
// After the window headers: GLib defines TRUE and FALSE as macros.
#include "tests/app/private_bus.h"

namespace brumkey::testing {
namespace {

class ResumeTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(bus_.Start());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.Address().c_str(), 1);
    ASSERT_TRUE(logind_.Start(bus_));
  }
  void TearDown() override {
    WindowTest::TearDown();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  std::shared_ptr<SimulatedKeyboard> Plugged(int type) {
    for (auto& k : app_->Services()->Bus()->Plugged())
      if (k->DeviceType() == type) return k;
    return nullptr;
  }

  PrivateBus bus_;
  FakeLogind logind_;
};

TEST_F(ResumeTest, WakingScansAgainAndGoingToSleepSendsNothing) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Settled());
  auto k201 = Plugged(201);
  ASSERT_NE(k201, nullptr);
  k201->ClearTransfers();

  ASSERT_TRUE(logind_.Announce(true));
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(k201->Transfers().empty());

  ASSERT_TRUE(logind_.Announce(false));
  EXPECT_TRUE(PumpUntil([&] { return !k201->Transfers().empty(); }));
  EXPECT_TRUE(Settled());
  // Twice asleep and awake, twice read anew.
  const size_t once = k201->Transfers().size();
  ASSERT_TRUE(logind_.Announce(true));
  ASSERT_TRUE(logind_.Announce(false));
  EXPECT_TRUE(PumpUntil([&] { return k201->Transfers().size() >= 2 * once; }));
  EXPECT_TRUE(Settled());
}

}  // namespace
}  // namespace brumkey::testing

// The window program's --access-fault: its simulated keyboards are plugged
// in but cannot be opened, and the link says why in the words the home page
// shows.
#include <gtest/gtest.h>

#include "app/access_strings.h"
#include "app/paths.h"
#include "app/app_services.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace brumkey {
namespace {

// Each row is one command line and what parsing it must give. The rows show that --access-fault
// takes its kind either as the next argument or after "=", in either order with --simulate, and is
// refused without --simulate, with an unknown kind, or with no value. The fault is compared only
// when parsing succeeds; on failure the error text must mention the option.
TEST(WindowAccessFault, OptionsTakeEachKindWithSimulateOnly) {
  struct {
    std::vector<std::string> args;
    bool ok;
    SimAccessFault fault;
  } cases[] = {
      {{"--simulate", "--access-fault", "denied"}, true, SimAccessFault::kDenied},
      {{"--access-fault=busy", "--simulate=201"}, true, SimAccessFault::kBusy},
      {{"--simulate", "--access-fault=unbound"}, true, SimAccessFault::kUnbound},
      {{"--simulate"}, true, SimAccessFault::kNone},
      {{"--access-fault", "denied"}, false, SimAccessFault::kDenied},
      {{"--simulate", "--access-fault", "sometimes"}, false, SimAccessFault::kNone},
      {{"--simulate", "--access-fault"}, false, SimAccessFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    AppOptions o;
    std::string error;
    EXPECT_EQ(ParseAppOptions(c.args, o, error), c.ok) << error;
    if (c.ok) EXPECT_EQ(o.accessFault, c.fault);
    else EXPECT_NE(error.find("--access-fault"), std::string::npos) << error;
  }
}

TEST(WindowAccessFault, PluggedKeyboardIsRefusedAndExplained) {
  const struct {
    const char* kind;
    AccessState state;
    int explanation;
  } cases[] = {
      {"denied", AccessState::kDenied, kStrAccessNoRule},
      {"busy", AccessState::kBusy, kStrAccessBusy},
      {"unbound", AccessState::kNoDriver, kStrAccessNoDriver},
  };
  test::TempDir rules;
  // Services in this test look for their files in the test source's data folder; the override is
  // set back once the loop is done.
  SetProgramDirectoryOverride(Utf8ToWide(std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    AppOptions o;
    std::string error;
    // Keyboard 201 is simulated with the case's fault, so every interface it shows is plugged in
    // but cannot be opened.
    ASSERT_TRUE(ParseAppOptions({"--simulate=201", "--access-fault", c.kind}, o, error)) << error;
    AppServices services(o);
    ASSERT_TRUE(services.Init(error)) << error;
    services.Link().Refresh();
    // The fault means Refresh opens nothing, yet DiagnoseAccess still reports both interfaces of
    // the keyboard.
    EXPECT_EQ(services.Link().OpenInterfaceCount(), 0u);
    const AccessReport report = services.Link().DiagnoseAccess({rules.path().string()});
    ASSERT_EQ(report.interfaces.size(), 2u);
    for (const InterfaceAccess& a : report.interfaces) {
      EXPECT_EQ(a.state, c.state);
      // Each fault kind maps to its own state and to the string number the home page shows for it:
      // denied to kStrAccessNoRule, busy to kStrAccessBusy, unbound to kStrAccessNoDriver.
      EXPECT_EQ(AccessExplanationString(a), c.explanation);
    }
  }
  SetProgramDirectoryOverride(L"");
}

}  // namespace
}  // namespace brumkey

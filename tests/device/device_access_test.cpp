// The verdict on an interface that did or did not open, from what was seen
// of it: the open's errno, the node, the udev rule files and the tag.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "device/device_access.h"
#include "device/device_link.h"
#include "device/sim/report_descriptor.h"
#include "device/sim/simulated_hid_bus.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// Where a case places a rule file: nowhere, in the etc folder, in the usr/lib folder, or under a
// name that is not kUdevRuleName.
enum class RuleAt { kNowhere, kEtc, kUsrLib, kOtherName };

// One row of the verdict table: the facts seen about an interface and the state and fix expected
// from ClassifyAccess.
struct Case {
  const char* what;
  bool present;
  const char* node;
  int openErrno;
  RuleAt rule;
  bool tag;
  AccessState state;
  AccessFix fix;
};

// Traced examples: EACCES or EPERM with no rule asks for the rule to be installed; with a rule but
// no uaccess tag, for a replug; with both, for a seat fix. EBUSY means another program holds the
// node, an empty node means no driver, and ENODEV means the device left between enumeration and
// open.
TEST(DeviceAccess, VerdictTable) {
  const Case cases[] = {
      {"opened", true, "/dev/hidraw3", 0, RuleAt::kNowhere, false, AccessState::kOpened, AccessFix::kNone},
      {"denied, no rule", true, "/dev/hidraw3", EACCES, RuleAt::kNowhere, false, AccessState::kDenied, AccessFix::kInstallRule},
      {"denied, rule of another name", true, "/dev/hidraw3", EACCES, RuleAt::kOtherName, false, AccessState::kDenied, AccessFix::kInstallRule},
      {"EPERM, no rule", true, "/dev/hidraw3", EPERM, RuleAt::kNowhere, false, AccessState::kDenied, AccessFix::kInstallRule},
      {"denied, rule in /etc, untagged", true, "/dev/hidraw3", EACCES, RuleAt::kEtc, false, AccessState::kDenied, AccessFix::kReplug},
      {"denied, package rule, untagged", true, "/dev/hidraw3", EACCES, RuleAt::kUsrLib, false, AccessState::kDenied, AccessFix::kReplug},
      {"denied, rule applied", true, "/dev/hidraw3", EACCES, RuleAt::kUsrLib, true, AccessState::kDenied, AccessFix::kSeat},
      {"busy", true, "/dev/hidraw3", EBUSY, RuleAt::kUsrLib, true, AccessState::kBusy, AccessFix::kCloseOther},
      {"no hidraw node", true, "", 0, RuleAt::kUsrLib, false, AccessState::kNoDriver, AccessFix::kReplug},
      {"node gone meanwhile", true, "/dev/hidraw3", ENODEV, RuleAt::kUsrLib, true, AccessState::kNotPresent, AccessFix::kPlugIn},
      {"other error", true, "/dev/hidraw3", EIO, RuleAt::kUsrLib, true, AccessState::kFailed, AccessFix::kReplug},
      {"not present", false, "", 0, RuleAt::kUsrLib, false, AccessState::kNotPresent, AccessFix::kPlugIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder tree, so a rule file from one case cannot affect the next.
    test::TempDir root;
    const fs::path etc = root.path() / "etc/udev/rules.d", usr = root.path() / "usr/lib/udev/rules.d";
    fs::create_directories(etc);
    fs::create_directories(usr);
    if (c.rule == RuleAt::kEtc) std::ofstream(etc / kUdevRuleName) << "# rule\n";
    if (c.rule == RuleAt::kUsrLib) std::ofstream(usr / kUdevRuleName) << "# rule\n";
    // A rule under another file name does not count, so installedAt stays empty and the verdict
    // matches the no-rule case.
    if (c.rule == RuleAt::kOtherName) std::ofstream(usr / "70-other.rules") << "# rule\n";
    const RuleFacts rule = FindUdevRule({etc.string(), usr.string()});
    const std::string expectedAt = c.rule == RuleAt::kEtc      ? (etc / kUdevRuleName).string()
                                   : c.rule == RuleAt::kUsrLib ? (usr / kUdevRuleName).string()
                                                               : "";
    // installedAt holds the full path of the rule found, or an empty string when none is found.
    EXPECT_EQ(rule.installedAt, expectedAt);

    AccessFacts f;
    f.hidPresent = c.present;
    f.node = c.node;
    f.openErrno = c.openErrno;
    f.uaccessTag = c.tag;
    const InterfaceAccess a = ClassifyAccess(f, rule);
    // States and fixes are compared through their names so a failure prints readable words instead
    // of enum values.
    EXPECT_EQ(AccessStateName(a.state), std::string(AccessStateName(c.state)));
    EXPECT_EQ(AccessFixName(a.fix), std::string(AccessFixName(c.fix)));
  }
}

// When both folders hold the rule, the first folder in the list wins.
TEST(DeviceAccess, RuleInEtcIsFoundBeforeThePackages) {
  test::TempDir root;
  const fs::path etc = root.path() / "etc", usr = root.path() / "usr";
  fs::create_directories(etc);
  fs::create_directories(usr);
  std::ofstream(etc / kUdevRuleName) << "#\n";
  std::ofstream(usr / kUdevRuleName) << "#\n";
  EXPECT_EQ(FindUdevRule({etc.string(), usr.string()}).installedAt, (etc / kUdevRuleName).string());
  // A folder of that name is no rule.
  fs::remove(etc / kUdevRuleName);
  // A directory with the rule's name is skipped, so the search falls through to the next folder.
  fs::create_directories(etc / kUdevRuleName);
  EXPECT_EQ(FindUdevRule({etc.string(), usr.string()}).installedAt, (usr / kUdevRuleName).string());
}

TEST(DeviceAccess, RuleFoldersComeFromTheEnvironmentForTests) {
  // The variable holds a colon-separated list; it is unset afterwards so later tests see the
  // built-in defaults.
  setenv("BRUMKEY_UDEV_RULE_DIRS", "/a/rules.d:/b/rules.d", 1);
  EXPECT_EQ(UdevRuleFolders(), (std::vector<std::string>{"/a/rules.d", "/b/rules.d"}));
  unsetenv("BRUMKEY_UDEV_RULE_DIRS");
  EXPECT_EQ(UdevRuleFolders(),
            (std::vector<std::string>{"/etc/udev/rules.d", "/usr/lib/udev/rules.d"}));
}

// Of the collections below, only usage page 0xFF01 with second value 1 and 0xFF02 with 2 count as
// vendor collections; the same pages with other values, page 0xFF00, and standard pages do not.
TEST(DeviceAccess, OnlyVendorCollectionsCount) {
  struct {
    SimCollection c;
    bool vendor;
  } cases[] = {
      {{0xFF01, 1, 1}, true},  {{0xFF02, 2, 1}, true},   {{0x0001, 6, 0}, false},
      {{0x000C, 1, 2}, false}, {{0xFF01, 2, 1}, false},  {{0xFF00, 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c.usagePage);
    EXPECT_EQ(DescriptorHasVendorCollection(ReportDescriptor(c.c)), c.vendor);
  }
  EXPECT_FALSE(DescriptorHasVendorCollection({}));
  // A descriptor that is empty or ends in the middle of an item holds no vendor collection.
  EXPECT_FALSE(DescriptorHasVendorCollection({0x06, 0x01}));  // cut short
}

TEST(DeviceAccess, ModeText) {
  // Each octal digit becomes one read, write and execute triad, a dash for each missing bit.
  EXPECT_EQ(ModeText(0600), "rw-------");
  EXPECT_EQ(ModeText(0660), "rw-rw----");
  EXPECT_EQ(ModeText(0755), "rwxr-xr-x");
}

// The link asks its transport about the declared identities only, and the
// simulated keyboard shows each access fault as a real one would.
TEST(DeviceAccess, LinkDiagnosesTheSimulatedKeyboardsFaults) {
  // The rules folder stays empty, so a denied interface is always told to install the rule.
  test::TempDir rules;
  struct {
    SimAccessFault fault;
    AccessState state;
    bool listed;  // hidapi-style enumeration still shows it
  } cases[] = {
      {SimAccessFault::kNone, AccessState::kOpened, true},
      {SimAccessFault::kDenied, AccessState::kDenied, true},
      {SimAccessFault::kBusy, AccessState::kBusy, true},
      {SimAccessFault::kUnbound, AccessState::kNoDriver, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(AccessStateName(c.state));
    VirtualClock clock;
    SimulatedHidBus bus(&clock);
    DeviceLink link(bus, clock);
    // Only this identity is registered, so only this keyboard is diagnosed.
    link.RegisterKnownInterface(0x1209, 0x5201, L"Brumkey K201", 201, 0, L"MI_01");
    auto kb = std::make_shared<SimulatedKeyboard>(0x1209, 0x5201, L"Brumkey K201", 201, 0,
                                                  std::vector<SimCollection>{{0x0001, 6, 0}, {0xFF01, 1, 1}, {0xFF01, 1, 3}});
    kb->SetAccessFault(c.fault);
    bus.Plug(kb);
    // A keyboard of an identity nobody declared is not asked about.
    bus.Plug(std::make_shared<SimulatedKeyboard>(0x1209, 0x9999, L"Other", 1, 0,
                                                 std::vector<SimCollection>{{0xFF01, 1, 1}}));
    link.Refresh();
    EXPECT_EQ(link.OpenInterfaceCount() > 0, c.state == AccessState::kOpened);
    // An unbound interface disappears from enumeration; the other faults still list the keyboard.
    EXPECT_EQ(!bus.Enumerate().empty() && bus.Enumerate().front().pid == 0x5201, c.listed);

    const AccessReport report = link.DiagnoseAccess({rules.path().string()});
    // Of the three collections, 0x0001 is not a vendor collection, and the second keyboard is
    // undeclared, which leaves the two vendor interfaces 1 and 3.
    ASSERT_EQ(report.interfaces.size(), 2u);  // the two vendor interfaces
    for (const InterfaceAccess& a : report.interfaces) {
      EXPECT_EQ(a.facts.pid, 0x5201);
      EXPECT_EQ(a.state, c.state);
    }
    EXPECT_EQ(report.interfaces[0].facts.interfaceNumber, 1);
    EXPECT_EQ(report.interfaces[1].facts.interfaceNumber, 3);
    EXPECT_EQ(report.AnyOpened(), c.state == AccessState::kOpened);
    if (c.state == AccessState::kDenied) {
      EXPECT_EQ(report.interfaces[0].fix, AccessFix::kInstallRule);
      // The simulated denied node is mode 0600 owned by root, the facts the report shows to the
      // user.
      EXPECT_EQ(report.interfaces[0].facts.mode, 0600u);
      EXPECT_EQ(report.interfaces[0].facts.owner, "root");
    }
  }
}

}  // namespace
}  // namespace brumkey

// brumkeyctl doctor and devices on keyboards that are plugged in but cannot
// be opened: the simulated keyboard's access faults and the udev rule's
// folders (given through the environment) decide what each says.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli_fixture.h"

namespace brumkey::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets two empty rule folders, etc and usr, named through BRUMKEY_UDEV_RULE_DIRS as a
// colon-separated list. The destructor unsets the variable so later tests see the default folders.
class DoctorTest : public CliTest {
 protected:
  DoctorTest() {
    fs::create_directories(rules_.path() / "etc");
    fs::create_directories(rules_.path() / "usr");
    setenv("BRUMKEY_UDEV_RULE_DIRS", (Etc() + ":" + Usr()).c_str(), 1);
  }
  ~DoctorTest() override { unsetenv("BRUMKEY_UDEV_RULE_DIRS"); }
  std::string Etc() const { return rules_.File("etc"); }
  std::string Usr() const { return rules_.File("usr"); }
  // The rule is only ever placed in the usr folder, so an installed rule is reported by that path.
  void InstallRule() { std::ofstream(Usr() + "/70-brumkey.rules") << "# rule\n"; }
  test::TempDir rules_;
};

// What one access state should produce in the output of doctor and of devices.
struct Case {
  const char* what;
  std::vector<std::string> options;
  bool ruleInstalled;
  int doctorRc;
  std::vector<std::string> doctorSays;  // each in doctor's output
  std::string k201;                     // the K201's line of devices starts so after its modes
};

// Six states are covered: opened, denied with and without the rule, busy, unbound, and not plugged
// in. doctor exits 1 whenever the plugged K201 cannot be opened, and 0 when it is opened or
// absent.
TEST_F(DoctorTest, EachStateIsNamedWithWhatToDo) {
  const Case cases[] = {
      {"opened", {"--simulate=201"}, false, 0,
       {"[pass] Brumkey K201 (1209:5201, mode 0), interface 1: opened sim:",
        "[pass] Brumkey K201 (1209:5201, mode 0), interface 3: opened sim:",
        "[fail] udev rule: 70-brumkey.rules is not installed.", "A keyboard can be used."},
       "connected in mode 0"},
      {"denied without the rule", {"--simulate=201", "--access-fault", "denied"}, false, 1,
       {"[fail] Brumkey K201 (1209:5201, mode 0), interface 1: access denied to sim:",
        "(owner root, group root, mode rw-------, no uaccess tag).",
        "What to do: The udev rule 70-brumkey.rules is in neither ",
        "Reinstall the brumkey package, which installs it as /usr/lib/udev/rules.d/70-brumkey.rules",
        "interface 3: access denied to sim:", "\n       What to do: as above.\n", "No keyboard can be used"},
       "not connected: access denied to sim:"},
      {"denied with the rule, not applied", {"--simulate=201", "--access-fault=denied"}, true, 1,
       {"[pass] udev rule: ", "/usr/70-brumkey.rules is installed.",
        "but the keyboard was plugged in before it and has no uaccess tag. Re-plug the keyboard, "
        "or apply the rule to it with: sudo udevadm trigger --subsystem-match=hidraw --action=change"},
       "not connected: access denied to sim:"},
      {"busy", {"--simulate=201", "--access-fault", "busy"}, true, 1,
       {"interface 1: sim:", "is busy.",
        "What to do: Close the other program that uses the keyboard, then try again."},
       "not connected: sim:"},
      {"no driver", {"--simulate=201", "--access-fault", "unbound"}, true, 1,
       {"interface 1: present, but no driver gave it a hidraw node.",
        "What to do: The keyboard is plugged in, but the kernel's HID driver has not taken it. Re-plug the keyboard"},
       "not connected: present, but no driver gave it a hidraw node. The keyboard is plugged in"},
      {"not present", {"--simulate=101"}, true, 0,
       {"[info] Brumkey K201 (1209:5201, mode 0): not plugged in.", "[pass] Brumkey K100 (1209:5100, mode 0), interface 1"},
       "not connected\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the rule first makes each case's rule state independent of the case before.
    fs::remove(Usr() + "/70-brumkey.rules");
    if (c.ruleInstalled) InstallRule();
    std::vector<std::string> args = c.options;
    args.push_back("doctor");
    const Result doctor = Run(args);
    EXPECT_EQ(doctor.rc, c.doctorRc) << doctor.out << doctor.err;
    for (const std::string& want : c.doctorSays)
      EXPECT_NE(doctor.out.find(want), std::string::npos) << "no '" << want << "' in:\n" << doctor.out;
    // The runtime and data folder lines appear in every case; the data folder is the fixture's
    // data root.
    EXPECT_NE(doctor.out.find("[pass] runtime folder: "), std::string::npos) << doctor.out;
    EXPECT_NE(doctor.out.find("data folder: " + dir_.path().string()), std::string::npos) << doctor.out;

    // The same options are run again with devices. That command exits 0 even when the keyboard
    // cannot be opened, and puts the reason on the keyboard's line.
    args.back() = "devices";
    const Result devices = Run(args);
    EXPECT_EQ(devices.rc, 0) << devices.err;
    const size_t line = devices.out.find("Brumkey K201: ");
    ASSERT_NE(line, std::string::npos) << devices.out;
    const std::string modes = "Brumkey K201: device type 201, family 2, modes 0,1,2, ";
    // Compares in place from the start of the K201 line, so the expected text must follow the
    // modes directly.
    EXPECT_EQ(devices.out.compare(line, modes.size() + c.k201.size(), modes + c.k201), 0)
        << devices.out;
  }
}

// A rule file beside the given config.xml is the source that the install command names, in quotes.
TEST_F(DoctorTest, InstallCommandNamesTheRuleBesideConfig) {
  // A program folder (config.xml's) holding the generated rule, as a build tree does.
  test::TempDir program;
  fs::copy_file(std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/config.xml", program.File("config.xml"));
  std::ofstream(program.File("70-brumkey.rules")) << "# rule\n";
  const Result r = Run({"--config", program.File("config.xml"), "--simulate=201", "--access-fault",
                        "denied", "doctor"});
  EXPECT_EQ(r.rc, 1);
  const std::string command = "Install it with: sudo install -m 0644 '" + program.File("70-brumkey.rules") +
                              "' /etc/udev/rules.d/70-brumkey.rules && sudo udevadm control "
                              "--reload-rules && sudo udevadm trigger --subsystem-match=hidraw "
                              "--action=change";
  EXPECT_NE(r.out.find(command), std::string::npos) << r.out;
}

TEST_F(DoctorTest, FolderThatOthersMayWriteFails) {
  // Adding group and others write permission to the data root makes the folder check fail.
  fs::permissions(dir_.path(), fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  const Result r = Run({"--simulate=201", "doctor"});
  EXPECT_NE(r.out.find("[fail] data folder: " + dir_.path().string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mode rwxrwxrwx"), std::string::npos) << r.out;
  // The suggested commands name the folder, quoted and with a trailing slash.
  EXPECT_NE(r.out.find("What to do: Make the folder yours and closed to other users: chown \"$USER\" '" + dir_.path().string() + "/' && chmod go-w"),
            std::string::npos) << r.out;
}

TEST_F(DoctorTest, AccessFaultNeedsSimulateAndAKnownKind) {
  // Each known kind is accepted with --simulate. Without --simulate, or with an unknown kind, it
  // is a usage error, as is an extra argument after doctor.
  for (const char* kind : {"denied", "busy", "unbound"})
    EXPECT_EQ(Run({"--simulate", "--access-fault", kind, "devices"}).rc, kExitOk) << kind;
  EXPECT_EQ(Run({"--access-fault", "denied", "devices"}).rc, kExitUsage);
  EXPECT_EQ(Run({"--simulate", "--access-fault", "sometimes", "devices"}).rc, kExitUsage);
  EXPECT_EQ(Run({"--simulate", "doctor", "extra"}).rc, kExitUsage);
}

}  // namespace
}  // namespace brumkey::cli

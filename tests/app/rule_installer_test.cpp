// The access fix runs exactly "pkexec HELPER" and tells each way it can end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/platform/rule_installer.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;
using Outcome = os::RuleInstallResult::Outcome;

// A stand-in pkexec first in PATH: records its arguments one a line, writes
// `say` on standard error and exits with `status`.
class StandInPkexec {
 public:
  // The script writes each argument it gets on its own line into the args file, so the file shows
  // how many arguments came and in what order. It also prints `say` on standard error and ends
  // with `status`.
  StandInPkexec(int status, const std::string& say) {
    fs::create_directories(dir_.path() / "bin");
    const std::string exe = dir_.File("bin/pkexec");
    std::ofstream(exe) << "#!/bin/sh\n"
                       << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >'" << Args() << "'\n"
                       << "printf '%s\\n' '" << say << "' >&2\n"
                       << "exit " << status << "\n";
    // Without the execute bits the PATH lookup could not run the script, and every case would end
    // as unavailable.
    chmod(exe.c_str(), 0755);
    // The old PATH is kept for the destructor. Prepending this bin folder makes the lookup find
    // this script before any pkexec already on the system.
    old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.File("bin") + ":" + old_).c_str(), 1);
  }
  // PATH belongs to the whole process, and each loop pass builds a new instance, so each one must
  // put back what it found.
  ~StandInPkexec() { setenv("PATH", old_.c_str(), 1); }
  std::string Args() const { return dir_.File("args"); }
  std::string Recorded() const {
    std::ifstream in(Args());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  test::TempDir dir_;
  std::string old_;
};

TEST(RuleInstaller, CommandLineIsPkexecWithTheHelperAlone) {
  EXPECT_EQ(os::RuleInstallCommandLine("/opt/b/libexec/brumkey/brumkey-udev-setup"),
            (std::vector<std::string>{"pkexec", "/opt/b/libexec/brumkey/brumkey-udev-setup"}));
}

TEST(RuleInstaller, EveryEndingIsTold) {
  const std::string helper = "/usr/libexec/brumkey/brumkey-udev-setup";
  struct Case {
    int status;
    std::string say;
    Outcome outcome;
  };
  // Each status maps to one outcome: 0 is kDone, 126 is kRefused, 127 is kUnavailable and 1 is
  // kFailed. `error` must equal `say` without the newline printf adds, so for status 0 the lone
  // "\n" comes back as an empty string.
  const Case cases[] = {
      {0, "", Outcome::kDone},
      {126, "Error executing command as another user: Request dismissed", Outcome::kRefused},
      {127, "Error executing command as another user: Not authorized", Outcome::kUnavailable},
      {1, "udevadm: Failed to send reload request", Outcome::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    StandInPkexec pkexec(c.status, c.say);
    const os::RuleInstallResult r = os::InstallUdevRule(helper);
    // One line means the helper was the only argument; pkexec's own name is not in "$@", so it is
    // not recorded.
    EXPECT_EQ(pkexec.Recorded(), helper + "\n");  // the helper, nothing else
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.error, c.say);
  }
}

TEST(RuleInstaller, NoPkexecIsUnavailable) {
  test::TempDir empty;
  const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  // An empty folder as PATH means no pkexec can be found at all.
  setenv("PATH", empty.path().c_str(), 1);
  const os::RuleInstallResult r = os::InstallUdevRule("/usr/libexec/brumkey/brumkey-udev-setup");
  // PATH is put back right after the call, before any check.
  setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(r.outcome, Outcome::kUnavailable);
  // Here exitStatus is -1 rather than a process status, and the error text must name pkexec.
  EXPECT_EQ(r.exitStatus, -1);
  EXPECT_NE(r.error.find("pkexec"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace brumkey

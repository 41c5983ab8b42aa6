#pragma once
// brumkeyctl: global options, the command registry and the context a
// command runs in. A command lives in its own source file and registers
// itself with a static CommandRegistrar; command code reaches the keyboard
// through ctx.Link() only (never the process-wide link), so --simulate and
// --trace hold for it.
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "app/device_setup.h"
#include "device/device_link.h"
#include "device/sim/simulated_hid_bus.h"
#include "util/clock.h"

namespace brumkey::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct SimulatedModel {
  int deviceType = 0;
  int mode = 0;
};

struct GlobalOptions {
  bool simulate = false;
  std::vector<SimulatedModel> simulated;  // empty with simulate: every model, wired
  bool trace = false;
  bool json = false;
  bool realTime = false;
  bool state = false;
  std::string dataRoot;
  std::string configPath;
  int model = 201;
  // Faults of the simulated keyboards: every transfer from the K-th on
  // fails; the keyboard drops off the bus after its K-th. 0: none.
  int failAfter = 0;
  int unplugAfter = 0;
  // Their interfaces cannot be opened: "denied", "busy" or "unbound".
  SimAccessFault accessFault = SimAccessFault::kNone;
};

// An option a command accepts after its name; a value is given as
// "--name VALUE" or "--name=VALUE".
struct CommandOption {
  std::string name;  // with the leading "--"
  bool takesValue = false;
};

class Context;
using CommandFn = int (*)(Context&);

struct Command {
  std::string name;
  std::string summary;
  CommandFn run = nullptr;
  std::vector<CommandOption> options;
  // Its forms, one per line, each starting with the command's name; the
  // general usage and `COMMAND --help` print them.
  std::string usage;
};

class CommandRegistrar {
 public:
  CommandRegistrar(std::string name, std::string summary, CommandFn run,
                   std::vector<CommandOption> options = {}, std::string usage = {});
};

// The command's forms as "usage: brumkeyctl [options] ..." lines.
std::string CommandForms(const Command& command);
// What `brumkeyctl COMMAND --help` prints.
std::string CommandHelp(const Command& command);

// Sorted by name.
std::vector<Command> Commands();

class Context {
 public:
  Context(GlobalOptions options, std::ostream& out, std::ostream& err);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Loads config.xml, registers its modes and attaches the simulated
  // keyboards; returns an exit status (kExitOk to go on).
  int Prepare();

  const GlobalOptions& Options() const { return options_; }
  const DeviceConfig& Config() const { return devices_.Config(); }
  std::wstring ConfigPath() const;
  DeviceLink& Link() { return devices_.Link(); }
  Clock& ClockInUse() { return *clock_; }
  // Null without --simulate.
  SimulatedHidBus* Bus() { return devices_.Bus(); }
  const std::vector<std::shared_ptr<SimulatedKeyboard>>& SimulatedKeyboards() const {
    return devices_.StartKeyboards();
  }

  // Refreshes the link and marks the mode entries found (as the main window
  // does after a scan). Returns the mode list with `present` set.
  const std::vector<DeviceEntry>& ScanDevices();

  // Positional arguments after the command name.
  std::vector<std::string> args;
  // Command options that were given (flags map to "").
  std::map<std::string, std::string> commandOptions;
  std::optional<std::string> Option(const std::string& name) const;

  std::ostream& out;
  std::ostream& err;
  // Exit statuses: 2 for what was typed wrong (the message, then the
  // command's forms), 1 for what failed.
  int UsageError(const std::string& message);
  int Failure(const std::string& message);
  // A usage error for args[0] not being one of `subcommands`, or being one
  // with the wrong number of arguments.
  int FormError(const std::vector<std::string>& subcommands);
  // The command being run (set by Main).
  const Command* command = nullptr;

 private:
  GlobalOptions options_;
  std::vector<DeviceEntry> modes_;
  std::unique_ptr<Clock> ownedClock_;
  Clock* clock_ = nullptr;
  DeviceSetup devices_;
};

// One trace line: "write 00 ff ...", "stream ...", "feature-send ...",
// "feature-get ..." or "pause <ms>"; a failed transfer ends in
// " failed: <why>".
std::string TraceLine(const LinkEvent& event);

// Parses --simulate's list "TYPE[:MODE],..."; false on a malformed item.
bool ParseSimulateList(const std::string& list, std::vector<SimulatedModel>* out);

// The whole program: parses argv[1..], runs the command, returns the exit
// status: 0 done, 1 failed (a store, file, config.xml or keyboard problem),
// 2 usage (an unknown command, option or argument form).
int Main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace brumkey::cli

// brumkeyctl update check|install [--firmware]: the update commands 12-15
// run exactly as the program runs them, with the versions found and the
// outcome printed. A check never downloads a package; install is the
// user's word that the window's upgrade button and its box stand for.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "app/paths.h"
#include "app/update_commands.h"
#include "cli/json.h"
#include "cli/protocol_cli.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// No UI thread here: posted work runs at once; update hooks go to the service.
class UpdateCliHost final : public WorkerHost {
 public:
  // The software and install hooks go straight to UpdateCommands. `commands` must be set before
  // the worker runs, as RunUpdate does right after building both.
  void PostToUi(std::function<void()> task) override { task(); }
  void OnScanDone(const ConnectionState& s) override { state = s; }
  void RunSoftwareCheck() override { commands->RunSoftwareCheck(); }
  void RunFirmwareCheck(bool ok, uint16_t v) override {
    versionRead = ok;
    version = v;
    // The version the keyboard answered is kept here too, so the local firmware version can be
    // printed and a missing answer told apart from a failed fetch.
    commands->RunFirmwareCheck(ok, v);
  }
  void RunInstallSoftware() override { commands->RunInstallSoftware(); }
  void RunDownloadFirmware() override { commands->RunDownloadFirmware(); }

  UpdateCommands* commands = nullptr;
  ConnectionState state;
  bool versionRead = false;
  uint16_t version = 0;
};

// kTransferComplete here means the file arrived but gave no version. Any code not listed falls to
// the generic fetch failure.
const char* FetchText(int result) {
  switch (result) {
    case kTransferComplete: return "the version file holds no version";
    case kTransferNoHandle: return "no transfer could be started";
    case kTransferStopped: return "stopped";
    default: return "the version file could not be fetched";
  }
}

const char* StepText(InstallStep step) {
  switch (step) {
    case InstallStep::NoVersion: return "no remote version is known";
    case InstallStep::FolderRefused:
      return "the temporary folder under the data folder is missing, another user's or writable by others";
    case InstallStep::PackageManaged:
      return "this program was installed by the package manager (it runs from under /usr); "
             "update it through the package manager, for example: sudo apt update && sudo apt upgrade";
    case InstallStep::DigestUnavailable: return "the package's SHA-256 file could not be fetched or read";
    case InstallStep::SignatureMissing:
      return "the package is not signed: its .sig file could not be fetched or holds no signature; "
             "the package was not downloaded";
    case InstallStep::DownloadFailed: return "the package could not be downloaded completely";
    case InstallStep::DigestMismatch:
      return "the package does not match its published SHA-256; nothing was unpacked";
    case InstallStep::SignatureInvalid:
      return "the package's signature does not verify with this program's update key (a wrong signature, "
             "or a package signed with another key); nothing was unpacked";
    case InstallStep::ExtractFailed: return "the package did not unpack cleanly";
    case InstallStep::ProgramMissing: return "the package does not hold the expected program";
    case InstallStep::StartFailed: return "the unpacked program could not be started";
    case InstallStep::Started: return "started";
  }
  return "";
}

// Uppercase, with no padding or prefix: 0x0102 gives "102", which RunUpdate shows as "0x102".
std::string Hex(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

int RunUpdate(Context& ctx) {
  const std::vector<std::string>& a = ctx.args;
  // Exactly one of check or install, with no further arguments.
  if (a.size() != 1 || (a[0] != "check" && a[0] != "install"))
    return ctx.FormError({"check", "install"});
  const bool install = a[0] == "install";
  const bool firmware = ctx.Option("--firmware").has_value();
  const int model = ctx.Options().model;

  std::unique_ptr<StoreSession> session;
  std::wstring firmwareUrl;
  // The firmware address comes from the model's layout, so only the firmware path opens a
  // StoreSession.
  if (firmware) {
    if (!Family(model).ReportsFirmwareVersion())
      return ctx.Failure("only second-family keyboards (device types 201-299) report a firmware version");
    session = std::make_unique<StoreSession>(ctx);
    if (int rc = session->Open(); rc != kExitOk) return rc;
    firmwareUrl = session->Layout().firmwareUrl;
    if (firmwareUrl.empty()) return ctx.Failure("the layout of model " + std::to_string(model) + " names no firmware address");
  } else if (ctx.Config().upgrade.empty()) {
    return ctx.Failure("config.xml names no upgrade address");
  }

  UpdateCliHost host;
  // The worker is built in both paths but used only for firmware. The software check calls the
  // service directly.
  CommandWorker worker(ctx.Link(), ctx.ClockInUse(), ProfileStore::GetInstance(), host, ctx.Config().modes, model);
  // brumkeyctl's quit path is returning from the command: the store closes
  // and nothing else is held.
  UpdateCommands commands(MakeUpdateConfig(ctx.Config(), firmwareUrl, GetDataRoot()), {});
  host.commands = &commands;

  VersionCheck check;
  std::optional<InstallOutcome> outcome;
  if (!firmware) {
    check = commands.Service().CheckSoftwareVersion();
    // Installing only happens when the check found a newer remote version. Otherwise `outcome`
    // stays empty.
    if (install && check.newer) {
      commands.RunInstallSoftware();
      outcome = commands.lastInstall;
    }
  } else {
    WorkerModel wm;
    wm.deviceType = model;
    worker.SetModel(wm);
    // The same arrival scan as the protocol commands: without the chosen model connected, no
    // version request is sent.
    worker.QueueCommand(kCmdDeviceArrived);
    worker.RunOnce();
    const std::vector<int>& types = host.state.connectedDeviceTypes;
    if (std::find(types.begin(), types.end(), model) == types.end())
      return ctx.Failure("no keyboard of model " + std::to_string(model) + " is connected");
    worker.QueueCommand(kCmdCheckFirmware);
    worker.RunOnce();
    // lastCheck is filled through the host's RunFirmwareCheck hook. When that never happens, a
    // default VersionCheck takes its place and is treated as not accepted.
    check = commands.lastCheck.value_or(VersionCheck{});
    if (install && check.newer) {
      worker.QueueCommand(kCmdDownloadFirmware);
      worker.RunOnce();
      outcome = commands.lastInstall;
    }
  }

  // Firmware shows the keyboard's answer as hex, and software shows the configured version. An
  // empty string becomes JSON null or "unknown" in text.
  const std::string local = firmware ? (host.versionRead ? "0x" + Hex(host.version) : std::string())
                                     : commands.Service().Config().localVersion;
  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject();
    j.Key("target").String(firmware ? "firmware" : "software");
    j.Key("local");
    if (local.empty()) j.Null(); else j.String(local);
    j.Key("remote");
    if (check.accepted) j.String(check.remote); else j.Null();
    j.Key("fetch").Int(check.fetchResult);
    j.Key("compare").Int(check.compare);
    j.Key("newer").Bool(check.newer);
    j.Key("install");
    if (!outcome) {
      j.Null();
    } else {
      j.BeginObject();
      j.Key("outcome").String(InstallStepName(outcome->step));
      j.Key("package").String(outcome->package);
      j.Key("download").Int(outcome->downloadResult);
      j.Key("written").Int(outcome->extract.written);
      j.Key("refused").Int(outcome->extract.refused);
      j.Key("failed").Int(outcome->extract.failed);
      j.Key("program");
      if (outcome->program.empty()) j.Null(); else j.String(outcome->program);
      j.EndObject();
    }
    j.EndObject();
    ctx.out << j.Text() << "\n";
  } else {
    ctx.out << (firmware ? "firmware tool" : "software") << ": local "
            << (local.empty() ? std::string("unknown") : PrintableText(local));
    if (check.accepted) {
      ctx.out << ", remote " << PrintableText(check.remote) << ", "
              << (check.newer ? "newer" : "not newer") << "\n";
    } else {
      ctx.out << ", remote unknown\n";
    }
    if (outcome) {
      ctx.out << "install: " << StepText(outcome->step);
      if (outcome->step == InstallStep::Started) ctx.out << " " << PrintableText(outcome->program);
      ctx.out << "\n";
    } else if (install && check.accepted) {
      ctx.out << "install: nothing to install\n";
    }
  }
  // The report is printed first, then the exit status is chosen. A failed fetch outranks a silent
  // keyboard, which outranks a failed install step.
  if (!check.accepted) return ctx.Failure(FetchText(check.fetchResult));
  if (firmware && !host.versionRead) return ctx.Failure("the keyboard did not answer the firmware version request");
  if (outcome && outcome->step != InstallStep::Started) return ctx.Failure(StepText(outcome->step));
  return kExitOk;  // after a start this is the quit path: the store closes as we return
}

const CommandRegistrar kUpdate("update", "check for or install a newer program or firmware update tool",
                               &RunUpdate, {{"--firmware", false}}, "update check|install [--firmware]");

}  // namespace
}  // namespace brumkey::cli

// brumkeyctl apply, reset-keyboard, firmware-version: device work through
// the command worker, exactly as the program runs it.
#include <cstdio>
#include <ostream>

#include "cli/json.h"
#include "device/keyboard_family.h"
#include "cli/protocol_cli.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// The one argument picks worker commands; "all" yields keys, light and colours in that order, and
// any other word leaves codes empty, which is a usage error.
int RunApply(Context& ctx) {
  const std::vector<std::string>& a = ctx.args;
  if (a.size() != 1) return ctx.UsageError("apply takes one of keys, light, colors, all");
  std::vector<int> codes;
  const std::string& what = a[0];
  if (what == "keys" || what == "all") codes.push_back(kCmdSendKeyMap);
  if (what == "light" || what == "all") codes.push_back(kCmdSendLight);
  if (what == "colors" || what == "all") codes.push_back(kCmdSendCustomColours);
  if (codes.empty()) return ctx.UsageError("apply takes one of keys, light, colors, all, not '" + PrintableText(what) + "'");
  StoreSession s(ctx);
  // A failed open's exit code is returned unchanged, before anything is sent.
  if (int rc = s.Open(); rc != kExitOk) return rc;
  // Without the layout no key has a place in the keyboard's tables: sending
  // would report success having sent nothing.
  if (int rc = s.RequireLayout(); rc != kExitOk) return rc;
  s.EnsureLightRows();
  // The mode is selected before its parameters.
  if (Family(ctx.Options().model).SelectsModeBeforeParameters()) {
    // For families that select the mode first, a second kCmdSendLight is inserted just before the
    // first one, so "light" becomes {light, light} and "all" becomes {keys, light, light,
    // colours}.
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == kCmdSendLight) {
        codes.insert(codes.begin() + static_cast<long>(i), kCmdSendLight);
        break;
      }
    }
  }
  const int rc = RunWorkerCommands(ctx, s, codes, /*selectLightMode=*/true);
  PrintSimulatedState(ctx);
  return rc;
}

int RunReset(Context& ctx) {
  if (!ctx.args.empty()) return ctx.UsageError("reset-keyboard takes no arguments");
  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  // The session is still opened first, so a missing or unusable store stops the reset before the
  // keyboard is touched.
  const int rc = RunWorkerCommands(ctx, s, {kCmdFactoryReset});
  PrintSimulatedState(ctx);
  return rc;
}

int RunFirmwareVersion(Context& ctx) {
  if (!ctx.args.empty()) return ctx.UsageError("firmware-version takes no arguments");
  // Refused from the model alone, before any store is opened or device contacted.
  if (!Family(ctx.Options().model).ReportsFirmwareVersion())
    return ctx.Failure("only second-family keyboards (device types 201-299) report a firmware version");
  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  uint16_t version = 0;
  bool read = false;
  // The worker can finish without error and still have no answer; `read` tells those cases apart.
  if (int rc = RunWorkerCommands(ctx, s, {kCmdCheckFirmware}, false, &version, &read); rc != kExitOk)
    return rc;
  PrintSimulatedState(ctx);
  if (!read) return ctx.Failure("the keyboard did not answer the firmware version request");
  char buf[16];
  // Uppercase hex without leading zeros: 418 prints as "0x1A2 (1A2)" in text and as
  // {"version":"0x1A2","value":418} in JSON.
  std::snprintf(buf, sizeof buf, "%X", version);
  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject().Key("version").String("0x" + std::string(buf)).Key("value").Int(version).EndObject();
    ctx.out << j.Text() << "\n";
  } else {
    ctx.out << "0x" << buf << " (" << buf << ")\n";
  }
  return kExitOk;
}

// Built during static initialization, these objects add the commands to the registry before Main
// looks them up.
const CommandRegistrar kApply("apply", "send the current profile's keys, light or colours to the keyboard",
                              &RunApply, {}, "apply keys|light|colors|all");
const CommandRegistrar kReset("reset-keyboard", "restore the keyboard's factory settings", &RunReset, {},
                              "reset-keyboard");
const CommandRegistrar kFirmware("firmware-version", "read the keyboard's firmware version",
                                 &RunFirmwareVersion, {}, "firmware-version");

}  // namespace
}  // namespace brumkey::cli

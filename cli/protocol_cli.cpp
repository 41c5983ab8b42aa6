/*
 * Runs protocol commands against a connected keyboard from the command line, and parses the
 * numeric and colour arguments those commands take. RunWorkerCommands drives a CommandWorker one
 * command at a time. It uses a host that records what the worker reports, and it can wrap the
 * clock so the worker's own pauses appear in the trace. The worker first gets the model, layout
 * tables, current profile and its light mode from the StoreSession. Then a device-arrival scan
 * must find the chosen model before any queued command is sent.
 */
#include "cli/protocol_cli.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "device/sim/firmware_model.h"

namespace brumkey::cli {

namespace {

// The worker's own pauses shown in the trace beside the link's.
class TracingClock final : public Clock {
 public:
  TracingClock(Clock& inner, std::ostream* trace) : inner_(inner), trace_(trace) {}
  // The pause is printed only after the inner sleep returns. std::endl flushes, so each line shows
  // up while the command is still running.
  void SleepMs(int ms) override {
    inner_.SleepMs(ms);
    if (trace_) *trace_ << "pause " << ms << std::endl;
  }
  int64_t NowMs() override { return inner_.NowMs(); }

 private:
  Clock& inner_;
  std::ostream* trace_;
};

// The command line has no UI thread: what the worker posts runs at once.
class CliWorkerHost final : public WorkerHost {
 public:
  // The task runs on the calling thread, so the fields below already hold the worker's reports
  // when the call that posted them returns.
  void PostToUi(std::function<void()> task) override { task(); }
  void OnScanDone(const ConnectionState& s) override { state = s; }
  void OnCommandFinished(const CommandResult& r) override { results.push_back(r); }
  void RunFirmwareCheck(bool ok, uint16_t v) override {
    firmwareRead = ok;
    firmwareVersion = v;
  }
  ConnectionState state;
  std::vector<CommandResult> results;
  bool firmwareRead = false;
  uint16_t firmwareVersion = 0;
};

}  // namespace

// A "0x" or "0X" prefix selects hexadecimal. Anything else goes to ParseId as unsigned decimal. A
// bare "0x" is only two characters, so it falls through to ParseId, which rejects the 'x'.
std::optional<int> ParseNumber(const std::string& text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // More than ten characters means more than eight hex digits, which cannot fit in an int.
    if (text.size() > 10) return std::nullopt;
    int v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      // Checked before shifting so that v * 16 + d stays within 0x7FFFFFFF. For "0x80000000", v
      // reaches 0x8000000 after seven digits and the eighth is refused.
      if (v > 0x7FFFFFF) return std::nullopt;
      v = v * 16 + d;
    }
    return v;
  }
  return ParseId(text);
}

std::optional<int> ParseBounded(const std::string& text, int lo, int hi) {
  std::optional<int> v = ParseNumber(text);
  // Both bounds are inclusive. Text that does not parse is refused the same way as an out-of-range
  // value.
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

std::optional<int> ParseRgb(const std::string& text) {
  std::string t = text;
  if (!t.empty() && t[0] == '#') t = t.substr(1);
  if (t.size() != 6) return std::nullopt;
  std::optional<int> rgb = ParseNumber("0x" + t);
  if (!rgb) return std::nullopt;
  // The red byte ends up lowest. "#112233" parses as 0x112233 and is returned as 0x332211.
  const int r = (*rgb >> 16) & 0xFF, g = (*rgb >> 8) & 0xFF, b = *rgb & 0xFF;
  return r | (g << 8) | (b << 16);
}

std::string RgbText(int c) {
  char buf[8];
  // This is the inverse of ParseRgb: 0x332211 prints as "112233", red first and without the '#'.
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

int RunWorkerCommands(Context& ctx, StoreSession& session, const std::vector<int>& codes,
                      bool selectLightMode, uint16_t* firmwareVersion, bool* firmwareRead) {
  const int model = ctx.Options().model;
  // The trace goes to the normal output only when tracing was asked for. A null stream makes
  // TracingClock a plain pass-through.
  TracingClock clock(ctx.ClockInUse(), ctx.Options().trace ? &ctx.out : nullptr);
  CliWorkerHost host;
  ProfileStore& store = session.Store();
  CommandWorker worker(ctx.Link(), clock, store, host, ctx.Config().modes, model);
  const KeyboardLayout& layout = session.Layout();
  WorkerModel wm;
  wm.deviceType = model;
  wm.pageFlags = layout.pageFlags;
  wm.keyIndexByCode = layout.keyIndexByCode;
  wm.lightIndexByCode = layout.lightIndexByCode;
  // The model, profile and light mode are all set before the first command runs, so even the
  // arrival scan sees the layout's key and light tables.
  worker.SetModel(wm);
  const int profile = session.Rules().CurrentProfile();
  worker.SetProfile(profile);
  worker.SetLightMode(store.GetActiveLightMode(profile));

  // This arrival scan fills host.state. Only a keyboard of the chosen model reporting in
  // connectedDeviceTypes lets any queued command run.
  worker.QueueCommand(kCmdDeviceArrived);
  worker.RunOnce();
  const std::vector<int>& types = host.state.connectedDeviceTypes;
  if (std::find(types.begin(), types.end(), model) == types.end()) {
    return ctx.Failure("no keyboard of model " + std::to_string(model) + " is connected");
  }
  bool select = selectLightMode;
  for (int code : codes) {
    // The follow of light parameters is cleared once, just before the first kCmdSendLight. Later
    // light commands in the same run keep whatever that first send set.
    if (code == kCmdSendLight && select) {
      worker.ClearLightParamsFollow();
      select = false;
    }
    worker.QueueCommand(code);
    worker.RunOnce();
    // A keyboard that refused one command gets no more.
    if (!host.results.empty() && !host.results.back().Ok())
      return ctx.Failure(host.results.back().message);
  }
  // Either out-pointer may be null. When no firmware check ran, the host's defaults false and 0
  // are what gets written.
  if (firmwareVersion) *firmwareVersion = host.firmwareVersion;
  if (firmwareRead) *firmwareRead = host.firmwareRead;
  return kExitOk;
}

void PrintSimulatedState(Context& ctx) {
  // Prints nothing unless the state option was given, and then only the simulated keyboards whose
  // device type matches the chosen model.
  if (!ctx.Options().state) return;
  for (const auto& kb : ctx.SimulatedKeyboards()) {
    if (kb->DeviceType() != ctx.Options().model) continue;
    ctx.out << "state of simulated " << kb->DeviceType() << " (mode " << kb->Mode() << "):\n"
            << DescribeFirmwareState(ReadFirmwareState(*kb));
  }
}

}  // namespace brumkey::cli

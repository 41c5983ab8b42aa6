// brumkeyctl window and sim: messages to the running window program over
// its instance socket.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/paths.h"
#include "app/platform/focus_message.h"
#include "app/platform/sim_state_message.h"
#include "app/platform/single_instance.h"
#include "cli/cli.h"

namespace brumkey::cli {
namespace {

// The message and parameter values the window program acts on. Each is sent as given and not
// interpreted here.
constexpr unsigned kQuit = 1691, kQuitParam = 610, kLanguage = 2022, kKeyAction = 1092;

// Like the shared ParseId, but it writes a long and leaves `out` unchanged on failure. Nine digits
// at most, unsigned decimal.
bool ParseId(const std::string& s, long& out) {
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

int Send(Context& ctx, const OutsideMessage& msg) {
  SingleInstance instance(GetDeviceName());
  if (!instance.Send(msg)) return ctx.Failure("no running Brumkey window answers at " + instance.SocketPath());
  return kExitOk;
}

int RunWindow(Context& ctx) {
  const auto& a = ctx.args;
  OutsideMessage msg;
  if (a.size() == 1 && a[0] == "quit") {
    msg = {kQuit, 0, kQuitParam};
  } else if (a.size() == 1 && a[0] == "language") {
    msg = {kLanguage, 0, 0};
  } else if (a.size() == 1 && a[0] == "show") {
    // A default-constructed message is what `show` sends to bring the window forward.
    msg = OutsideMessage{};
  } else if (a.size() == 2 && a[0] == "action") {
    long id = 0;
    // 0 passes ParseId but is refused here, since action ids must be positive.
    if (!ParseId(a[1], id) || id <= 0) return ctx.UsageError("action takes a key action id (a positive number)");
    msg = {kKeyAction, 0, id};
  } else if ((a.size() == 2 || a.size() == 3) && a[0] == "focus") {
    // The title is optional and empty when left out. MakeFocusMessage applies the size and
    // character limits the usage message names.
    if (!MakeFocusMessage(a[1], a.size() == 3 ? a[2] : "", msg))
      return ctx.UsageError("focus takes an application id that is not empty and a title, without control "
                            "characters, together at most " + std::to_string(kMaxOutsideLine) +
                            " bytes once encoded");
  } else {
    return ctx.FormError({"quit", "language", "show", "action", "focus"});
  }
  return Send(ctx, msg);
}

// The window writes the file on its own loop: wait for it a short while.
int RunSimState(Context& ctx) {
  SingleInstance instance(GetDeviceName());
  const std::string text = SimStatePath(instance.SocketPath());
  const std::string path = ctx.Options().json ? SimStateJsonPath(instance.SocketPath()) : text;
  std::error_code ec;
  // A stale answer must not be read.
  std::filesystem::remove(text, ec);
  std::filesystem::remove(SimStateJsonPath(instance.SocketPath()), ec);
  if (!instance.Send(OutsideMessage{kSimStateMessage, 0, 0}))
    return ctx.Failure("no running Brumkey window answers at " + instance.SocketPath());
  // The window gets 100 tries 20 ms apart, about two seconds, before the command gives up.
  for (int i = 0; i < 100; ++i) {
    // The JSON is written first: whole once the text is there.
    std::ifstream in(std::filesystem::exists(text) ? path : std::string());
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      ctx.out << text.str();
      return kExitOk;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ctx.Failure("the window did not write " + path + " (was it started with --simulate?)");
}

int RunSim(Context& ctx) {
  const auto& a = ctx.args;
  if (a.size() == 1 && a[0] == "state") return RunSimState(ctx);
  if (a.size() != 2 || (a[0] != "plug" && a[0] != "unplug"))
    return ctx.FormError({"plug", "unplug", "state"});
  const size_t colon = a[1].find(':');
  long type = 0, mode = 0;
  // With no colon, substr takes the whole argument and mode stays 0. "201:3" gives type 201 and
  // mode 3. "201:" fails, because an empty mode does not parse.
  if (!ParseId(a[1].substr(0, colon), type) || type <= 0 ||
      (colon != std::string::npos && !ParseId(a[1].substr(colon + 1), mode)))
    return ctx.UsageError("bad model '" + a[1] + "' (expected TYPE[:MODE])");
  OutsideMessage msg;
  msg.message = a[0] == "plug" ? OutsideMessage::kSimPlug : OutsideMessage::kSimUnplug;
  msg.wParam = type;
  msg.lParam = mode;
  return Send(ctx, msg);
}

const CommandRegistrar kWindow("window",
                               "ask the running window to quit, re-apply its language, come forward, run a key action "
                               "or take a focused application",
                               &RunWindow, {}, "window quit|language|show|action ID\nwindow focus APP_ID [TITLE]");
const CommandRegistrar kSim("sim", "plug or unplug a simulated keyboard of a window started with --simulate, or print their state", &RunSim, {},
                            "sim plug|unplug TYPE[:MODE]\nsim state");

}  // namespace
}  // namespace brumkey::cli

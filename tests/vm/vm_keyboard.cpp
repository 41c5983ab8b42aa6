// Runs inside the test guest: shows one simulated keyboard to the kernel as
// uhid devices, one per collection, and answers with the firmware model.
// On SIGTERM it prints what the model took and its decoded state.
//   brumkey-vm-keyboard --config FILE --model TYPE [--mode M] [--unplug-after K]
//     (--unplug-after K: gone when the request after the K-th comes)
//   brumkey-vm-keyboard --config FILE --model TYPE --descriptor N  (bytes to stdout)
//   brumkey-vm-keyboard --config FILE --model TYPE --identity  (vid, pid, product)
//   brumkey-vm-keyboard --list   (the hidraw interfaces as the program's transport sees them)
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "device/sim/firmware_model.h"
#include "device/hidapi/hidapi_transport.h"
#include "device/sim/report_descriptor.h"
#include "util/text.h"

using namespace brumkey;

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool WriteEvent(int fd, const uhid_event& ev) {
  return write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

struct Node {
  int fd = -1;
  int interfaceNumber = 0;
};

bool Create(Node& n, const SimulatedKeyboard& kb, const SimCollection& c) {
  const std::vector<uint8_t> desc = ReportDescriptor(c);
  n.fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (n.fd < 0) {
    std::fprintf(stderr, "brumkey-vm-keyboard: /dev/uhid: %s\n", std::strerror(errno));
    return false;
  }
  n.interfaceNumber = c.interfaceNumber;
  uhid_event ev{};
  ev.type = UHID_CREATE2;
  const std::string name = WideToUtf8(kb.Product());
  std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "%s",
                name.c_str());
  std::snprintf(reinterpret_cast<char*>(ev.u.create2.phys), sizeof ev.u.create2.phys,
                "brumkey-vm/input%d", c.interfaceNumber);
  ev.u.create2.rd_size = static_cast<uint16_t>(desc.size());
  ev.u.create2.bus = 0x03;  // USB, so hidraw users treat it as a USB keyboard
  ev.u.create2.vendor = kb.Vid();
  ev.u.create2.product = kb.Pid();
  std::memcpy(ev.u.create2.rd_data, desc.data(), desc.size());
  if (!WriteEvent(n.fd, ev)) {
    std::fprintf(stderr, "brumkey-vm-keyboard: UHID_CREATE2: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// The next event from the kernel; true when it is a request for the firmware.
bool Next(const Node& n, uhid_event& ev) {
  if (read(n.fd, &ev, sizeof ev) <= 0) return false;
  return ev.type == UHID_OUTPUT || ev.type == UHID_SET_REPORT || ev.type == UHID_GET_REPORT;
}

// One request, answered through the model.
void Serve(const Node& n, SimulatedKeyboard& kb, const uhid_event& ev) {
  bool gone = false;  // the model is given no unplug countdown
  switch (ev.type) {
    case UHID_OUTPUT: {
      std::vector<uint8_t> d(ev.u.output.data, ev.u.output.data + ev.u.output.size);
      kb.Deliver(SimReportKind::Output, n.interfaceNumber, d.data(), d.size(), 0, &gone);
      break;
    }
    case UHID_SET_REPORT: {
      std::vector<uint8_t> d(ev.u.set_report.data, ev.u.set_report.data + ev.u.set_report.size);
      const int rc = kb.Deliver(SimReportKind::FeatureSet, n.interfaceNumber, d.data(), d.size(),
                                0, &gone);
      uhid_event r{};
      r.type = UHID_SET_REPORT_REPLY;
      r.u.set_report_reply.id = ev.u.set_report.id;
      r.u.set_report_reply.err = rc < 0 ? EIO : 0;
      WriteEvent(n.fd, r);
      break;
    }
    case UHID_GET_REPORT: {
      uint8_t d[UHID_DATA_MAX] = {ev.u.get_report.rnum};
      const int rc = kb.Deliver(SimReportKind::FeatureGet, n.interfaceNumber, d,
                                1 + kVendorFeatureBytes, 0, &gone);
      uhid_event r{};
      r.type = UHID_GET_REPORT_REPLY;
      r.u.get_report_reply.id = ev.u.get_report.id;
      r.u.get_report_reply.err = rc < 0 ? EIO : 0;
      r.u.get_report_reply.size = static_cast<uint16_t>(rc < 0 ? 0 : rc);
      if (rc > 0) std::memcpy(r.u.get_report_reply.data, d, static_cast<size_t>(rc));
      WriteEvent(n.fd, r);
      break;
    }
    default:
      break;
  }
}

void Destroy(Node& n) {
  if (n.fd < 0) return;
  uhid_event ev{};
  ev.type = UHID_DESTROY;
  WriteEvent(n.fd, ev);
  close(n.fd);
  n.fd = -1;
}

// Takes every node off the bus, as pulling the cable does: the kernel
// removes the hidraw nodes while the program may still hold them open. The
// node with the request under way goes first.
void Unplug(std::vector<Node>& nodes, size_t first) {
  if (first < nodes.size()) Destroy(nodes[first]);
  for (Node& n : nodes) Destroy(n);
}

const char* KindName(SimReportKind k) {
  switch (k) {
    case SimReportKind::Output: return "write";
    case SimReportKind::FeatureSet: return "feature-set";
    case SimReportKind::FeatureGet: return "feature-get";
  }
  return "?";
}

}  // namespace

int ListInterfaces() {
  HidapiTransport hid;
  for (const HidDeviceInfo& d : hid.Enumerate()) {
    std::printf("hidraw %s %s page %04x usage %x if %d\n", d.path.c_str(), d.matchPath.c_str(),
                d.usagePage, d.usage, d.interfaceNumber);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") return ListInterfaces();
  std::string config;
  int model = 0, mode = 0, descriptor = -1, unplugAfter = -1;
  bool identity = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--identity") {
      identity = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return std::fprintf(stderr, "brumkey-vm-keyboard: %s needs a value\n", argv[i]), 2;
    if (a == "--config") config = argv[i + 1];
    else if (a == "--model") model = std::atoi(argv[i + 1]);
    else if (a == "--mode") mode = std::atoi(argv[i + 1]);
    else if (a == "--descriptor") descriptor = std::atoi(argv[i + 1]);
    else if (a == "--unplug-after") unplugAfter = std::atoi(argv[i + 1]);
    else return std::fprintf(stderr, "brumkey-vm-keyboard: unknown option %s\n", a.c_str()), 2;
  }
  DeviceConfig cfg;
  if (config.empty() || !LoadDeviceConfig(Utf8ToWide(config), cfg)) {
    std::fprintf(stderr, "brumkey-vm-keyboard: cannot read config '%s'\n", config.c_str());
    return 2;
  }
  auto kb = SimulatedKeyboard::FromConfig(cfg.modes, model, mode);
  if (!kb) {
    std::fprintf(stderr, "brumkey-vm-keyboard: no model %d in mode %d\n", model, mode);
    return 2;
  }
  if (identity) {
    std::printf("%04x %04x %s\n", kb->Vid(), kb->Pid(), WideToUtf8(kb->Product()).c_str());
    return 0;
  }
  if (descriptor >= 0) {
    for (const SimCollection& c : kb->Collections()) {
      if (c.interfaceNumber != descriptor) continue;
      const std::vector<uint8_t> d = ReportDescriptor(c);
      return fwrite(d.data(), 1, d.size(), stdout) == d.size() ? 0 : 1;
    }
    return std::fprintf(stderr, "brumkey-vm-keyboard: no interface %d\n", descriptor), 2;
  }
  InstallProtocolFirmware(*kb);
  std::vector<Node> nodes(kb->Collections().size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!Create(nodes[i], *kb, kb->Collections()[i])) return 1;
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  std::printf("vm-keyboard ready %04x:%04x\n", kb->Vid(), kb->Pid());
  std::fflush(stdout);
  std::vector<pollfd> fds;
  for (const Node& n : nodes) fds.push_back({n.fd, POLLIN, 0});
  bool plugged = true;
  int served = 0;
  while (!g_stop) {
    // Unplugged, it only waits to be asked what it took.
    if (poll(plugged ? fds.data() : nullptr, plugged ? fds.size() : 0, 200) <= 0) continue;
    for (size_t i = 0; i < fds.size() && plugged; ++i) {
      uhid_event ev{};
      if (!(fds[i].revents & POLLIN) || !Next(nodes[i], ev)) continue;
      // The request after the K-th is never answered: the kernel fails it
      // when the device goes, as when the cable is pulled with a request
      // under way. (An output report has already been taken by then.)
      if (served == unplugAfter) {
        Unplug(nodes, i);
        plugged = false;
        break;
      }
      Serve(nodes[i], *kb, ev);
      ++served;
    }
  }
  for (const SimTransfer& t : kb->Transfers()) {
    std::printf("took %s if%d %s", KindName(t.kind), t.interfaceNumber, t.ok ? "ok" : "failed");
    for (uint8_t b : t.bytes) std::printf(" %02x", b);
    std::printf("\n");
  }
  if (!plugged) std::printf("unplugged after report %d\n", unplugAfter);
  std::printf("%s", DescribeFirmwareState(ReadFirmwareState(*kb)).c_str());
  Unplug(nodes, 0);
  return 0;
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/platform/hid_monitor.h"
#include "device/device_link.h"
#include "device/device_notify.h"
#include "device/hidapi/hidapi_transport.h"

namespace brumkey {
namespace {

namespace fs = std::filesystem;

// The hidraw nodes the kernel shows, on the buses hidraw enumeration
// reports (USB, Bluetooth, I2C, SPI), with the sysfs devpath of each.
std::map<std::string, std::string> KernelHidrawNodes() {
  std::map<std::string, std::string> nodes;
  const fs::path cls = "/sys/class/hidraw";
  std::error_code ec;
  if (!fs::exists(cls, ec)) return nodes;
  for (const auto& entry : fs::directory_iterator(cls, ec)) {
    std::ifstream uevent(entry.path() / "device" / "uevent");
    std::string bus;
    for (std::string line; std::getline(uevent, line);)
      if (line.rfind("HID_ID=", 0) == 0) bus = line.substr(7, 4);
    if (bus != "0003" && bus != "0005" && bus != "0018" && bus != "001C") continue;
    std::string devpath = fs::canonical(entry.path(), ec).string();
    if (devpath.rfind("/sys", 0) == 0) devpath.erase(0, 4);
    nodes["/dev/" + entry.path().filename().string()] = devpath;
  }
  return nodes;
}

TEST(HidapiTransport, EnumeratesWhatTheKernelShows) {
  HidapiTransport hid;
  ASSERT_TRUE(hid.Initialised());
  const std::map<std::string, std::string> kernel = KernelHidrawNodes();
  std::set<std::string> seen;
  for (const HidDeviceInfo& info : hid.Enumerate()) {
    seen.insert(info.path);
    auto it = kernel.find(info.path);
    if (it == kernel.end()) {
      ADD_FAILURE() << info.path << " is no hidraw node of the kernel's";
      continue;
    }
    EXPECT_TRUE(IsHidInterfacePath(info.matchPath)) << info.matchPath;
    EXPECT_EQ(info.matchPath, MatchPathFromSysfs(it->second)) << info.path;
  }
  std::set<std::string> expected;
  for (const auto& [node, devpath] : kernel) expected.insert(node);
  // Zero nodes is a sound answer too: then nothing may be reported.
  EXPECT_EQ(seen, expected);

  EXPECT_EQ(hid.Open("/nonexistent/hidraw99"), nullptr);
  uint8_t buf[8] = {7};
  EXPECT_EQ(hid.Write(nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(hid.GetFeature(nullptr, buf, sizeof buf), -1);
}

TEST(HidapiTransport, LinkOverItFindsNoKeyboardHere) {
  HidapiTransport hid;
  VirtualClock clock;
  DeviceLink link(hid, clock);
  link.RegisterKnownInterface(0x1209, 0x5201, L"Brumkey K201", 201, 0, L"VID_1209&PID_5201");
  link.Refresh();
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.OpenInterfaceCount(), 0u);
  link.SetSelectedDeviceType(201);
  EXPECT_EQ(link.GetConnectionMode(), -1);
  const uint8_t f[8] = {7};
  EXPECT_FALSE(link.SendFeaturePaced(f));
  EXPECT_TRUE(clock.Pauses().empty());
}

TEST(HidMonitor, DispatchReturnsWhileNoEventWaits) {
  // Shared with the dispatching thread, which is left behind (and the
  // monitor with it) if a call never returns.
  auto monitor = std::make_shared<HidMonitor>();
  EXPECT_EQ(monitor->Fd(), -1);
  if (!monitor->Start()) GTEST_SKIP() << "no udev netlink socket in this environment";
  EXPECT_GE(monitor->Fd(), 0);
  auto calls = std::make_shared<std::atomic<int>>(0);
  int handled = 0;
  // The first call drains what the machine sent while subscribing; the
  // second finds an empty socket (unless a device comes or goes in this very
  // moment) and must return all the same. Generous: a call that does not
  // block returns at once, one that waits for an event never does here.
  for (int pass = 0; pass < 2; ++pass) {
    std::packaged_task<int()> task([monitor, calls] {
      return monitor->Dispatch([calls](const std::string&, int) { ++*calls; });
    });
    std::future<int> done = task.get_future();
    std::thread(std::move(task)).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "Dispatch blocked on pass " << pass;
    handled += done.get();
    EXPECT_EQ(handled, calls->load());
  }
  monitor->Stop();
  EXPECT_EQ(monitor->Fd(), -1);
  EXPECT_EQ(monitor->Dispatch([calls](const std::string&, int) { ++*calls; }), 0);
  EXPECT_EQ(handled, calls->load());
}

}  // namespace
}  // namespace brumkey

namespace brumkey {
namespace {

TEST(HidapiTransport, TransportsShareOneInitialisation) {
  HidapiTransport first;
  {
    HidapiTransport second;
    EXPECT_TRUE(second.Initialised());
  }
  // The second one going away must not shut hidapi down under the first.
  EXPECT_TRUE(first.Initialised());
  EXPECT_EQ(first.Open("/nonexistent/hidraw98"), nullptr);
  first.Enumerate();
}

}  // namespace
}  // namespace brumkey

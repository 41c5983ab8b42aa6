/*
 * Tests the simulated HID bus used in place of real keyboards. SimulatedKeyboard::FromConfig
 * builds a device from the configured modes. SimulatedHidBus::Plug and Unplug put it on the bus
 * and call the listener once per collection. SimLink joins a bus, a link and a clock, so the link
 * can Refresh, select a device type and then write reports. The keyboard records each transfer,
 * can be told to disconnect or to refuse transfers, and can carry a firmware model that sees
 * reports and queues replies.
 */
#include <gtest/gtest.h>

#include "device/device_notify.h"
#include "tests/device/sim_fixture.h"

namespace brumkey {
namespace {

using testing::SimLink;

// Each case names a configured type and mode and the identity its collections must report. Every
// keyboard shows four collections: two on the vendor page and one with usage page 1, usage 6, the
// HID keyboard usage.
TEST(SimulatedBus, ShowsTheCollectionsOfTheConfiguredModels) {
  SimLink s;
  struct Case {
    int type, mode;
    uint16_t pid;
    const wchar_t* product;
    uint16_t vendorPage;
  } cases[] = {
      {201, 0, 0x5201, L"Brumkey K201", 0xFF02},
      {201, 1, 0x5202, L"Brumkey 2.4G Receiver", 0xFF02},
      {201, 2, 0x5203, L"Brumkey BT Receiver", 0xFF02},
      {101, 0, 0x5100, L"Brumkey K100", 0xFF01},
  };
  for (const Case& c : cases) {
    // A fresh bus for each case, so Enumerate lists only this keyboard's collections.
    SimulatedHidBus bus;
    bus.Plug(SimulatedKeyboard::FromConfig(s.config.modes, c.type, c.mode));
    auto infos = bus.Enumerate();
    ASSERT_EQ(infos.size(), 4u);
    int vendor = 0, keyboard = 0, streamInterface = -1;
    for (const HidDeviceInfo& i : infos) {
      EXPECT_EQ(i.vid, 0x1209);
      EXPECT_EQ(i.pid, c.pid);
      EXPECT_EQ(i.product, c.product);
      EXPECT_TRUE(IsHidInterfacePath(i.matchPath)) << i.matchPath;
      if (i.usagePage == c.vendorPage) {
        ++vendor;
        // Only the vendor collection whose path names interface 03 sets this, so expecting 3
        // checks that the reported interface number agrees with the path.
        if (i.matchPath.find("&MI_03") != std::string::npos) streamInterface = i.interfaceNumber;
      }
      if (i.usagePage == 1 && i.usage == 6) ++keyboard;
    }
    EXPECT_EQ(vendor, 2);
    EXPECT_EQ(keyboard, 1);
    EXPECT_EQ(streamInterface, 3);
  }
  // Type 101 has no mode 1 among the configured modes, so FromConfig yields no keyboard.
  EXPECT_EQ(SimulatedKeyboard::FromConfig(s.config.modes, 101, 1), nullptr);
}

TEST(SimulatedBus, PlugAndUnplugRaiseRecognisedNotifications) {
  SimLink s;
  // A copy, so the present flags changed by the recogniser and by the loop below leave s.config
  // untouched.
  std::vector<DeviceEntry> modes = s.config.modes;
  std::vector<DeviceChange> changes;
  s.bus.SetListener([&](const std::string& path, int kind) {
    changes.push_back(RecognizeDeviceChange(modes, path, kind));
  });
  auto rx = SimulatedKeyboard::FromConfig(s.config.modes, 201, 1);
  s.bus.Plug(rx);
  ASSERT_EQ(changes.size(), 4u);  // one per collection
  for (const DeviceChange& c : changes) {
    EXPECT_EQ(c.event, DeviceChange::Event::Arrival);
    EXPECT_EQ(c.deviceType, 201);
    // An arrival asks for worker command 2; the removal below asks for 3.
    EXPECT_EQ(c.workerCommand, 2);
  }
  // What the main window does after the refresh: mark the found modes present.
  s.link.Refresh();
  // An entry is present when the refreshed link finds an open interface for its vid, pid, name and
  // mode; the second configured entry is the one this receiver matches.
  for (DeviceEntry& e : modes)
    e.present = s.link.FindOpenInterface(e.vid, e.pid, e.name, e.mode) >= 0;
  ASSERT_EQ(modes[1].present, 1);

  changes.clear();
  s.bus.Unplug(rx);
  ASSERT_EQ(changes.size(), 4u);
  // The first removal notification clears present in modes, as the last check shows, so it alone
  // becomes a Removal.
  EXPECT_EQ(changes[0].event, DeviceChange::Event::Removal);
  EXPECT_EQ(changes[0].mode, 1);
  EXPECT_EQ(changes[0].workerCommand, 3);
  for (size_t i = 1; i < changes.size(); ++i)
    EXPECT_EQ(changes[i].event, DeviceChange::Event::None);  // already marked absent
  EXPECT_EQ(modes[1].present, 0);
}

TEST(SimulatedBus, DisconnectAfterReportDropsTheKeyboard) {
  SimLink s;
  auto kb = s.Plug(201, 0);
  int removals = 0;
  // Installed after Plug, so the four arrival notifications are not counted; 0x8004 is the kind
  // this test counts as a removal.
  s.bus.SetListener([&](const std::string&, int kind) { removals += kind == 0x8004; });
  s.link.Refresh();
  s.link.SetSelectedDeviceType(201);
  kb->DisconnectAfterReports(2);
  const uint8_t r[65] = {};
  EXPECT_TRUE(s.link.WriteReport(r));
  EXPECT_TRUE(s.link.WriteReport(r));
  // Four removals, one per collection, once the second report has gone through.
  EXPECT_EQ(removals, 4);
  EXPECT_FALSE(s.link.WriteReport(r));  // the dead handle: no retry, no wait
  EXPECT_FALSE(s.link.SendFeaturePaced(r));  // nor the pause before a paced report
  EXPECT_EQ(kb->Transfers().size(), 2u);
  // Neither failing call slept on the simulated clock.
  EXPECT_TRUE(s.clock.Pauses().empty());
  // Refresh after the disconnect must close every interface the link held, leaving no handle open
  // on the bus.
  s.link.Refresh();
  EXPECT_EQ(s.link.OpenInterfaceCount(), 0u);
  EXPECT_EQ(s.bus.OpenHandleCount(), 0u);
}

// A keyboard streamed to for a long run keeps a bounded, recent history.
TEST(SimulatedBus, TransferHistoryKeepsTheMostRecentOnly) {
  SimLink s;
  auto kb = s.Plug(101, 0);
  s.link.Refresh();
  s.link.SetSelectedDeviceType(101);
  constexpr size_t kKept = SimulatedKeyboard::kKeptTransfers;
  uint8_t r[65] = {};
  // Each report is stamped with its index, little-endian in bytes 2 to 4; index 300 gives
  // r[2]=0x2C, r[3]=0x01 and r[4]=0.
  for (size_t i = 0; i < 2 * kKept + 5; ++i) {
    r[2] = static_cast<uint8_t>(i & 0xFF);
    r[3] = static_cast<uint8_t>((i >> 8) & 0xFF);
    r[4] = static_cast<uint8_t>((i >> 16) & 0xFF);
    ASSERT_TRUE(s.link.WriteReport(r));
  }
  const std::vector<SimTransfer> t = kb->Transfers();
  // The history may hold from kKept up to just under twice that, which lets it be trimmed in
  // batches, but it must never keep everything written.
  ASSERT_GE(t.size(), kKept);
  ASSERT_LT(t.size(), 2 * kKept);
  // The newest is the last written, and the history has no gap.
  const auto number = [](const SimTransfer& x) { return x.bytes[2] | (x.bytes[3] << 8) | (x.bytes[4] << 16); };
  // The last report written carries index 2*kKept+4, and each kept entry is exactly one more than
  // the one before it.
  EXPECT_EQ(number(t.back()), static_cast<int>(2 * kKept + 4));
  for (size_t i = 1; i < t.size(); ++i) ASSERT_EQ(number(t[i]), number(t[i - 1]) + 1) << i;
}

// The seam the protocol model plugs into: it sees every delivered report
// and answers reads from what it decoded.
TEST(SimulatedBus, FirmwareModelSeesReportsAndAnswersReads) {
  // Records each delivered report and answers a feature set by queuing a reply of the report id,
  // 0xAA and the set's second byte; sending {7, 0x33} queues {7, 0xAA, 0x33}.
  struct EchoFirmware : KeyboardFirmware {
    std::vector<std::vector<uint8_t>> seen;
    void OnReport(SimReportKind kind, int, const uint8_t* data, size_t len) override {
      seen.emplace_back(data, data + len);
      if (kind == SimReportKind::FeatureSet) QueueFeatureReply({data[0], 0xAA, data[1]});
    }
  };
  SimLink s;
  auto kb = s.Plug(201, 0);
  kb->SetFirmware(std::make_unique<EchoFirmware>());
  s.link.Refresh();
  s.link.SetSelectedDeviceType(201);
  const uint8_t f[8] = {7, 0x33};
  ASSERT_TRUE(s.link.SendFeature(f));
  kb->FailNextTransfers(1);
  EXPECT_FALSE(s.link.SendFeature(f));  // refused reports never reach the firmware
  uint8_t buf[8] = {7};
  // GetFeature returns the length of the queued reply, three bytes.
  EXPECT_EQ(s.link.GetFeature(buf), 3);
  EXPECT_EQ(buf[1], 0xAA);
  EXPECT_EQ(buf[2], 0x33);
  // The cast holds because this test installed an EchoFirmware. seen has one entry, since the
  // refused set never arrived and the read is not passed to OnReport.
  kb->WithFirmware([](KeyboardFirmware& fw) {
    EXPECT_EQ(static_cast<EchoFirmware&>(fw).seen.size(), 1u);
  });
  // The keyboard's own history counts three transfers, while the firmware saw only one.
  EXPECT_EQ(kb->Transfers().size(), 3u);
}

}  // namespace
}  // namespace brumkey

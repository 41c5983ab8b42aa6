// The SDK server on the loopback interface: malformed packets close only
// their sender, every protocol version gets its own layout, colour and mode
// requests reach the listener, the device-list notice reaches the clients
// that know it, and the client limit holds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/platform/sdk_server.h"
#include "sdk/sdk_test_client.h"
#include "sdk/shipped_keyboards.h"

namespace brumkey::sdk {
namespace {

using test::SdkTestClient;

// The shipped keyboard layouts are read from the data directory under the test source tree.
const std::string kDataDir = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data";

// Records every server callback under mutex_ and signals changed_, so tests wait for a condition
// instead of sleeping.
class RecordingListener : public Listener {
 public:
  void OnDirectColours(int controller, std::vector<KeyColour> colours) override {
    std::lock_guard<std::mutex> lock(mutex_);
    colours_.push_back({controller, std::move(colours)});
    changed_.notify_all();
  }
  void OnModeChosen(const ModeChoice& choice) override {
    std::lock_guard<std::mutex> lock(mutex_);
    chosen_.push_back(choice);
    changed_.notify_all();
    // onChosen_ is called while mutex_ is still held, so the hook must not lock mutex_ again.
    if (onChosen_) onChosen_();
  }
  void OnModeSaved(const ModeChoice& choice) override {
    std::lock_guard<std::mutex> lock(mutex_);
    saved_.push_back(choice);
    changed_.notify_all();
  }
  void OnClientCountChanged(int clients) override {
    std::lock_guard<std::mutex> lock(mutex_);
    clientCounts_.push_back(clients);
    changed_.notify_all();
  }

  // Waits until `done` holds (checked under the lock) or three seconds pass.
  template <class F>
  bool WaitFor(F done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first wait, so a condition that already holds returns at
    // once; the result is false on timeout.
    return changed_.wait_for(lock, std::chrono::seconds(3), [&] { return done(); });
  }
  size_t Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Client-count callbacks are left out, because every connection changes them.
    return colours_.size() + chosen_.size() + saved_.size();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::vector<KeyColour>>> colours_;
  std::vector<ModeChoice> chosen_, saved_;
  std::vector<int> clientCounts_;
  std::function<void()> onChosen_;  // runs on the server thread, under mutex_
};

class SdkServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which the tests read back through Port().
  void SetUp() override {
    controllers_ = test::ShippedControllers(kDataDir);
    ASSERT_EQ(controllers_.size(), 2u);
    ServerOptions options;
    options.port = 0;
    server_ = std::make_unique<Server>(listener_, options);
    server_->SetControllers(controllers_);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override { server_->Stop(); }

  // Waits until the server counts `n` clients.
  bool ClientsAre(int n) {
    // Polls up to 300 times at 10 ms each, about three seconds, because the server's count changes
    // are not signalled to the test.
    for (int i = 0; i < 300 && server_->ClientCount() != n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server_->ClientCount() == n;
  }

  RecordingListener listener_;
  std::vector<Controller> controllers_;
  std::unique_ptr<Server> server_;
};

std::vector<uint8_t> Header(uint32_t device, uint32_t id, uint32_t size, const char* magic = "ORGB") {
  Writer w;
  for (int i = 0; i < 4; ++i) w.U8(static_cast<uint8_t>(magic[i]));
  w.U32(device);
  w.U32(id);
  w.U32(size);
  return w.bytes();
}

std::vector<uint8_t> Packet(uint32_t device, uint32_t id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  AppendPacket(out, device, id, body);
  return out;
}

// The leading data size counts only the colours actually sent, while count may claim more:
// LedsBody(100, 10) declares 46 bytes, but a count of 100 would need 406. Colour i is first + i.
std::vector<uint8_t> LedsBody(uint16_t count, size_t coloursSent, Colour first = 0x000000FF) {
  Writer w;
  w.U32(static_cast<uint32_t>(4 + 2 + 4 * coloursSent));
  w.U16(count);
  for (size_t i = 0; i < coloursSent; ++i) w.U32(first + static_cast<Colour>(i));
  return w.bytes();
}

std::vector<uint8_t> U32Body(uint32_t v) {
  Writer w;
  w.U32(v);
  return w.bytes();
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Prefix(Header(...), 9) keeps the magic, the device and one byte of the id.
std::vector<uint8_t> Prefix(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

struct Malformed {
  const char* what;
  std::vector<uint8_t> bytes;
  bool endWriting;  // the client stops sending after the bytes
  // Whether the server must drop this connection rather than keep serving it.
  bool closes;
};

TEST_F(SdkServerTest, MalformedPacketsCloseOnlyTheirSender) {
  // 4 + 2 + 4 × 65535 = 262146, the largest body an LED update can need.
  const uint32_t ledsBound = 4 + 2 + 4 * 65535;
  const Malformed cases[] = {
      {"wrong magic", Header(0, kRequestControllerCount, 0, "ORGC"), false, true},
      {"count with a body", Cat(Header(0, kRequestControllerCount, 1), {0}), false, true},
      {"controller data of 3 bytes", Packet(0, kRequestControllerData, {5, 0, 0}), false, true},
      {"version request without a version", Packet(0, kRequestProtocolVersion, {}), false, true},
      {"leds of size 0", Packet(0, kUpdateLeds, {}), false, true},
      {"leds of size 2^32-1", Header(0, kUpdateLeds, 0xFFFFFFFF), false, true},
      {"leds one byte over any need", Header(0, kUpdateLeds, ledsBound + 1), false, true},
      {"leds counting more colours than sent", Packet(0, kUpdateLeds, LedsBody(100, 10)), false, true},
      {"zone leds without a count", Packet(0, kUpdateZoneLeds, {10, 0, 0, 0, 0, 0, 0, 0}), false, true},
      {"single led of 4 bytes", Packet(0, kUpdateSingleLed, {1, 0, 0, 0}), false, true},
      {"mode cut short", Packet(0, kUpdateMode, {30, 0, 0, 0, 1, 0, 0, 0, 7, 0}), false, true},
      {"unknown id of size 2^32-1", Header(0, 777, 0xFFFFFFFF), false, true},
      {"header cut short", Prefix(Header(0, kUpdateLeds, 20), 9), true, true},
      {"body cut short", Cat(Header(0, kUpdateLeds, 4 + 2 + 4 * 5), LedsBody(5, 2)), true, true},
      // Requests the server reads and lets go.
      {"unknown id", Packet(0, 777, std::vector<uint8_t>(10, 0xAA)), false, false},
      {"colours for controller 7", Packet(7, kUpdateLeds, LedsBody(3, 3)), false, false},
      {"data of controller 9", Packet(9, kRequestControllerData, U32Body(5)), false, false},
      {"single led 5000", Packet(0, kUpdateSingleLed, Cat(U32Body(5000), U32Body(0xFF))), false, false},
      {"custom mode, which has no answer", Packet(1, kSetCustomMode, {}), false, false},
      {"size 0 of an id without fields", Packet(0, kRequestRescanDevices, {}), false, false},
  };
  // Baseline, so that only calls made by these cases are counted.
  const size_t callsBefore = listener_.Calls();
  for (const Malformed& t : cases) {
    SCOPED_TRACE(t.what);
    SdkTestClient bad(server_->Port());
    ASSERT_TRUE(bad.Connected());
    ASSERT_TRUE(bad.Send(t.bytes));
    // Shutting down writing gives the server end-of-stream in the middle of the header or body.
    if (t.endWriting) bad.EndWriting();
    if (t.closes) {
      EXPECT_TRUE(bad.ClosedByServer());
    } else {
      // Still served, and nothing answered the ignored request first.
      EXPECT_EQ(bad.Count(), 2);
    }
    // A second client connected after the bad one shows that the server still serves others.
    SdkTestClient next(server_->Port());
    EXPECT_EQ(next.Count(), 2);
  }
  // Only the one valid mode request above reached the listener.
  EXPECT_EQ(listener_.Calls(), callsBefore + 1);
  EXPECT_TRUE(listener_.WaitFor([&] { return listener_.chosen_.size() == 1 && listener_.colours_.empty(); }));
}

TEST_F(SdkServerTest, EachVersionGetsItsOwnLayoutIncludingClientsThatNeverAsk) {
  struct Case {
    int asks;        // version the client announces, -1: it never asks
    int dataAsks;    // version named in the data request, -1: none
    uint32_t layout; // layout expected
  };
  // A version the client announces caps the one named in the data request ({3, 5, 3}), and a
  // client that never announces gets the version it names ({-1, 4, 4}), or layout 0 if it names
  // none.
  const Case cases[] = {{-1, -1, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3},
                        {4, 4, 4},   {5, 5, 5}, {9, 5, 5}, {3, 5, 3}, {-1, 4, 4}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "asks " << t.asks << " data " << t.dataAsks);
    SdkTestClient c(server_->Port());
    sdk::Packet p;
    if (t.asks >= 0) {
      ASSERT_TRUE(c.Send(0, kRequestProtocolVersion, U32Body(static_cast<uint32_t>(t.asks))));
      ASSERT_TRUE(c.Read(p));
      EXPECT_EQ(p.id, kRequestProtocolVersion);
      // The reply is the smaller of the announced version and kProtocolVersion.
      EXPECT_EQ(p.body, U32Body(std::min<uint32_t>(static_cast<uint32_t>(t.asks), kProtocolVersion)));
    }
    // Sent on device 1, so the reply is compared with the second controller.
    ASSERT_TRUE(c.Send(1, kRequestControllerData, t.dataAsks < 0 ? std::vector<uint8_t>{} : U32Body(t.dataAsks)));
    ASSERT_TRUE(c.Read(p));
    EXPECT_EQ(p.id, kRequestControllerData);
    EXPECT_EQ(p.device, 1u);
    EXPECT_EQ(p.body, SerializeController(controllers_[1], t.layout));
  }
}

TEST_F(SdkServerTest, ColoursAndModesReachTheListenerAndTheNextReader) {
  SdkTestClient c(server_->Port());
  sdk::Packet p;
  ASSERT_TRUE(c.Send(0, kRequestProtocolVersion, U32Body(5)));
  ASSERT_TRUE(c.Read(p));
  const Controller& k201 = controllers_[0];
  const size_t leds = k201.leds.size();

  // The custom-mode request reaches the listener as a choice of kDirectMode.
  ASSERT_TRUE(c.Send(0, kSetCustomMode));
  // LED i gets 0x00010100 + i, so LED 1 becomes 0x00010101.
  ASSERT_TRUE(c.Send(0, kUpdateLeds, LedsBody(static_cast<uint16_t>(leds), leds, 0x00010100)));
  // Sets LED 2 to 0xFF123456; the listener sees 0x00123456, without the top byte.
  ASSERT_TRUE(c.Send(0, kUpdateSingleLed, Cat(U32Body(2), U32Body(0xFF123456))));
  // Zone body: data-size field, zone 0, a count of 1 and one colour, so only LED 0 of the zone
  // changes.
  Writer zone;
  zone.U32(0);
  zone.U32(0);
  zone.U16(1);
  zone.U32(0x00ABCDEF);
  ASSERT_TRUE(c.Send(0, kUpdateZoneLeds, zone.bytes()));
  // Three colour calls: the full update, the single LED and the zone.
  ASSERT_TRUE(listener_.WaitFor([&] { return listener_.colours_.size() == 3; }));
  {
    std::lock_guard<std::mutex> lock(listener_.mutex_);
    ASSERT_EQ(listener_.chosen_.size(), 1u);
    EXPECT_EQ(listener_.chosen_[0].lightMode, kDirectMode);
    // Every call carries the whole keyboard in LED order with key codes, not just the LEDs that
    // changed.
    for (const auto& [controller, keys] : listener_.colours_) {
      EXPECT_EQ(controller, 0);
      ASSERT_EQ(keys.size(), leds);
      for (size_t i = 0; i < leds; ++i) EXPECT_EQ(keys[i].code, k201.leds[i].value);
    }
    EXPECT_EQ(listener_.colours_[0].second[1].colour, 0x00010101u);
    // The single LED is set and the byte beyond the colour dropped.
    EXPECT_EQ(listener_.colours_[1].second[2].colour, 0x00123456u);
    EXPECT_EQ(listener_.colours_[2].second[0].colour, 0x00ABCDEFu);
    // LED 2 keeps its single-LED colour through the zone update, so each call builds on the
    // previous colours.
    EXPECT_EQ(listener_.colours_[2].second[2].colour, 0x00123456u);
  }

  // The controller as the next client reads it.
  ASSERT_TRUE(c.Send(0, kRequestControllerData, U32Body(5)));
  ASSERT_TRUE(c.Read(p));
  Controller expected = k201;
  {
    std::lock_guard<std::mutex> lock(listener_.mutex_);
    for (size_t i = 0; i < leds; ++i) expected.colours[i] = listener_.colours_[2].second[i].colour;
  }
  // After the custom-mode request, the controller reads back with active mode 0.
  expected.activeMode = 0;
  EXPECT_EQ(p.body, SerializeController(expected, 5));

  // Wave with speed 1, then saved.
  size_t wave = 0;
  while (k201.modes[wave].name != "Wave") ++wave;
  for (uint32_t id : {kUpdateMode, kSaveMode}) {
    Writer m;
    const Mode& mode = k201.modes[wave];
    // Mode body: data size, mode index, name, mode value, then eleven U32 fields with the speed
    // set to 1, and the colour count with its colours.
    m.U32(0);
    m.I32(static_cast<int32_t>(wave));
    m.String(mode.name);
    m.I32(mode.value);
    for (uint32_t v : {mode.flags, mode.speedMin, mode.speedMax, mode.brightnessMin, mode.brightnessMax,
                       mode.coloursMin, mode.coloursMax, 1u, mode.brightness, mode.direction, mode.colourMode})
      m.U32(v);
    m.U16(static_cast<uint16_t>(mode.colours.size()));
    for (Colour col : mode.colours) m.U32(col);
    ASSERT_TRUE(c.Send(0, id, m.bytes()));
  }
  // The update adds a second choice, after the custom mode, while the save adds only a saved
  // record.
  ASSERT_TRUE(listener_.WaitFor([&] { return listener_.chosen_.size() == 2 && listener_.saved_.size() == 1; }));
  std::lock_guard<std::mutex> lock(listener_.mutex_);
  EXPECT_EQ(listener_.chosen_[1].lightMode, k201.modes[wave].value);
  EXPECT_EQ(listener_.chosen_[1].speed, 1);
  EXPECT_EQ(listener_.saved_[0].lightMode, k201.modes[wave].value);
  EXPECT_EQ(listener_.saved_[0].controller, 0);
}

TEST_F(SdkServerTest, DeviceListNoticeReachesClientsThatKnowIt) {
  // v5 announces version 5; v0 never announces, so it stays at version 0.
  SdkTestClient v5(server_->Port()), v0(server_->Port());
  sdk::Packet p;
  ASSERT_TRUE(v5.Send(0, kRequestProtocolVersion, U32Body(5)));
  ASSERT_TRUE(v5.Read(p));
  ASSERT_EQ(v0.Count(), 2);

  // The list shrinks to the second keyboard, and v5 is sent an unrequested notice with an empty
  // body.
  server_->SetControllers({controllers_[1]});
  ASSERT_TRUE(v5.Read(p));
  EXPECT_EQ(p.id, kDeviceListUpdated);
  EXPECT_TRUE(p.body.empty());
  EXPECT_EQ(v5.Count(), 1);
  // Version 0 has no such notice: its next packet is the answer it asked for.
  EXPECT_EQ(v0.Count(), 1);

  // A change made while a request is handled is told before the next reply.
  {
    std::lock_guard<std::mutex> lock(listener_.mutex_);
    // The hook restores both keyboards while the server handles the custom-mode request.
    listener_.onChosen_ = [&] { server_->SetControllers(controllers_); };
  }
  // Both in one write, so the server reads them in one go.
  ASSERT_TRUE(v5.Send(Cat(Packet(0, kSetCustomMode, {}), Packet(0, kRequestControllerCount, {}))));
  ASSERT_TRUE(v5.Read(p));
  EXPECT_EQ(p.id, kDeviceListUpdated);
  ASSERT_TRUE(v5.Read(p));
  EXPECT_EQ(p.id, kRequestControllerCount);
  // The count reply already reflects the two restored keyboards.
  EXPECT_EQ(p.body, U32Body(2));
}

TEST_F(SdkServerTest, AtMostEightClientsAndTheirCountIsTold) {
  std::vector<std::unique_ptr<SdkTestClient>> clients;
  for (int i = 0; i < kMaxClients; ++i) {
    clients.push_back(std::make_unique<SdkTestClient>(server_->Port()));
    // Waiting for each answer makes sure the server has accepted each client before the next one
    // connects.
    ASSERT_EQ(clients.back()->Count(), 2);
  }
  EXPECT_TRUE(ClientsAre(kMaxClients));
  SdkTestClient ninth(server_->Port());
  // A connection past kMaxClients is closed without being served.
  EXPECT_TRUE(ninth.ClosedByServer());
  // Destroying the last client closes its socket, which frees one slot.
  clients.pop_back();
  ASSERT_TRUE(ClientsAre(kMaxClients - 1));
  SdkTestClient again(server_->Port());
  EXPECT_EQ(again.Count(), 2);
  std::lock_guard<std::mutex> lock(listener_.mutex_);
  ASSERT_FALSE(listener_.clientCounts_.empty());
  EXPECT_EQ(listener_.clientCounts_.back(), kMaxClients);
  // The ninth connection was never counted, so the reported count never went above kMaxClients.
  EXPECT_EQ(*std::max_element(listener_.clientCounts_.begin(), listener_.clientCounts_.end()), kMaxClients);
}

TEST_F(SdkServerTest, StopClosesClientsAndJoins) {
  SdkTestClient c(server_->Port());
  ASSERT_EQ(c.Count(), 2);
  server_->Stop();
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_EQ(server_->ClientCount(), 0);
  // A second Stop must do no harm, because TearDown calls Stop once more.
  server_->Stop();
}

TEST(SdkServerStart, RefusesTheReservedPortAndABadAddress) {
  RecordingListener listener;
  struct Case {
    const char* address;
    uint16_t port;
  };
  // Three refusals: the reserved port, an address that carries a port, and an address whose first
  // octet is above 255.
  for (const Case& t : {Case{"127.0.0.1", kReservedPort}, Case{"localhost:1", 0}, Case{"300.1.1.1", 0}}) {
    ServerOptions options;
    options.address = t.address;
    options.port = t.port;
    Server server(listener, options);
    std::string error;
    EXPECT_FALSE(server.Start(&error)) << t.address;
    EXPECT_FALSE(error.empty());
  }
  // The defaults: port 6743 on the loopback address.
  EXPECT_EQ(ServerOptions{}.port, 6743);
  EXPECT_EQ(ServerOptions{}.address, "127.0.0.1");
}

}  // namespace
}  // namespace brumkey::sdk

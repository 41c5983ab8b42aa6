// A client streaming per-key colours to the SDK server: one UPDATELEDS of a
// full keyboard (108 LEDs, 454 bytes on the wire) read, checked and handed
// to the listener as key colours, against a baseline in the same run that
// only copies the received bytes and builds the same key colours from them
// without any framing or checks. The ratio is what the protocol layer costs
// over the work every handler has to do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "sdk/controller.h"
#include "sdk/protocol.h"

namespace brumkey::sdk {
namespace {

constexpr int kLeds = 108;

class Sink : public Listener {
 public:
  void OnDirectColours(int, std::vector<KeyColour> colours) override {
    last = std::move(colours);
    ++frames;
  }
  void OnModeChosen(const ModeChoice&) override {}
  void OnModeSaved(const ModeChoice&) override {}
  void OnClientCountChanged(int) override {}
  std::vector<KeyColour> last;
  long frames = 0;
};

Controller Keyboard() {
  KeyboardDescription kb;
  kb.rows = 6;
  kb.cols = 21;
  for (int i = 0; i < kLeds; ++i) kb.keys.push_back(KeyboardKey{uint32_t(4 + i), "key", i, i / 21, i % 21});
  return BuildController(kb);
}

std::vector<uint8_t> Frame(uint32_t seed) {
  Writer w;
  w.U32(4 + 2 + 4 * kLeds);
  w.U16(kLeds);
  for (int i = 0; i < kLeds; ++i) w.U32((seed * 2654435761u + static_cast<uint32_t>(i) * 40503u) & 0xFFFFFF);
  std::vector<uint8_t> packet;
  AppendPacket(packet, 0, kUpdateLeds, w.bytes());
  return packet;
}

double NsPerFrame(const std::chrono::steady_clock::time_point& t0, long frames) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_UpdateLeds(benchmark::State& state) {
  const std::vector<uint8_t> frame = Frame(7);
  const Controller keyboard = Keyboard();
  constexpr long kFrames = 20000;
  double protocolNs = 0, baselineNs = 0;
  for (auto _ : state) {
    Sink sink;
    Protocol protocol(sink);
    protocol.SetControllers({keyboard});
    ClientState client;
    auto t0 = std::chrono::steady_clock::now();
    for (long f = 0; f < kFrames; ++f) protocol.Receive(client, frame.data(), frame.size());
    protocolNs = NsPerFrame(t0, kFrames);
    if (sink.frames != kFrames || sink.last.size() != kLeds) state.SkipWithError("frames did not arrive whole");

    // Baseline: copy the bytes out of the receive buffer and pair each
    // colour with its key code, as any handler must.
    std::vector<uint8_t> received;
    std::vector<KeyColour> colours;
    t0 = std::chrono::steady_clock::now();
    for (long f = 0; f < kFrames; ++f) {
      received.assign(frame.begin(), frame.end());
      colours.assign(kLeds, {});
      const uint8_t* p = received.data() + kHeaderSize + 6;
      for (int i = 0; i < kLeds; ++i, p += 4) {
        uint32_t c;
        std::memcpy(&c, p, 4);
        colours[i] = KeyColour{keyboard.leds[i].value, c & 0xFFFFFF};
      }
      benchmark::DoNotOptimize(colours.data());
      std::vector<KeyColour> handed = colours;
      benchmark::DoNotOptimize(handed.data());
    }
    baselineNs = NsPerFrame(t0, kFrames);
    if (colours != sink.last) state.SkipWithError("the baseline read other colours");
  }
  state.counters["protocol_ns_per_frame"] = protocolNs;
  state.counters["baseline_ns_per_frame"] = baselineNs;
  state.counters["ratio"] = protocolNs / baselineNs;
}
BENCHMARK(BM_UpdateLeds)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brumkey::sdk

BENCHMARK_MAIN();

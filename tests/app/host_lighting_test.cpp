// The music and screen modes from the worker's side: the grid mappings of
// both layouts, the stream they drive on a first-family keyboard, and the
// second family's level reports, against the simulated keyboard.
#include "app/host_lighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "worker_rig.h"

namespace brumkey {
namespace {

using testing::WorkerRig;

// A sound capture the test feeds by hand.
class FakeAudio final : public AudioCapture {
 public:
  explicit FakeAudio(AudioPacketFn fn) : fn_(std::move(fn)) {}
  void SetSource(const std::string& name) override { source = name; }
  std::vector<AudioSource> Sources() const override {
    return {{"", kDefaultLoopbackDevice}, {"a.monitor", "A"}, {"b.monitor", "B"}};
  }
  bool Streaming() const override { return true; }
  int SampleRate() const override { return 48000; }
  void Push(const std::vector<float>& v) { fn_(v.data(), v.size()); }
  std::string source;

 private:
  AudioPacketFn fn_;
};

struct Backends {
  std::mutex mu;
  std::vector<FakeAudio*> audio;
  HostLighting::Backends Make() {
    HostLighting::Backends b;
    b.audio = [this](AudioPacketFn fn, std::function<void()>) {
      auto a = std::make_unique<FakeAudio>(std::move(fn));
      std::lock_guard lock(mu);
      audio.push_back(a.get());
      return a;
    };
    return b;
  }
};

// Codes 1 + row * 32 + column; `holes` cells are empty.
KeyGrid Grid(int rows, int columns, std::vector<std::pair<int, int>> holes = {}) {
  KeyGrid g;
  for (auto& row : g.cells) row.fill(0xFF);
  g.rows = rows;
  g.columns = columns;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) g.cells[r][c] = static_cast<uint8_t>(1 + r * 32 + c);
  for (auto [r, c] : holes) g.cells[r][c] = 0xFF;
  return g;
}

template <typename F>
bool WaitFor(F f, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return f();
}

TEST(HostLightingGrid, MusicRowsAndScreenColumns) {
  // Every image pixel distinct: colour = row * 256 + column + 2.
  MusicImage image{};
  for (int r = 0; r < kMusicImageRows; ++r)
    for (int c = 0; c < kMusicImageColumns; ++c) image[r * kMusicImageColumns + c] = r * 256 + c + 2;
  const KeyGrid grid = Grid(6, 21, {{0, 1}, {5, 20}});
  const MusicGridMap map = MapMusicGrid(6, 21);
  const auto music = MusicKeyColours(image, map, grid);
  ASSERT_EQ(music.size(), 6u * 21 - 2);
  // Rows 7, 17, ... 57 of the image, columns 0, 12, ... 240.
  struct Cell { int r, c, imageRow, imageColumn; };
  const Cell cells[] = {{0, 0, 7, 0}, {0, 2, 7, 24}, {1, 0, 17, 0}, {5, 19, 57, 228}, {3, 10, 37, 120}};
  auto find = [](const std::vector<KeyColour>& v, int code) {
    for (const KeyColour& k : v)
      if (k.keyCode == code) return k.colour;
    return -1;
  };
  for (const Cell& x : cells)
    EXPECT_EQ(find(music, 1 + x.r * 32 + x.c), x.imageRow * 256 + x.imageColumn + 2) << x.r << "," << x.c;
  EXPECT_EQ(find(music, 1 + 0 * 32 + 1), -1);  // an empty cell gets nothing

  // Screen colours come column by column: entry column * rows + row.
  std::vector<uint32_t> screen(6 * 21);
  for (int c = 0; c < 21; ++c)
    for (int r = 0; r < 6; ++r) screen[c * 6 + r] = 0x10000 * c + r;
  const auto keys = ScreenKeyColours(screen, grid);
  ASSERT_EQ(keys.size(), 6u * 21 - 2);
  for (const Cell& x : cells) EXPECT_EQ(find(keys, 1 + x.r * 32 + x.c), 0x10000 * x.c + x.r) << x.r << "," << x.c;
  // A screen grid of another size than the keys' is not used.
  EXPECT_TRUE(ScreenKeyColours(std::vector<uint32_t>(5), grid).empty());
}

TEST(HostLightingGrid, EmptyGridsMapNothing) {
  MusicImage image{};
  image.fill(0xFFFFFF);
  for (auto [rows, columns] : {std::pair{0, 21}, {6, 0}, {0, 0}}) {
    const KeyGrid grid = Grid(rows, columns);
    EXPECT_TRUE(MusicKeyColours(image, MapMusicGrid(rows, columns), grid).empty()) << rows << "x" << columns;
    EXPECT_TRUE(ScreenKeyColours({}, grid).empty()) << rows << "x" << columns;
  }
}

// Grid key 1 + r * 32 + c at position r * 21 + c.
std::map<uint32_t, int> Positions() {
  std::map<uint32_t, int> m;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 21; ++c) m[1 + r * 32 + c] = r * 21 + c;
  return m;
}

// The stream carries positions 0-109: 330 bytes.
bool SameStream(const std::array<uint8_t, 600>& got, const std::array<uint8_t, 600>& want) {
  return std::equal(got.begin(), got.begin() + 330, want.begin());
}

struct StreamRig {
  HostLighting* lighting = nullptr;
  testing::ProtocolRig rig;
  testing::RecordingWorkerHost host;
  CommandWorker worker;
  Backends backends;
  HostLighting host_lighting;
  explicit StreamRig(int type)
      : rig(type, 0),
        worker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, type),
        host_lighting(rig.link(), backends.Make()) {
    lighting = &host_lighting;
    // The stream source the lighting page sets for these modes.
    worker.SetStreamSource([this](std::vector<KeyColour>& out) { return lighting && lighting->StreamColours(out); });
    WorkerModel m = testing::Model(type);
    m.lightIndexByCode = Positions();
    worker.SetModel(m);
    worker.QueueCommand(kCmdDeviceArrived);
    worker.RunOnce();
    host.DrainUi();
  }
  ~StreamRig() {
    worker.Stop();
    host_lighting.Stop();
  }
};

TEST(HostLightingStream, ScreenColoursReachTheKeyboardColumnByColumn) {
  StreamRig s(101);
  // A screen capture that paints cell (column c, row r) as 0x0100 * c + 0x10 + r.
  class Painted final : public ScreenCapture {
   public:
    bool Capture(ScreenCells& cells) override {
      for (int r = 0; r < kScreenCellRows; ++r)
        for (int c = 0; c < kScreenCellColumns; ++c) cells[r * kScreenCellColumns + c] = 0x0100 * c + 0x10 + r;
      return true;
    }
  };
  // The screen thread's own factory: rebuilt with the painted capture.
  HostLighting::Backends b = s.backends.Make();
  b.screen = [] { return std::make_unique<Painted>(); };
  HostLighting lighting(s.rig.link(), b);
  s.lighting = &lighting;
  const KeyGrid grid = Grid(6, 18);
  lighting.StartScreenCapture(grid);
  lighting.SetView({101, true, kCapScreen});
  ASSERT_TRUE(WaitFor([&] { return lighting.ScreenPasses() > 0; }));
  s.worker.RunOnce();
  std::vector<KeyColour> expected;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 18; ++c) expected.push_back({1 + r * 32 + c, 0x0100 * c + 0x10 + r});
  const FirmwareState st = s.rig.State();
  EXPECT_TRUE(st.streamStarted);
  EXPECT_EQ(st.streamChunks, 6);
  EXPECT_TRUE(SameStream(st.streamFrame, StreamImage(expected, Positions())));
  EXPECT_EQ(st.streamFrame[3 * (1 * 21 + 17)], 0x10 + 1);  // row 1, column 17: red byte
  EXPECT_EQ(st.streamFrame[3 * (1 * 21 + 17) + 1], 17);
  // Another mode shown: nothing more is streamed, and the thread idles:
  // once it has gone idle, a whole idle check (a second) brings no pass.
  const int idle = lighting.ScreenIdleWaits();
  lighting.SetView({101, true, kCapCustom});
  s.worker.RunOnce();
  EXPECT_EQ(s.rig.State().streamChunks, 6);
  ASSERT_TRUE(WaitFor([&] { return lighting.ScreenIdleWaits() > idle; }));
  const int passes = lighting.ScreenPasses();
  ASSERT_TRUE(WaitFor([&] { return lighting.ScreenIdleWaits() > idle + 1; }));
  EXPECT_EQ(lighting.ScreenPasses(), passes);
  s.worker.Stop();
  lighting.Stop();
  s.lighting = nullptr;
}

TEST(HostLightingStream, MusicImageReachesTheKeyboardRowByRow) {
  StreamRig s(101);
  HostLighting& l = s.host_lighting;
  MusicLayer row;
  row.foremode = 1;      // white bars
  row.backmode = 2;      // over red
  row.backb_right = 100;
  row.fore_amplitude = 270;
  l.SetMusicLayer(row);
  l.SetGrid(Grid(6, 21));
  l.StartVisualizer();
  l.SetView({101, true, kCapMusic});
  ASSERT_TRUE(WaitFor([&] { return l.VisualizerFrames() > 1; }));
  s.worker.RunOnce();
  // Silence: every key shows the background; the stream carries it.
  std::vector<KeyColour> expected;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 21; ++c) expected.push_back({1 + r * 32 + c, 0x0000FF});
  EXPECT_TRUE(SameStream(s.rig.State().streamFrame, StreamImage(expected, Positions())));
  EXPECT_EQ(s.rig.State().streamFrame[3 * 109], 0xFF);
  EXPECT_EQ(s.rig.State().streamChunks, 6);

  // A zero-column grid is skipped: nothing mapped, nothing streamed.
  l.SetGrid(Grid(6, 0));
  s.worker.RunOnce();
  EXPECT_EQ(s.rig.State().streamChunks, 6);
  std::vector<KeyColour> out;
  EXPECT_FALSE(l.IdleColours(out));
  EXPECT_TRUE(out.empty());
}

TEST(HostLightingStream, DarkKeysOrASecondFamilyModelStreamNothing) {
  StreamRig s(101);
  HostLighting& l = s.host_lighting;
  MusicLayer row;
  row.foremode = 1;
  row.backmode = 0;  // silence over black: every key dark
  row.backb_right = 100;
  l.SetMusicLayer(row);
  l.SetGrid(Grid(6, 21));
  l.StartVisualizer();
  l.SetView({101, true, kCapMusic});
  ASSERT_TRUE(WaitFor([&] { return l.VisualizerFrames() > 1; }));
  std::vector<KeyColour> out;
  EXPECT_TRUE(l.IdleColours(out));  // the view still gets its colours
  EXPECT_EQ(out.size(), 6u * 21);
  EXPECT_FALSE(l.StreamColours(out));
  s.worker.RunOnce();
  EXPECT_EQ(s.rig.State().streamChunks, 0);
  EXPECT_EQ(s.worker.StreamedFrames(), 0u);

  row.backmode = 1;  // white background: lit
  l.SetMusicLayer(row);
  ASSERT_TRUE(WaitFor([&] { return l.StreamColours(out); }));
  s.worker.RunOnce();
  EXPECT_EQ(s.worker.StreamedFrames(), 1u);

  // Dark again: that first dark frame goes, so no key stays lit on the
  // keyboard; the ones after it do not.
  row.backmode = 0;
  l.SetMusicLayer(row);
  ASSERT_TRUE(WaitFor([&] {
    std::vector<KeyColour> now;
    return l.IdleColours(now) &&
           std::none_of(now.begin(), now.end(), [](const KeyColour& k) { return k.colour >= 2; });
  }));
  s.worker.RunOnce();
  EXPECT_EQ(s.worker.StreamedFrames(), 2u);
  s.worker.RunOnce();
  EXPECT_EQ(s.worker.StreamedFrames(), 2u);

  row.backmode = 1;
  l.SetMusicLayer(row);
  ASSERT_TRUE(WaitFor([&] {
    std::vector<KeyColour> now;
    return l.IdleColours(now) &&
           std::any_of(now.begin(), now.end(), [](const KeyColour& k) { return k.colour >= 2; });
  }));
  s.worker.SetModel(testing::Model(201));
  s.worker.RunOnce();
  EXPECT_EQ(s.worker.StreamedFrames(), 2u);
}

TEST(HostLightingLevel, SecondFamilyReportsEveryIntervalWithThePageSettings) {
  StreamRig s(201);
  HostLighting& l = s.host_lighting;
  l.SetLevelSettings({2, 2.0, 5, 33});
  l.StartLevelCapture();
  ASSERT_EQ(s.backends.audio.size(), 1u);
  FakeAudio& audio = *s.backends.audio[0];
  // The thread waits for the mode, a packet meanwhile wakes nothing.
  ASSERT_TRUE(WaitFor([&] { return l.LevelIdleWaits() > 0; }));
  audio.Push(std::vector<float>(20, 1.0f));
  EXPECT_EQ(l.LevelIdleWaits(), 1);
  EXPECT_EQ(s.rig.State().musicReports, 0) << "nothing while the music mode is not shown";
  l.SetView({201, true, kCapMusic});
  ASSERT_TRUE(WaitFor([&] { return s.rig.State().musicReports >= 2; }));
  EXPECT_EQ(s.rig.State().musicLevel, 0);  // no packet: level 0
  std::vector<float> packet(20, 0.0f);
  packet[20 - 10] = -12800 / 32767.0f;  // level 50, times 2
  const int before = s.rig.State().musicReports;
  audio.Push(packet);
  ASSERT_TRUE(WaitFor([&] { return s.rig.State().musicLevel == 100; }));
  FirmwareState st = s.rig.State();
  EXPECT_EQ(st.musicEffect, 2);
  EXPECT_EQ(st.musicColour, 5);
  EXPECT_GT(st.musicReports, before);
  // A short packet is silence.
  audio.Push(std::vector<float>(9, 1.0f));
  ASSERT_TRUE(WaitFor([&] { return s.rig.State().musicLevel == 0; }));

  // Pacing: at 99 ms about ten reports a second, not thirty. Two reports
  // after the change the new interval holds; five more take 495 ms (165 at
  // 33 ms), half of it allowing for a late first one.
  l.SetLevelSettings({1, 1.0, 0, 99});
  const int changed = s.rig.State().musicReports;
  ASSERT_TRUE(WaitFor([&] { return s.rig.State().musicReports >= changed + 2; }));
  const int from = s.rig.State().musicReports;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return s.rig.State().musicReports >= from + 5; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * 99 / 2));

  // Stopped: joined, and nothing is sent afterwards.
  l.Stop();
  const int after = s.rig.State().musicReports;
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(s.rig.State().musicReports, after);
  // The keyboard understood every report.
  EXPECT_EQ(s.rig.State().errors, 0);
}

TEST(HostLightingMusic, LayerChoosesTheDeviceAndSchemes) {
  Backends backends;
  testing::ProtocolRig rig(101, 0);
  HostLighting l(rig.link(), backends.Make());
  l.StartVisualizer();
  ASSERT_EQ(backends.audio.size(), 1u);
  EXPECT_EQ(backends.audio[0]->source, "");
  ASSERT_EQ(l.Devices().size(), 3u);
  EXPECT_EQ(l.Devices()[0].description, kDefaultLoopbackDevice);
  struct Case { int index; const char* source; };
  for (const Case& c : {Case{2, "b.monitor"}, Case{0, ""}, Case{1, "a.monitor"}, Case{9, ""}}) {
    MusicLayer row;
    row.deviceindex = c.index;
    row.foremode = 7;
    row.backmode = 3;
    row.fore_amplitude = 300;
    row.backb_right = 40;
    l.SetMusicLayer(row);
    EXPECT_EQ(backends.audio[0]->source, c.source) << c.index;
  }
  l.Stop();
}

}  // namespace
}  // namespace brumkey

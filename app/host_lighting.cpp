/*
 * Turns sound and the screen into keyboard lighting in three ways. For the second family it sends
 * a level as a feature report every interval; for the first, a music visualizer or the screen is
 * mapped onto per-key colours through a key grid. The view decides which runs: ApplyActive
 * switches all three after each start and view change. `mu_` guards the view, grid, music map,
 * settings and callbacks, and `audioMu_` guards the two sound captures; callbacks are copied under
 * the lock and called outside it.
 */
#include "app/host_lighting.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/paths.h"
#include "app/platform/portal_screen_cast.h"
#include "app/platform/wayland_session.h"
#include "lighting/music_level.h"
#include "lighting/platform/pulse_audio_capture.h"
#include "lighting/platform/x11_screen_capture.h"
#include "util/text.h"

namespace brumkey {

KeyGrid KeyGrid::From(const KeyboardLayout& layout) {
  KeyGrid g;
  g.cells = layout.keyGrid;
  // Clamped so the loops below never leave the fixed cell array.
  g.rows = std::clamp(layout.rowCount, 0, kKeyGridRows);
  g.columns = std::clamp(layout.colCount, 0, kKeyGridCols);
  return g;
}

std::vector<KeyColour> MusicKeyColours(const MusicImage& image, const MusicGridMap& map, const KeyGrid& grid) {
  std::vector<KeyColour> out;
  const std::vector<uint32_t> colours = MusicGridColours(image, map);
  const int rows = static_cast<int>(map.imageRows.size()), columns = static_cast<int>(map.imageColumns.size());
  // Colours come row by row over the map's size, and a map larger than the grid gives nothing. A
  // cell holding 0xFF has no key. Example: with 2 rows by 3 columns, cell (1, 2) takes
  // colours[1*3+2], the sixth.
  if (colours.empty() || rows > grid.rows || columns > grid.columns) return out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const uint8_t key = grid.cells[r][c];
      if (key != 0xFF) out.push_back({key, static_cast<int>(colours[static_cast<size_t>(r) * columns + c])});
    }
  return out;
}

std::vector<KeyColour> ScreenKeyColours(const std::vector<uint32_t>& colours, const KeyGrid& grid) {
  std::vector<KeyColour> out;
  if (grid.rows <= 0 || grid.columns <= 0 || colours.size() != static_cast<size_t>(grid.rows) * grid.columns)
    return out;
  for (int r = 0; r < grid.rows; ++r)
    for (int c = 0; c < grid.columns; ++c) {
      const uint8_t key = grid.cells[r][c];
      // Screen colours come column by column and must cover the grid exactly: with 6 rows, cell
      // (1, 2) takes colours[2*6+1], index 13.
      if (key != 0xFF) out.push_back({key, static_cast<int>(colours[static_cast<size_t>(c) * grid.rows + r])});
    }
  return out;
}

namespace {
constexpr int kStrNoScreenPortal = 1300;
constexpr int kStrScreenRefused = 1301;
constexpr int kStrScreenCastFailed = 1302;
constexpr int kStrScreenCastEnded = 1303;

// Which screen source the screen light opens, and why it sees less than
// the screen. Opened on the screen thread, read on the UI's.
class ScreenSource {
 public:
  std::unique_ptr<ScreenCapture> Open() {
    // The portal is tried only under Wayland or XWayland, and only until portalDone_ is set;
    // otherwise, or afterwards, the X11 screen is read.
    if (!portalDone_ && (InWaylandSession() || X11DisplayIsXWayland(nullptr))) {
      // Asked for again only after a cast that ran has ended.
      if (castOpened_) {
        portalDone_ = true;
        SetProblem(kStrScreenCastEnded);
        std::fprintf(stderr, "Brumkey: the screen cast ended; the X11 screen is read instead\n");
      } else {
        ScreenCastOptions options;
        // The saved restore token goes to the portal, and any new token it gives is written back
        // under the same key.
        options.restoreToken = WideToUtf8(ReadRegistryText(L"screen_cast_token"));
        options.tokenChanged = [](const std::string& token) {
          WriteRegistryText(L"screen_cast_token", Utf8ToWide(token));
        };
        ScreenCastProblem problem = ScreenCastProblem::None;
        std::string why;
        if (auto cast = OpenPortalScreenCast(options, &problem, &why)) {
          castOpened_ = true;
          SetProblem(0);
          return cast;
        }
        // Not asked again until the next start: a refusal stays one.
        portalDone_ = true;
        SetProblem(problem == ScreenCastProblem::NoPortal  ? kStrNoScreenPortal
                   : problem == ScreenCastProblem::Refused ? kStrScreenRefused
                                                           : kStrScreenCastFailed);
        std::fprintf(stderr, "Brumkey: the screen cannot be shared (%s); the X11 screen is read instead\n",
                     why.c_str());
      }
    }
    std::string why;
    return OpenX11ScreenCapture(nullptr, &why);
  }
  int Problem() {
    std::lock_guard lock(mu_);
    return problem_;
  }
  void Watch(std::function<void()> changed) {
    std::lock_guard lock(mu_);
    changed_ = std::move(changed);
  }

 private:
  // Tells the watcher only on a real change, and outside the lock, so the callback may call
  // Problem.
  void SetProblem(int problem) {
    std::function<void()> changed;
    {
      std::lock_guard lock(mu_);
      if (problem_ == problem) return;
      problem_ = problem;
      changed = changed_;
    }
    if (changed) changed();
  }

  bool portalDone_ = false, castOpened_ = false;  // screen thread only
  std::mutex mu_;
  int problem_ = 0;
  std::function<void()> changed_;
};
}  // namespace

HostLighting::Backends HostLighting::SystemBackends() {
  Backends b;
  b.audio = [](AudioPacketFn onPacket, std::function<void()> changed) {
    return OpenPulseAudioCapture({}, std::move(onPacket), std::move(changed));
  };
  // One shared source, so the problem and the portal state last across every reopening of the
  // screen capture.
  auto source = std::make_shared<ScreenSource>();
  b.screen = [source] { return source->Open(); };
  b.screenProblem = [source] { return source->Problem(); };
  b.watchScreenProblem = [source](std::function<void()> changed) { source->Watch(std::move(changed)); };
  return b;
}

HostLighting::HostLighting(DeviceLink& link, Backends backends)
    : link_(link),
      backends_(std::move(backends)),
      level_([this](int level) { OnLevel(level); }, 33),
      screen_(backends_.screen ? backends_.screen : ScreenLight::CaptureFactory([] {
        // Without a screen backend the factory yields no capture.
        return std::unique_ptr<ScreenCapture>();
      })) {}

HostLighting::~HostLighting() { Stop(); }

void HostLighting::StartLevelCapture() {
  {
    std::lock_guard lock(audioMu_);
    // Opened once and kept until Stop; it feeds packets to the level thread and reports no device
    // changes.
    if (!levelAudio_ && backends_.audio)
      levelAudio_ = backends_.audio([this](const float* s, size_t n) { level_.OnPacket(s, n); }, {});
  }
  level_.Start();
  ApplyActive();
}

void HostLighting::StartVisualizer() {
  std::unique_lock audio(audioMu_);
  if (!visualAudio_ && backends_.audio) {
    // This capture also reports changes in the sound devices to the callback SetDevicesChanged
    // set, and starts on the device SetMusicLayer last chose.
    visualAudio_ = backends_.audio([this](const float* s, size_t n) { visualizer_.PushSamples(s, n); },
                                   [this] {
                                     std::function<void()> f;
                                     {
                                       std::lock_guard lock(mu_);
                                       f = devicesChanged_;
                                     }
                                     if (f) f();
                                   });
    std::string device;
    {
      std::lock_guard lock(mu_);
      device = device_;
    }
    visualAudio_->SetSource(device);
  }
  audio.unlock();
  visualizer_.Start();
  ApplyActive();
}

void HostLighting::StartScreenCapture(const KeyGrid& grid) {
  // The grid goes first so the next music frame maps it afresh; the capture is sized columns by
  // rows.
  SetGrid(grid);
  screen_.Start(grid.columns, grid.rows);
  ApplyActive();
}

void HostLighting::Stop() {
  // Threads first, then the sound captures that feed them.
  level_.Stop();
  visualizer_.Stop();
  screen_.Stop();
  // The captures go last, under their lock; later Start calls open them again.
  std::lock_guard lock(audioMu_);
  levelAudio_.reset();
  visualAudio_.reset();
}

void HostLighting::SetView(const HostLightingView& view) {
  {
    std::lock_guard lock(mu_);
    // A music page start maps the grid afresh.
    if (view.Music() && !view_.Music()) mapFresh_ = false;
    view_ = view;
  }
  ApplyActive();
}

void HostLighting::SetGrid(const KeyGrid& grid) {
  std::lock_guard lock(mu_);
  grid_ = grid;
  mapFresh_ = false;
}

void HostLighting::ApplyActive() {
  HostLightingView v;
  {
    std::lock_guard lock(mu_);
    v = view_;
  }
  // Only the level runs for the second family; the visualizer and screen light run only for the
  // others.
  level_.SetActive(v.Music() && v.SecondFamily());
  visualizer_.SetActive(v.Music() && !v.SecondFamily());
  screen_.SetActive(v.Screen() && !v.SecondFamily());
}

void HostLighting::SetLevelSettings(const MusicLevelSettings& settings) {
  {
    std::lock_guard lock(mu_);
    levelSettings_ = settings;
  }
  level_.SetInterval(settings.intervalMs);
}

MusicLevelSettings HostLighting::LevelSettings() const {
  std::lock_guard lock(mu_);
  return levelSettings_;
}

void HostLighting::SetMusicLayer(const MusicLayer& row) {
  VisualizerSettings s = visualizer_.Settings();
  s.gain = row.fore_amplitude;
  s.foreScheme = row.foremode;
  s.backScheme = row.backmode;
  s.backBrightness = row.backb_right;
  visualizer_.SetSettings(s);
  const std::vector<AudioSource> devices = Devices();
  // Index 0, or an index outside the list, gives the empty device name.
  const std::string device =
      row.deviceindex > 0 && row.deviceindex < static_cast<int>(devices.size()) ? devices[row.deviceindex].name : "";
  bool changed;
  {
    std::lock_guard lock(mu_);
    changed = device != device_;
    device_ = device;
  }
  std::lock_guard lock(audioMu_);
  // Without an open capture the choice is only kept in device_, for StartVisualizer to use.
  if (changed && visualAudio_) {
    visualAudio_->SetSource(device);
    visualizer_.ResetAudio();
  }
}

std::vector<AudioSource> HostLighting::Devices() const {
  std::lock_guard lock(audioMu_);
  if (visualAudio_) return visualAudio_->Sources();
  // With no visualizer capture the list holds one entry with an empty name.
  return {AudioSource{"", kDefaultLoopbackDevice}};
}

void HostLighting::SetDevicesChanged(std::function<void()> f) {
  std::lock_guard lock(mu_);
  devicesChanged_ = std::move(f);
}

void HostLighting::SetLevelSent(std::function<void(int)> f) {
  std::lock_guard lock(mu_);
  levelSent_ = std::move(f);
}

bool HostLighting::SoundConnected() const {
  std::lock_guard lock(audioMu_);
  return (levelAudio_ && levelAudio_->Streaming()) || (visualAudio_ && visualAudio_->Streaming());
}

int HostLighting::LevelReports() const {
  std::lock_guard lock(mu_);
  return levelReports_;
}

void HostLighting::OnLevel(int level) {
  MusicLevelSettings s;
  std::function<void(int)> sent;
  {
    std::lock_guard lock(mu_);
    // Settings and callback are copied under the lock, so a change made during a send takes effect
    // at the next level.
    s = levelSettings_;
    sent = levelSent_;
  }
  const int value = MusicLevelValue(level, s.factor);
  const auto report = MusicLevelReport(s.effect, s.colour, value);
  // Sent outside the worker, as the keyboard expects it every interval;
  // the link serialises it with the worker's reports.
  link_.SendFeature(report.data());
  {
    std::lock_guard lock(mu_);
    ++levelReports_;
  }
  if (sent) sent(value);
}

bool HostLighting::StreamColours(std::vector<KeyColour>& out) { return IdleColours(out) && WorthSending(out); }

bool HostLighting::WorthSending(const std::vector<KeyColour>& out) {
  // A frame counts as lit when any key's colour value is 2 or more. Example: lit, dark, dark sends
  // the first two frames and skips the third.
  const bool lit = std::any_of(out.begin(), out.end(), [](const KeyColour& k) { return k.colour >= 2; });
  // The first dark frame goes too: the keyboard keeps showing the last
  // frame it got.
  const bool send = lit || lastLit_;
  lastLit_ = lit;
  return send;
}

bool HostLighting::IdleColours(std::vector<KeyColour>& out) {
  out.clear();
  HostLightingView v;
  KeyGrid grid;
  {
    std::lock_guard lock(mu_);
    v = view_;
    grid = grid_;
    // The music map is rebuilt lazily here, from the grid read under the same lock, after SetGrid
    // or a music page start clears mapFresh_.
    if (v.Music() && !mapFresh_) {
      map_ = MapMusicGrid(grid.rows, grid.columns);
      mapFresh_ = true;
    }
  }
  // Nothing is streamed for the second family, whose lighting is the level report, or for a view
  // that is neither music nor screen.
  if (v.SecondFamily() || !(v.Music() || v.Screen())) return false;
  if (v.Music()) {
    MusicGridMap map;
    {
      std::lock_guard lock(mu_);
      map = map_;
    }
    // A grid without rows or columns maps nothing.
    if (map.Empty()) return false;
    // The visualizer's current image is copied into image_, which is kept between frames.
    visualizer_.CopyImage(image_);
    out = MusicKeyColours(image_, map, grid);
  } else {
    out = ScreenKeyColours(screen_.Colours(), grid);
  }
  // Also false when no grid cell holds a key.
  return !out.empty();
}

}  // namespace brumkey

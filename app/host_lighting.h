#pragma once
// The music and screen modes as the main window runs them: the level
// capture that drives a second-family keyboard's own music effect, the
// visualizer and the screen thread whose pictures the worker's idle step
// turns into key colours for a first-family keyboard.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/keyboard_layout.h"
#include "device/device_link.h"
#include "device/keyboard_family.h"
#include "device/light_commands.h"
#include "lighting/audio_capture.h"
#include "lighting/music_level_capture.h"
#include "lighting/music_map.h"
#include "lighting/screen_light.h"
#include "lighting/visualizer_thread.h"
#include "store/profile_store.h"

namespace brumkey {

// What the window shows, as far as these modes care.
struct HostLightingView {
  int deviceType = 0;
  bool lightingShown = false;  // the window is visible on the lighting page
  int modeCaps = 0;            // config_func of the mode shown
  bool Music() const { return lightingShown && (modeCaps & kCapMusic); }
  bool Screen() const { return lightingShown && (modeCaps & kCapScreen); }
  bool SecondFamily() const { return Family(deviceType).PlaysMusicItself(); }
};

// The second family's music settings from the page (not stored).
struct MusicLevelSettings {
  int effect = 1;       // 1-2
  double factor = 1.0;  // slider / 50
  int colour = 0;       // 0-6
  int intervalMs = 33;  // 33, 66, 99
};

// The key grid of the loaded layout.
struct KeyGrid {
  std::array<std::array<uint8_t, kKeyGridCols>, kKeyGridRows> cells{};
  int rows = 0, columns = 0;
  static KeyGrid From(const KeyboardLayout& layout);
};

class HostLighting {
 public:
  struct Backends {
    // Opens a sound capture (never null; it may retry on its own).
    std::function<std::unique_ptr<AudioCapture>(AudioPacketFn, std::function<void()> sourcesChanged)> audio;
    ScreenLight::CaptureFactory screen;
    // Why the screen light sees less than the screen: a string number for
    // the lighting page, 0 when nothing is wrong. `changed` (any thread)
    // says it may differ now.
    std::function<int()> screenProblem;
    std::function<void(std::function<void()> changed)> watchScreenProblem;
  };
  // The real ones: libpulse, and the X11 root window or, in a Wayland
  // session, the desktop portal's screen cast (the X11 root where that fails).
  static Backends SystemBackends();

  HostLighting(DeviceLink& link, Backends backends);
  ~HostLighting();
  HostLighting(const HostLighting&) = delete;
  HostLighting& operator=(const HostLighting&) = delete;

  // Main window initialisation: the level capture's sound and thread.
  void StartLevelCapture();
  // Worker command 1: the visualizer's sound and thread.
  void StartVisualizer();
  // Music settings loaded: the screen thread for the grid (one thread,
  // restarted when the grid size changes; none for an empty grid).
  void StartScreenCapture(const KeyGrid& grid);
  // Joins every thread and closes the captures; nothing calls out after.
  void Stop();

  // UI thread, whenever the page, the mode, the model or visibility change.
  void SetView(const HostLightingView& view);
  void SetGrid(const KeyGrid& grid);
  void SetLevelSettings(const MusicLevelSettings& settings);
  MusicLevelSettings LevelSettings() const;
  // The music layer row: device, schemes, gain, brightness.
  void SetMusicLayer(const MusicLayer& row);
  // The visualizer's device list, "Default Loopback Device" first.
  std::vector<AudioSource> Devices() const;
  // Called (from the sound thread) when the device list changed.
  void SetDevicesChanged(std::function<void()> f);
  // The screen capture's problem (see Backends), and a call (on any thread)
  // each time it may have changed.
  int ScreenProblem() const { return backends_.screenProblem ? backends_.screenProblem() : 0; }
  void SetScreenProblemChanged(std::function<void()> f) {
    if (backends_.watchScreenProblem) backends_.watchScreenProblem(std::move(f));
  }
  // Called with every level sent (the view shows its music display).
  void SetLevelSent(std::function<void(int value)> f);

  // Worker idle step: the key colours of the music or screen mode shown on
  // a first-family keyboard; false when neither is shown.
  bool IdleColours(std::vector<KeyColour>& out);
  // The worker's stream source for these modes: the colours above, and a
  // frame only when some key has a value of 2 or more, or when the keys
  // have just gone dark, so silence leaves none of them lit.
  bool StreamColours(std::vector<KeyColour>& out);
  // Worker thread: whether the frame `out` is one to send (the rule above).
  bool WorthSending(const std::vector<KeyColour>& out);

  int LevelReports() const;
  // A sound server delivers to one of the captures right now.
  bool SoundConnected() const;
  int VisualizerFrames() const { return visualizer_.Frames(); }
  int ScreenPasses() const { return screen_.Passes(); }
  // For tests: how often each thread has gone idle (see the threads').
  int ScreenIdleWaits() const { return screen_.IdleWaits(); }
  int LevelIdleWaits() const { return level_.IdleWaits(); }

 private:
  void OnLevel(int level);
  void ApplyActive();

  bool lastLit_ = false;  // worker thread: the last frame sent had a lit key

  DeviceLink& link_;
  Backends backends_;
  MusicLevelCapture level_;
  VisualizerThread visualizer_;
  ScreenLight screen_;
  // The captures are opened on the worker thread and asked from the UI's.
  mutable std::mutex audioMu_;
  std::unique_ptr<AudioCapture> levelAudio_, visualAudio_;

  mutable std::mutex mu_;
  HostLightingView view_;
  KeyGrid grid_;
  MusicGridMap map_;
  bool mapFresh_ = false;
  MusicLevelSettings levelSettings_;
  std::string device_;  // the visualizer's chosen source; empty: default
  int levelReports_ = 0;
  std::function<void()> devicesChanged_;
  std::function<void(int)> levelSent_;
  MusicImage image_{};  // the worker's copy
};

// Key colours of a music image over the grid (rows read top to bottom,
// each row left to right); empty cells are skipped.
std::vector<KeyColour> MusicKeyColours(const MusicImage& image, const MusicGridMap& map, const KeyGrid& grid);
// Key colours of the screen grid (entry column * rows + row).
std::vector<KeyColour> ScreenKeyColours(const std::vector<uint32_t>& colours, const KeyGrid& grid);

}  // namespace brumkey

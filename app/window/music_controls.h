#pragma once
// The music and screen modes on the lighting page: the second family's
// effect, sensitivity, interval and colour; the first family's sound
// device, colour schemes, gain and background brightness (the profile's
// music layer); the keyboard view showing the colours the keys get.
#include <atomic>
#include <functional>
#include <vector>

#include "app/host_lighting.h"
#include "app/window/light_mode_hooks.h"
#include "app/window/page.h"
#include "records/profile_records.h"
#include "store/profile_store.h"

namespace kelvo {
class MControl;
class MDialog;
class MPanel;
}  // namespace kelvo

namespace brumkey {


// Control identifiers inside the page's range for these modes.
enum MusicControl : unsigned {
  kMusicEffectLabel = 132,
  kMusicIntervalLabel = 133,
  kMusicBackList = 134,
  kMusicEffect = 0x87,       // 135
  kMusicBackBrightness = 136,
  kMusicSensitivity = 0x89,  // 137
  kMusicBackLabel = 138,
  kMusicInterval = 0x8B,     // 139
  kMusicColourLabel = 140,
  kMusicColours = 0x8D,      // 141-147: red, green, blue, yellow, magenta, cyan, white
  kMusicGain = 148,
  kMusicStatus = 149,        // the screen mode's problem, when there is one
  kMusicDeviceLabel = 192,
  kMusicDevice = 193,
  kMusicForeLabel = 194,
  kMusicForeList = 195,
};

class MusicControls {
 public:
  // Part of the lighting page; it tells the window the capability bits of
  // the mode shown (kLightCapsShown).
  MusicControls(ProfileStore& store, HostLighting& lighting, PageHost& host);
  ~MusicControls();

  // Creates the controls on the page and binds them to it.
  ModeHooks Build(kelvo::MDialog& dlg, kelvo::MPanel* page, const ModeSurface& surface);
  void Layout();
  void SetModel(const KeyboardLayout& layout);
  void SetProfile(int profile) { profile_ = profile; }
  // After a factory reset: effect 1, sensitivity 100, interval 99 ms.
  void ResetSecondFamily();

  // For tests.
  int ShownCaps() const { return caps_; }

 private:
  void Show(bool shown, const LightSetting& row);
  bool OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam);
  bool Colours(std::vector<KeyColour>& out);
  void LoadMusicLayer();
  void SaveMusicLayer();
  void PushLevelSettings();
  void FillDevices();
  void Relabel();
  void ShowScreenProblem();
  kelvo::MControl* Ctl(unsigned id) const;

  ProfileStore& store_;
  HostLighting& lighting_;
  PageHost& host_;
  kelvo::MDialog* dlg_ = nullptr;
  const ModeSurface* page_ = nullptr;
  int deviceType_ = 0;
  KeyGrid grid_;
  int profile_ = 1;
  int caps_ = 0;
  bool loading_ = false;
  MusicLayer layer_;
  int colour_ = 0;
  std::vector<KeyColour> lastShown_;  // worker thread: the view is told only of changes
  std::atomic<bool> viewStale_{true};  // the view must be told again
};

}  // namespace brumkey

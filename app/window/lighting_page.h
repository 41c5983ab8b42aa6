#pragma once
// The lighting page: the light mode list of the loaded model, the controls
// each mode offers by its capability bits, the keyboard view previewing the
// mode or painting per-key colours, and the stream source of the worker.
// Every change is stored first, then sent by a worker command.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/keyboard_layout.h"
#include "app/window/light_mode_hooks.h"
#include "app/window/page.h"
#include "app/worker.h"
#include "kelvo/geometry.h"
#include "store/profile_store.h"

namespace kelvo {
class KeyboardCtrl;
class MDialog;
class MPanel;
class MControl;
}  // namespace kelvo

namespace brumkey {

class HostLighting;
class MusicControls;

// Control identifiers of the page (70-195). The music and screen modes'
// own controls take 132-149 and 192-195.
enum LightingControl : unsigned {
  kLightModeHeader = 70,
  kLightModeList = 71,
  kLightView = 72,
  kLightBrightness = 75,
  kLightSpeed = 77,
  kLightDirectionLabel = 78,
  kLightDirection1First = 79,
  kLightDirection1Second = 80,
  kLightDirection2First = 81,
  kLightDirection2Second = 82,
  kLightPaletteLabel = 83,
  kLightPalette1 = 84,  // 84-91
  kLightPalette2 = 93,  // 93-100
  kLightCustomSlot = 101,
  kLightColourLabel = 102,
  kLightColourButton = 103,
  kLightColourful = 104,
  kLightWheel = 107,
  kLightRed = 108,  // sliders 108-110
  kLightRedField = 111,  // fields 111-113
  kLightSave = 114,
  kLightCustomTitle = 116,
  kLightDefaultColours = 117,  // 117-125
  kLightAreaLabels = 126,      // 126-131
  kLightAreas = 150,           // 150-191: area a (1-6), colour c (0-6) at 150 + 7(a-1) + c
};

class LightingPage final : public Page, public ModeSurface {
 public:
  // The source of the per-key stream (the session's); an empty one stops it.
  using StreamFn = std::function<void(CommandWorker::StreamSource)>;


  // `lights` drives the music and screen modes, whose controls the page holds.
  LightingPage(ProfileStore& store, PageHost& host, StreamFn stream, HostLighting& lights);
  ~LightingPage() override;

  // Page
  void Build(kelvo::MDialog& dlg, kelvo::MPanel* page) override;
  void Layout(kelvo::CRect client) override;
  // A model was loaded: its modes, slider ranges and keys.
  void ModelLoaded(const KeyboardLayout& layout) override;
  bool OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  void Relabel() override;
  // The page became visible or was left: the stream follows it.
  void Shown(bool shown) override;
  void OnPageEvent(PageEvent event, int value) override;

  // Refills the mode list for `profile` and shows its active mode (no
  // command is sent). Connection modes 1 and 2 hide music-only modes.
  void Reload(int profile, int connectionMode);
  // Another program chose `mode`: the list and the controls show it, as
  // a pick in the list would (the keyboard was sent it already).
  void ShowChosenMode(int mode);
  // After a factory reset: the second family's music settings as new.
  void ResetMusicSettings();
  MusicControls& Music() { return *music_; }

  // The music and screen modes bind here (capability kCapMusic or kCapScreen).
  void SetModeHooks(int capability, ModeHooks hooks);
  // Where a host-driven mode puts its controls (window coordinates).
  kelvo::CRect ModeArea() const override;
  kelvo::MPanel* Panel() const { return page_; }
  kelvo::KeyboardCtrl* View() const override { return view_; }

  // --- state, for tests and the window ---------------------------------------
  int CurrentMode() const { return mode_; }
  int CurrentProfile() const { return profile_; }
  bool IsShown() const { return shown_; }
  // The colours the custom-mode stream sends (a copy).
  std::vector<KeyColour> CustomColours() const;
  // The page's save action in the custom mode: the view's colours become
  // the stored set as a whole, then command 8. False when not saved.
  bool SaveCustomColours();
  // Why the last save of the custom colours failed; empty after one that worked.
  const std::wstring& SaveError() const { return saveError_; }
  // A colour control changed the brush (0x00BBGGRR).
  void SetBrushColour(int colour);
  // The resets of the settings page: the custom slot list back to its first
  // entry, and with it the slot the worker carries and the colours shown.
  void ResetCustomSlot();

 private:
  void ShowMode(int mode);
  void ShowCustomMode(const LightSetting& row);
  void ShowGroups(const LightSetting& row);
  void LoadControls(const LightSetting& row);
  void Preview(const LightSetting& row);
  void OnModePicked(int index);
  void OnColourFromControls();
  void ShowColourInControls(int colour);
  void OnCustomSlot(int slot);
  void UseCustomSlot(int slot);
  void SnapshotView();
  void UpdateStream();
  void FillModeList();
  // Stores through `change`; queues command 7, only when the worker is idle
  // and then with the wait dialog (the slider and palette handlers).
  void ChangeIdleOnly(const std::function<bool()>& change);
  void Change(const std::function<bool()>& change);
  bool GetRow(LightSetting& row) const;
  bool FirstFamily() const { return Family(deviceType_).Number() == 1; }
  const ModeHooks* HooksFor(int configFunc) const;
  kelvo::MControl* Ctl(unsigned id) const;
  void RelabelControls();

  // Command 7 carrying the shown mode's row (and the pick, once).
  CommandArgs LightArgs();

  ProfileStore& store_;
  PageHost& host_;
  StreamFn stream_;
  // A mode was picked and no light command has told the worker yet.
  bool modePicked_ = false;
  kelvo::MDialog* dlg_ = nullptr;
  kelvo::MPanel* page_ = nullptr;
  kelvo::KeyboardCtrl* view_ = nullptr;

  int deviceType_ = 0;
  int brightnessMax_ = 0, speedMax_ = 0;
  int defaultMode_ = 0, defaultBrightness_ = 0, defaultSpeed_ = 0;
  std::vector<LightSetting> layoutModes_;
  kelvo::CRect viewRect_;
  kelvo::CRect client_;
  int pictureWidth_ = 0;

  int profile_ = 1;
  int connectionMode_ = 0;
  int mode_ = 0;
  int configFunc_ = 0;
  int slot_ = 0;
  bool shown_ = false;
  bool loading_ = false;  // controls being set from a row: no handlers
  std::map<int, ModeHooks> hooks_;
  int hooksShown_ = 0;  // capability whose hooks were last told "shown"

  mutable std::mutex coloursMu_;
  std::vector<KeyColour> customColours_;
  std::wstring saveError_;
  HostLighting& lights_;
  // Last, so it goes first: it borrows the page.
  std::unique_ptr<MusicControls> music_;
};

}  // namespace brumkey

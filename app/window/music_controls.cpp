/*
 * Builds and runs the controls for the music and screen lighting modes, in one of two sets chosen
 * by the keyboard family. A keyboard that plays music itself gets effect, sensitivity, interval
 * and seven colours, all pushed as level settings to the host lighting. Otherwise the host drives
 * the lights from an audio device, with scheme lists, gain and back brightness kept in music layer
 * row 1 of the store. Build creates the controls and returns the hooks through which the page
 * later calls Show, OnMessage, Colours and Relabel. The `loading_` flag keeps programmatic
 * selection changes from being echoed back as user edits.
 */
#include "app/window/music_controls.h"

#include <algorithm>

#include "app/window/ui_helpers.h"
#include "device/keyboard_family.h"
#include "device/light_commands.h"
#include "kelvo/controls/color_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/slider.h"
#include "kelvo/controls/text.h"
#include "kelvo/window.h"
#include "util/text.h"

namespace brumkey {
namespace {

using kelvo::CRect;
using kelvo::MControl;
using ui::Place;
using ui::Str;

constexpr kelvo::ARGB kText = 0xFFE6E9EF;
constexpr kelvo::ARGB kSubtle = 0xFF8A94A6;
// The keyboard's seven music colours, 0x00BBGGRR.
constexpr int kSeven[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// Indexed by the interval combo's selection, so the order must match the "33ms", "66ms", "99ms"
// items added in Build.
constexpr int kIntervals[3] = {33, 66, 99};
// String ids of the colour scheme names: scheme s is labelled with string 450 + s.
constexpr int kSchemeNames = 450;  // + scheme

// The sensitivity slider (0-100) as the level's factor: 100 doubles it.
double SensitivityFactor(int slider) { return slider / 50.0; }

// Yields null both for a missing control and for one of another class, so every caller checks the
// result before use.
template <class T>
T* As(MControl* c) {
  return dynamic_cast<T*>(c);
}

// Ids shown only for a keyboard that plays music itself; 141 to 147 are taken to be the seven
// colour buttons.
const unsigned kSecondFamilyIds[] = {kMusicEffectLabel, kMusicEffect,      kMusicSensitivity, kMusicIntervalLabel,
                                     kMusicInterval,    kMusicColourLabel, 141, 142, 143, 144, 145, 146, 147};
// Ids shown only when the host drives the music lighting.
const unsigned kFirstFamilyIds[] = {kMusicDeviceLabel, kMusicDevice, kMusicForeLabel,      kMusicForeList, kMusicGain,
                                    kMusicBackLabel,   kMusicBackList, kMusicBackBrightness};

}  // namespace

MusicControls::MusicControls(ProfileStore& store, HostLighting& lighting, PageHost& host)
    : store_(store), lighting_(lighting), host_(host) {}

// The callbacks registered in Build capture `this`, so they are cleared here so that the lighting
// cannot call into a destroyed object.
MusicControls::~MusicControls() {
  lighting_.SetDevicesChanged({});
  lighting_.SetScreenProblemChanged({});
}

MControl* MusicControls::Ctl(unsigned id) const { return dlg_ ? dlg_->GetControl(id) : nullptr; }

ModeHooks MusicControls::Build(kelvo::MDialog& dlg, kelvo::MPanel* page, const ModeSurface& surface) {
  dlg_ = &dlg;
  page_ = &surface;
  // Without a panel nothing is created and empty hooks are returned, though `dlg_` and `page_` are
  // still kept.
  if (!page) return {};
  auto make = [&](const wchar_t* cls, unsigned id) { return page->CreateControl(cls, id, CRect(), L"", 0, 1); };
  for (unsigned id : {kMusicEffectLabel, kMusicIntervalLabel, kMusicColourLabel, kMusicDeviceLabel, kMusicForeLabel,
                      kMusicBackLabel}) {
    if (auto* t = ui::AsFont(make(L"MText", id))) {
      t->SetFont(L"Arial", 13, 0);
      t->SetTextColor(kSubtle);
      t->SetAlignment(0, 4);
    }
  }
  for (unsigned id : {kMusicEffect, kMusicInterval, kMusicDevice, kMusicForeList, kMusicBackList}) {
    if (auto* c = As<kelvo::MComboBox>(make(L"MComboBox", id))) {
      c->SetImage(L"img_combobox.png", 4);
      c->SetShowModeMID(10, 10, 36, 10);
      c->SetBackImage(L"img_combobox_bk.png");
      c->SetFont(L"Arial", 14, 0);
    }
  }
  for (unsigned id : {kMusicSensitivity, kMusicGain, kMusicBackBrightness}) {
    if (auto* s = As<kelvo::MSlider>(make(L"MSlider", id))) {
      s->SetImage(L"img_slider_track.png", 1);
      s->SetThumbImage(L"img_slider_thumb.png");
      s->SetTextColor(kSubtle);
      s->SetFontWidth(12);
      s->SetMaxProgress(100);
    }
  }
  for (int i = 0; i < 7; ++i) {
    if (auto* c = As<kelvo::CColorButton>(make(L"CColorButton", kMusicColours + i))) {
      c->SetColor(static_cast<kelvo::COLORREF>(kSeven[i]));
      c->SetGroupName(L"IDC_LIGHT_STC_MUSICCOLORS");
    }
  }
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicInterval)))
    for (const wchar_t* t : {L"33ms", L"66ms", L"99ms"}) c->AddItem(t);
  // Why the screen mode sees less than the screen (a Wayland session
  // without its screen cast).
  if (auto* t = As<kelvo::MText>(make(L"MText", kMusicStatus))) {
    t->SetFont(L"Arial", 13, 0);
    t->SetTextColor(kSubtle);
    t->EnableMultiLine(1);
  }
  // Relabel fills the effect and scheme combos and the device list, so it must run before any
  // selection is set below.
  Relabel();
  // Effect 1, sensitivity 100, 33 ms.
  ResetSecondFamily();
  // ResetSecondFamily leaves the interval at 99 ms; this sets the first item, so the page starts
  // at 33 ms and the settings are pushed again.
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicInterval))) c->SetCurSel(0);
  PushLevelSettings();
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicGain))) s->SetProgress(60);
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicBackBrightness))) s->SetProgress(100);

  // Device and screen-problem changes are reposted through the host instead of touching controls
  // inside the callback.
  lighting_.SetDevicesChanged([this] {
    host_.Post([this] { FillDevices(); });
  });
  lighting_.SetScreenProblemChanged([this] {
    host_.Post([this] { ShowScreenProblem(); });
  });
  ModeHooks hooks;
  hooks.show = [this](bool shown, const LightSetting& row) { Show(shown, row); };
  hooks.message = [this](unsigned id, unsigned code, unsigned w, long l) { return OnMessage(id, code, w, l); };
  hooks.colours = [this](std::vector<KeyColour>& out) { return Colours(out); };
  hooks.relabel = [this] { Relabel(); };
  return hooks;
}

void MusicControls::Relabel() {
  ui::SetText(Ctl(kMusicEffectLabel), Str(110));
  ui::SetText(Ctl(kMusicIntervalLabel), Str(112));
  ui::SetText(Ctl(kMusicColourLabel), Str(113));
  ui::SetText(Ctl(kMusicDeviceLabel), Str(114));
  ui::SetText(Ctl(kMusicForeLabel), Str(115));
  ui::SetText(Ctl(kMusicBackLabel), Str(118));
  ui::SetText(Ctl(kMusicSensitivity), Str(111));
  ui::SetText(Ctl(kMusicGain), Str(117));
  ui::SetText(Ctl(kMusicBackBrightness), Str(118) + L": ");
  // Rebuilding the combo items changes selections; the flag, saved and restored so nested calls
  // keep the caller's state, makes OnMessage ignore them.
  const bool was = loading_;
  loading_ = true;
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicEffect))) {
    // A combo with no selection (-1) falls back to item 0 after the items are rebuilt in the
    // current language.
    const int sel = std::max(0, c->GetCurSel());
    c->DelAllItems();
    c->AddItem(Str(120).c_str(), 1);
    c->AddItem(Str(121).c_str(), 2);
    c->SetCurSel(sel);
  }
  for (unsigned id : {kMusicForeList, kMusicBackList}) {
    auto* c = As<kelvo::MComboBox>(Ctl(id));
    if (!c) continue;
    const int sel = std::max(0, c->GetCurSel());
    c->DelAllItems();
    for (int s = 0; s < kColourSchemeCount; ++s) c->AddItem(Str(kSchemeNames + s).c_str(), s);
    c->SetCurSel(sel);
  }
  FillDevices();
  ShowScreenProblem();
  loading_ = was;
}

void MusicControls::ShowScreenProblem() {
  // The problem is a string id, read only while screen capture is among the caps; 0 hides the
  // status text.
  const int problem = (caps_ & kCapScreen) ? lighting_.ScreenProblem() : 0;
  ui::SetText(Ctl(kMusicStatus), problem ? Str(problem) : std::wstring());
  ui::Show(Ctl(kMusicStatus), problem != 0);
}

void MusicControls::FillDevices() {
  auto* c = As<kelvo::MComboBox>(Ctl(kMusicDevice));
  if (!c) return;
  const bool was = loading_;
  loading_ = true;
  const int sel = c->GetCurSel();
  c->DelAllItems();
  for (const AudioSource& s : lighting_.Devices()) c->AddItem(Utf8ToWide(s.description).c_str());
  // The old index is kept only if it still exists: with 3 devices and the third selected, losing
  // one leaves index 2 out of range, so item 0 is chosen.
  c->SetCurSel(sel >= 0 && sel < c->GetCount() ? sel : 0);
  loading_ = was;
}

// The grid made here is the one Show passes to StartScreenCapture, so the model should be set
// before the mode is shown.
void MusicControls::SetModel(const KeyboardLayout& layout) {
  deviceType_ = layout.currentDeviceType;
  grid_ = KeyGrid::From(layout);
}

void MusicControls::ResetSecondFamily() {
  const bool was = loading_;
  loading_ = true;
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicEffect))) c->SetCurSel(0);
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicSensitivity))) s->SetProgress(100);
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicInterval))) c->SetCurSel(2);
  loading_ = was;
  PushLevelSettings();
}

void MusicControls::PushLevelSettings() {
  MusicLevelSettings s = lighting_.LevelSettings();
  // Item 1 sends effect 2; item 0, or no selection, sends effect 1.
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicEffect))) s.effect = c->GetCurSel() == 1 ? 2 : 1;
  // What the slider shows from the start, not a factor only its first move sets.
  if (auto* sl = As<kelvo::MSlider>(Ctl(kMusicSensitivity))) s.factor = SensitivityFactor(sl->GetProgress());
  s.colour = colour_;
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicInterval))) {
    const int sel = c->GetCurSel();
    // A selection outside the three intervals leaves the lighting's current interval unchanged.
    if (sel >= 0 && sel < 3) s.intervalMs = kIntervals[sel];
  }
  lighting_.SetLevelSettings(s);
}

void MusicControls::Show(bool shown, const LightSetting& row) {
  const bool second = Family(deviceType_).PlaysMusicItself();
  // Only the music and screen bits of the row are kept; hiding zeroes them, which also makes
  // pending view updates in Colours do nothing.
  caps_ = shown ? row.config_func & (kCapMusic | kCapScreen) : 0;
  const bool music = caps_ & kCapMusic;
  for (unsigned id : kSecondFamilyIds) ui::Show(Ctl(id), music && second);
  for (unsigned id : kFirstFamilyIds) ui::Show(Ctl(id), music && !second);
  // Forces the next Colours call to repaint the view even if the key colours are unchanged.
  viewStale_ = true;
  if (music && !second) LoadMusicLayer();
  if (music && second) {
    PushLevelSettings();
    // The view shows the keyboard's own music display.
    if (auto* v = page_ ? page_->View() : nullptr) v->ResetAllItemsColor(0xFFFF00);
  }
  if (caps_) lighting_.StartScreenCapture(grid_);
  host_.Changed(PageEvent::kLightCapsShown, caps_);
  ShowScreenProblem();
  Layout();
}

void MusicControls::LoadMusicLayer() {
  // Defaults are set first, so the controls show something sensible when no layer row can be read.
  loading_ = true;
  for (unsigned id : {kMusicDevice, kMusicForeList, kMusicBackList})
    if (auto* c = As<kelvo::MComboBox>(Ctl(id))) c->SetCurSel(0);
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicGain))) s->SetProgress(60);
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicBackBrightness))) s->SetProgress(100);
  // The row is made on first use, with the visualizer's own foreground.
  if (store_.CountMusicLayers() < 1 && store_.AddMusicLayer(L"music", 15) > 0) store_.SelectMusicLayer();
  MusicLayer row;
  if (store_.GetMusicLayer(1, row)) {
    layer_ = row;
    if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicDevice)))
      c->SetCurSel(row.deviceindex >= 0 && row.deviceindex < c->GetCount() ? row.deviceindex : 0);
    if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicForeList))) c->SelectData(row.foremode);
    if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicBackList))) c->SelectData(row.backmode);
    // The gain slider shows a fifth of the stored amplitude: amplitude 300 shows as 60, and saving
    // 60 stores 300.
    if (auto* s = As<kelvo::MSlider>(Ctl(kMusicGain))) s->SetProgress(row.fore_amplitude / 5);
    if (auto* s = As<kelvo::MSlider>(Ctl(kMusicBackBrightness))) s->SetProgress(row.backb_right);
    lighting_.SetMusicLayer(row);
  }
  // Cleared unconditionally rather than restored to an earlier value.
  loading_ = false;
}

void MusicControls::SaveMusicLayer() {
  MusicLayer row = layer_;
  // The row is reread from the store, so control changes are dropped when layer 1 does not exist.
  if (!store_.GetMusicLayer(1, row)) return;
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicDevice))) row.deviceindex = std::max(0, c->GetCurSel());
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicForeList))) row.foremode = static_cast<int>(c->GetCurData());
  if (auto* c = As<kelvo::MComboBox>(Ctl(kMusicBackList))) row.backmode = static_cast<int>(c->GetCurData());
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicGain))) row.fore_amplitude = s->GetProgress() * 5;
  if (auto* s = As<kelvo::MSlider>(Ctl(kMusicBackBrightness))) row.backb_right = s->GetProgress();
  lighting_.SetMusicLayer(row);
  layer_ = row;
  store_.UpdateMusicLayer(row);
}

bool MusicControls::OnMessage(unsigned id, unsigned code, unsigned, long) {
  // Every id in these ranges is reported handled, even while loading, so the page does not pass
  // them to other handlers.
  const bool ours = (id >= 132 && id <= 149) || (id >= 192 && id <= 195);
  if (!ours) return false;
  // Changes made by the code itself while filling or resetting controls are swallowed here.
  if (loading_) return true;
  switch (id) {
    case kMusicEffect:
    case kMusicInterval:
      if (code == kelvo::NOTIFY_CLICK) PushLevelSettings();
      return true;
    case kMusicSensitivity:
      if (code == kelvo::NOTIFY_POS_CHANGED || code == kelvo::NOTIFY_VALUE_CHANGED) {
        // Only the factor changes here, so dragging the slider does not reread the effect, colour
        // or interval combos.
        MusicLevelSettings s = lighting_.LevelSettings();
        if (auto* sl = As<kelvo::MSlider>(Ctl(id))) s.factor = SensitivityFactor(sl->GetProgress());
        lighting_.SetLevelSettings(s);
      }
      return true;
    case kMusicDevice:
    case kMusicForeList:
    case kMusicBackList:
      if (code == kelvo::NOTIFY_CLICK) SaveMusicLayer();
      return true;
    case kMusicGain:
    case kMusicBackBrightness:
      if (code == kelvo::NOTIFY_POS_CHANGED) SaveMusicLayer();
      return true;
    default:
      if (id >= kMusicColours && id < kMusicColours + 7 && code == kelvo::NOTIFY_CLICK) {
        // The button's offset from the first colour id becomes the colour index pushed to the
        // keyboard.
        colour_ = static_cast<int>(id - kMusicColours);
        PushLevelSettings();
      }
      return true;
  }
}

bool MusicControls::Colours(std::vector<KeyColour>& out) {
  // When the lighting has no idle colours, nothing is updated and false is returned.
  if (!lighting_.IdleColours(out)) return false;
  // The view shows what the keys get; told only when it changed.
  if (viewStale_.exchange(false) || out.size() != lastShown_.size() ||
      !std::equal(out.begin(), out.end(), lastShown_.begin(),
                  [](const KeyColour& a, const KeyColour& b) { return a.keyCode == b.keyCode && a.colour == b.colour; })) {
    lastShown_ = out;
    // The keys are captured by value so the posted update keeps this frame's colours; it does
    // nothing if the mode was hidden before it runs.
    host_.Post([this, keys = out] {
      auto* v = page_ ? page_->View() : nullptr;
      if (!v || !caps_) return;
      for (const KeyColour& k : keys) v->SetKeyColor(static_cast<unsigned long>(k.keyCode), static_cast<unsigned long>(k.colour));
      v->UpdateKeys();
    });
  }
  // The caller sends the colours only when the lighting judges them worth sending, independent of
  // whether the view changed.
  return lighting_.WorthSending(out);
}

void MusicControls::Layout() {
  if (!page_) return;
  const CRect a = page_->ModeArea();
  int y = a.top;
  const int x = a.left, w = 300;
  // Each label and control row is 30 high and the next starts 42 lower: with the area top at 100,
  // the rows sit at 100 and 142.
  auto row = [&](unsigned label, unsigned control) {
    Place(Ctl(label), CRect(x, y, x + 150, y + 30));
    Place(Ctl(control), CRect(x + 160, y, x + 160 + w, y + 30));
    y += 42;
  };
  if (caps_ & kCapMusic) {
    if (Family(deviceType_).PlaysMusicItself()) {
      row(kMusicEffectLabel, kMusicEffect);
      row(kMusicIntervalLabel, kMusicInterval);
      Place(Ctl(kMusicSensitivity), CRect(x, y, x + 460, y + 56));
      y += 64;
      Place(Ctl(kMusicColourLabel), CRect(x, y, x + 150, y + 30));
      // Colour buttons are 30 wide at 40-pixel steps, from 160 to the right of the area's left
      // edge.
      for (int i = 0; i < 7; ++i) Place(Ctl(kMusicColours + i), CRect(x + 160 + i * 40, y, x + 190 + i * 40, y + 30));
    } else {
      row(kMusicDeviceLabel, kMusicDevice);
      row(kMusicForeLabel, kMusicForeList);
      row(kMusicBackLabel, kMusicBackList);
      Place(Ctl(kMusicGain), CRect(x, y, x + 460, y + 56));
      Place(Ctl(kMusicBackBrightness), CRect(x + 480, y, x + 900, y + 56));
    }
  }
  // The status text goes below whichever set was laid out, or at the area's top when only screen
  // capture is shown.
  if (caps_ & kCapScreen) Place(Ctl(kMusicStatus), CRect(x, y, x + 900, y + 60));
}


}  // namespace brumkey

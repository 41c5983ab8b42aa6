/*
 * Runs the lighting page: it builds its controls hidden, fills the mode list with the profile's
 * light rows, and on each pick shows only the control groups whose capability bits the row's
 * config_func sets. A shown row's values are loaded into the controls with loading_ set so their
 * notifications are swallowed, and the keyboard view previews the effect or, in custom mode, the
 * painted key colours. User changes go through store helpers and then queue a light command,
 * either always (Change) or only when the queue is idle (ChangeIdleOnly). Music and screen modes
 * use ModeHooks supplied by MusicControls, and UpdateStream hands the command worker a colour
 * source that reads customColours_ under coloursMu_. Build must come before ModelLoaded, and
 * ModelLoaded before Reload.
 */
#include "app/window/lighting_page.h"

#include "app/window/music_controls.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "app/window/ui_helpers.h"
#include "device/light_commands.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/circle_palette.h"
#include "kelvo/controls/color_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/slider.h"
#include "kelvo/window.h"
#include "lighting/light_modes.h"
#include "lighting/light_preview.h"

namespace brumkey {
namespace {

using kelvo::CRect;
using kelvo::MControl;
using ui::Place;
using ui::Show;
using ui::Str;

// The look the other pages share.
constexpr kelvo::ARGB kText = 0xFFE6E9EF;
// Colour for the smaller labels and slider text; labels of size 16 or more use kText.
constexpr kelvo::ARGB kSubtle = 0xFF8A94A6;

// String numbers for the message shown when the custom colours cannot be saved.
constexpr int kStrDatabaseCaption = 550;
constexpr int kStrColoursNotSaved = 913;
// Red, green, blue, yellow, magenta, cyan, white (0x00BBGGRR).
constexpr int kSeven[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// Quick brush colours: white, red, orange, yellow, green, cyan, blue, magenta, off.
constexpr int kDefaultColours[9] = {0xFFFFFF, 0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00,
                                    0xFFFF00, 0xFF0000, 0xFF00FF, 0x000000};

// The red, green and blue sliders and fields, each with three consecutive ids, in the channel
// order Channel uses.
constexpr unsigned kSliderIds[3] = {kLightRed, kLightRed + 1, kLightRed + 2};
constexpr unsigned kFieldIds[3] = {kLightRedField, kLightRedField + 1, kLightRedField + 2};

// A mode's name is a string number.
int NameNumber(const std::wstring& name) { return static_cast<int>(std::wcstol(name.c_str(), nullptr, 10)); }

// Takes byte i of a 0x00BBGGRR colour: for 0x123456, i = 0 gives 0x56 (red), i = 1 gives 0x34 and
// i = 2 gives 0x12.
int Channel(int colour, int i) { return (colour >> (8 * i)) & 0xFF; }

// Digits of a field as a channel value; anything else reads as 0.
int ParseChannel(const std::wstring& text) {
  // The running value is capped at 1000 so a long digit string cannot overflow before the final
  // clamp.
  long v = 0;
  bool any = false;
  for (wchar_t c : text) {
    // Non-digits are skipped, not rejected: "2a7" reads as 27, "999" clamps to 255 and text with
    // no digits gives 0.
    if (!std::iswdigit(c)) continue;
    any = true;
    v = std::min(v * 10 + (c - L'0'), 1000L);
  }
  return any ? static_cast<int>(std::clamp(v, 0L, 255L)) : 0;
}

// Null when the control is missing or of another class, so every caller must check the result.
template <class T>
T* As(MControl* c) {
  return dynamic_cast<T*>(c);
}

}  // namespace

// MusicControls is made here, but its hooks are registered only in Build, once there is a dialog
// to hold its controls.
LightingPage::LightingPage(ProfileStore& store, PageHost& host, StreamFn stream, HostLighting& lights)
    : store_(store), host_(host), stream_(std::move(stream)), lights_(lights) {
  music_ = std::make_unique<MusicControls>(store_, lights_, host_);
}

LightingPage::~LightingPage() {
  // Music controls go first. The stream is then given an empty source, so the worker no longer
  // holds one that captures this page.
  music_.reset();
  if (stream_) stream_({});
}

// Null before Build, so handlers running early find no controls.
MControl* LightingPage::Ctl(unsigned id) const { return dlg_ ? dlg_->GetControl(id) : nullptr; }

// ---- construction -------------------------------------------------------------

void LightingPage::Build(kelvo::MDialog& dlg, kelvo::MPanel* page) {
  // Stored even when page is null, so Ctl can still reach controls through the dialog.
  dlg_ = &dlg;
  page_ = page;
  if (!page) return;
  // Controls are created hidden by default; ShowGroups reveals the ones the current mode uses.
  auto make = [&](const wchar_t* cls, unsigned id, const std::wstring& title = L"", bool visible = false) {
    return page->CreateControl(cls, id, CRect(), title.c_str(), visible ? 1 : 0, 1);
  };
  auto label = [&](unsigned id, int size, bool visible = false) {
    if (auto* t = ui::AsFont(make(L"MText", id, L"", visible))) {
      t->SetFont(L"Arial", size, 0);
      t->SetTextColor(size >= 16 ? kText : kSubtle);
      t->SetAlignment(0, 4);  // left, centred vertically
    }
  };
  label(kLightModeHeader, 16, true);
  ui::StyleList(make(L"DListBox", kLightModeList, L"", true), false);
  view_ = As<kelvo::KeyboardCtrl>(make(L"KeyboardCtrl", kLightView, L"", true));
  if (view_) view_->EnableKBTips(true);  // which key is which, while painting
  // Brightness, speed and the three channel sliders share one look; their ranges are set
  // separately.
  for (unsigned id : {unsigned{kLightBrightness}, unsigned{kLightSpeed}, kSliderIds[0], kSliderIds[1], kSliderIds[2]}) {
    if (auto* s = As<kelvo::MSlider>(make(L"MSlider", id))) {
      s->SetImage(L"img_slider_track.png", 1);
      s->SetThumbImage(L"img_slider_thumb.png");
      s->SetTextColor(kSubtle);
      s->SetFontWidth(12);
    }
  }
  // Channels run 0 to 255; the fields take at most three digits and only numbers, and ParseChannel
  // still clamps them.
  for (int i = 0; i < 3; ++i) {
    As<kelvo::MSlider>(Ctl(kSliderIds[i]))->SetMaxProgress(255);
    if (auto* e = As<kelvo::MEdit>(make(L"MEdit", kFieldIds[i]))) {
      e->SetImage(L"img_edit.png", 4);
      e->SetTextColor(kText);
      e->SetNumberOnly(1);
      e->SetLimitText(3);
    }
  }
  label(kLightDirectionLabel, 13);
  label(kLightPaletteLabel, 13);
  label(kLightColourLabel, 13);
  label(kLightCustomTitle, 14);
  for (unsigned id = kLightDirection1First; id <= kLightDirection2Second; ++id) {
    if (auto* r = As<kelvo::CRadioButton>(make(L"CRadioButton", id))) {
      r->SetImage(L"btn_radiobox.png", 8);
      r->SetTextColor(kText);
      r->SetFontWidth(13);
      // Two radio groups, one per direction pair, so each pair toggles on its own.
      r->SetGroupName(id <= kLightDirection1Second ? L"IDC_LIGHT_STC_DIRECTION1" : L"IDC_LIGHT_STC_DIRECTION2");
    }
  }
  auto swatch = [&](unsigned id, int colour, const wchar_t* group) {
    if (auto* c = As<kelvo::CColorButton>(make(L"CColorButton", id))) {
      c->SetColor(static_cast<kelvo::COLORREF>(colour));
      c->SetGroupName(group);
    }
  };
  // Each palette has eight buttons: base is the rainbow one for index 0, and base + 1 to base + 7
  // carry the kSeven colours, so a button's offset is the colour index it stores.
  for (int p = 0; p < 2; ++p) {
    const unsigned base = p == 0 ? kLightPalette1 : kLightPalette2;
    const wchar_t* group = p == 0 ? L"IDC_LIGHT_STC_COLORS" : L"IDC_LIGHT_STC_COLORSS";
    // Index 0 lets the keyboard cycle its colours.
    if (auto* c = As<kelvo::CColorButton>(make(L"CColorButton", base))) {
      c->SetImage(L"img_color_rainbow.png", 1);
      c->SetGroupName(group);
    }
    for (int i = 0; i < 7; ++i) swatch(base + 1 + i, kSeven[i], group);
  }
  // Six areas of seven swatches each, with ids kLightAreas + 7 * area + colour; each area is its
  // own radio group.
  for (int a = 0; a < 6; ++a) {
    label(kLightAreaLabels + a, 13);
    const std::wstring group = L"IDC_LIGHT_CUSTOM_STC_AREA" + std::to_wstring(a + 1);
    for (int c = 0; c < 7; ++c) swatch(kLightAreas + 7 * a + c, kSeven[c], group.c_str());
  }
  for (int i = 0; i < 9; ++i) swatch(kLightDefaultColours + i, kDefaultColours[i], L"IDC_LIGHT_STC_DEFAULTCOLOR");
  if (auto* c = As<kelvo::CColorButton>(make(L"CColorButton", kLightColourButton))) c->SetVisibleBorder(true);
  if (auto* c = As<kelvo::CCheckButton>(make(L"CCheckButton", kLightColourful))) {
    c->SetImage(L"btn_checkbox.png", 8);
    c->SetTextColor(kText);
    c->SetFontWidth(13);
  }
  if (auto* w = make(L"CirclePalette", kLightWheel)) ui::SetImage(w, L"img_circlepalette.png", 1);
  if (auto* combo = As<kelvo::MComboBox>(make(L"MComboBox", kLightCustomSlot))) {
    combo->SetImage(L"img_combobox.png", 4);
    combo->SetBackImage(L"img_combobox_bk.png");
    combo->SetTextColor(kText);
  }
  if (auto* b = ui::AsFont(make(L"MButton", kLightSave))) {
    b->SetImage(L"btn_apply.png", 4);
    b->SetTextColor(kText);
  }
  // Text is set before the music controls are built, so the combo already has its slot items.
  RelabelControls();
  const ModeHooks hooks = music_->Build(dlg, page, *this);
  // One set of hooks serves both capabilities; HooksFor picks it by whichever bit a row has.
  SetModeHooks(kCapMusic, hooks);
  SetModeHooks(kCapScreen, hooks);
}

void LightingPage::RelabelControls() {
  ui::SetText(Ctl(kLightModeHeader), Str(82));
  ui::SetText(Ctl(kLightBrightness), Str(83));
  ui::SetText(Ctl(kLightSpeed), Str(85));
  ui::SetText(Ctl(kLightDirectionLabel), Str(89));
  ui::SetText(Ctl(kLightColourLabel), Str(90));
  ui::SetText(Ctl(kLightColourful), Str(91));
  ui::SetText(Ctl(kLightPaletteLabel), Str(107));
  ui::SetText(Ctl(kLightSave), Str(108));
  ui::SetText(Ctl(kLightCustomTitle), Str(87));
  // The four direction radios must have consecutive ids starting at kLightDirection1First.
  for (int i = 0; i < 4; ++i) ui::SetText(Ctl(kLightDirection1First + i), Str(100 + i));
  for (int i = 0; i < 3; ++i) ui::SetText(Ctl(kSliderIds[i]), Str(104 + i));
  for (int a = 0; a < 6; ++a) ui::SetText(Ctl(kLightAreaLabels + a), Str(109) + L" " + std::to_wstring(a + 1));
  if (auto* combo = As<kelvo::MComboBox>(Ctl(kLightCustomSlot))) {
    combo->DelAllItems();
    // Three slots, with item data 0 to 2; refilling loses the selection, so slot_ is reselected.
    for (int i = 1; i <= 3; ++i) combo->AddItem((Str(86) + L" " + std::to_wstring(i)).c_str(), i - 1);
    combo->SetCurSel(slot_);
  }
}

// Mode names are string numbers, so each list entry is re-read from the store and renamed in the
// new language.
void LightingPage::Relabel() {
  RelabelControls();
  if (auto* list = As<kelvo::DListBox>(Ctl(kLightModeList)))
    for (int i = 0; i < list->GetItemCount(); ++i) {
      LightSetting row;
      if (store_.GetLight(profile_, static_cast<int>(list->GetItemData(i)), row))
        list->ModifyItemString(i, Str(NameNumber(row.name)).c_str());
    }
  for (auto& [cap, h] : hooks_)
    if (h.relabel) h.relabel();
}

// ---- layout ---------------------------------------------------------------------

kelvo::CRect LightingPage::ModeArea() const {
  // Mode controls start 20 pixels below the keyboard picture, or at 390 until a model has placed
  // it.
  const int top = viewRect_.bottom > 0 ? viewRect_.bottom + 20 : 390;
  return CRect(360, top, 1260, 710);
}

void LightingPage::OnPageEvent(PageEvent event, int) {
  if (event == PageEvent::kCustomSlotReset) ResetCustomSlot();
}

void LightingPage::ResetMusicSettings() { music_->ResetSecondFamily(); }

void LightingPage::Layout(CRect c) {
  client_ = c;
  const int H = c.Height();
  Place(Ctl(kLightModeHeader), CRect(100, 50, 320, 100));
  Place(Ctl(kLightModeList), CRect(80, 100, 320, H - 1));
  if (!viewRect_.IsRectEmpty()) Place(view_, viewRect_);
  const CRect area = ModeArea();
  // Column A flows by the groups shown; column B holds the colour; the
  // wheel sits on the right.
  int y = area.top;
  const int ax = area.left, aw = 340;
  auto shown = [&](unsigned id) { return ui::Visible(Ctl(id)); };
  // Column A stacks only the groups that are shown: with brightness and speed both shown, they go
  // at top and top + 60 and the next group starts at top + 120.
  if (shown(kLightBrightness)) Place(Ctl(kLightBrightness), CRect(ax, y, ax + aw, y + 56)), y += 60;
  if (shown(kLightSpeed)) Place(Ctl(kLightSpeed), CRect(ax, y, ax + aw, y + 56)), y += 60;
  if (shown(kLightDirection1First) || shown(kLightDirection2First)) {
    Place(Ctl(kLightDirectionLabel), CRect(ax, y, ax + 100, y + 24));
    for (int pair = 0; pair < 2; ++pair) {
      const unsigned first = pair == 0 ? kLightDirection1First : kLightDirection2First;
      if (!shown(first)) continue;
      Place(Ctl(first), CRect(ax + 110, y, ax + 220, y + 24));
      Place(Ctl(first + 1), CRect(ax + 230, y, ax + 340, y + 24));
      y += 34;
    }
  }
  // Each shown palette gets the shared label above its row of eight buttons, 40 pixels apart.
  for (unsigned base : {kLightPalette1, kLightPalette2}) {
    if (!shown(base)) continue;
    Place(Ctl(kLightPaletteLabel), CRect(ax, y, ax + aw, y + 22));
    y += 26;
    for (int i = 0; i < 8; ++i) Place(Ctl(base + i), CRect(ax + 40 * i, y, ax + 40 * i + 28, y + 28));
    y += 40;
  }
  if (shown(kLightAreas)) {
    for (int a = 0; a < 6; ++a) {
      Place(Ctl(kLightAreaLabels + a), CRect(ax, y, ax + 90, y + 24));
      for (int k = 0; k < 7; ++k)
        Place(Ctl(kLightAreas + 7 * a + k), CRect(ax + 100 + 32 * k, y, ax + 124 + 32 * k, y + 24));
      y += 34;
    }
  }
  if (shown(kLightCustomTitle)) {
    Place(Ctl(kLightCustomTitle), CRect(ax, y, ax + aw, y + 24));
    y += 30;
    Place(Ctl(kLightCustomSlot), CRect(ax, y, ax + 200, y + 38));
    Place(Ctl(kLightSave), CRect(ax + 220, y, ax + aw, y + 38));
    y += 48;
  }
  // Column B.
  const int bx = ax + aw + 40, bw = 300;
  y = area.top;
  if (shown(kLightColourButton)) {
    Place(Ctl(kLightColourLabel), CRect(bx, y, bx + 80, y + 28));
    Place(Ctl(kLightColourButton), CRect(bx + 90, y, bx + 118, y + 28));
    Place(Ctl(kLightColourful), CRect(bx + 140, y, bx + bw, y + 28));
    y += 40;
  }
  // All three sliders are placed, but y only moves down for shown ones, so hidden ones stack on
  // the next row.
  for (int i = 0; i < 3; ++i) {
    Place(Ctl(kSliderIds[i]), CRect(bx, y, bx + 220, y + 56));
    Place(Ctl(kFieldIds[i]), CRect(bx + 236, y + 4, bx + bw, y + 34));
    if (shown(kSliderIds[i])) y += 60;
  }
  for (int i = 0; i < 9; ++i)
    Place(Ctl(kLightDefaultColours + i), CRect(bx + 32 * i, y + 4, bx + 32 * i + 24, y + 28));
  // The wheel.
  Place(Ctl(kLightWheel), CRect(area.right - 150, area.top, area.right - 10, area.top + 140));
  // Music controls are placed last, inside the ModeArea computed above.
  music_->Layout();
}

// ---- model and reload -------------------------------------------------------------

void LightingPage::ModelLoaded(const KeyboardLayout& layout) {
  // Device limits and defaults are stored for Reload, which passes them to EnsureDefaultLightRows.
  music_->SetModel(layout);
  deviceType_ = layout.currentDeviceType;
  brightnessMax_ = layout.brightnessMax;
  speedMax_ = layout.speedMax;
  defaultMode_ = layout.defaultLightMode;
  defaultBrightness_ = layout.defaultBrightness;
  defaultSpeed_ = layout.defaultSpeed;
  layoutModes_ = layout.lightModes;
  // A layout with zero width keeps the previous picture rect.
  if (layout.width > 0)
    viewRect_ = CRect(layout.xpos, layout.ypos, layout.xpos + layout.width, layout.ypos + layout.height);
  pictureWidth_ = layout.width;
  // Slider ranges follow the device, so a stored brightness or speed maps onto the same scale.
  if (auto* s = As<kelvo::MSlider>(Ctl(kLightBrightness))) s->SetMaxProgress(brightnessMax_);
  if (auto* s = As<kelvo::MSlider>(Ctl(kLightSpeed))) s->SetMaxProgress(speedMax_);
  if (!view_) return;
  view_->ClearItem();
  view_->SetKeyboardImage(L"keyboard/" + layout.image);
  view_->SetWidthAndHeight(layout.width, layout.height);
  for (const KeyItem& k : layout.keyItems)
    view_->AddKeyItem(k.name.c_str(), k.desc.c_str(), k.code, CRect(k.rect.left, k.rect.top, k.rect.right, k.rect.bottom),
                      L"");
  view_->SetKeyboardCtrlMode(kelvo::KeyboardCtrl::MODE_LIGHT_PREVIEW);
  if (!viewRect_.IsRectEmpty()) Place(view_, viewRect_);
}

// Profile and connection mode are stored first, since FillModeList and the handlers read them from
// the members.
void LightingPage::Reload(int profile, int connectionMode) {
  profile_ = profile;
  connectionMode_ = connectionMode;
  LightDefaults d;
  d.deviceType = deviceType_;
  d.defaultLightMode = defaultMode_;
  d.defaultBrightness = defaultBrightness_;
  d.defaultSpeed = defaultSpeed_;
  d.modes = layoutModes_;
  // Missing rows are created before the list is filled, so a profile with no light rows still
  // shows its modes.
  EnsureDefaultLightRows(store_, profile, d);
  FillModeList();
  auto* list = As<kelvo::DListBox>(Ctl(kLightModeList));
  // With no modes, mode_ 0 makes GetRow fail and UpdateStream hands over no source.
  if (!list || list->GetItemCount() == 0) {
    mode_ = 0;
    configFunc_ = 0;
    UpdateStream();
    return;
  }
  // The stored active mode is reselected; if it is not in the list (filtered out or gone) the
  // first entry is shown.
  int index = list->FindItemData(store_.GetActiveLightMode(profile));
  if (index < 0) index = 0;
  list->SetCurSel(index);
  ShowMode(static_cast<int>(list->GetItemData(index)));
}

// Modes missing from the list, for example filtered out for a receiver, are ignored.
void LightingPage::ShowChosenMode(int mode) {
  auto* list = As<kelvo::DListBox>(Ctl(kLightModeList));
  const int index = list ? list->FindItemData(mode) : -1;
  if (index < 0) return;
  list->SetCurSel(index);
  ShowMode(mode);
}

void LightingPage::FillModeList() {
  auto* list = As<kelvo::DListBox>(Ctl(kLightModeList));
  if (!list) return;
  list->DeleteAllItems();
  std::vector<LightSetting> rows;
  store_.LoadLights(profile_, rows);
  for (const LightSetting& r : rows) {
    // Through a receiver the host cannot drive the music-only modes.
    if ((connectionMode_ == 1 || connectionMode_ == 2) && r.config_func == kCapMusic) continue;
    // Item data is the mode number, which ShowMode and FindItemData use.
    list->AddString(Str(NameNumber(r.name)).c_str(), r.mode, 0);
  }
}

// Fails while no mode is shown, so handlers do not write to or preview mode 0.
bool LightingPage::GetRow(LightSetting& row) const { return mode_ != 0 && store_.GetLight(profile_, mode_, row); }

// ---- showing a mode ------------------------------------------------------------------

const ModeHooks* LightingPage::HooksFor(int configFunc) const {
  // Music is checked before screen. The first bit present decides, and if that bit has no hooks
  // the result is null even when the other bit's hooks exist.
  for (int cap : {kCapMusic, kCapScreen}) {
    if (!(configFunc & cap)) continue;
    auto it = hooks_.find(cap);
    return it == hooks_.end() ? nullptr : &it->second;
  }
  return nullptr;
}

void LightingPage::SetModeHooks(int capability, ModeHooks hooks) {
  hooks_[capability] = std::move(hooks);
  // The stream source depends on the hooks, so it is rebuilt at once.
  UpdateStream();
}

void LightingPage::ShowMode(int mode) {
  LightSetting row;
  if (!store_.GetLight(profile_, mode, row)) return;
  // The mode the music or screen hooks were told about is left first.
  if (hooksShown_ && !(row.config_func & hooksShown_)) {
    auto it = hooks_.find(hooksShown_);
    if (it != hooks_.end() && it->second.show) it->second.show(false, row);
    hooksShown_ = 0;
  }
  mode_ = mode;
  configFunc_ = row.config_func;
  // Stored as the profile's active mode, so Reload comes back to it.
  store_.SetActiveLight(profile_, mode);
  // Groups are shown before values are loaded, and Layout below uses the new visibility.
  ShowGroups(row);
  LoadControls(row);
  // Custom mode paints keys instead of previewing an effect, and ShowCustomMode sets the view's
  // mode itself.
  if (row.config_func & kCapCustom) {
    ShowCustomMode(row);
  } else if (view_) {
    view_->SetKeyboardCtrlMode(row.config_func & (kCapMusic | kCapScreen) ? kelvo::KeyboardCtrl::MODE_MUSIC
                                                                          : kelvo::KeyboardCtrl::MODE_LIGHT_PREVIEW);
    Preview(row);
  }
  // Only the first capability present is shown, matching HooksFor. hooksShown_ records it even
  // when no hooks are registered.
  for (int cap : {kCapMusic, kCapScreen}) {
    if (!(row.config_func & cap)) continue;
    auto it = hooks_.find(cap);
    if (it != hooks_.end() && it->second.show) it->second.show(true, row);
    hooksShown_ = cap;
    break;
  }
  // The stream must follow mode_ and configFunc_, which were just replaced.
  UpdateStream();
  if (!client_.IsRectEmpty()) Layout(client_);
  if (page_) page_->UpdateControl(1, 0);
}

void LightingPage::ShowGroups(const LightSetting& row) {
  const int f = row.config_func;
  const bool custom = f & kCapCustom;
  // The colour button, label and wheel serve RGB, colourful and custom modes alike.
  const bool colour = (f & (kCapRgb | kCapColourful)) || custom;
  Show(Ctl(kLightBrightness), f & kCapBrightness);
  Show(Ctl(kLightSpeed), f & kCapSpeed);
  Show(Ctl(kLightDirectionLabel), f & (kCapDirection1 | kCapDirection2));
  for (unsigned id : {kLightDirection1First, kLightDirection1Second}) Show(Ctl(id), f & kCapDirection1);
  for (unsigned id : {kLightDirection2First, kLightDirection2Second}) Show(Ctl(id), f & kCapDirection2);
  Show(Ctl(kLightPaletteLabel), f & (kCapPalette | kCapPalette2));
  for (int i = 0; i < 8; ++i) {
    Show(Ctl(kLightPalette1 + i), f & kCapPalette);
    Show(Ctl(kLightPalette2 + i), f & kCapPalette2);
  }
  for (int a = 0; a < 6; ++a) {
    Show(Ctl(kLightAreaLabels + a), f & kCapAreas);
    for (int c = 0; c < 7; ++c) Show(Ctl(kLightAreas + 7 * a + c), f & kCapAreas);
  }
  for (int i = 0; i < 3; ++i) {
    Show(Ctl(kSliderIds[i]), (f & kCapRgb) || custom);
    Show(Ctl(kFieldIds[i]), (f & kCapRgb) || custom);
  }
  Show(Ctl(kLightColourLabel), colour);
  Show(Ctl(kLightColourButton), colour);
  // The colourful box is hidden in custom mode even when the row also sets that bit.
  Show(Ctl(kLightColourful), (f & kCapColourful) && !custom);
  Show(Ctl(kLightWheel), colour);
  for (int i = 0; i < 9; ++i) Show(Ctl(kLightDefaultColours + i), custom);
  Show(Ctl(kLightCustomTitle), custom);
  Show(Ctl(kLightCustomSlot), custom);
  Show(Ctl(kLightSave), custom);
}

void LightingPage::LoadControls(const LightSetting& row) {
  // Set while controls are filled so their notifications do not write back to the store (OnNotify
  // returns early).
  loading_ = true;
  if (auto* s = As<kelvo::MSlider>(Ctl(kLightBrightness))) s->SetProgress(row.brightness);
  if (auto* s = As<kelvo::MSlider>(Ctl(kLightSpeed))) s->SetProgress(row.speed);
  // The buttons show what the handlers store: the first one stands for 0
  // on first-family keyboards and for 1 on the others.
  const bool first = row.direction == (FirstFamily() ? 0 : 1);
  for (unsigned base : {kLightDirection1First, kLightDirection2First}) {
    if (auto* r = As<kelvo::CRadioButton>(Ctl(base))) r->SetControlCheck(first ? 1 : 0);
    if (auto* r = As<kelvo::CRadioButton>(Ctl(base + 1))) r->SetControlCheck(first ? 0 : 1);
  }
  for (int i = 0; i < 8; ++i) {
    // Both palettes follow colorindex; only the shown one matters.
    if (auto* c = As<kelvo::CColorButton>(Ctl(kLightPalette1 + i))) c->SetControlCheck(row.colorindex == i);
    if (auto* c = As<kelvo::CColorButton>(Ctl(kLightPalette2 + i))) c->SetControlCheck(row.colorindex == i);
  }
  for (int a = 1; a <= 6; ++a)
    for (int c = 0; c < 7; ++c)
      if (auto* b = As<kelvo::CColorButton>(Ctl(kLightAreas + 7 * (a - 1) + c)))
        b->SetControlCheck(LightAreaValue(row, a) == c);
  if (auto* c = As<kelvo::CCheckButton>(Ctl(kLightColourful))) c->SetCheck(row.colorful ? 1 : 0);
  // A colourful row outside custom mode shows a fixed colour in the sliders rather than its stored
  // colour.
  ShowColourInControls(row.colorful && !(row.config_func & kCapCustom) ? 0x0000FF : row.color_value);
  if (auto* c = As<kelvo::CColorButton>(Ctl(kLightColourButton))) c->SetColor(static_cast<kelvo::COLORREF>(row.color_value));
  loading_ = false;
}

void LightingPage::ShowColourInControls(int colour) {
  // The old flag is restored rather than cleared, so a call from inside LoadControls leaves
  // loading_ set.
  const bool was = loading_;
  loading_ = true;
  for (int i = 0; i < 3; ++i) {
    if (auto* s = As<kelvo::MSlider>(Ctl(kSliderIds[i]))) {
      s->SetProgress(Channel(colour, i));
      // The slider is redrawn at once; SetProgress does not notify, but loading_ guards anyway.
      s->UpdateControl(1, 0);
    }
    if (auto* e = As<kelvo::MEdit>(Ctl(kFieldIds[i]))) e->SetEditText(std::to_wstring(Channel(colour, i)).c_str());
  }
  loading_ = was;
}

void LightingPage::Preview(const LightSetting& row) {
  if (!view_) return;
  const int f = row.config_func;
  int colour = row.color_value;
  // White tells the view to cycle colours instead of using one colour.
  bool white = (f & kCapColourful) && row.colorful;
  if (f & (kCapPalette | kCapPalette2)) {
    // On palette modes index 0 means cycling, and 1 to 7 pick kSeven[index - 1]; for index 3 that
    // is the third entry.
    white = row.colorindex == 0;
    if (row.colorindex >= 1 && row.colorindex <= 7) colour = kSeven[row.colorindex - 1];
  }
  // Area modes preview with area 1's colour, clamped to the seven swatches.
  if (f & kCapAreas) colour = kSeven[std::clamp(LightAreaValue(row, 1), 0, 6)];
  view_->SetLightModeColor(white ? 1 : 0, static_cast<unsigned long>(colour));
  std::vector<int> centres;
  for (const kelvo::KEY_INFO* k : view_->GetKeyItems()) centres.push_back((k->rect.left + k->rect.right) / 2);
  // Reverse is the value 1 on first-family keyboards and 2 on the others, one above each family's
  // forward value.
  const bool reverse = row.direction == (FirstFamily() ? 1 : 2);
  // Frames are built from the keys' horizontal centres and the picture width, so a model must be
  // loaded for a preview to move.
  const std::vector<uint8_t> frames = LightPreviewFrames(f, reverse, centres, pictureWidth_);
  // An empty frame set passes null and 0, which clears the animation.
  view_->SetLightModeData(frames.empty() ? nullptr : frames.data(), static_cast<int>(frames.size()));
  view_->SetLightSpeed(PreviewSpeed(row.speed, speedMax_));
}

void LightingPage::ShowCustomMode(const LightSetting& row) {
  if (!view_) return;
  view_->SetKeyboardCtrlMode(kelvo::KeyboardCtrl::MODE_USER_LIGHT);
  view_->SetLightModeData(nullptr, 0);
  // Every key is first set to 0, so keys with no stored row show unlit.
  view_->ResetAllItemsColor(0);
  std::vector<KeyLight> stored;
  store_.LoadKeyLights(kCustomLightMode, stored);
  for (const KeyLight& k : stored) view_->SetKeyColor(static_cast<unsigned long>(k.key_code), static_cast<unsigned long>(k.key_rgb));
  view_->SetCustomColor(static_cast<kelvo::COLORREF>(row.color_value));
  view_->UpdateControl(1, 0);
  // The painted colours are copied for the stream at once.
  SnapshotView();
}

// ---- the stream -------------------------------------------------------------------------

void LightingPage::SnapshotView() {
  // The list is built before the lock is taken, so the worker thread waits only for the move.
  std::vector<KeyColour> keys;
  if (view_)
    for (const kelvo::KEY_INFO* k : view_->GetKeyItems()) keys.push_back({static_cast<int>(k->code), static_cast<int>(k->color)});
  std::lock_guard lock(coloursMu_);
  customColours_ = std::move(keys);
}

// Returns a copy under the lock for callers on any thread.
std::vector<KeyColour> LightingPage::CustomColours() const {
  std::lock_guard lock(coloursMu_);
  return customColours_;
}

void LightingPage::UpdateStream() {
  CommandWorker::StreamSource source;
  // A source is set only while the page is shown and a mode is selected; otherwise an empty source
  // stops streaming.
  if (shown_ && mode_ != 0) {
    if (configFunc_ & kCapCustom) {
      source = [this](std::vector<KeyColour>& out) {
        std::lock_guard lock(coloursMu_);
        // Runs on the worker thread: it copies under the lock and returns false when nothing is
        // painted yet, so no frame is sent.
        out = customColours_;
        return !out.empty();
      };
    } else if (const ModeHooks* h = HooksFor(configFunc_)) {
      source = h->colours;
    }
  }
  if (stream_) stream_(std::move(source));
}

void LightingPage::Shown(bool shown) {
  // Repeated calls with the same state do nothing.
  if (shown_ == shown) return;
  shown_ = shown;
  UpdateStream();
}

// ---- handlers ------------------------------------------------------------------------------

void LightingPage::Change(const std::function<bool()>& change) {
  // LightArgs reads the row after the write, so the command carries the new values.
  if (!change()) return;  // the row could not be read or written: nothing to send
  host_.Queue(kCmdSendLight, LightArgs());
}

CommandArgs LightingPage::LightArgs() {
  CommandArgs args;
  LightSetting row;
  if (GetRow(row)) args.light = row;
  args.modePicked = modePicked_;
  // The pick flag rides on only one command and is then cleared.
  modePicked_ = false;
  return args;
}

void LightingPage::ChangeIdleOnly(const std::function<bool()>& change) {
  if (!change()) return;
  // The store is always updated, but the keyboard is sent the row only when the queue is empty, so
  // a burst of clicks does not pile up commands; a later send carries the stored state.
  if (host_.QueueEmpty()) host_.QueueWithWait(kCmdSendLight, LightArgs());
}

void LightingPage::OnModePicked(int index) {
  auto* list = As<kelvo::DListBox>(Ctl(kLightModeList));
  // The index comes from the notification's wParam and is checked against the list.
  if (!list || index < 0 || index >= list->GetItemCount()) return;
  ShowMode(static_cast<int>(list->GetItemData(index)));
  // The next light command selects the mode (first family).
  modePicked_ = true;
  host_.Changed(PageEvent::kLightModePicked);
  // ShowMode has just set configFunc_ to the picked row's bits.
  const int f = configFunc_;
  // Custom modes and plain effects send now. Second-family music modes and screen modes send
  // nothing here, so modePicked_ stays set until the next light command.
  if (f & kCapCustom) {
    host_.QueueWithWait(kCmdSendLight, LightArgs());
  } else if ((f & kCapMusic) && !FirstFamily()) {
    // The music settings take over (their own controls).
  } else if (f & kCapScreen) {
    // Host-driven: nothing for the keyboard to select.
  } else {
    host_.QueueWithWait(kCmdSendLight, LightArgs());
  }
}

void LightingPage::SetBrushColour(int colour) {
  // Only the low 24 bits, 0x00BBGGRR, are kept.
  colour &= 0xFFFFFF;
  if (auto* c = As<kelvo::CColorButton>(Ctl(kLightColourButton))) c->SetColor(static_cast<kelvo::COLORREF>(colour));
  // In custom mode the colour is the paint brush: it is stored with the mode and no light command
  // is sent.
  if (configFunc_ & kCapCustom) {
    if (view_) view_->SetCustomColor(static_cast<kelvo::COLORREF>(colour));
    SetLightBrush(store_, profile_, mode_, colour);
    return;
  }
  // A chosen colour ends colourful mode, so the box is cleared and the preview shows that one
  // colour.
  if (auto* c = As<kelvo::CCheckButton>(Ctl(kLightColourful))) c->SetCheck(0);
  if (view_) view_->SetLightModeColor(0, static_cast<unsigned long>(colour));
  Change([&] { return SetLightColour(store_, profile_, mode_, Channel(colour, 0), Channel(colour, 1), Channel(colour, 2)); });
}

void LightingPage::OnColourFromControls() {
  int colour = 0;
  for (int i = 0; i < 3; ++i)
    if (auto* s = As<kelvo::MSlider>(Ctl(kSliderIds[i]))) colour |= std::clamp(s->GetProgress(), 0, 255) << (8 * i);
  // Fields and sliders are brought back in line, since a field may have held text that parsed to
  // another value.
  ShowColourInControls(colour);
  SetBrushColour(colour);
}

void LightingPage::OnCustomSlot(int slot) {
  // Only slots 0 to 2, the combo's three items, are accepted.
  if (slot < 0 || slot > 2) return;
  UseCustomSlot(slot);
  // Second-family light commands carry the slot: send it with the mode.
  if (!FirstFamily()) host_.Queue(kCmdSendLight, LightArgs());
}

void LightingPage::ResetCustomSlot() {
  // The combo is moved back first, so it shows the slot being used.
  if (auto* combo = As<kelvo::MComboBox>(Ctl(kLightCustomSlot))) combo->SetCurSel(0);
  UseCustomSlot(0);
}

void LightingPage::UseCustomSlot(int slot) {
  // The list, the worker and the view change together, or a later light
  // command (or a language change) brings back a slot the list no longer shows.
  slot_ = slot;
  // A first-family keyboard takes the selection at once; the second family
  // gets it with its next light command.
  {
    CommandArgs args;
    args.customSlot = slot;
    LightSetting row;
    // The command carries the current row when one can be read; otherwise only the slot.
    if (store_.GetLight(profile_, mode_, row)) args.light = row;
    host_.Queue(kCmdSelectCustomSlot, std::move(args));
  }
  // The view shows stored slot colours only on first-family keyboards in custom mode.
  if (!FirstFamily() || !view_ || !(configFunc_ & kCapCustom)) return;
  // The view shows what is stored for that slot.
  view_->SetLightModeColor(0, 0);
  std::vector<KeyLight> stored;
  // Each slot's keys are stored under kCustomLightMode plus the slot number.
  store_.LoadKeyLights(kCustomLightMode + slot, stored);
  for (const KeyLight& k : stored) view_->SetKeyColor(static_cast<unsigned long>(k.key_code), static_cast<unsigned long>(k.key_rgb));
  view_->UpdateControl(1, 0);
  SnapshotView();
}

bool LightingPage::SaveCustomColours() {
  // Only custom mode has painted keys to save.
  if (!(configFunc_ & kCapCustom) || !view_) return false;
  std::vector<KeyLight> rows;
  for (const kelvo::KEY_INFO* k : view_->GetKeyItems()) {
    KeyLight l;
    l.profile = profile_;
    // Every row is written under kCustomLightMode, the id ShowCustomMode loads.
    l.light_id = kCustomLightMode;
    l.key_code = static_cast<int>(k->code);
    l.key_rgb = static_cast<int>(k->color);
    rows.push_back(l);
  }
  // One transaction: a failure keeps the set stored before.
  if (!store_.ReplaceCustomKeyLights(rows)) {
    // The message is kept in saveError_ and shown by the host; success clears it.
    saveError_ = Str(kStrColoursNotSaved);
    host_.Tell(kStrDatabaseCaption, saveError_);
    return false;
  }
  saveError_.clear();
  host_.QueueWithWait(kCmdSendCustomColours, {});
  return true;
}

bool LightingPage::OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) {
  // Ids outside 70 to 195 belong to other pages.
  if (id < 70 || id > 195) return false;
  // The mode hooks see notifications first, even while loading, so the music controls keep
  // working.
  if (const ModeHooks* h = HooksFor(configFunc_))
    if (h->message && h->message(id, code, wParam, lParam)) return true;
  // Notifications raised while controls are being filled are swallowed.
  if (loading_) return true;
  using kelvo::NOTIFY_CLICK;
  const auto slider = [&](unsigned sid) { return As<kelvo::MSlider>(Ctl(sid)); };
  switch (id) {
    case kLightModeList:
      if (code == NOTIFY_CLICK) OnModePicked(static_cast<int>(wParam));
      return true;
    case kLightView:
      // A click toggled a key, a drag painted some: the stream sends them.
      if (code == NOTIFY_CLICK || code == kelvo::NOTIFY_COLOR_CHANGED) SnapshotView();
      return true;
    case kLightBrightness:
    case kLightSpeed: {
      auto* s = slider(id);
      if (!s) return true;
      const int v = s->GetProgress();
      auto write = [&] {
        return id == kLightBrightness ? SetLightBrightness(store_, profile_, mode_, v)
                                      : SetLightSpeed(store_, profile_, mode_, v);
      };
      // The preview speed follows the slider during a drag.
      if (id == kLightSpeed && view_) view_->SetLightSpeed(PreviewSpeed(v, speedMax_));
      // Dragging stores the value only; release sends it, and only when the queue is idle.
      if (code == kelvo::NOTIFY_POS_CHANGED) write();
      if (code == NOTIFY_CLICK) ChangeIdleOnly(write);
      return true;
    }
    case kLightDirection1First:
    case kLightDirection1Second:
    case kLightDirection2First:
    case kLightDirection2Second: {
      if (code != NOTIFY_CLICK) return true;
      // The first button of either pair stores the first direction value, as LoadControls reads it
      // back.
      const bool first = id == kLightDirection1First || id == kLightDirection2First;
      ChangeIdleOnly([&] { return SetLightDirection(store_, profile_, mode_, deviceType_, first); });
      LightSetting row;
      if (GetRow(row)) Preview(row);
      return true;
    }
    case kLightColourful: {
      if (code != NOTIFY_CLICK && code != kelvo::NOTIFY_CHECK_KEY) return true;
      auto* box = As<kelvo::CCheckButton>(Ctl(kLightColourful));
      const bool checked = box && box->GetCheck();
      Change([&] { return SetLightColourful(store_, profile_, mode_, checked, true); });
      LightSetting row;
      if (GetRow(row)) {
        // Toggling colourful changes what the sliders show, so the controls are reloaded from the
        // stored row.
        LoadControls(row);
        Preview(row);
      }
      return true;
    }
    case kLightWheel: {
      auto* wheel = As<kelvo::CirclePalette>(Ctl(kLightWheel));
      if (!wheel) return true;
      const int colour = static_cast<int>(wheel->GetSelectColor()) & 0xFFFFFF;
      // While the wheel is dragged only the sliders and fields follow; a click applies the colour.
      if (code == kelvo::NOTIFY_COLOR_CHANGED) ShowColourInControls(colour);
      if (code == NOTIFY_CLICK) {
        ShowColourInControls(colour);
        SetBrushColour(colour);
      }
      return true;
    }
    case kLightCustomSlot:
      // wParam carries the chosen combo item's index, used as the slot.
      if (code == NOTIFY_CLICK) OnCustomSlot(static_cast<int>(wParam));
      return true;
    case kLightSave:
      if (code == NOTIFY_CLICK) SaveCustomColours();
      return true;
    default: break;
  }
  for (int i = 0; i < 3; ++i) {
    if (id == kSliderIds[i]) {
      if (code == kelvo::NOTIFY_POS_CHANGED) {
        // Shown while dragging; applied on release.
        if (auto* e = As<kelvo::MEdit>(Ctl(kFieldIds[i])))
          if (auto* s = slider(id)) e->SetEditText(std::to_wstring(s->GetProgress()).c_str());
      }
      if (code == NOTIFY_CLICK) OnColourFromControls();
      return true;
    }
    if (id == kFieldIds[i]) {
      if (code != kelvo::NOTIFY_EDIT_END) return true;
      auto* e = As<kelvo::MEdit>(Ctl(id));
      // Field text goes through the slider, so the colour is always composed from the three slider
      // positions.
      if (auto* s = slider(kSliderIds[i]); s && e) s->SetProgress(ParseChannel(e->GetEditText()));
      OnColourFromControls();
      return true;
    }
  }
  // The swatch buttons act only on clicks.
  if (code != NOTIFY_CLICK) return true;
  if (id >= kLightPalette1 && id < kLightPalette1 + 8) {
    const int index = static_cast<int>(id - kLightPalette1);
    // The palette offset is the stored colour index, 0 for cycling.
    ChangeIdleOnly([&] { return SetLightColorIndex(store_, profile_, mode_, index); });
  } else if (id >= kLightPalette2 && id < kLightPalette2 + 8) {
    const int index = static_cast<int>(id - kLightPalette2);
    ChangeIdleOnly([&] { return SetLightColorIndex(store_, profile_, mode_, index); });
  } else if (id >= kLightAreas && id < kLightAreas + 42) {
    // For id kLightAreas + 16, area = 16 / 7 + 1 = 3 and pos = 16 % 7 = 2.
    const int area = static_cast<int>(id - kLightAreas) / 7 + 1, pos = static_cast<int>(id - kLightAreas) % 7;
    // Queued even while the worker is busy: the area is stored either way,
    // and a change the keyboard never gets would show on the page only.
    Change([&] { return SetLightArea(store_, profile_, mode_, area, pos); });
  } else if (id >= kLightDefaultColours && id < kLightDefaultColours + 9) {
    // Quick colours go through the brush path, so custom mode paints with them and other modes
    // store and send them.
    const int colour = kDefaultColours[id - kLightDefaultColours];
    ShowColourInControls(colour);
    SetBrushColour(colour);
    return true;
  } else {
    return true;
  }
  // Palette and area changes are previewed from the stored row.
  LightSetting row;
  if (GetRow(row)) Preview(row);
  return true;
}

}  // namespace brumkey

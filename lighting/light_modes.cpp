/*
 * Changes a profile's lighting rows in the store and sends one row to the device. Each
 * single-field setter goes through Change, which holds the store across a read, an edit by a
 * lambda and a write-back, and returns false if the read or the write fails. Area settings pack
 * two values into each field as nibbles; SetLightArea writes them and LightAreaValue reads them
 * back with the same area-to-field mapping.
 */
#include "lighting/light_modes.h"

#include <algorithm>
#include <functional>

#include "device/keyboard_family.h"

namespace brumkey {

namespace {
bool Change(ProfileStore& store, int profile, int mode, const std::function<void(LightSetting&)>& f) {
  // The held object stays alive until return, covering both GetLight and UpdateLight.
  auto hold = store.Hold();
  LightSetting row;
  if (!store.GetLight(profile, mode, row)) return false;
  f(row);
  return store.UpdateLight(profile, mode, row);
}

int SetNibble(int field, bool high, int value) {
  const int v = value & 0x0F;
  // Only the chosen half changes: field 0x35, high half, value 6 gives 0x65, with value masked to
  // 4 bits first.
  return high ? (field & ~0xF0) | (v << 4) : (field & ~0x0F) | v;
}
}  // namespace

int EnsureDefaultLightRows(ProfileStore& store, int profile, const LightDefaults& d) {
  auto hold = store.Hold();
  // A profile that already has rows returns 0 before SetActiveLight, so its active mode is left as
  // it was.
  if (store.CountLights(profile) > 0) return 0;
  const bool second = Family(d.deviceType).CountsDirectionsFromOne();
  int added = 0;
  for (const LightSetting& m : d.modes) {
    LightSetting row;
    row.profile = profile;
    row.name = m.name;
    row.mode = m.mode;
    row.brightness = d.defaultBrightness;
    row.speed = d.defaultSpeed;
    row.direction = second ? 2 : 0;
    row.colorful = 1;
    row.colorindex = 0;
    row.color_value = 0x0000FF;
    row.config_func = m.config_func;
    row.reserved = 0;
    row.status = 0;
    // Mode 9 rows store 0 for speed, direction and colour index, whatever the defaults say.
    if (m.mode == 9) row.speed = row.direction = row.colorindex = 0;
    // Only rows the store accepted with a positive id are counted.
    if (store.AddLight(row) > 0) ++added;
  }
  store.SetActiveLight(profile, d.defaultLightMode);
  return added;
}

bool SetLightBrightness(ProfileStore& store, int profile, int mode, int value) {
  return Change(store, profile, mode, [&](LightSetting& r) { r.brightness = value; });
}

bool SetLightSpeed(ProfileStore& store, int profile, int mode, int value) {
  return Change(store, profile, mode, [&](LightSetting& r) { r.speed = value; });
}

bool SetLightDirection(ProfileStore& store, int profile, int mode, int deviceType,
                       bool firstChecked) {
  const bool second = Family(deviceType).CountsDirectionsFromOne();
  // The first box checked stores 1 on second-family keyboards and 0 otherwise; the other box
  // stores 2 or 1.
  const int value = second ? (firstChecked ? 1 : 2) : (firstChecked ? 0 : 1);
  return Change(store, profile, mode, [&](LightSetting& r) { r.direction = value; });
}

bool SetLightColourful(ProfileStore& store, int profile, int mode, bool checked, bool byCheckBox) {
  return Change(store, profile, mode, [&](LightSetting& r) {
    r.colorful = checked ? 1 : 0;
    // Unchecking through the box also sets color_value to 255; other callers leave the colour as
    // it was.
    if (!checked && byCheckBox) r.color_value = 255;
  });
}

bool SetLightColour(ProfileStore& store, int profile, int mode, int red, int green, int blue) {
  // Red goes in the low byte, the same 0x00BBGGRR order as the music image: 255, 0, 0 gives
  // 0x0000FF.
  const int c = std::clamp(red, 0, 255) | (std::clamp(green, 0, 255) << 8) |
                (std::clamp(blue, 0, 255) << 16);
  return Change(store, profile, mode, [&](LightSetting& r) {
    r.colorful = 0;
    r.color_value = c;
  });
}

bool SetLightBrush(ProfileStore& store, int profile, int mode, int colour) {
  // Bits above the lowest 24 are masked off, so only the three channel bytes are stored.
  return Change(store, profile, mode, [&](LightSetting& r) { r.color_value = colour & 0xFFFFFF; });
}

bool SetLightColorIndex(ProfileStore& store, int profile, int mode, int index) {
  return Change(store, profile, mode, [&](LightSetting& r) { r.colorindex = index; });
}

bool SetLightArea(ProfileStore& store, int profile, int mode, int area, int pos) {
  // Checked before Change, so a bad area or position never reads or writes the row.
  if (area < 1 || area > 6 || pos < 0 || pos > 6) return false;
  return Change(store, profile, mode, [&](LightSetting& r) {
    switch (area) {
      case 1: r.speed = SetNibble(r.speed, false, pos); break;
      case 2: r.direction = SetNibble(r.direction, false, pos); break;
      case 3: r.direction = SetNibble(r.direction, true, pos); break;
      case 4: r.colorindex = SetNibble(r.colorindex, false, pos); break;
      case 5: r.colorindex = SetNibble(r.colorindex, true, pos); break;
      case 6: r.speed = SetNibble(r.speed, true, pos); break;
    }
  });
}

int LightAreaValue(const LightSetting& r, int area) {
  switch (area) {
    case 1: return r.speed & 0x0F;
    case 2: return r.direction & 0x0F;
    case 3: return (r.direction >> 4) & 0x0F;
    case 4: return r.colorindex & 0x0F;
    case 5: return (r.colorindex >> 4) & 0x0F;
    case 6: return (r.speed >> 4) & 0x0F;
    default: return -1;
  }
}

bool SendLightSettings(DeviceLink& link, ProfileStore& store, int deviceType, int profile,
                       int mode, LightProtocolState& state, TransferResult* result) {
  LightSetting row;
  // A missing row returns false before anything is sent.
  if (!store.GetLight(profile, mode, row)) return false;
  return SendLightRow(link, deviceType, row, state, result);
}

std::vector<KeyColour> StoredCustomColours(ProfileStore& store) {
  std::vector<KeyLight> rows;
  store.LoadKeyLights(kCustomLightMode, rows);
  std::vector<KeyColour> out;
  out.reserve(rows.size());
  // One entry per stored key light, in the order LoadKeyLights returned them.
  for (const KeyLight& k : rows) out.push_back({k.key_code, k.key_rgb});
  return out;
}

}  // namespace brumkey

/*
 * Builds the KeyboardDescription for the SDK controller from a loaded KeyboardLayout, the
 * DeviceFacts and the profile's light rows. Keys come from the layout's key items, each with its
 * light index and grid cell. Modes come from the layout's light modes, starting from the layout
 * defaults and overlaid with any matching row.
 */
#include "app/sdk_keyboard.h"

#include "device/light_commands.h"
#include "util/text.h"

namespace brumkey::sdk {

KeyboardDescription DescribeKeyboard(const KeyboardLayout& layout, const DeviceFacts& facts,
                                     const std::function<std::string(const std::wstring&)>& modeName,
                                     const std::vector<LightSetting>& rows, int activeMode) {
  KeyboardDescription d;
  d.name = WideToUtf8(layout.currentKeyboardName);
  d.vendor = facts.vendor;
  d.description = facts.description;
  d.firmwareVersion = facts.firmwareVersion;
  d.serial = facts.serial;
  d.location = facts.path;
  // Device types up to 200 count as the first family. This also sets the default direction below:
  // 0 for the first family, 1 otherwise.
  d.firstFamily = layout.currentDeviceType <= 200;
  d.brightnessMax = layout.brightnessMax;
  d.speedMax = layout.speedMax;
  d.rows = layout.rowCount;
  d.cols = layout.colCount;
  for (const KeyItem& item : layout.keyItems) {
    const auto light = layout.lightIndexByCode.find(item.code);
    // Uploads carry the first 150 positions only: a key past them cannot be lit.
    if (light == layout.lightIndexByCode.end() || light->second < 0 || light->second >= kUploadPositions) continue;
    KeyboardKey key;
    key.code = item.code;
    key.legend = WideToUtf8(item.name);
    key.lightIndex = light->second;
    // Only the low byte of the code is compared with the grid, so code 0x104 matches a cell
    // holding 0x04. The inner break ends the row, and the outer loop runs only while key.row is
    // still negative.
    for (int r = 0; r < layout.rowCount && key.row < 0; ++r)
      for (int c = 0; c < layout.colCount; ++c)
        if (layout.keyGrid[r][c] == static_cast<uint8_t>(item.code & 0xFF) && item.code != kEmptyGridCell) {
          key.row = r;
          key.col = c;
          break;
        }
    d.keys.push_back(std::move(key));
  }
  for (const LightSetting& m : layout.lightModes) {
    KeyboardMode mode;
    mode.name = modeName(m.name);
    mode.mode = m.mode;
    mode.attribute = m.config_func;
    mode.brightness = layout.defaultBrightness;
    mode.speed = layout.defaultSpeed;
    mode.direction = d.firstFamily ? 0 : 1;
    mode.colour = static_cast<Colour>(m.color_value);
    // Every row with the same mode overwrites the values, so the last matching row wins.
    for (const LightSetting& row : rows) {
      if (row.mode != m.mode) continue;
      mode.brightness = row.brightness;
      mode.speed = row.speed;
      mode.direction = row.direction;
      mode.colorful = row.colorful;
      mode.colorindex = row.colorindex;
      mode.colour = static_cast<Colour>(row.color_value);
    }
    d.modes.push_back(std::move(mode));
  }
  d.activeMode = activeMode;
  return d;
}

}  // namespace brumkey::sdk

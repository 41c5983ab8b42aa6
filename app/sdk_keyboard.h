#pragma once
// The keyboard description the SDK controller is built from, taken from the
// loaded model: its keys and key grid, its light modes with the values of
// the profile's rows, and what the session knows of the connected device.
#include <functional>
#include <string>
#include <vector>

#include "app/keyboard_layout.h"
#include "sdk/controller.h"

namespace brumkey::sdk {

struct DeviceFacts {
  std::string vendor = "Brumkey";
  std::string description;
  std::string firmwareVersion;
  std::string serial;
  std::string path;  // interface path
};

// `modeName` turns a light mode's name (a string number as text) into the
// text shown; `rows` are the profile's light rows (a mode without a row
// shows the layout's defaults); `activeMode` is a mode number or kDirectMode.
KeyboardDescription DescribeKeyboard(const KeyboardLayout& layout, const DeviceFacts& facts,
                                     const std::function<std::string(const std::wstring&)>& modeName,
                                     const std::vector<LightSetting>& rows = {}, int activeMode = kDirectMode);

}  // namespace brumkey::sdk

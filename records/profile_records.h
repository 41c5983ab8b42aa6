#pragma once
// The rows of a profile database as plain values: what the store reads and
// writes, and what the device layer builds reports from. Nothing here knows
// where they are kept or how they are sent.
#include <string>

namespace brumkey {

struct ProfileInfo {
  int profile = 0;
  std::wstring name;
  std::wstring app;
  int type = 0;
  int status = 0;
};

struct KeyFunction {
  int key_id = 0;
  int profile = 0;
  int fn_layer = 0;
  int key_code = 0;
  int layout_value = 0;
  std::wstring layout_desc;
  int macro_type = 0;
  int macro_value = 0;
  int macro_value2 = 0;
  int macro_value3 = 0;
  std::wstring macro_desc;
};

struct KeyOtherData {
  std::wstring macro_desc;
  std::wstring param;
  int type = 0;
};

struct LightSetting {
  int light_id = 0;
  int profile = 0;
  std::wstring name;
  int mode = 0;
  int brightness = 0;
  int speed = 0;
  int direction = 0;
  int colorful = 0;
  int colorindex = 0;
  int color_value = 0;
  int config_func = 0;
  int reserved = 0;
  int status = 0;
};

struct KeyLight {
  int keylight_id = 0;
  int profile = 0;
  int light_id = 0;
  int key_code = 0;
  int key_rgb = 0;
};

struct MacroInfo {
  int macro_id = 0;
  std::wstring name;
  int link_count = 0;
  int play_times = 0;
  int delay_type = 0;
  int delay_time = 0;
};

struct MacroEvent {
  int record_id = 0;
  int macro_id = 0;
  int type = 0;
  int record_index = 0;
  int value = 0;
  int delay_time = 0;
  std::wstring desc;
};

struct MusicLayer {
  int layer_id = 0;
  int profile = 0;
  std::wstring name;
  int deviceindex = 0;
  int foremode = 0;
  int fore_amplitude = 0;
  int backmode = 0;
  int backb_right = 0;
};

// Light mode number whose per-key colours live in t_key_light_data.
inline constexpr int kCustomLightMode = 128;
// Longest delay a macro event may carry, in milliseconds.
inline constexpr int kMaxEventDelayMs = 31000;

}  // namespace brumkey

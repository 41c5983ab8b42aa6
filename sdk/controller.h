#pragma once
// A keyboard as the SDK protocol describes it: one controller with the
// keyboard's own light modes plus a per-key "Direct" mode, one matrix zone
// and one LED per lit key. Built by a pure function from what the session
// knows of a keyboard, and written in the layout of each protocol version.
#include <cstdint>
#include <string>
#include <vector>

namespace brumkey::sdk {

// Colours travel as 0x00BBGGRR both in the protocol and in the program.
using Colour = uint32_t;

// ---- What the session hands in ----

struct KeyboardKey {
  uint32_t code = 0;   // key code; sent with the colours so the session can stream them
  std::string legend;  // LED name
  int lightIndex = 0;  // position in the keyboard's light tables; LEDs are in this order
  int row = -1, col = -1;  // cell in the key grid, -1 when the key has none
};

// One light mode of the model with the values its profile row holds now.
struct KeyboardMode {
  std::string name;
  int mode = 0;       // mode number sent to the keyboard
  int attribute = 0;  // capability bits of the layout file
  int brightness = 0, speed = 0, direction = 0, colorful = 0, colorindex = 0;
  Colour colour = 0;
};

struct KeyboardDescription {
  std::string name;    // model name
  std::string vendor;
  std::string description;
  std::string firmwareVersion;
  std::string serial;
  std::string location;  // interface path
  bool firstFamily = false;  // direction values 0/1 instead of 1/2
  int brightnessMax = 0, speedMax = 0;
  int rows = 0, cols = 0;    // used part of the key grid
  std::vector<KeyboardKey> keys;
  std::vector<KeyboardMode> modes;
  int activeMode = 0;  // a mode number, or kDirectMode
};

// The mode number given to the per-key mode, which no layout uses.
inline constexpr int kDirectMode = 0;

// ---- Protocol side ----

enum ModeFlag : uint32_t {
  kModeHasSpeed = 1u << 0,
  kModeHasDirectionLR = 1u << 1,
  kModeHasDirectionUD = 1u << 2,
  kModeHasDirectionHV = 1u << 3,
  kModeHasBrightness = 1u << 4,
  kModeHasPerLedColour = 1u << 5,
  kModeHasModeSpecificColour = 1u << 6,
  kModeHasRandomColour = 1u << 7,
  kModeManualSave = 1u << 8,
  kModeAutomaticSave = 1u << 9,
};
enum ColourMode : uint32_t { kColoursNone = 0, kColoursPerLed = 1, kColoursModeSpecific = 2, kColoursRandom = 3 };
enum Direction : uint32_t { kDirectionLeft = 0, kDirectionRight = 1 };
inline constexpr int32_t kDeviceTypeKeyboard = 5;
inline constexpr int32_t kZoneTypeMatrix = 2;
inline constexpr uint32_t kControllerFlagLocal = 1u << 0;
inline constexpr uint32_t kNoLed = 0xFFFFFFFF;

// The flags a client of `version` knows; others must not reach it.
uint32_t ModeFlagsKnown(uint32_t version);
uint32_t ControllerFlagsKnown(uint32_t version);
uint32_t ZoneFlagsKnown(uint32_t version);

struct Mode {
  std::string name;
  int32_t value = 0;  // our mode number
  uint32_t flags = 0;
  uint32_t speedMin = 0, speedMax = 0;
  uint32_t brightnessMin = 0, brightnessMax = 0;
  uint32_t coloursMin = 0, coloursMax = 0;
  uint32_t speed = 0, brightness = 0, direction = 0, colourMode = kColoursNone;
  std::vector<Colour> colours;
};

struct Led {
  std::string name;
  uint32_t value = 0;  // key code
};

struct Zone {
  std::string name;
  int32_t type = kZoneTypeMatrix;
  uint32_t ledsMin = 0, ledsMax = 0, ledsCount = 0;
  uint32_t matrixHeight = 0, matrixWidth = 0;
  std::vector<uint32_t> matrix;  // row-major LED indexes, kNoLed for an empty cell
  uint32_t flags = 0;
};

struct Controller {
  int32_t type = kDeviceTypeKeyboard;
  std::string name, vendor, description, version, serial, location;
  std::vector<Mode> modes;
  int32_t activeMode = 0;  // index into modes
  std::vector<Zone> zones;
  std::vector<Led> leds;
  std::vector<Colour> colours;  // one per LED
  uint32_t flags = kControllerFlagLocal;
  // How the modes map back to the keyboard.
  bool firstFamily = false;
  std::vector<int> attributes;  // capability bits per mode (0 for Direct)
};

Controller BuildController(const KeyboardDescription& keyboard);

// Device data of REQUEST_CONTROLLER_DATA in the layout of `version`
// (data size first).
std::vector<uint8_t> SerializeController(const Controller& c, uint32_t version);

// The palette of palette modes: index 1-7 red, green, blue, yellow, magenta,
// cyan, white (index 0 lets the keyboard choose).
Colour PaletteColour(int index);
int NearestPaletteIndex(Colour c);

// A mode as a client sent it in UPDATEMODE/SAVEMODE.
struct ModeRequest {
  int32_t index = 0;
  Mode mode;
};
// Parses the body of UPDATEMODE/SAVEMODE in the layout of `version`; false
// for a body that does not hold a whole mode.
bool ParseModeRequest(const std::vector<uint8_t>& body, uint32_t version, ModeRequest& out);

// What a client chose, in the keyboard's own terms.
struct ModeChoice {
  int controller = 0;
  int modeIndex = 0;
  int lightMode = kDirectMode;  // mode number, kDirectMode for per-key colours
  int brightness = 0, speed = 0, direction = 0, colorful = 0, colorindex = 0;
  Colour colour = 0;
};

// Applies a client's mode to controller `c` (values clamped to the mode's
// ranges, fields the mode has not kept) and translates it. False for a
// mode index the controller does not have.
// Clients before version 3 send no brightness, which then stays.
bool ApplyModeRequest(Controller& c, const ModeRequest& request, ModeChoice& choice, uint32_t version);

}  // namespace brumkey::sdk

// Controllers built from the shipped layouts, their device data in the
// layout of every protocol version, and clients' mode requests translated
// back to the keyboard's own values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sdk/controller.h"
#include "sdk/packet.h"
#include "app/sdk_keyboard.h"
#include "sdk/shipped_keyboards.h"

namespace brumkey::sdk {
namespace {

// The shipped layouts are read from the data directory of the test source tree.
const std::string kDataDir = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data";

// Device data read back field by field in the layout of one version, as a
// client of that version reads it.
struct Parsed {
  // This is the leading size field, checked against the whole byte count.
  uint32_t dataSize = 0;
  std::string name, vendor, description, version, serial, location;
  std::vector<Mode> modes;
  int32_t activeMode = -1;
  std::vector<Zone> zones;
  std::vector<uint16_t> segmentCounts;
  std::vector<Led> leds;
  std::vector<Colour> colours;
  uint32_t flags = 0;
  // Bytes left unread after parsing; the tests expect none.
  size_t left = 0;
};

// The reader adds vendor from version 1 and mode brightness fields from version 3. It adds a
// per-zone segment count from version 4, and zone flags, an alternate-name count and controller
// flags from version 5. It returns false on a matrix length that disagrees with its size or on any
// alternate names, and otherwise returns r.ok(), so any failed read fails the parse.
bool ParseDeviceData(const std::vector<uint8_t>& bytes, uint32_t v, Parsed& p) {
  Reader r(bytes);
  int32_t type = 0;
  uint16_t n = 0;
  r.U32(p.dataSize);
  r.I32(type);
  r.String(p.name);
  if (v >= 1) r.String(p.vendor);
  r.String(p.description);
  r.String(p.version);
  r.String(p.serial);
  r.String(p.location);
  r.U16(n);
  r.I32(p.activeMode);
  // Each loop stops once the reader fails, so a bad count cannot run far past the data.
  for (int i = 0; i < n && r.ok(); ++i) {
    Mode m;
    uint16_t colours = 0;
    r.String(m.name);
    r.I32(m.value);
    r.U32(m.flags);
    r.U32(m.speedMin);
    r.U32(m.speedMax);
    // The comma joins both brightness reads under the one version check.
    if (v >= 3) r.U32(m.brightnessMin), r.U32(m.brightnessMax);
    r.U32(m.coloursMin);
    r.U32(m.coloursMax);
    r.U32(m.speed);
    if (v >= 3) r.U32(m.brightness);
    r.U32(m.direction);
    r.U32(m.colourMode);
    r.U16(colours);
    m.colours.resize(colours);
    for (Colour& c : m.colours) r.U32(c);
    p.modes.push_back(m);
  }
  r.U16(n);
  for (int i = 0; i < n && r.ok(); ++i) {
    Zone z;
    uint16_t matrixLen = 0;
    r.String(z.name);
    r.I32(z.type);
    r.U32(z.ledsMin);
    r.U32(z.ledsMax);
    r.U32(z.ledsCount);
    r.U16(matrixLen);
    if (matrixLen) {
      r.U32(z.matrixHeight);
      r.U32(z.matrixWidth);
      // The matrix length is in bytes: 8 for the two sizes plus 4 per cell, so a 6 x 21 matrix
      // needs 8 + 4 * 126 = 512.
      if (matrixLen != 8 + 4 * z.matrixHeight * z.matrixWidth) return false;
      z.matrix.resize(z.matrixHeight * z.matrixWidth);
      for (uint32_t& cell : z.matrix) r.U32(cell);
    }
    if (v >= 4) {
      uint16_t segments = 0;
      r.U16(segments);
      // Only the count is kept, one entry per zone from version 4.
      p.segmentCounts.push_back(segments);
    }
    if (v >= 5) r.U32(z.flags);
    p.zones.push_back(z);
  }
  r.U16(n);
  for (int i = 0; i < n && r.ok(); ++i) {
    Led led;
    r.String(led.name);
    r.U32(led.value);
    p.leds.push_back(led);
  }
  r.U16(n);
  p.colours.resize(n);
  for (Colour& c : p.colours) r.U32(c);
  if (v >= 5) {
    uint16_t altNames = 0;
    r.U16(altNames);
    // Any alternate name stops the parse.
    if (altNames != 0) return false;
    r.U32(p.flags);
  }
  p.left = r.Left();
  return r.ok();
}

class ShippedControllers : public ::testing::Test {
 protected:
  // Exactly two controllers are loaded, with their layouts in kShippedModels order, so index i of
  // both arrays is the same model.
  void SetUp() override {
    controllers_ = test::ShippedControllers(kDataDir);
    ASSERT_EQ(controllers_.size(), 2u);
    for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(test::LoadShippedLayout(kDataDir, test::kShippedModels[i], layouts_[i]));
  }
  std::vector<Controller> controllers_;
  KeyboardLayout layouts_[2];
};

TEST_F(ShippedControllers, OneLedPerLitKeyInLightOrderNamedByItsLegend) {
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(controllers_[i].name);
    const Controller& c = controllers_[i];
    const KeyboardLayout& l = layouts_[i];
    ASSERT_EQ(c.leds.size(), l.keyItems.size());
    EXPECT_EQ(c.colours.size(), c.leds.size());
    int previous = -1;
    std::set<uint32_t> codes;
    for (const Led& led : c.leds) {
      // at() throws for a code with no light index, so each LED must be a lit key.
      const int light = l.lightIndexByCode.at(led.value);
      // A strictly rising light index means the LEDs are in light order with no repeats.
      EXPECT_GT(light, previous);
      previous = light;
      codes.insert(led.value);
      const auto item = std::find_if(l.keyItems.begin(), l.keyItems.end(),
                                     [&](const KeyItem& k) { return k.code == led.value; });
      EXPECT_EQ(led.name, WideToUtf8(item->name));
    }
    EXPECT_EQ(codes.size(), c.leds.size());
    ASSERT_EQ(c.zones.size(), 1u);
    EXPECT_EQ(c.zones[0].ledsCount, c.leds.size());
    EXPECT_EQ(c.zones[0].type, kZoneTypeMatrix);
  }
}

TEST_F(ShippedControllers, TheMatrixPlacesEachKeyInItsGridCell) {
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(controllers_[i].name);
    const Controller& c = controllers_[i];
    const KeyboardLayout& l = layouts_[i];
    const Zone& z = c.zones[0];
    EXPECT_EQ(z.matrixHeight, static_cast<uint32_t>(l.rowCount));
    EXPECT_EQ(z.matrixWidth, static_cast<uint32_t>(l.colCount));
    int placed = 0;
    for (int r = 0; r < l.rowCount; ++r) {
      for (int col = 0; col < l.colCount; ++col) {
        // The matrix is row-major with matrixWidth columns; each cell holds an LED index or
        // kNoLed.
        const uint32_t cell = z.matrix[r * z.matrixWidth + col];
        if (l.keyGrid[r][col] == kEmptyGridCell) {
          EXPECT_EQ(cell, kNoLed) << r << "," << col;
          continue;
        }
        ASSERT_LT(cell, c.leds.size()) << r << "," << col;
        // The low byte of the LED's value must be the grid's key code.
        EXPECT_EQ(c.leds[cell].value & 0xFF, l.keyGrid[r][col]) << r << "," << col;
        ++placed;
      }
    }
    // Every key but Fn, which has no grid cell, is placed once.
    EXPECT_GE(placed, static_cast<int>(c.leds.size()) - 1);
  }
}

TEST_F(ShippedControllers, DirectFirstThenTheModelsOwnModesWithTheirRanges) {
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(controllers_[i].name);
    const Controller& c = controllers_[i];
    const KeyboardLayout& l = layouts_[i];
    // The extra mode is Direct, at index 0, ahead of the layout's own modes.
    ASSERT_EQ(c.modes.size(), l.lightModes.size() + 1);
    EXPECT_EQ(c.modes[0].name, "Direct");
    EXPECT_EQ(c.modes[0].flags, kModeHasPerLedColour);
    EXPECT_EQ(c.modes[1].name, "Static");
    for (size_t m = 0; m < l.lightModes.size(); ++m) {
      const Mode& mode = c.modes[m + 1];
      // In config_func, 0x001 means brightness, 0x002 speed, and either bit of 0x00C a left-right
      // direction.
      const int cap = l.lightModes[m].config_func;
      EXPECT_EQ(mode.value, l.lightModes[m].mode);
      EXPECT_EQ((mode.flags & kModeHasBrightness) != 0, (cap & 0x001) != 0) << mode.name;
      EXPECT_EQ((mode.flags & kModeHasSpeed) != 0, (cap & 0x002) != 0) << mode.name;
      EXPECT_EQ((mode.flags & kModeHasDirectionLR) != 0, (cap & 0x00C) != 0) << mode.name;
      if (mode.flags & kModeHasBrightness) EXPECT_EQ(mode.brightnessMax, static_cast<uint32_t>(l.brightnessMax));
      if (mode.flags & kModeHasSpeed) EXPECT_EQ(mode.speedMax, static_cast<uint32_t>(l.speedMax));
      // A client skips colours of a mode without a colour flag: none may be sent.
      if (!(mode.flags & (kModeHasModeSpecificColour | kModeHasPerLedColour | kModeHasRandomColour)))
        EXPECT_TRUE(mode.colours.empty()) << mode.name;
      EXPECT_LE(mode.colours.size(), mode.coloursMax) << mode.name;
    }
  }
  // The single-colour mode of the second family takes one colour; the first
  // family's palette-less modes take a colour or the keyboard's own.
  const auto single = std::find_if(controllers_[0].modes.begin(), controllers_[0].modes.end(),
                                   [](const Mode& m) { return m.name == "Single color"; });
  ASSERT_NE(single, controllers_[0].modes.end());
  EXPECT_EQ(single->coloursMax, 1u);
  // Static on the second controller offers both a colour of its own and a random one.
  EXPECT_EQ(controllers_[1].modes[1].flags & (kModeHasModeSpecificColour | kModeHasRandomColour),
            kModeHasModeSpecificColour | kModeHasRandomColour);
}

TEST_F(ShippedControllers, DeviceDataReadsBackInTheLayoutOfEveryVersion) {
  for (const Controller& c : controllers_) {
    // Every version from 0 to kProtocolVersion inclusive is checked.
    for (uint32_t v = 0; v <= kProtocolVersion; ++v) {
      SCOPED_TRACE(testing::Message() << c.name << " version " << v);
      const std::vector<uint8_t> bytes = SerializeController(c, v);
      Parsed p;
      ASSERT_TRUE(ParseDeviceData(bytes, v, p));
      EXPECT_EQ(p.left, 0u);
      // The size field counts the whole data, itself included.
      EXPECT_EQ(p.dataSize, bytes.size());
      EXPECT_EQ(p.name, c.name);
      // Below version 1 no vendor is sent, so the read value stays empty.
      EXPECT_EQ(p.vendor, v >= 1 ? "Brumkey" : "");
      EXPECT_EQ(p.description, c.description);
      EXPECT_EQ(p.version, c.version);
      EXPECT_EQ(p.serial, c.serial);
      EXPECT_EQ(p.location, c.location);
      ASSERT_EQ(p.modes.size(), c.modes.size());
      for (size_t m = 0; m < c.modes.size(); ++m) {
        EXPECT_EQ(p.modes[m].name, c.modes[m].name);
        EXPECT_EQ(p.modes[m].speedMax, c.modes[m].speedMax);
        // Brightness fields are not sent before version 3, so the read value stays 0.
        EXPECT_EQ(p.modes[m].brightnessMax, v >= 3 ? c.modes[m].brightnessMax : 0u);
        EXPECT_EQ(p.modes[m].colours, c.modes[m].colours);
        // Only flags a client of this version knows.
        EXPECT_EQ(p.modes[m].flags & ~ModeFlagsKnown(v), 0u);
        // From version 3 every mode but Direct carries kModeManualSave.
        EXPECT_EQ((p.modes[m].flags & kModeManualSave) != 0, v >= 3 && m > 0);
      }
      ASSERT_EQ(p.zones.size(), 1u);
      EXPECT_EQ(p.zones[0].matrix, c.zones[0].matrix);
      EXPECT_EQ(p.segmentCounts.size(), v >= 4 ? 1u : 0u);
      ASSERT_EQ(p.leds.size(), c.leds.size());
      EXPECT_EQ(p.leds.front().name, c.leds.front().name);
      EXPECT_EQ(p.colours.size(), c.leds.size());
      // Controller flags are sent only from version 5, as kControllerFlagLocal.
      EXPECT_EQ(p.flags, v >= 5 ? kControllerFlagLocal : 0u);
    }
  }
}

TEST(ControllerFlags, FlagsUnknownToAVersionAreNotSent) {
  Controller c;
  c.modes.push_back(Mode{});
  // All bits are set, so the sent values show exactly which flags each version lets through.
  c.modes[0].flags = 0xFFFFFFFF;
  c.zones.push_back(Zone{});
  c.zones[0].flags = 0xFFFFFFFF;
  c.flags = 0xFFFFFFFF;
  for (uint32_t v = 0; v <= kProtocolVersion; ++v) {
    SCOPED_TRACE(v);
    Parsed p;
    ASSERT_TRUE(ParseDeviceData(SerializeController(c, v), v, p));
    // Mode flags are cut to 0xFF below version 3 and to 0x3FF from it; zone flags to 0x1 and
    // controller flags to 0x107 from version 5.
    EXPECT_EQ(p.modes[0].flags, v >= 3 ? 0x3FFu : 0xFFu);
    EXPECT_EQ(p.zones[0].flags, v >= 5 ? 0x1u : 0u);
    EXPECT_EQ(p.flags, v >= 5 ? 0x107u : 0u);
  }
}

// Builds a mode request body as a client of version v sends it: a size placeholder, the mode
// index, then the same mode fields as in device data. PatchU32 writes the total size into the
// first field once it is known.
std::vector<uint8_t> ModeBody(int32_t index, const Mode& m, uint32_t v) {
  Writer w;
  w.U32(0);
  w.I32(index);
  w.String(m.name);
  w.I32(m.value);
  w.U32(m.flags);
  w.U32(m.speedMin);
  w.U32(m.speedMax);
  if (v >= 3) w.U32(m.brightnessMin), w.U32(m.brightnessMax);
  w.U32(m.coloursMin);
  w.U32(m.coloursMax);
  w.U32(m.speed);
  if (v >= 3) w.U32(m.brightness);
  w.U32(m.direction);
  w.U32(m.colourMode);
  w.U16(static_cast<uint16_t>(m.colours.size()));
  for (Colour c : m.colours) w.U32(c);
  w.PatchU32(0, static_cast<uint32_t>(w.Size()));
  return w.bytes();
}

// An unknown name records a failure and returns 0, so the test goes on with Direct.
size_t ModeIndex(const Controller& c, const std::string& name) {
  for (size_t i = 0; i < c.modes.size(); ++i)
    if (c.modes[i].name == name) return i;
  ADD_FAILURE() << "no mode " << name;
  return 0;
}

TEST_F(ShippedControllers, ModeRequestsBecomeTheKeyboardsOwnValues) {
  struct Case {
    size_t controller;
    const char* mode;
    uint32_t version;
    uint32_t speed, brightness, direction, colourMode;
    Colour colour;
    // expected
    int wantSpeed, wantBrightness, wantDirection, wantColorful, wantColorindex;
    Colour wantColour;
  };
  // K201 (second family, directions 1/2, palettes) is controller 0, K100
  // (first family, directions 0/1, RGB) controller 1; both have a
  // brightness default of their own that a version-2 client cannot change.
  const Case cases[] = {
      {0, "Wave", 5, 2, 3, kDirectionRight, kColoursModeSpecific, 0x0000FE00, 2, 3, 2, 0, 2, 0x0000FF00},
      {0, "Wave", 5, 99, 99, kDirectionLeft, kColoursRandom, 0x00FF0000, 5, 5, 1, 1, 0, 0x00FF0000},
      {0, "Single color", 4, 0, 2, 0, kColoursModeSpecific, 0x00123456, 3, 2, 1, 0, 0, 0x00123456},
      {1, "Wave", 5, 1, 2, kDirectionRight, kColoursModeSpecific, 0x00ABCDEF, 1, 2, 1, 0, 0, 0x00ABCDEF},
      {1, "Wave", 2, 4, 0, kDirectionLeft, kColoursRandom, 0x00ABCDEF, 4, 4, 0, 1, 0, 0x00ABCDEF},
  };
  // Clamping is seen in the second case, where speed and brightness 99 come back as 5 and 5.
  // Direction right becomes 2 on K201 and 1 on K100, and left becomes 1 and 0. Random sets
  // colorful 1. On K201, 0x0000FE00 comes back as 0x0000FF00 with colour index 2. On K100 the RGB
  // colour passes through unchanged. A version-2 request gets brightness 4 whatever it sends.
  for (const Case& t : cases) {
    // The copy keeps each case's changes to activeMode and the mode from reaching the next case.
    Controller c = controllers_[t.controller];
    const size_t index = ModeIndex(c, t.mode);
    SCOPED_TRACE(testing::Message() << c.name << " " << t.mode << " v" << t.version << " speed " << t.speed);
    Mode sent = c.modes[index];
    sent.speed = t.speed;
    sent.brightness = t.brightness;
    sent.direction = t.direction;
    sent.colourMode = t.colourMode;
    sent.colours = {t.colour};
    ModeRequest request;
    // The body is built and parsed at the same version, as one client would send and the server
    // read it.
    ASSERT_TRUE(ParseModeRequest(ModeBody(static_cast<int32_t>(index), sent, t.version), t.version, request));
    ModeChoice choice;
    ASSERT_TRUE(ApplyModeRequest(c, request, choice, t.version));
    EXPECT_EQ(choice.lightMode, c.modes[index].value);
    EXPECT_EQ(choice.speed, t.wantSpeed);
    EXPECT_EQ(choice.brightness, t.wantBrightness);
    EXPECT_EQ(choice.direction, t.wantDirection);
    EXPECT_EQ(choice.colorful, t.wantColorful);
    EXPECT_EQ(choice.colorindex, t.wantColorindex);
    EXPECT_EQ(choice.colour, t.wantColour);
    EXPECT_EQ(c.activeMode, static_cast<int32_t>(index));
    // The next client reads what was chosen.
    EXPECT_EQ(c.modes[index].speed, static_cast<uint32_t>(t.wantSpeed));
  }
}

TEST_F(ShippedControllers, AModeRequestCutShortAnywhereIsRefused) {
  const Controller& c = controllers_[0];
  // Versions 0, 3 and 5 cover bodies without and with the brightness fields.
  for (uint32_t v : {0u, 3u, 5u}) {
    const std::vector<uint8_t> whole = ModeBody(3, c.modes[3], v);
    ModeRequest request;
    ASSERT_TRUE(ParseModeRequest(whole, v, request));
    // Every prefix, from empty to one byte short, must be refused.
    for (size_t n = 0; n < whole.size(); ++n) {
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(ParseModeRequest(cut, v, request)) << "version " << v << " length " << n;
    }
  }
}

TEST_F(ShippedControllers, AModeIndexTheControllerLacksChangesNothing) {
  Controller c = controllers_[1];
  const int32_t active = c.activeMode;
  // -1, one past the last mode, and the largest int32 all lie outside the modes; each request
  // fails and leaves activeMode as it was.
  for (int32_t index : {-1, static_cast<int32_t>(c.modes.size()), 0x7FFFFFFF}) {
    ModeRequest request;
    request.index = index;
    ModeChoice choice;
    EXPECT_FALSE(ApplyModeRequest(c, request, choice, 5));
    EXPECT_EQ(c.activeMode, active);
  }
}

}  // namespace
}  // namespace brumkey::sdk

/*
 * Builds the SDK controller for a keyboard and translates modes in both directions.
 * BuildController puts a Direct mode first, then one Mode per keyboard mode, and stores each
 * mode's capability bits in attributes at the same index. ApplyModeRequest later uses those bits
 * and firstFamily to turn a client's Mode back into a ModeChoice in keyboard terms.
 * SerializeController and ParseModeRequest write and read the protocol layout, adding or skipping
 * fields according to the client's version.
 */
#include "sdk/controller.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "sdk/packet.h"

namespace brumkey::sdk {
namespace {

// Capability bits of the layout file's light modes.
constexpr int kCapBrightness = 0x001;
constexpr int kCapSpeed = 0x002;
constexpr int kCapDirection = 0x004 | 0x008;
constexpr int kCapRgb = 0x010;
constexpr int kCapColourful = 0x020;
constexpr int kCapPalette = 0x040 | 0x080;
constexpr int kCapCustom = 0x100;

constexpr std::array<Colour, 8> kPalette = {
    0x000000FF,  // 0: the keyboard's own colours; shown as red
    0x000000FF, 0x0000FF00, 0x00FF0000, 0x0000FFFF, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF};

// The low bound is checked on the signed value first, so a negative v returns lo instead of
// wrapping to a large unsigned number; v = 300 with hi = 255 gives 255.
uint32_t Clamp(int v, uint32_t lo, uint32_t hi) {
  if (v < static_cast<int>(lo)) return lo;
  if (static_cast<uint32_t>(v) > hi) return hi;
  return static_cast<uint32_t>(v);
}

Mode DirectMode() {
  Mode m;
  m.name = "Direct";
  m.value = kDirectMode;
  m.flags = kModeHasPerLedColour;
  m.colourMode = kColoursPerLed;
  return m;
}

Mode FromKeyboardMode(const KeyboardMode& k, const KeyboardDescription& kb) {
  Mode m;
  m.name = k.name;
  m.value = k.mode;
  const int a = k.attribute;
  // Values a mode does not use are sent too: the flags tell clients to
  // leave them alone, and a later choice hands them back unchanged.
  m.brightnessMax = static_cast<uint32_t>(std::max(kb.brightnessMax, 0));
  m.brightness = Clamp(k.brightness, 0, m.brightnessMax);
  m.speedMax = static_cast<uint32_t>(std::max(kb.speedMax, 0));
  m.speed = Clamp(k.speed, 0, m.speedMax);
  // First-family keyboards treat 0 as left; other families treat 1 as left; any other value
  // becomes right.
  m.direction = k.direction == (kb.firstFamily ? 0 : 1) ? kDirectionLeft : kDirectionRight;
  if (a & kCapBrightness) m.flags |= kModeHasBrightness;
  if (a & kCapSpeed) m.flags |= kModeHasSpeed;
  // Either direction bit, 0x004 or 0x008, makes the mode a left/right one.
  if (a & kCapDirection) m.flags |= kModeHasDirectionLR;
  // Only the first matching branch applies, in the order RGB, palette, colourful, custom; inside
  // RGB the colourful bit is tested again to allow random colour as well.
  if (a & kCapRgb) {
    m.flags |= kModeHasModeSpecificColour;
    m.coloursMin = m.coloursMax = 1;
    m.colours = {k.colour & 0xFFFFFF};
    m.colourMode = kColoursModeSpecific;
    if (a & kCapColourful) {
      m.flags |= kModeHasRandomColour;
      if (k.colorful) m.colourMode = kColoursRandom;
    }
  } else if (a & kCapPalette) {
    m.flags |= kModeHasModeSpecificColour | kModeHasRandomColour;
    m.coloursMin = m.coloursMax = 1;
    // A colorindex of 0 (the keyboard's own colours) is shown as random, and the colour slot then
    // holds palette entry 1.
    m.colours = {PaletteColour(std::max(k.colorindex, 1))};
    m.colourMode = k.colorindex == 0 ? kColoursRandom : kColoursModeSpecific;
  } else if (a & kCapColourful) {
    m.flags |= kModeHasRandomColour;
    m.colourMode = k.colorful ? kColoursRandom : kColoursNone;
  } else if (a & kCapCustom) {
    m.flags |= kModeHasPerLedColour;
    m.colourMode = kColoursPerLed;
  }
  // Preset modes live in the profile, which a client may write to.
  m.flags |= kModeManualSave;
  return m;
}

}  // namespace

// Version 3 and later know all ten mode flags (0x3FF, including both save flags); earlier clients
// know only the low eight.
uint32_t ModeFlagsKnown(uint32_t version) { return version >= 3 ? 0x3FF : 0xFF; }
uint32_t ControllerFlagsKnown(uint32_t version) { return version >= 5 ? 0x107 : 0; }
uint32_t ZoneFlagsKnown(uint32_t version) { return version >= 5 ? 0x1 : 0; }

Colour PaletteColour(int index) { return kPalette[static_cast<size_t>(std::clamp(index, 0, 7))]; }

// The search starts at 1, so index 0 is never returned. Distance is the sum of squared byte
// differences: 0x000080FF is 16129 from yellow (0x0000FFFF) and 16384 from red, so it maps to 4.
int NearestPaletteIndex(Colour c) {
  int best = 1;
  long bestDistance = -1;
  for (int i = 1; i < static_cast<int>(kPalette.size()); ++i) {
    long d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const long diff = static_cast<long>((c >> shift) & 0xFF) - static_cast<long>((kPalette[i] >> shift) & 0xFF);
      d += diff * diff;
    }
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

Controller BuildController(const KeyboardDescription& kb) {
  Controller c;
  c.name = kb.name;
  c.vendor = kb.vendor;
  c.description = kb.description;
  c.version = kb.firmwareVersion;
  c.serial = kb.serial;
  c.location = kb.location;
  c.firstFamily = kb.firstFamily;

  c.modes.push_back(DirectMode());
  c.attributes.push_back(0);
  for (const KeyboardMode& k : kb.modes) {
    c.modes.push_back(FromKeyboardMode(k, kb));
    c.attributes.push_back(k.attribute);
  }
  // The last mode whose number matches wins; with no match, activeMode stays 0, the Direct mode.
  for (size_t i = 0; i < c.modes.size(); ++i)
    if (c.modes[i].value == kb.activeMode) c.activeMode = static_cast<int32_t>(i);

  std::vector<const KeyboardKey*> lit;
  for (const KeyboardKey& k : kb.keys)
    if (k.lightIndex >= 0) lit.push_back(&k);
  // The sort is stable, so among keys sharing a light index the one listed first in kb.keys stays
  // first and is the one unique keeps.
  std::stable_sort(lit.begin(), lit.end(),
                   [](const KeyboardKey* a, const KeyboardKey* b) { return a->lightIndex < b->lightIndex; });
  // At most one LED per light position: a second key there has no light of its own.
  lit.erase(std::unique(lit.begin(), lit.end(),
                        [](const KeyboardKey* a, const KeyboardKey* b) { return a->lightIndex == b->lightIndex; }),
            lit.end());
  // The LED count is written as a 16-bit value, so at most 0xFFFF LEDs are kept.
  lit.resize(std::min<size_t>(lit.size(), 0xFFFF));

  Zone z;
  z.name = "Keyboard";
  z.type = kZoneTypeMatrix;
  z.ledsMin = z.ledsMax = z.ledsCount = static_cast<uint32_t>(lit.size());
  // The matrix grows beyond kb.rows × kb.cols to cover any key whose cell lies outside it; a key
  // with row or col -1 gets an LED but no cell.
  int rows = kb.rows, cols = kb.cols;
  for (const KeyboardKey* k : lit) {
    rows = std::max(rows, k->row + 1);
    cols = std::max(cols, k->col + 1);
  }
  z.matrixHeight = static_cast<uint32_t>(std::max(rows, 0));
  z.matrixWidth = static_cast<uint32_t>(std::max(cols, 0));
  z.matrix.assign(static_cast<size_t>(z.matrixHeight) * z.matrixWidth, kNoLed);
  for (size_t i = 0; i < lit.size(); ++i) {
    const KeyboardKey& k = *lit[i];
    c.leds.push_back(Led{k.legend, k.code});
    if (k.row >= 0 && k.col >= 0) z.matrix[static_cast<size_t>(k.row) * z.matrixWidth + k.col] = static_cast<uint32_t>(i);
  }
  c.zones.push_back(std::move(z));
  c.colours.assign(c.leds.size(), 0);
  return c;
}

std::vector<uint8_t> SerializeController(const Controller& c, uint32_t version) {
  Writer w;
  // This placeholder is patched at the end with the total byte count, including these four bytes.
  w.U32(0);
  w.I32(c.type);
  w.String(c.name);
  if (version >= 1) w.String(c.vendor);
  w.String(c.description);
  w.String(c.version);
  w.String(c.serial);
  w.String(c.location);
  w.U16(static_cast<uint16_t>(c.modes.size()));
  w.I32(c.activeMode);
  const uint32_t modeFlags = ModeFlagsKnown(version);
  for (const Mode& m : c.modes) {
    w.String(m.name);
    w.I32(m.value);
    w.U32(m.flags & modeFlags);
    w.U32(m.speedMin);
    w.U32(m.speedMax);
    if (version >= 3) {
      w.U32(m.brightnessMin);
      w.U32(m.brightnessMax);
    }
    w.U32(m.coloursMin);
    w.U32(m.coloursMax);
    w.U32(m.speed);
    if (version >= 3) w.U32(m.brightness);
    w.U32(m.direction);
    w.U32(m.colourMode);
    w.U16(static_cast<uint16_t>(m.colours.size()));
    for (Colour col : m.colours) w.U32(col);
  }
  w.U16(static_cast<uint16_t>(c.zones.size()));
  for (const Zone& z : c.zones) {
    w.String(z.name);
    w.I32(z.type);
    w.U32(z.ledsMin);
    w.U32(z.ledsMax);
    w.U32(z.ledsCount);
    if (z.matrix.empty()) {
      w.U16(0);
    } else {
      // The block size covers height, width and one 32-bit index per cell: a 6 × 22 matrix gives 8
      // + 4·132 = 536.
      w.U16(static_cast<uint16_t>(8 + 4 * z.matrix.size()));
      w.U32(z.matrixHeight);
      w.U32(z.matrixWidth);
      for (uint32_t cell : z.matrix) w.U32(cell);
    }
    if (version >= 4) w.U16(0);  // no segments
    if (version >= 5) w.U32(z.flags & ZoneFlagsKnown(version));
  }
  w.U16(static_cast<uint16_t>(c.leds.size()));
  for (const Led& led : c.leds) {
    w.String(led.name);
    w.U32(led.value);
  }
  w.U16(static_cast<uint16_t>(c.colours.size()));
  for (Colour col : c.colours) w.U32(col);
  if (version >= 5) {
    w.U16(0);  // no alternative LED names
    w.U32(c.flags & ControllerFlagsKnown(version));
  }
  w.PatchU32(0, static_cast<uint32_t>(w.Size()));
  return std::move(w.bytes());
}

bool ParseModeRequest(const std::vector<uint8_t>& body, uint32_t version, ModeRequest& out) {
  Reader r(body);
  uint32_t dataSize = 0;
  Mode& m = out.mode;
  r.U32(dataSize);
  r.I32(out.index);
  r.String(m.name);
  r.I32(m.value);
  r.U32(m.flags);
  r.U32(m.speedMin);
  r.U32(m.speedMax);
  if (version >= 3) {
    r.U32(m.brightnessMin);
    r.U32(m.brightnessMax);
  }
  r.U32(m.coloursMin);
  r.U32(m.coloursMax);
  r.U32(m.speed);
  if (version >= 3) r.U32(m.brightness);
  r.U32(m.direction);
  r.U32(m.colourMode);
  uint16_t n = 0;
  // A count larger than the bytes left is refused before resize, so a bad count never allocates a
  // large colour vector.
  if (!r.U16(n) || r.Left() < 4u * n) return false;
  m.colours.resize(n);
  for (Colour& col : m.colours) r.U32(col);
  return r.ok();
}

bool ApplyModeRequest(Controller& c, const ModeRequest& request, ModeChoice& choice, uint32_t version) {
  if (request.index < 0 || static_cast<size_t>(request.index) >= c.modes.size()) return false;
  Mode& m = c.modes[static_cast<size_t>(request.index)];
  const Mode& in = request.mode;
  const int attribute = c.attributes[static_cast<size_t>(request.index)];
  // The client's unsigned value is capped at 0x7FFFFFFF before the cast to int, so a very large
  // value clamps to speedMax instead of turning negative.
  if (m.flags & kModeHasSpeed) m.speed = Clamp(static_cast<int>(std::min<uint32_t>(in.speed, 0x7FFFFFFF)), m.speedMin, m.speedMax);
  if ((m.flags & kModeHasBrightness) && version >= 3)
    m.brightness = Clamp(static_cast<int>(std::min<uint32_t>(in.brightness, 0x7FFFFFFF)), m.brightnessMin, m.brightnessMax);
  if ((m.flags & kModeHasDirectionLR) && (in.direction == kDirectionLeft || in.direction == kDirectionRight))
    m.direction = in.direction;
  if (in.colourMode == kColoursRandom && (m.flags & kModeHasRandomColour)) m.colourMode = kColoursRandom;
  if (in.colourMode == kColoursModeSpecific && (m.flags & kModeHasModeSpecificColour))
    m.colourMode = kColoursModeSpecific;
  if (!m.colours.empty() && !in.colours.empty()) {
    const Colour col = in.colours.front() & 0xFFFFFF;
    // In palette modes the client's colour snaps to the nearest palette entry, so the stored
    // colour always matches the index sent below.
    m.colours.front() = (attribute & kCapPalette) ? PaletteColour(NearestPaletteIndex(col)) : col;
  }
  c.activeMode = request.index;

  choice.modeIndex = request.index;
  choice.lightMode = m.value;
  choice.brightness = static_cast<int>(m.brightness);
  choice.speed = static_cast<int>(m.speed);
  // This reverses the mapping in FromKeyboardMode: first-family keyboards get 0 or 1, others 1 or
  // 2, with right one higher.
  choice.direction = (c.firstFamily ? 0 : 1) + (m.direction == kDirectionRight ? 1 : 0);
  choice.colour = m.colours.empty() ? 0 : m.colours.front();
  choice.colorful = m.colourMode == kColoursRandom ? 1 : 0;
  // A palette index is sent only for palette modes that are not in random colour; otherwise it
  // stays 0, the keyboard-chooses index.
  choice.colorindex =
      (attribute & kCapPalette) && m.colourMode != kColoursRandom ? NearestPaletteIndex(choice.colour) : 0;
  return true;
}

}  // namespace brumkey::sdk

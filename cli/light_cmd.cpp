// brumkeyctl light and colors: light modes and per-key colours of the
// current profile (store only; `apply` sends them).
#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>

#include "cli/json.h"
#include "cli/protocol_cli.h"
#include "keys/key_codes.h"
#include "lighting/light_modes.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

constexpr char kLightUsage[] =
    "light [show]\n"
    "light modes\n"
    "light set MODE [--brightness N] [--speed N] [--direction N] [--colorful 0|1]\n"
    "  [--color RRGGBB] [--colorindex N] [--area N=COLOUR[,N=COLOUR...]]\n"
    "  N: area 1-6; COLOUR: 0-6 or red, green, blue, yellow, magenta, cyan, white";
constexpr char kColorsUsage[] =
    "colors [show]\n"
    "colors set KEYCODE=RRGGBB ...\n"
    "colors clear";

// Index i is colour number i, so --area 2=blue and --area 2=2 pick the same colour.
constexpr const char* kAreaColours[] = {"red", "green", "blue", "yellow", "magenta", "cyan", "white"};

// Prints one light row, either as a single-line JSON object or as a tab-separated line. The text
// form shows config in hex and then switches the stream back to decimal, since std::hex would
// otherwise stay set on ctx.out.
void PrintRow(Context& ctx, const LightSetting& r) {
  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject().Key("mode").Int(r.mode).Key("brightness").Int(r.brightness).Key("speed").Int(r.speed);
    j.Key("direction").Int(r.direction).Key("colorful").Int(r.colorful).Key("colorindex").Int(r.colorindex);
    j.Key("color").String(RgbText(r.color_value)).Key("config").Int(r.config_func);
    ctx.out << j.EndObject().Text() << "\n";
    return;
  }
  std::ostream& o = ctx.out;
  o << "mode " << r.mode << "\tbrightness " << r.brightness << "\tspeed " << r.speed << "\tdirection "
    << r.direction << "\tcolorful " << r.colorful << "\tcolorindex " << r.colorindex << "\tcolor "
    << RgbText(r.color_value) << "\tconfig 0x" << std::hex << r.config_func << std::dec << "\n";
}

// "N=COLOUR,..." into (area, position) pairs; on a bad item, `why` names it.
std::vector<std::pair<int, int>> ParseAreas(const std::string& text, std::string* why) {
  std::vector<std::pair<int, int>> out;
  std::stringstream ss(text);
  std::string item;
  // Each comma-separated item must be N=COLOUR; for example "1=red,3=5" yields {(1,0),(3,5)}. The
  // first bad item ends parsing with an empty result.
  while (std::getline(ss, item, ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      *why = "--area takes N=COLOUR, not '" + PrintableText(item) + "'";
      return {};
    }
    const std::optional<int> area = ParseBounded(item.substr(0, eq), 1, 6);
    const std::string c = item.substr(eq + 1);
    // A number from 0 to 6 is tried first; only if that fails is the text matched against the
    // colour names.
    std::optional<int> pos = ParseBounded(c, 0, 6);
    for (int i = 0; i < 7 && !pos; ++i)
      if (c == kAreaColours[i]) pos = i;
    // The area is judged before the colour, so "9=pink" is reported for its area.
    if (!area) {
      *why = "--area: '" + PrintableText(item.substr(0, eq)) + "' is not an area from 1 to 6";
      return {};
    }
    if (!pos) {
      *why = "--area: '" + PrintableText(c) +
             "' is not a colour (0-6 or red, green, blue, yellow, magenta, cyan, white)";
      return {};
    }
    out.push_back({*area, *pos});
  }
  // Empty text yields no items. The caller treats an empty result as failure, so `why` must be set
  // here too.
  if (out.empty()) *why = "--area takes N=COLOUR with N from 1 to 6";
  return out;
}

int RunLight(Context& ctx) {
  if (ctx.args.empty()) ctx.args.push_back("show");
  const std::vector<std::string>& a = ctx.args;
  const std::string& sub = a[0];
  // show and modes take no further argument; set takes exactly the mode, and its changes come as
  // options.
  if (!((sub == "modes" || sub == "show") && a.size() == 1) && !(sub == "set" && a.size() == 2))
    return ctx.FormError({"show", "modes", "set"});

  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  // The modes, their attributes and the slider maxima are the layout's.
  if (int rc = s.RequireLayout(); rc != kExitOk) return rc;
  ProfileStore& store = s.Store();
  const KeyboardLayout& layout = s.Layout();
  const int profile = s.Rules().CurrentProfile();
  const int type = ctx.Options().model;

  // Listing modes needs only the layout and returns before EnsureLightRows is called.
  if (sub == "modes") {
    if (ctx.Options().json) {
      JsonWriter j;
      j.BeginObject().Key("modes").BeginArray();
      for (const LightSetting& m : layout.lightModes)
        j.BeginObject().Key("mode").Int(m.mode).Key("name").String(m.name).Key("config").Int(m.config_func).EndObject();
      ctx.out << j.EndArray().EndObject().Text() << "\n";
      return kExitOk;
    }
    for (const LightSetting& m : layout.lightModes)
      ctx.out << m.mode << "\tname " << PrintableText(m.name) << "\tconfig 0x" << std::hex << m.config_func
              << std::dec << "\n";
    return kExitOk;
  }
  s.EnsureLightRows();
  if (sub == "show") {
    LightSetting row;
    // show prints the stored row of the profile's active light mode; a failed read of that row is
    // reported as having no active mode.
    if (!store.GetLight(profile, store.GetActiveLightMode(profile), row))
      return ctx.Failure("the profile has no active light mode");
    PrintRow(ctx, row);
    return kExitOk;
  }

  const std::optional<int> mode = ParseNumber(a[1]);
  LightSetting row;
  // A mode that does not parse, or whose row the store cannot read, is reported according to
  // whether the layout lists it.
  if (!mode || !store.GetLight(profile, *mode, row)) {
    const bool listed = mode && std::any_of(layout.lightModes.begin(), layout.lightModes.end(),
                                            [&](const LightSetting& m) { return m.mode == *mode; });
    // The layout has it: the store could not create or read its row.
    if (listed) return ctx.Failure(s.WriteRefused());
    return ctx.Failure("model " + std::to_string(type) + " has no light mode " + PrintableText(a[1]));
  }

  // Everything is checked before anything is written.
  struct Change {
    const char* option;
    int lo, hi;
    std::optional<int> value;
  };
  // Each option is parsed in array order against its range, and the first bad one aborts. For
  // example, --speed 9 with speedMax 4 fails with "--speed takes a number from 0 to 4". Options
  // not given keep an empty value and are not written.
  Change changes[] = {{"--brightness", 0, layout.brightnessMax, {}},
                      {"--speed", 0, layout.speedMax, {}},
                      {"--direction", 0, 2, {}},
                      {"--colorful", 0, 1, {}},
                      {"--colorindex", 0, 7, {}}};
  for (Change& c : changes) {
    if (std::optional<std::string> v = ctx.Option(c.option)) {
      c.value = ParseBounded(*v, c.lo, c.hi);
      if (!c.value)
        return ctx.Failure(std::string(c.option) + " takes a number from " + std::to_string(c.lo) + " to " +
                           std::to_string(c.hi));
    }
  }
  std::optional<int> colour;
  if (std::optional<std::string> v = ctx.Option("--color")) {
    colour = ParseRgb(*v);
    if (!colour) return ctx.Failure("--color takes RRGGBB in hexadecimal");
  }
  std::vector<std::pair<int, int>> areas;
  if (std::optional<std::string> v = ctx.Option("--area")) {
    std::string why;
    areas = ParseAreas(*v, &why);
    // --area text that parses to no pairs is rejected with the reason ParseAreas gives.
    if (areas.empty()) return ctx.Failure(why);
  }

  // All of it or none: a store that refuses one write keeps the old row.
  const int m = *mode;
  const bool saved = store.InWriteTransaction([&] {
    // Making the mode active comes first. Each later step runs only while every earlier one
    // succeeded, so one refused write stops the rest.
    bool ok = store.SetActiveLight(profile, m);
    if (ok && changes[0].value) ok = SetLightBrightness(store, profile, m, *changes[0].value);
    if (ok && changes[1].value) ok = SetLightSpeed(store, profile, m, *changes[1].value);
    // Direction has no setter of its own. The row is reread so the brightness and speed just
    // written are kept, then written back with only direction changed.
    if (ok && changes[2].value) {
      ok = store.GetLight(profile, m, row);
      row.direction = *changes[2].value;
      ok = ok && store.UpdateLight(profile, m, row);
    }
    if (ok && colour)
      ok = SetLightColour(store, profile, m, *colour & 0xFF, (*colour >> 8) & 0xFF, (*colour >> 16) & 0xFF);
    if (ok && changes[3].value)
      ok = SetLightColourful(store, profile, m, *changes[3].value == 1, /*byCheckBox=*/!colour);
    if (ok && changes[4].value) ok = SetLightColorIndex(store, profile, m, *changes[4].value);
    // Once ok is false, the short-circuit skips every remaining area.
    for (auto [area, pos] : areas) ok = ok && SetLightArea(store, profile, m, area, pos);
    return ok;
  });
  if (!saved) return ctx.Failure(s.WriteRefused());
  // The row is read again so the printed values are what the store now holds.
  store.GetLight(profile, m, row);
  PrintRow(ctx, row);
  return kExitOk;
}

// show and clear need only the store; set also needs the layout to check key codes.
int RunColors(Context& ctx) {
  if (ctx.args.empty()) ctx.args.push_back("show");
  const std::vector<std::string>& a = ctx.args;
  if (!((a[0] == "clear" || a[0] == "show") && a.size() == 1) && !(a[0] == "set" && a.size() >= 2))
    return ctx.FormError({"show", "set", "clear"});
  StoreSession s(ctx);
  if (int rc = s.Open(); rc != kExitOk) return rc;
  ProfileStore& store = s.Store();
  if (a[0] == "clear") {
    // clear replaces the custom key colours with an empty set.
    if (!store.ReplaceCustomKeyLights({})) return ctx.Failure(s.WriteRefused());
    return kExitOk;
  }
  if (a[0] == "show") {
    std::vector<KeyLight> rows;
    // A negative result means the read failed. An empty list is a valid answer and prints nothing
    // in text mode.
    if (store.LoadKeyLights(kCustomLightMode, rows) < 0) return ctx.Failure(s.ReadFailed());
    if (ctx.Options().json) {
      JsonWriter j;
      j.BeginObject().Key("colors").BeginArray();
      for (const KeyLight& k : rows)
        j.BeginObject().Key("keyCode").Int(k.key_code).Key("color").String(RgbText(k.key_rgb)).EndObject();
      ctx.out << j.EndArray().EndObject().Text() << "\n";
      return kExitOk;
    }
    for (const KeyLight& k : rows) ctx.out << k.key_code << "\t" << RgbText(k.key_rgb) << "\n";
    return kExitOk;
  }
  if (int rc = s.RequireLayout(); rc != kExitOk) return rc;
  // Stored colours come first, in the order each key first appears. For example, stored keys 5 and
  // 9 plus "set 9=00FF00 7=FF0000" give the order 5, 9, 7, with key 9's colour replaced.
  std::map<int, int> colours;  // key code -> colour, stored set first
  std::vector<int> order;
  for (const KeyColour& k : StoredCustomColours(store)) {
    if (!colours.count(k.keyCode)) order.push_back(k.keyCode);
    colours[k.keyCode] = k.colour;
  }
  const int profile = s.Rules().CurrentProfile();
  for (size_t i = 1; i < a.size(); ++i) {
    const size_t eq = a[i].find('=');
    // An argument without '=' has no key and fails as an unknown key code. A key must also be in
    // the layout's lightIndexByCode.
    const std::optional<int> key = eq == std::string::npos ? std::nullopt : ParseNumber(a[i].substr(0, eq));
    if (!key || s.Layout().lightIndexByCode.count(static_cast<uint32_t>(*key)) == 0)
      return ctx.Failure("unknown key code in " + a[i]);
    const std::optional<int> c = ParseRgb(a[i].substr(eq + 1));
    if (!c) return ctx.Failure("not a colour RRGGBB in " + a[i]);
    if (!colours.count(*key)) order.push_back(*key);
    colours[*key] = *c;
  }
  std::vector<KeyLight> lights;
  for (int key : order) lights.push_back({0, profile, kCustomLightMode, key, colours[key]});
  // Every argument is checked before this single write, so one bad argument changes nothing. The
  // whole custom set is replaced, and every row carries the current profile and kCustomLightMode.
  if (!store.ReplaceCustomKeyLights(lights)) return ctx.Failure(s.WriteRefused());
  return kExitOk;
}

const CommandRegistrar kLight("light", "show and change the light modes of the current profile", &RunLight,
                              {{"--brightness", true},
                               {"--speed", true},
                               {"--direction", true},
                               {"--colorful", true},
                               {"--color", true},
                               {"--colorindex", true},
                               {"--area", true}},
                              kLightUsage);
const CommandRegistrar kColors("colors", "show, set or clear the per-key custom colours", &RunColors, {},
                               kColorsUsage);

}  // namespace
}  // namespace brumkey::cli

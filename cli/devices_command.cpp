// brumkeyctl devices: every configured model, and whether (and how) it is
// connected right now.
#include <cstdio>
#include <ostream>

#include "cli/access_text.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "util/text.h"

namespace brumkey::cli {
namespace {

// Keeps the low 16 bits and prints them as four lowercase hex digits, so a vid or pid always has a
// fixed width: 0x1A2C gives "1a2c", and -1 gives "ffff".
std::string Hex4(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(v) & 0xFFFF);
  return buf;
}

// One configured model gathered across its mode entries. modes and access grow together, so
// access[i] describes modes[i].
struct ModelStatus {
  const DeviceEntry* keyboard = nullptr;
  std::vector<const DeviceEntry*> modes;
  bool connected = false;
  // Stays -1 unless a mode of the model is present; only then is it read from the link.
  int connectionMode = -1;
  std::vector<InterfaceAccess> access;  // per mode
  // The access of the mode with the highest AccessRank. It is printed only for a model that is not
  // connected.
  InterfaceAccess why;                  // not connected: the most telling mode's
};

// Scans the devices and diagnoses access once each. For every configured keyboard it then collects
// the scanned modes with the same device type and layout name, and reads the connection mode of
// each connected model. The reading is taken by briefly selecting that model's type on the link,
// so the selection held beforehand is saved and restored after the loop.
int RunDevices(Context& ctx) {
  if (!ctx.args.empty()) return ctx.UsageError("devices takes no arguments");
  const std::vector<DeviceEntry>& modes = ctx.ScanDevices();
  DeviceLink& link = ctx.Link();
  const int selected = link.SelectedDeviceType();
  const AccessReport report = link.DiagnoseAccess();

  std::vector<ModelStatus> models;
  for (const DeviceEntry& k : ctx.Config().keyboards) {
    ModelStatus m;
    m.keyboard = &k;
    for (const DeviceEntry& e : modes) {
      // Both fields must match. A model with no matching entry keeps an empty mode list, prints
      // "modes none" and leaves why at its default.
      if (e.deviceType != k.deviceType || e.layoutName != k.layoutName) continue;
      m.modes.push_back(&e);
      m.connected = m.connected || e.present;
      m.access.push_back(TellingAccess(report, e.vid, e.pid));
      if (e.present) {
        // Opened by the link a moment ago, whatever the probe saw since.
        m.access.back().state = AccessState::kOpened;
        m.access.back().fix = AccessFix::kNone;
      }
      // The first mode always seeds why. Later modes replace it only when their rank is strictly
      // higher, so on a tie the earlier mode wins.
      if (m.access.size() == 1 || AccessRank(m.access.back().state) > AccessRank(m.why.state))
        m.why = m.access.back();
    }
    if (m.connected) {
      // GetConnectionMode answers for the selected device type, so this model's type is selected
      // first.
      link.SetSelectedDeviceType(k.deviceType);
      m.connectionMode = link.GetConnectionMode();
    }
    models.push_back(m);
  }
  // Puts back the selection found at the start, so listing devices leaves the link as it was.
  link.SetSelectedDeviceType(selected);

  if (ctx.Options().json) {
    JsonWriter j;
    j.BeginObject().Key("devices").BeginArray();
    for (const ModelStatus& m : models) {
      j.BeginObject();
      j.Key("name").String(m.keyboard->name);
      j.Key("deviceType").Int(m.keyboard->deviceType);
      j.Key("family").Int(DeviceFamily(m.keyboard->deviceType));
      j.Key("layout").String(m.keyboard->layoutName);
      j.Key("modes").BeginArray();
      for (size_t i = 0; i < m.modes.size(); ++i) {
        const DeviceEntry* e = m.modes[i];
        j.BeginObject();
        j.Key("mode").Int(e->mode);
        j.Key("desc").String(e->desc);
        j.Key("vid").String(Hex4(e->vid));
        j.Key("pid").String(Hex4(e->pid));
        j.Key("product").String(e->name);
        j.Key("present").Bool(e->present != 0);
        j.Key("access");
        WriteAccessJson(j, m.access[i], report.rule);
        j.EndObject();
      }
      j.EndArray();
      j.Key("connected").Bool(m.connected);
      j.Key("connectionMode");
      // connectionMode is filled only for a connected model, and reason and advice only for one
      // that is not connected.
      if (m.connected)
        j.Int(m.connectionMode);
      else
        j.Null();
      j.Key("reason");
      if (m.connected) j.Null(); else j.String(AccessStateName(m.why.state));
      j.Key("advice");
      if (m.connected) j.Null(); else j.String(AccessAdvice(m.why, report.rule));
      j.EndObject();
    }
    j.EndArray().EndObject();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }

  for (const ModelStatus& m : models) {
    ctx.out << PrintableText(m.keyboard->name) << ": device type " << m.keyboard->deviceType
            << ", family " << DeviceFamily(m.keyboard->deviceType) << ", modes";
    if (m.modes.empty()) ctx.out << " none";
    for (size_t i = 0; i < m.modes.size(); ++i) ctx.out << (i ? "," : " ") << m.modes[i]->mode;
    if (m.connected)
      ctx.out << ", connected in mode " << m.connectionMode << "\n";
    else if (m.why.state == AccessState::kNotPresent)
      ctx.out << ", not connected\n";
    else
      ctx.out << ", not connected: " << AccessReason(m.why) << ". " << AccessAdvice(m.why, report.rule)
              << "\n";
  }
  return kExitOk;
}

const CommandRegistrar kDevices("devices", "list the configured keyboards and their connection",
                                &RunDevices, {}, "devices");

}  // namespace
}  // namespace brumkey::cli

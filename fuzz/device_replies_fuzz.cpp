// Random keyboard replies, 0 to 64 bytes of any content with any claimed
// length, fed to the slot-table and firmware-version readers through a real
// device link; then random stored rows (any key code, any type) planned
// against the table read. Nothing may read outside a buffer, a reply that is
// not the layout may never count as an answer, and no report may name a
// slot owner the store does not hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "device/device_link.h"
#include "device/keymap_download.h"
#include "device/protocol.h"
#include "keys/key_codes.h"
#include "util/clock.h"

using namespace brumkey;

namespace {

// Bytes of the fuzz input, read front to back; zeros once used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  int Int() {
    int v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  bool Empty() const { return p_ >= end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Reply {
  std::vector<uint8_t> bytes;  // what the device hands back
  int claimed = 0;             // its count: the length, 0 or -1 (failed)
};

// One vendor command interface whose reads answer from a script.
class ScriptedTransport final : public HidTransport {
 public:
  std::deque<Reply> replies;
  bool sendsFail = false;

  std::vector<HidDeviceInfo> Enumerate() override {
    HidDeviceInfo d;
    d.path = "fuzz";
    d.matchPath = "HID#VID_1209&PID_5201&MI_01#fuzz";
    d.vid = 0x1209;
    d.pid = 0x5201;
    d.usagePage = 0xFF02;
    d.usage = 0x02;
    d.interfaceNumber = 1;
    return {d};
  }
  HidHandle* Open(const std::string&) override { return reinterpret_cast<HidHandle*>(&handle_); }
  void Close(HidHandle*) override {}
  int Write(HidHandle*, const uint8_t*, size_t len) override { return static_cast<int>(len); }
  int SendFeature(HidHandle*, const uint8_t*, size_t len) override {
    return sendsFail ? -1 : static_cast<int>(len);
  }
  int GetFeature(HidHandle*, uint8_t* data, size_t len) override {
    if (replies.empty()) return -1;
    Reply r = std::move(replies.front());
    replies.pop_front();
    // An empty reply has no buffer to copy from.
    if (!r.bytes.empty()) std::memcpy(data, r.bytes.data(), std::min(r.bytes.size(), len));
    return r.claimed;
  }
  std::wstring Error(HidHandle*) override { return L"scripted failure"; }

 private:
  int handle_ = 0;
};

Reply RandomReply(Input& in) {
  Reply r;
  r.bytes.resize(in.Byte() % 65);
  for (uint8_t& b : r.bytes) b = in.Byte();
  // Mostly the length, which may exceed the 8-byte buffer; sometimes a
  // failure or an empty answer.
  switch (in.Byte() % 8) {
    case 0: r.claimed = -1; break;
    case 1: r.claimed = 0; break;
    default: r.claimed = static_cast<int>(r.bytes.size()); break;
  }
  return r;
}

bool Answers(const Reply& r, size_t need) {
  return r.claimed >= static_cast<int>(need) && r.bytes[0] == 0x07;
}

void CheckSlotTable(Input& in, DeviceLink& link, Clock& clock, ScriptedTransport& t,
                    SlotTable& table) {
  std::vector<Reply> script;
  for (int k = 0; k < 4; ++k) script.push_back(RandomReply(in));
  t.sendsFail = in.Byte() % 16 == 0;
  t.replies.assign(script.begin(), script.end());
  const bool ok = QuerySlotTable(link, clock, table);
  bool all = !t.sendsFail;
  for (const Reply& r : script) all = all && Answers(r, 8);
  if (ok != all) abort();
  if (ok) {
    for (int k = 0; k < 4; ++k)
      if (std::memcmp(table.image.data() + 7 * k, script[k].bytes.data() + 1, 7) != 0) abort();
  }
}

void CheckFirmwareVersion(Input& in, DeviceLink& link, Clock& clock, ScriptedTransport& t) {
  const Reply first = RandomReply(in);
  const Reply second = RandomReply(in);
  t.sendsFail = in.Byte() % 16 == 0;
  t.replies = {first, second};
  uint16_t version = 0xABCD;
  const bool ok = ReadFirmwareVersion(link, clock, version);
  // The second read happens only after a reply with a foreign report id.
  const bool retried = first.claimed > 0 && !first.bytes.empty() && first.bytes[0] != 0x07;
  const Reply& used = retried ? second : first;
  const bool expected = !t.sendsFail && Answers(used, 3);
  if (ok != expected) abort();
  if (ok && version != ((used.bytes[1] << 8) | used.bytes[2])) abort();
  if (!ok && version != 0xABCD) abort();
}

// Every slot a report fills must belong to a stored row of the kind that
// slot holds, with a key code a byte can carry.
void CheckPlan(Input& in, const SlotTable& table) {
  KeyMapPlan plan;
  plan.deviceType = 201;
  const int rows = in.Byte() % 24;
  std::set<int> macroKeys, comboKeys;
  for (int i = 0; i < rows; ++i) {
    KeyFunction kf;
    kf.key_code = in.Byte() % 4 == 0 ? in.Int() : in.Byte();
    kf.macro_type = in.Byte() % 14;
    kf.macro_value = in.Byte() % 3 == 0 ? in.Int() : in.Byte();
    if (kf.macro_type == 0 || !IsSendableKeyCode(kf.key_code) || plan.Row(kf.key_code)) continue;
    plan.rows.push_back(kf);
    if (kf.macro_type == kFnMacro || kf.macro_type == kFnShortcut) macroKeys.insert(kf.key_code);
    if ((kf.macro_type == kFnKey || kf.macro_type == kFnDisabled) && kf.macro_value >= 1)
      comboKeys.insert(kf.key_code);
    if (kf.macro_type == kFnMacro) {
      PlannedMacro& m = plan.macros[kf.macro_value];
      m.found = in.Byte() & 1;
      m.playTimes = in.Int();
      const int events = in.Byte();
      for (int e = 0; e < events; ++e) {
        MacroEvent ev;
        ev.type = in.Byte() % 4;
        ev.value = in.Byte();
        ev.delay_time = in.Int();
        m.events.push_back(ev);
      }
    }
  }
  plan.singleKeyCode = in.Byte() % 3 == 0 ? in.Int() : (in.Byte() & 1 ? in.Byte() : 0);
  for (const PlannedFeature& p : SecondFamilyDownloadReports(plan, table)) {
    const Feature8& f = p.report;
    if (f[0] != 0x07) abort();
    if (f[1] == 0xFA) {
      if (f[3] < 1 || f[3] > 10) abort();
      if (f[4] != 0 && !comboKeys.count(f[4])) abort();
    } else if (f[1] == 0xF1) {
      if (f[3] < 1 || f[3] > 13) abort();
      if (f[4] != 0 && !macroKeys.count(f[4])) abort();
    } else if (f[1] != 0x00) {
      abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  ScriptedTransport transport;
  VirtualClock clock;
  DeviceLink link(transport, clock);
  link.RegisterKnownInterface(0x1209, 0x5201, L"", 201, 0, L"VID_1209&PID_5201");
  link.Refresh();
  link.SetSelectedDeviceType(201);
  SlotTable table;
  CheckSlotTable(in, link, clock, transport, table);
  CheckFirmwareVersion(in, link, clock, transport);
  CheckPlan(in, table);
  return 0;
}

/*
 * Holds the process-wide link between the program and the keyboard. Declarations from the
 * configuration are registered first. Refresh then closes everything and reopens each enumerated
 * vendor collection that matches a declaration, keeping interface 3 apart as the stream handle.
 * Every report operation takes the lock, picks its handle through UsableLocked, transfers, and
 * tells the observer. A handle whose keyboard went away is kept in gone_ so later operations fail
 * at once until the next refresh. Pacing and retry waits are taken with the lock released.
 */
#include "device/device_link.h"

#include <algorithm>
#include <cstring>

#include "device/hidapi/hidapi_transport.h"
#include "util/text.h"

namespace brumkey {

namespace {

// These are the two vendor application collections that DescriptorHasVendorCollection looks for;
// OpenAllLocked keeps a handle only on these.
bool IsVendorCollection(uint16_t usagePage, uint16_t usage) {
  return (usagePage == 0xFF01 && usage == 0x01) || (usagePage == 0xFF02 && usage == 0x02);
}

// Guards the configuration below. g_created is set as soon as the default transport is asked for;
// after that, Configure refuses.
std::mutex g_configMu;
HidTransport* g_transport = nullptr;
Clock* g_clock = nullptr;
bool g_created = false;

// Marks creation under the lock before choosing, so a Configure racing the first Instance either
// lands before it or is refused. The hidapi fallback is built only when nothing was configured.
HidTransport& ConfiguredTransport() {
  std::lock_guard lock(g_configMu);
  g_created = true;
  if (g_transport) return *g_transport;
  // Constructed before the link that uses it, so destroyed after it.
  static HidapiTransport hidapi;
  return hidapi;
}

Clock& ConfiguredClock() {
  std::lock_guard lock(g_configMu);
  return g_clock ? *g_clock : SystemClock::Instance();
}

}  // namespace

DeviceLink::DeviceLink(HidTransport& transport, Clock& clock)
    : transport_(transport), clock_(clock) {}

DeviceLink::~DeviceLink() { Shutdown(); }

DeviceLink& DeviceLink::Instance() {
  // As a function-local static it is initialised once even when first uses race; its transport and
  // clock stay fixed for the link's lifetime.
  static DeviceLink link(ConfiguredTransport(), ConfiguredClock());
  return link;
}

bool DeviceLink::Configure(HidTransport& transport, Clock& clock) {
  std::lock_guard lock(g_configMu);
  // Once the default transport was requested, the link is built or being built with it, so a later
  // configuration would go unused; this reports that instead.
  if (g_created) return false;
  g_transport = &transport;
  g_clock = &clock;
  return true;
}

void DeviceLink::RegisterKnownInterface(int vid, int pid, const std::wstring& productName,
                                        int deviceType, int mode,
                                        const std::wstring& hidInterface) {
  std::lock_guard lock(mu_);
  known_.push_back({vid, pid, productName, deviceType, mode, hidInterface});
}

std::vector<KnownInterface> DeviceLink::Known() const {
  std::lock_guard lock(mu_);
  return known_;
}

AccessReport DeviceLink::DiagnoseAccess(const std::vector<std::string>& ruleFolders) {
  // Each distinct (vid, pid) among the declarations, in first-declared order and cut to 16 bits.
  // Several modes of one keyboard share an identity but are probed once. The copy is made under
  // the lock so the probe runs without it.
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  {
    std::lock_guard lock(mu_);
    for (const KnownInterface& k : known_) {
      const std::pair<uint16_t, uint16_t> id(static_cast<uint16_t>(k.vid), static_cast<uint16_t>(k.pid));
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  AccessReport report;
  report.rule = FindUdevRule(ruleFolders);
  for (const AccessFacts& f : transport_.ProbeAccess(ids))
    report.interfaces.push_back(ClassifyAccess(f, report.rule));
  return report;
}

void DeviceLink::SetStreamLocked(HidHandle* h) {
  // A replaced stream handle would otherwise stay open until process end.
  if (streamDevice_ && streamDevice_ != h) {
    // The gone mark goes with the closed handle, so the set only names handles still held.
    gone_.erase(streamDevice_);
    transport_.Close(streamDevice_);
  }
  streamDevice_ = h;
}

void DeviceLink::OpenAll() {
  std::lock_guard lock(mu_);
  OpenAllLocked();
}

void DeviceLink::OpenAllLocked() {
  // An enumerated entry is kept only when a declaration names its vid and pid and, if that
  // declaration gives a product name, the same product string.
  for (const HidDeviceInfo& info : transport_.Enumerate()) {
    const KnownInterface* declared = nullptr;
    for (const KnownInterface& k : known_) {
      if (k.vid != info.vid || k.pid != info.pid) continue;
      if (!k.productName.empty() && k.productName != info.product) continue;
      declared = &k;
      break;
    }
    if (!declared) continue;

    // Case-folded so the interface test below matches however the path spells it.
    const std::string upper = ToUpperAscii(std::string_view(info.matchPath));
    HidHandle* h = transport_.Open(info.path);
    if (!h) continue;
    if (!IsVendorCollection(info.usagePage, info.usage)) {
      transport_.Close(h);
      continue;
    }
    // Interface 3's vendor collection becomes the stream handle rather than a command record;
    // another found in the same scan replaces and closes it.
    if (upper.find("&MI_03") != std::string::npos) {
      SetStreamLocked(h);
      continue;
    }
    auto rec = std::make_unique<OpenInterface>();
    // The index is the record's position in interfaces_, and is what FindOpenInterface returns.
    rec->index = static_cast<int>(interfaces_.size());
    rec->vid = info.vid;
    rec->pid = info.pid;
    // The stored path keeps at most 1023 characters.
    rec->path = info.path.substr(0, 1023);
    rec->matchPath = info.matchPath;
    rec->productString = info.product;
    rec->device = h;
    rec->release = info.release;
    // The first declaration with the same identity decides, product aside.
    for (const KnownInterface& k : known_) {
      if (k.vid == info.vid && k.pid == info.pid) {
        rec->deviceType = k.deviceType;
        rec->mode = k.mode;
        break;
      }
    }
    // The loop above always finds a match, since `declared` matched the same vid and pid; mode 0
    // counts as wired.
    rec->wired = rec->mode == 0;
    interfaces_.push_back(std::move(rec));
  }
}

void DeviceLink::CloseAllLocked(bool force) {
  // Without force this does nothing while the link is not open. The cached command handle and gone
  // marks are cleared because they refer to closed handles.
  if (!isOpen_ && !force) return;
  isOpen_ = false;
  for (auto& rec : interfaces_) transport_.Close(rec->device);
  interfaces_.clear();
  commandDevice_ = nullptr;
  if (streamDevice_) transport_.Close(streamDevice_);
  streamDevice_ = nullptr;
  gone_.clear();
}

void DeviceLink::CloseAll() {
  std::lock_guard lock(mu_);
  CloseAllLocked(false);
}

void DeviceLink::Refresh() {
  std::lock_guard lock(mu_);
  // Also drops what a scan before the first refresh left open, so records
  // are never listed twice and no handle leaks.
  CloseAllLocked(true);
  OpenAllLocked();
  // Only Refresh sets isOpen_; after OpenAll alone, report operations fail with "no keyboard is
  // open".
  isOpen_ = true;
  // Selection resets to 0, which CollectOpenInterfaces treats as every type.
  selectedDeviceType_ = 0;
  commandDevice_ = nullptr;
}

void DeviceLink::Shutdown() {
  std::lock_guard lock(mu_);
  CloseAllLocked(true);
}

bool DeviceLink::IsOpen() const {
  std::lock_guard lock(mu_);
  return isOpen_;
}

int DeviceLink::SelectedDeviceType() const {
  std::lock_guard lock(mu_);
  return selectedDeviceType_;
}

void DeviceLink::SetSelectedDeviceType(int deviceType) {
  std::lock_guard lock(mu_);
  selectedDeviceType_ = deviceType;
  commandDevice_ = nullptr;
}

HidHandle* DeviceLink::CommandInterfaceLocked() {
  if (commandDevice_) return commandDevice_;
  // Cached until a refresh or selection change. Otherwise the first record of the selected type
  // wins, in mode order 0, 1, 2. For example, records of that type in modes 2 and 1 give the mode
  // 1 one. The result is null when none matches.
  for (int mode : {0, 1, 2}) {
    for (const auto& rec : interfaces_) {
      if (rec->deviceType == selectedDeviceType_ && rec->mode == mode) {
        commandDevice_ = rec->device;
        return commandDevice_;
      }
    }
  }
  return nullptr;
}

HidHandle* DeviceLink::GetCommandInterface() {
  std::lock_guard lock(mu_);
  return CommandInterfaceLocked();
}

HidHandle* DeviceLink::StreamInterface() const {
  std::lock_guard lock(mu_);
  return streamDevice_;
}

int DeviceLink::GetConnectionMode() const {
  std::lock_guard lock(mu_);
  bool has[3] = {false, false, false};
  for (const auto& rec : interfaces_) {
    if (rec->deviceType == selectedDeviceType_ && rec->mode >= 0 && rec->mode <= 2)
      has[rec->mode] = true;
  }
  // The preference here is 0, then 2, then 1, unlike the 0, 1, 2 order of CommandInterfaceLocked;
  // modes outside 0..2 are ignored and -1 means no record of the selected type.
  if (has[0]) return 0;
  if (has[2]) return 2;
  if (has[1]) return 1;
  return -1;
}

int DeviceLink::FindOpenInterface(int vid, int pid, const std::wstring& productName,
                                  int mode) const {
  std::lock_guard lock(mu_);
  for (const auto& rec : interfaces_) {
    if (rec->vid != vid || rec->pid != pid || rec->mode != mode) continue;
    // The first record with the same identity and mode decides: a product mismatch there gives -1
    // without looking at later records, and an empty productName accepts any.
    if (productName.empty() || rec->productString == productName) return rec->index;
    return -1;
  }
  return -1;
}

bool DeviceLink::CollectOpenInterfaces(std::vector<OpenInterface>& out) const {
  std::lock_guard lock(mu_);
  // Returns false only when nothing is open; it can return true with nothing added when no record
  // has the selected type. Records are appended to what `out` already holds.
  if (interfaces_.empty()) return false;
  for (const auto& rec : interfaces_) {
    if (selectedDeviceType_ == 0 || rec->deviceType == selectedDeviceType_) out.push_back(*rec);
  }
  return true;
}

size_t DeviceLink::OpenInterfaceCount() const {
  std::lock_guard lock(mu_);
  return interfaces_.size();
}

void DeviceLink::SetObserver(std::function<void(const LinkEvent&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

namespace {
void Describe(LinkFailure* failure, std::string error, bool gone) {
  if (!failure) return;
  failure->error = std::move(error);
  failure->gone = gone;
}
}  // namespace

// Checks run in order: link open, handle present (the command one resolved through the cache),
// handle not marked gone. The first check that fails is the one described.
HidHandle* DeviceLink::UsableLocked(bool stream, LinkFailure* failure) {
  if (!isOpen_) {
    Describe(failure, "no keyboard is open", false);
    return nullptr;
  }
  HidHandle* h = stream ? streamDevice_ : CommandInterfaceLocked();
  if (!h) {
    Describe(failure, stream ? "no stream interface is open" : "no command interface is open",
             false);
    return nullptr;
  }
  if (gone_.count(h)) {
    Describe(failure, "the keyboard went away", true);
    return nullptr;
  }
  return h;
}

void DeviceLink::Pause(int ms, LinkEvent::Kind kind) {
  // Never under the lock: the audio thread's reports go out meanwhile.
  clock_.SleepMs(ms);
  std::lock_guard lock(mu_);
  // Sent after the sleep, under the lock, with the milliseconds as the result.
  if (observer_) observer_({kind, {}, ms, {}});
}

int DeviceLink::TransferLocked(LinkEvent::Kind kind, HidHandle* h, uint8_t* data, size_t len,
                               LinkFailure* failure) {
  // Pause and Retry kinds perform no transfer and leave rc at -1.
  int rc = -1;
  switch (kind) {
    case LinkEvent::Kind::Write:
    case LinkEvent::Kind::Stream: rc = transport_.Write(h, data, len); break;
    case LinkEvent::Kind::FeatureSend: rc = transport_.SendFeature(h, data, len); break;
    case LinkEvent::Kind::FeatureGet: rc = transport_.GetFeature(h, data, len); break;
    case LinkEvent::Kind::Pause:
    case LinkEvent::Kind::Retry: break;
  }
  std::string error;
  // Zero bytes counts as failure too. A disconnected handle is marked so later operations on it
  // fail fast. The error text falls back when the transport gives none, and gains a disconnect
  // note unless it already mentions one.
  if (rc <= 0) {
    const bool gone = transport_.Disconnected(h);
    if (gone) gone_.insert(h);
    error = WideToUtf8(transport_.Error(h));
    if (error.empty()) error = rc == 0 ? "no data" : "transfer failed";
    if (gone && error.find("disconnect") == std::string::npos) error += " (keyboard disconnected)";
    Describe(failure, error, gone);
  }
  // The observer sees every transfer, failed or not, with the buffer as it stands afterwards.
  if (observer_) observer_({kind, std::vector<uint8_t>(data, data + len), rc, error});
  return rc;
}

bool DeviceLink::WriteWithRetry(LinkEvent::Kind kind, bool stream, const uint8_t* data65,
                                int retryDelayMs, LinkFailure* failure) {
  if (!data65) return false;
  // There are at most two attempts. The second follows a Retry wait taken outside the lock and
  // looks the handle up again, so a refresh in between is picked up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) Pause(retryDelayMs, LinkEvent::Kind::Retry);
    std::lock_guard lock(mu_);
    HidHandle* h = UsableLocked(stream, failure);
    if (!h) return false;
    uint8_t buf[kReportLen];
    // Copied because the transfer takes a writable buffer and the caller's data is const.
    std::memcpy(buf, data65, sizeof buf);
    if (TransferLocked(kind, h, buf, sizeof buf, failure) > 0) return true;
    if (gone_.count(h)) return false;  // nobody left to retry with
  }
  return false;
}

bool DeviceLink::SendFeaturePaced(const uint8_t* data8, LinkFailure* failure) {
  if (!data8) return false;
  {
    std::lock_guard lock(mu_);
    // Checks before waiting so a closed or gone link fails without the 16 ms pause, then checks
    // again after it, since the lock was released meanwhile.
    if (!UsableLocked(false, failure)) return false;
  }
  Pause(kPacedDelayMs);
  std::lock_guard lock(mu_);
  HidHandle* h = UsableLocked(false, failure);
  if (!h) return false;
  uint8_t buf[kFeatureLen];
  std::memcpy(buf, data8, sizeof buf);
  return TransferLocked(LinkEvent::Kind::FeatureSend, h, buf, sizeof buf, failure) > 0;
}

bool DeviceLink::SendFeature(const uint8_t* data8, LinkFailure* failure) {
  if (!data8) return false;
  std::lock_guard lock(mu_);
  HidHandle* h = UsableLocked(false, failure);
  if (!h) return false;
  uint8_t buf[kFeatureLen];
  std::memcpy(buf, data8, sizeof buf);
  return TransferLocked(LinkEvent::Kind::FeatureSend, h, buf, sizeof buf, failure) > 0;
}

bool DeviceLink::WriteReport(const uint8_t* data65, LinkFailure* failure) {
  return WriteWithRetry(LinkEvent::Kind::Write, false, data65, kWriteRetryDelayMs, failure);
}

bool DeviceLink::WriteStreamReport(const uint8_t* data65, LinkFailure* failure) {
  return WriteWithRetry(LinkEvent::Kind::Stream, true, data65, kWriteRetryDelayMs, failure);
}

bool DeviceLink::WriteReportZero(const uint8_t* data64, LinkFailure* failure) {
  if (!data64) return false;
  // Report id 0 goes in front of the caller's 64 bytes to make the 65-byte report; its retry waits
  // 32 ms rather than 10.
  uint8_t buf[kReportLen];
  buf[0] = 0;
  std::memcpy(buf + 1, data64, kReportLen - 1);
  return WriteWithRetry(LinkEvent::Kind::Write, false, buf, kZeroRetryDelayMs, failure);
}

int DeviceLink::GetFeature(uint8_t* data8, LinkFailure* failure) {
  if (!data8) return -1;
  std::lock_guard lock(mu_);
  HidHandle* h = UsableLocked(false, failure);
  if (!h) return -1;
  // Reads straight into the caller's buffer, whose first byte names the report id; the result is
  // the transport's byte count or -1.
  return TransferLocked(LinkEvent::Kind::FeatureGet, h, data8, kFeatureLen, failure);
}

}  // namespace brumkey

/*
 * Simulates a HID transport over keyboards held in plugged_: Plug and Unplug maintain that list
 * and notify the listener per collection. Each Open hands out a new heap Handle cast to the opaque
 * HidHandle. Every later call first looks the pointer up in handles_, so a closed handle is
 * counted in staleUses_ rather than dereferenced. Transfers resolve the handle under mu_, then
 * deliver to the keyboard outside the lock. A keyboard asking to disconnect during a transfer is
 * unplugged right there.
 */
#include "device/sim/simulated_hid_bus.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace brumkey {

// The collection is copied at Open. unplugged is set by Unplug: the handle then stays in handles_
// until Close, but its transfers fail with "device disconnected".
struct SimulatedHidBus::Handle {
  std::shared_ptr<SimulatedKeyboard> keyboard;
  SimCollection collection;
  bool unplugged = false;
  std::wstring error;
};

namespace {

constexpr int kArrival = 0x8000;
constexpr int kRemoval = 0x8004;
constexpr char kPathPrefix[] = "sim:";

// For example, instance "kb1" and collection 2 give "sim:kb1/2"; Open compares paths against this
// exact string.
std::string OpenPath(const SimulatedKeyboard& kb, size_t collection) {
  return kPathPrefix + kb.Instance() + "/" + std::to_string(collection);
}

// Adding the collection index to the instance gives each collection its own match path, even when
// several share an interface number.
std::string MatchPathOf(const SimulatedKeyboard& kb, size_t collection) {
  const SimCollection& c = kb.Collections()[collection];
  // Every collection is its own HID interface with its own instance.
  return MakeMatchPath(kb.Vid(), kb.Pid(), c.interfaceNumber,
                       kb.Instance() + "&" + std::to_string(collection));
}

}  // namespace

SimulatedHidBus::SimulatedHidBus(Clock* clock) : clock_(clock) {}

SimulatedHidBus::~SimulatedHidBus() {
  // Frees handles still open; the keyboards are released with plugged_.
  for (Handle* h : handles_) delete h;
}

void SimulatedHidBus::SetListener(Listener listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

std::vector<std::string> SimulatedHidBus::MatchPaths(const SimulatedKeyboard& keyboard) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < keyboard.Collections().size(); ++i)
    paths.push_back(MatchPathOf(keyboard, i));
  return paths;
}

void SimulatedHidBus::Notify(const std::vector<std::string>& paths, int kind) {
  // The listener is copied under mu_ and called after the lock is released, so a listener that
  // touches the bus cannot deadlock on mu_.
  Listener listener;
  {
    std::lock_guard lock(mu_);
    listener = listener_;
  }
  if (!listener) return;
  for (const std::string& p : paths) listener(p, kind);
}

void SimulatedHidBus::Plug(std::shared_ptr<SimulatedKeyboard> keyboard) {
  if (!keyboard) return;
  {
    std::lock_guard lock(mu_);
    // A keyboard that is already plugged is ignored, with no second arrival notice.
    if (std::find(plugged_.begin(), plugged_.end(), keyboard) != plugged_.end()) return;
    plugged_.push_back(keyboard);
  }
  Notify(MatchPaths(*keyboard), kArrival);
}

void SimulatedHidBus::Unplug(const std::shared_ptr<SimulatedKeyboard>& keyboard) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find(plugged_.begin(), plugged_.end(), keyboard);
    // Unplugging a keyboard that is not plugged does nothing and sends no notice.
    if (it == plugged_.end()) return;
    plugged_.erase(it);
    for (Handle* h : handles_) {
      if (h->keyboard == keyboard) h->unplugged = true;
    }
  }
  // Runs after the lock is released; the keyboard gets its power loss before listeners hear of the
  // removal.
  keyboard->PowerLoss();
  Notify(MatchPaths(*keyboard), kRemoval);
}

std::vector<std::shared_ptr<SimulatedKeyboard>> SimulatedHidBus::Plugged() const {
  std::lock_guard lock(mu_);
  return plugged_;
}

size_t SimulatedHidBus::OpenHandleCount() const {
  std::lock_guard lock(mu_);
  return handles_.size();
}

int SimulatedHidBus::StaleHandleUses() const {
  std::lock_guard lock(mu_);
  return staleUses_;
}

std::vector<HidDeviceInfo> SimulatedHidBus::Enumerate() {
  std::lock_guard lock(mu_);
  std::vector<HidDeviceInfo> out;
  for (const auto& kb : plugged_) {
    // hidraw lists nodes only: a keyboard no driver took has none.
    if (kb->AccessFault() == SimAccessFault::kUnbound) continue;
    for (size_t i = 0; i < kb->Collections().size(); ++i) {
      const SimCollection& c = kb->Collections()[i];
      HidDeviceInfo info;
      info.path = OpenPath(*kb, i);
      info.matchPath = MatchPathOf(*kb, i);
      info.vid = kb->Vid();
      info.pid = kb->Pid();
      info.product = kb->Product();
      // The release number is fixed at 0x0100 for every simulated device.
      info.release = 0x0100;
      info.usagePage = c.usagePage;
      info.usage = c.usage;
      info.interfaceNumber = c.interfaceNumber;
      out.push_back(std::move(info));
    }
  }
  return out;
}

HidHandle* SimulatedHidBus::Open(const std::string& path) {
  std::lock_guard lock(mu_);
  for (const auto& kb : plugged_) {
    // Any access fault (denied, busy or unbound) makes every path of that keyboard fail to open.
    // Opening the same path twice gives two independent handles.
    if (kb->AccessFault() != SimAccessFault::kNone) continue;
    for (size_t i = 0; i < kb->Collections().size(); ++i) {
      if (OpenPath(*kb, i) != path) continue;
      Handle* h = new Handle{kb, kb->Collections()[i], false, {}};
      handles_.insert(h);
      return reinterpret_cast<HidHandle*>(h);
    }
  }
  return nullptr;
}

void SimulatedHidBus::Close(HidHandle* hh) {
  if (!hh) return;
  std::lock_guard lock(mu_);
  Handle* h = reinterpret_cast<Handle*>(hh);
  // A pointer no longer in the set was already closed; it is counted, not freed twice.
  if (!handles_.erase(h)) {
    ++staleUses_;
    return;
  }
  delete h;
}

int SimulatedHidBus::Transfer(SimReportKind kind, HidHandle* hh, uint8_t* data, size_t len) {
  if (!hh || !data) return -1;
  std::shared_ptr<SimulatedKeyboard> kb;
  int interfaceNumber = 0;
  {
    std::lock_guard lock(mu_);
    Handle* h = reinterpret_cast<Handle*>(hh);
    if (!handles_.count(h)) {
      ++staleUses_;
      return -1;
    }
    if (h->unplugged) {
      h->error = L"device disconnected";
      return -1;
    }
    // Copying the shared_ptr keeps the keyboard alive through Deliver even if another thread
    // unplugs it once mu_ is released.
    kb = h->keyboard;
    interfaceNumber = h->collection.interfaceNumber;
  }
  const int64_t now = clock_ ? clock_->NowMs() : 0;
  bool disconnect = false;
  const int rc = kb->Deliver(kind, interfaceNumber, data, len, now, &disconnect);
  if (rc < 0) {
    // The handle may have been closed while Deliver ran without the lock, so it is looked up again
    // before the error is recorded.
    std::lock_guard lock(mu_);
    Handle* h = reinterpret_cast<Handle*>(hh);
    if (handles_.count(h)) h->error = L"transfer failed";
  }
  // Unplug marks this handle unplugged and sends the removal notice before Transfer returns, so
  // the caller sees both inside its own call.
  if (disconnect) Unplug(kb);
  return rc;
}

int SimulatedHidBus::Write(HidHandle* h, const uint8_t* data, size_t len) {
  // Transfer takes a mutable buffer, so outgoing data is copied and the caller's const bytes are
  // never handed to Deliver.
  std::vector<uint8_t> copy(data ? data : nullptr, data ? data + len : nullptr);
  return Transfer(SimReportKind::Output, h, copy.data(), copy.size());
}

int SimulatedHidBus::SendFeature(HidHandle* h, const uint8_t* data, size_t len) {
  std::vector<uint8_t> copy(data ? data : nullptr, data ? data + len : nullptr);
  return Transfer(SimReportKind::FeatureSet, h, copy.data(), copy.size());
}

int SimulatedHidBus::GetFeature(HidHandle* h, uint8_t* data, size_t len) {
  // The caller's buffer goes straight through so the keyboard can fill in the reply.
  return Transfer(SimReportKind::FeatureGet, h, data, len);
}

std::wstring SimulatedHidBus::Error(HidHandle* hh) {
  std::lock_guard lock(mu_);
  Handle* h = reinterpret_cast<Handle*>(hh);
  if (!hh || !handles_.count(h)) return L"invalid handle";
  return h->error;
}

bool SimulatedHidBus::Disconnected(HidHandle* hh) {
  std::lock_guard lock(mu_);
  Handle* h = reinterpret_cast<Handle*>(hh);
  return hh && handles_.count(h) && h->unplugged;
}

std::vector<AccessFacts> SimulatedHidBus::ProbeAccess(
    const std::vector<std::pair<uint16_t, uint16_t>>& ids) {
  std::lock_guard lock(mu_);
  std::vector<AccessFacts> out;
  for (const auto& kb : plugged_) {
    // Only keyboards whose (vid, pid) pair is in ids are reported, and of those only the vendor
    // command collections (0xFF01 usage 1, 0xFF02 usage 2).
    if (std::find(ids.begin(), ids.end(), std::make_pair(kb->Vid(), kb->Pid())) == ids.end())
      continue;
    const SimAccessFault fault = kb->AccessFault();
    for (size_t i = 0; i < kb->Collections().size(); ++i) {
      const SimCollection& c = kb->Collections()[i];
      const bool vendor = (c.usagePage == 0xFF01 && c.usage == 1) ||
                          (c.usagePage == 0xFF02 && c.usage == 2);
      if (!vendor) continue;
      AccessFacts f;
      f.vid = kb->Vid();
      f.pid = kb->Pid();
      f.interfaceNumber = c.interfaceNumber;
      f.matchPath = MatchPathOf(*kb, i);
      // An unbound keyboard has no node, so its facts carry only ids, interface and match path,
      // with haveStat false.
      if (fault == SimAccessFault::kUnbound) {
        out.push_back(std::move(f));
        continue;
      }
      f.node = OpenPath(*kb, i);
      f.haveStat = true;
      f.owner = "root";
      f.group = "root";
      // Without the rule a node is root's alone; with it, the seat's user
      // is added through an ACL the mode bits do not show.
      f.mode = 0600;
      // Denied maps to EACCES and busy to EBUSY; any other fault value gives 0.
      f.openErrno = fault == SimAccessFault::kDenied ? EACCES
                    : fault == SimAccessFault::kBusy ? EBUSY
                                                     : 0;
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace brumkey

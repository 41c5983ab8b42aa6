/*
 * Models one simulated HID keyboard. Its identity and collections are fixed at construction. A
 * replaceable firmware object consumes reports and answers feature reads from a first-in,
 * first-out queue of replies, and every transfer is logged. Deliver is the bus entry point: it
 * times the transfer, applies the injected failure counters, passes the report to the firmware,
 * logs it, trims the log and counts down to a simulated disconnect. Deliver and every test setter
 * take mu_, so they run one call at a time.
 */
#include "device/sim/simulated_keyboard.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstring>

namespace brumkey {

namespace {
// Each call returns a different string because the atomic counter is pre-incremented, so keyboards
// built concurrently never share an instance; the first call embeds 1.
std::string NextInstance() {
  static std::atomic<unsigned> counter{0};
  return "7&5E1A" + std::to_string(++counter) + "&0&0000";
}
}  // namespace

// The base firmware ignores every report; a protocol model overrides this to decode them.
void KeyboardFirmware::OnReport(SimReportKind, int, const uint8_t*, size_t) {}

// Answers with the oldest queued reply, copying at most len bytes: a 10-byte reply into a 4-byte
// buffer returns 4 and the rest is lost. Returns -1 without touching data when the queue is empty.
int KeyboardFirmware::OnFeatureGet(int, uint8_t* data, size_t len) {
  if (replies_.empty()) return -1;
  std::vector<uint8_t> reply = std::move(replies_.front());
  replies_.pop_front();
  size_t n = std::min(reply.size(), len);
  std::memcpy(data, reply.data(), n);
  return static_cast<int>(n);
}

void KeyboardFirmware::QueueFeatureReply(std::vector<uint8_t> reply) {
  replies_.push_back(std::move(reply));
}

SimulatedKeyboard::SimulatedKeyboard(uint16_t vid, uint16_t pid, std::wstring product,
                                     int deviceType, int mode,
                                     std::vector<SimCollection> collections)
    : vid_(vid),
      pid_(pid),
      product_(std::move(product)),
      deviceType_(deviceType),
      mode_(mode),
      collections_(std::move(collections)),
      instance_(NextInstance()),
      firmware_(std::make_unique<KeyboardFirmware>()) {}

std::vector<SimCollection> SimulatedKeyboard::StandardCollections(int deviceType) {
  // Second-family firmware answers on the 0xFF02 collection, the first on 0xFF01.
  const bool second = deviceType > 200 && deviceType < 300;
  // Example: type 250 gives page 0xFF02 and usage 0x02; 200 and 300 lie outside the open range and
  // get 0xFF01.
  const uint16_t page = second ? 0xFF02 : 0xFF01;
  const uint16_t usage = second ? 0x02 : 0x01;
  // Interfaces 1 and 3 carry the same vendor page and usage; only the interface number tells them
  // apart.
  return {{0x0001, 0x0006, 0}, {page, usage, 1}, {0x000C, 0x0001, 2}, {page, usage, 3}};
}

std::shared_ptr<SimulatedKeyboard> SimulatedKeyboard::FromConfig(
    const std::vector<DeviceEntry>& modes, int deviceType, int mode) {
  // The first entry that matches both model and mode wins; vid and pid are cast to 16 bits.
  for (const DeviceEntry& e : modes) {
    if (e.deviceType != deviceType || e.mode != mode) continue;
    return std::make_shared<SimulatedKeyboard>(static_cast<uint16_t>(e.vid),
                                               static_cast<uint16_t>(e.pid), e.name, deviceType,
                                               mode, StandardCollections(deviceType));
  }
  return nullptr;
}

// A null argument leaves the current model in place, so firmware_ stays non-null.
void SimulatedKeyboard::SetFirmware(std::unique_ptr<KeyboardFirmware> firmware) {
  std::lock_guard lock(mu_);
  if (firmware) firmware_ = std::move(firmware);
}

void SimulatedKeyboard::QueueFeatureReply(std::vector<uint8_t> reply) {
  std::lock_guard lock(mu_);
  firmware_->QueueFeatureReply(std::move(reply));
}

std::vector<SimTransfer> SimulatedKeyboard::Transfers() const {
  std::lock_guard lock(mu_);
  return transfers_;
}

void SimulatedKeyboard::ClearTransfers() {
  std::lock_guard lock(mu_);
  transfers_.clear();
}

void SimulatedKeyboard::FailNextTransfers(int n) {
  std::lock_guard lock(mu_);
  // Negative counts clamp to zero.
  failNext_ = std::max(0, n);
}

void SimulatedKeyboard::DisconnectAfterReports(int k) {
  std::lock_guard lock(mu_);
  // Any negative becomes -1. A value of 0 is stored as is and, like -1, never fires, because
  // Deliver only counts down values above zero.
  disconnectAfter_ = k < 0 ? -1 : k;
}

// On false, *out is left unchanged.
bool ParseSimAccessFault(const std::string& text, SimAccessFault* out) {
  if (text == "denied") *out = SimAccessFault::kDenied;
  else if (text == "busy") *out = SimAccessFault::kBusy;
  else if (text == "unbound") *out = SimAccessFault::kUnbound;
  else return false;
  return true;
}

void SimulatedKeyboard::SetAccessFault(SimAccessFault fault) {
  std::lock_guard lock(mu_);
  accessFault_ = fault;
}

SimAccessFault SimulatedKeyboard::AccessFault() const {
  std::lock_guard lock(mu_);
  return accessFault_;
}

void SimulatedKeyboard::FailFromReport(int k) {
  std::lock_guard lock(mu_);
  failFrom_ = std::max(0, k);
}

void SimulatedKeyboard::PowerLoss() {
  std::lock_guard lock(mu_);
  // Only the firmware's volatile state is cleared; the transfer log and the fault counters stay.
  firmware_->OnPowerLoss();
}

int SimulatedKeyboard::Deliver(SimReportKind kind, int interfaceNumber, uint8_t* data,
                               size_t len, int64_t nowMs, bool* disconnect) {
  std::lock_guard lock(mu_);
  *disconnect = false;
  SimTransfer t;
  t.kind = kind;
  t.interfaceNumber = interfaceNumber;
  t.atMs = nowMs;
  // The first transfer reports a pause of 0; otherwise, for example, 1000 then 1250 gives 250.
  t.pauseMs = lastAtMs_ < 0 ? 0 : nowMs - lastAtMs_;
  lastAtMs_ = nowMs;

  int rc = -1;
  // The countdown stops at its report: that one and every later one fail.
  const bool stalled = failFrom_ == 1;
  // Example: FailFromReport(3) lets transfers one and two through and brings the count down to 1;
  // the third and every later transfer see stalled. The countdown also advances while failNext_ is
  // consuming transfers.
  if (failFrom_ > 1) --failFrom_;
  // FailNextTransfers takes precedence: those transfers never reach the firmware and leave rc at
  // -1.
  if (failNext_ > 0) {
    --failNext_;
  } else if (!stalled) {
    if (kind == SimReportKind::FeatureGet) {
      rc = firmware_->OnFeatureGet(interfaceNumber, data, len);
    } else {
      firmware_->OnReport(kind, interfaceNumber, data, len);
      rc = static_cast<int>(len);
    }
  }
  // A successful feature read logs the reply's bytes; a failed read, a read returning 0 and every
  // sent report log len bytes of the buffer.
  const size_t shown = kind == SimReportKind::FeatureGet && rc > 0 ? static_cast<size_t>(rc) : len;
  t.bytes.assign(data, data + shown);
  t.ok = rc >= 0;
  transfers_.push_back(std::move(t));
  // Transfers on interface 3 never move the timestamp, whether or not they succeeded.
  if (interfaceNumber != 3)
    lastReportNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  // A keyboard streamed to for hours keeps its recent history only.
  if (transfers_.size() >= 2 * kKeptTransfers)
    transfers_.erase(transfers_.begin(), transfers_.end() - static_cast<std::ptrdiff_t>(kKeptTransfers));

  // Only successful transfers count toward the disconnect. At zero the counter resets to -1, so
  // one DisconnectAfterReports call raises the flag once.
  if (rc >= 0 && disconnectAfter_ > 0 && --disconnectAfter_ == 0) {
    disconnectAfter_ = -1;
    *disconnect = true;
  }
  return rc;
}

}  // namespace brumkey

#pragma once
// One command's reports on their way to the keyboard: counts what was sent,
// keeps the first failure, and once the keyboard has gone away (or the
// command's own rule says stop) skips every later report and pause.
#include <string>

#include "device/device_link.h"
#include "device/report_types.h"
#include "util/clock.h"

namespace brumkey {

// What one command's reports came to.
struct TransferResult {
  int sent = 0;             // reports the keyboard took
  int failed = 0;           // reports that failed (after the link's own retry)
  bool deviceGone = false;  // the keyboard went away; the rest was not sent
  std::string error;        // the first failure: which report and why
  bool Ok() const { return failed == 0 && !deviceGone; }
  // Adds a later part of the same command.
  void Add(const TransferResult& later);
};

class ReportSender {
 public:
  ReportSender(DeviceLink& link, Clock& clock) : link_(link), clock_(&clock) {}
  // For single reports the link paces itself.
  explicit ReportSender(DeviceLink& link) : link_(link) {}

  // Skipped once halted: no pause is taken for reports that will not go.
  void Pause(int ms);
  bool SendFeaturePaced(const Feature8& f);
  bool SendFeature(const Feature8& f);
  bool WriteReport(const Report65& r);
  bool WriteStreamReport(const Report65& r);
  bool WriteReportZero(const Receiver64& r);
  // Byte count, or -1 (also when halted).
  int GetFeature(Feature8& f);

  // Every later report and pause is skipped.
  void Halt() { halted_ = true; }
  bool Halted() const { return halted_; }
  const TransferResult& Result() const { return result_; }

 private:
  // `kind` follows the report number in the error: "" or " (a read)".
  bool Record(bool ok, const char* kind, const LinkFailure& failure);

  DeviceLink& link_;
  Clock* clock_ = nullptr;
  bool halted_ = false;
  TransferResult result_;
};

}  // namespace brumkey

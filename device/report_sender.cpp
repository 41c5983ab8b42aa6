/*
 * Wraps each DeviceLink call so its outcome lands in one TransferResult. Successes and failures
 * are counted in call order and only the first failure's text is kept. A failure marked gone halts
 * the sender; after that every send returns false and GetFeature returns -1 without touching the
 * link.
 */
#include "device/report_sender.h"

namespace brumkey {

void TransferResult::Add(const TransferResult& later) {
  // The earlier part's first error wins, the counts add up, and a gone device stays gone.
  if (error.empty()) error = later.error;
  sent += later.sent;
  failed += later.failed;
  deviceGone = deviceGone || later.deviceGone;
}

void ReportSender::Pause(int ms) {
  // There is no sleep without a clock (as with the single-report constructor), or for zero or
  // negative times.
  if (!halted_ && clock_ && ms > 0) clock_->SleepMs(ms);
}

bool ReportSender::Record(bool ok, const char* kind, const LinkFailure& failure) {
  // This is the report's 1-based position among all attempts, reads included: after 2 sent and 1
  // failed, the next is report 4.
  const int number = result_.sent + result_.failed + 1;
  if (ok) {
    ++result_.sent;
    return true;
  }
  ++result_.failed;
  if (result_.error.empty())
    result_.error = "report " + std::to_string(number) + kind + ": " + failure.error;
  if (failure.gone) {
    result_.deviceGone = true;
    halted_ = true;
  }
  return false;
}

bool ReportSender::SendFeaturePaced(const Feature8& f) {
  if (halted_) return false;
  LinkFailure failure;
  return Record(link_.SendFeaturePaced(f.data(), &failure), "", failure);
}

bool ReportSender::SendFeature(const Feature8& f) {
  if (halted_) return false;
  LinkFailure failure;
  return Record(link_.SendFeature(f.data(), &failure), "", failure);
}

bool ReportSender::WriteReport(const Report65& r) {
  if (halted_) return false;
  LinkFailure failure;
  return Record(link_.WriteReport(r.data(), &failure), "", failure);
}

bool ReportSender::WriteStreamReport(const Report65& r) {
  if (halted_) return false;
  LinkFailure failure;
  return Record(link_.WriteStreamReport(r.data(), &failure), "", failure);
}

bool ReportSender::WriteReportZero(const Receiver64& r) {
  if (halted_) return false;
  LinkFailure failure;
  return Record(link_.WriteReportZero(r.data(), &failure), "", failure);
}

int ReportSender::GetFeature(Feature8& f) {
  if (halted_) return -1;
  LinkFailure failure;
  const int rc = link_.GetFeature(f.data(), &failure);
  // A read that returns no bytes and no link text still gets a message and counts as failed.
  if (rc <= 0 && failure.error.empty()) failure.error = "no reply";
  Record(rc > 0, " (a read)", failure);
  return rc;
}

}  // namespace brumkey

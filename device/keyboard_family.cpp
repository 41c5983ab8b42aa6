/*
 * Maps each device type to one of three fixed command-set objects behind the KeyboardFamily
 * interface. FirstFamily and SecondFamily pass key-map, light and reset work to the free functions
 * of their command set, and answer each capability question with a constant. NoFamily sends
 * nothing. Family() hands out references to shared function-local instances, so callers own
 * nothing and the objects keep no per-call state.
 */
#include "device/keyboard_family.h"

#include "device/keymap_download.h"
#include "device/light_commands.h"
#include "device/protocol.h"
#include "device/report_sender.h"

namespace brumkey {

namespace {

class FirstFamily final : public KeyboardFamily {
 public:
  // `lightsAsSecond` is true only for the instance Family() returns for type 200. It flips the
  // four lighting answers below toward the second family's: no stream, no custom slots, music
  // played by the keyboard, and directions counted from 1. The key map and reset stay
  // first-family.
  explicit FirstFamily(bool lightsAsSecond) : lightsAsSecond_(lightsAsSecond) {}
  int Number() const override { return 1; }
  TransferResult SendKeyMap(ReportSender& sender, const KeyMapPlan& plan,
                            bool* complete) const override {
    return SendFirstFamilyKeyMap(sender, plan, complete);
  }
  // The link is unused here, because first-family lighting goes only through the report sender.
  bool SendLight(DeviceLink&, ReportSender& sender, const LightSetting& row,
                 LightProtocolState& state) const override {
    return SendFirstFamilyLight(sender, row, state);
  }
  ResetOutcome Reset(DeviceLink&, ReportSender& sender) const override {
    return ResetFirstFamily(sender);
  }
  bool TakesSingleKey() const override { return false; }
  bool HasSlotTables() const override { return false; }
  bool ReportsFirmwareVersion() const override { return false; }
  bool SelectsModeBeforeParameters() const override { return true; }
  bool TakesStream() const override { return !lightsAsSecond_; }
  bool HasCustomColourSlots() const override { return !lightsAsSecond_; }
  bool PlaysMusicItself() const override { return lightsAsSecond_; }
  bool CountsDirectionsFromOne() const override { return lightsAsSecond_; }
  bool ReachedThroughReceiver() const override { return false; }

 private:
  const bool lightsAsSecond_;
};

class SecondFamily final : public KeyboardFamily {
 public:
  int Number() const override { return 2; }
  TransferResult SendKeyMap(ReportSender& sender, const KeyMapPlan& plan,
                            bool* complete) const override {
    return SendSecondFamilyKeyMap(sender, plan, complete);
  }
  bool SendLight(DeviceLink& link, ReportSender& sender, const LightSetting& row,
                 LightProtocolState& state) const override {
    return SendSecondFamilyLight(link, sender, row, state);
  }
  ResetOutcome Reset(DeviceLink& link, ReportSender& sender) const override {
    return ResetSecondFamily(link, sender);
  }
  bool TakesSingleKey() const override { return true; }
  bool HasSlotTables() const override { return true; }
  bool ReportsFirmwareVersion() const override { return true; }
  bool SelectsModeBeforeParameters() const override { return false; }
  bool TakesStream() const override { return false; }
  bool HasCustomColourSlots() const override { return false; }
  bool PlaysMusicItself() const override { return true; }
  bool CountsDirectionsFromOne() const override { return true; }
  bool ReachedThroughReceiver() const override { return true; }
};

// Device types above 299: nothing is sent to them.
class NoFamily final : public KeyboardFamily {
 public:
  int Number() const override { return 0; }
  // Returns a default-built result and leaves `complete` as the caller set it. SendKeyMapPlan
  // clears it first, so a download to these types never reports complete.
  TransferResult SendKeyMap(ReportSender&, const KeyMapPlan&, bool*) const override { return {}; }
  bool SendLight(DeviceLink&, ReportSender&, const LightSetting&,
                 LightProtocolState&) const override {
    return false;
  }
  ResetOutcome Reset(DeviceLink&, ReportSender&) const override { return ResetOutcome::NotSent; }
  bool TakesSingleKey() const override { return false; }
  bool HasSlotTables() const override { return false; }
  bool ReportsFirmwareVersion() const override { return false; }
  bool SelectsModeBeforeParameters() const override { return false; }
  bool TakesStream() const override { return false; }
  bool HasCustomColourSlots() const override { return false; }
  bool PlaysMusicItself() const override { return false; }
  bool CountsDirectionsFromOne() const override { return false; }
  bool ReachedThroughReceiver() const override { return false; }
};

}  // namespace

// Each static is built once, on the first call, and lives until the program ends, so a caller may
// keep the returned reference. Types 150 and 200 both have command set 1, but 200 gets the
// instance lit as second. Type 250 gets the second family, and 300 or above gets NoFamily. Any
// type at or below 200, including zero and negatives, counts as command set 1.
const KeyboardFamily& Family(int deviceType) {
  static const FirstFamily first(false);
  static const FirstFamily firstLitAsSecond(true);
  static const SecondFamily second;
  static const NoFamily none;
  switch (CommandFamily(deviceType)) {
    case 1: return deviceType == 200 ? firstLitAsSecond : first;
    case 2: return second;
    default: return none;
  }
}

}  // namespace brumkey

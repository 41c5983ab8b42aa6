#pragma once
// The command sets a keyboard speaks, one object each behind one interface:
// everything that depends on a device type's family is asked of
// Family(deviceType), never worked out from the number.
namespace brumkey {

class DeviceLink;
class ReportSender;
struct KeyMapPlan;
struct LightSetting;
struct LightProtocolState;
struct TransferResult;
enum class ResetOutcome;

// Command set of a device type: 1 up to 200, 2 for 201-299, 0 (none) above.
inline int CommandFamily(int deviceType) {
  return deviceType <= 200 ? 1 : deviceType <= 299 ? 2 : 0;
}

class KeyboardFamily {
 public:
  virtual ~KeyboardFamily() = default;
  // 1 or 2; 0 for device types no command set covers.
  virtual int Number() const = 0;

  // The key map of `plan`; `complete` is set once the keyboard holds all
  // of it.
  virtual TransferResult SendKeyMap(ReportSender& sender, const KeyMapPlan& plan,
                                    bool* complete) const = 0;
  // One light setting; updates the parameters-follow flag. False when
  // nothing was sent.
  virtual bool SendLight(DeviceLink& link, ReportSender& sender, const LightSetting& row,
                         LightProtocolState& state) const = 0;
  virtual ResetOutcome Reset(DeviceLink& link, ReportSender& sender) const = 0;

  // A changed key can go alone, into the slot the keyboard's table shows.
  virtual bool TakesSingleKey() const = 0;
  // The keyboard's slot tables can be read (and stored keys pruned by them).
  virtual bool HasSlotTables() const = 0;
  virtual bool ReportsFirmwareVersion() const = 0;
  // A light command selects the mode until one did; its parameters follow.
  virtual bool SelectsModeBeforeParameters() const = 0;
  // It may be reached through a wireless receiver, where only the lighting
  // and settings travel.
  virtual bool ReachedThroughReceiver() const = 0;

  // Type 200 speaks the first command set, but its lighting is the second's:
  // these four answer for the type, not only the command set.
  // Per-key colours streamed from the host (over the cable).
  virtual bool TakesStream() const = 0;
  virtual bool HasCustomColourSlots() const = 0;
  // The keyboard runs its own music effect from a level the host sends.
  virtual bool PlaysMusicItself() const = 0;
  // Light directions are stored as 1 and 2 rather than 0 and 1.
  virtual bool CountsDirectionsFromOne() const = 0;
};

const KeyboardFamily& Family(int deviceType);

}  // namespace brumkey

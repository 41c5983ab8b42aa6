#pragma once
// Turning captured key events into macro events: which keys count, how
// auto-repeat is dropped, how the delay before each event is written into
// the event before it, and the 80-key-event limit.
#include <cstdint>
#include <set>
#include <string>

namespace brumkey {

// Where recorded events go (the page's event list).
class RecordTarget {
 public:
  virtual ~RecordTarget() = default;
  // The delay after the last event so far; nothing when there is none.
  virtual void SetLastDelay(int delayMs) = 0;
  virtual void Append(const std::wstring& legend, int type, int vk) = 0;
};

// Media and browser keys, which never become macro events.
bool IsNeverRecordedKey(int vk);

class MacroRecorder {
 public:
  enum class Outcome {
    NotRecording,  // the event was not for us
    Skipped,       // swallowed without a macro event
    Recorded,
    LimitReached,  // recorded, and the macro is now full
  };

  // delayMode: 1 recorded delays, 2 none, 3 fixed (fixedDelayMs).
  // keyEvents: key events the macro already holds.
  void Start(int delayMode, int fixedDelayMs, int keyEvents);
  void Stop();
  bool Recording() const { return recording_; }
  int KeyEvents() const { return keyEvents_; }
  const std::set<int>& Held() const { return held_; }

  // One hook record (message, virtual key, scan code, flags) at wall-clock
  // time nowMs.
  Outcome OnKey(unsigned message, uint32_t vk, uint32_t scanCode, uint32_t flags, int64_t nowMs,
                RecordTarget& target);

 private:
  bool recording_ = false;
  int delayMode_ = 1;
  int fixedDelay_ = 10;
  int64_t lastTime_ = 0;
  int keyEvents_ = 0;
  std::set<int> held_;
};

}  // namespace brumkey

/*
 * Turns hook key records into macro events while recording is on. OnKey normalises the virtual
 * key, drops keys that are never recorded and drops auto-repeats. It then writes the time since
 * the previous event onto that event and appends the new one through RecordTarget. Start must come
 * first: it resets the timing and the held-key set, and until it runs OnKey returns NotRecording.
 */
#include "keys/macro_recorder.h"

#include <algorithm>

#include "keys/key_codes.h"
#include "keys/macro_model.h"
#include "store/profile_store.h"

namespace brumkey {
namespace {

constexpr unsigned kKeyDown = 0x0100, kKeyUp = 0x0101, kSysKeyDown = 0x0104, kSysKeyUp = 0x0105;

// Keypad keys reported by their navigation meaning, back to the keypad.
int KeypadByScanCode(uint32_t scan) {
  // Any scan code not listed gives 0, which leaves the reported key as it is.
  switch (scan) {
    case 71: return 103;
    case 72: return 104;
    case 73: return 105;
    case 75: return 100;
    case 76: return 101;
    case 77: return 102;
    case 79: return 97;
    case 80: return 98;
    case 81: return 99;
    case 82: return 96;
    case 83: return 110;
    default: return 0;
  }
}

}  // namespace

bool IsNeverRecordedKey(int vk) { return (vk >= 166 && vk <= 180) || vk == 182 || vk == 183; }

void MacroRecorder::Start(int delayMode, int fixedDelayMs, int keyEvents) {
  recording_ = true;
  delayMode_ = delayMode == 2 || delayMode == 3 ? delayMode : 1;
  fixedDelay_ = std::clamp(fixedDelayMs, 0, kMaxEventDelayMs);
  keyEvents_ = keyEvents;
  // Zero marks that there is no previous event, so the first recorded event adds no delay.
  lastTime_ = 0;
  // Keys held before the start would swallow their next press as a repeat.
  held_.clear();
}

void MacroRecorder::Stop() {
  recording_ = false;
  lastTime_ = 0;
}

MacroRecorder::Outcome MacroRecorder::OnKey(unsigned message, uint32_t vkIn, uint32_t scan, uint32_t flags,
                                            int64_t nowMs, RecordTarget& target) {
  if (!recording_) return Outcome::NotRecording;
  const bool press = message == kKeyDown || message == kSysKeyDown;
  const bool release = message == kKeyUp || message == kSysKeyUp;
  if (!press && !release) return Outcome::Skipped;

  int vk = static_cast<int>(vkIn);
  if ((press && flags == 0) || (release && flags == 0x80)) {
    if (const int kp = KeypadByScanCode(scan)) vk = kp;
  } else if (((press && flags == 0x01) || (release && flags == 0x81)) && scan == 28) {
    vk = 108;
  }
  if (vk == 0) return Outcome::Skipped;
  // The generic forms of these three keys each become one fixed code, so a press and its release
  // are tracked in held_ under the same value.
  if (vk == 16) vk = 160;
  if (vk == 17) vk = 162;
  if (vk == 18) vk = 164;
  if (IsNeverRecordedKey(vk)) return Outcome::Skipped;

  if (press) {
    if (held_.count(vk)) return Outcome::Skipped;  // auto-repeat
    held_.insert(vk);
  } else {
    // A release is recorded even when its press came before Start and was never in held_.
    held_.erase(vk);
  }

  int elapsed = 0;
  // Times 1000 then 1250 write 250 onto the previous event; a clock that went backwards, or a gap
  // over kMaxEventDelayMs, writes kMaxEventDelayMs.
  if (lastTime_ != 0) {
    const int64_t d = nowMs - lastTime_;
    elapsed = d < 0 || d > kMaxEventDelayMs ? kMaxEventDelayMs : static_cast<int>(d);
  }
  lastTime_ = nowMs;
  const int delay = delayMode_ == 1 ? elapsed : delayMode_ == 3 ? fixedDelay_ : 0;
  if (delay != 0) target.SetLastDelay(delay);
  target.Append(KeyLegend(VkToKeyCode(vk)), press ? kEventPress : kEventRelease, vk);
  // Presses and releases both count, starting from the events the macro already holds; recording_
  // stays true at the limit, so stopping is left to Stop.
  if (++keyEvents_ >= kMaxMacroKeyEvents) return Outcome::LimitReached;
  return Outcome::Recorded;
}

}  // namespace brumkey

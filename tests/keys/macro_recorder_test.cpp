// Captured key events as macro events: delay modes, auto-repeat, keys never
// recorded, the keypad by scan code, the key-event limit.
#include "keys/macro_recorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/platform/key_capture.h"
#include "keys/key_codes.h"

namespace brumkey {
namespace {

// One appended macro event as the target sees it; the defaulted == lets whole rows be compared.
struct Row {
  std::wstring legend;
  int type = 0;
  int vk = 0;
  int delay = 0;
  bool operator==(const Row&) const = default;
};

class ListTarget : public RecordTarget {
 public:
  // The recorder reports a wait by setting the delay of the last appended row; with no rows, the
  // wait is dropped.
  void SetLastDelay(int d) override {
    if (!rows.empty()) rows.back().delay = d;
  }
  void Append(const std::wstring& legend, int type, int vk) override { rows.push_back({legend, type, vk, 0}); }
  std::vector<Row> rows;
};

constexpr unsigned kDown = 0x100, kUp = 0x101;

MacroRecorder::Outcome Tap(MacroRecorder& r, ListTarget& t, unsigned msg, uint32_t vk, int64_t at, uint32_t scan = 0,
                           uint32_t flags = 0) {
  // An up message with no explicit flags is sent with flags 0x80, the value the capture table
  // gives releases; explicit flags are passed unchanged.
  return r.OnKey(msg, vk, scan, flags == 0 && msg == kUp ? 0x80 : flags, at, t);
}

TEST(MacroRecorder, EachDelayModeWritesTheWaitIntoTheEventBefore) {
  struct Case {
    int mode, fixed;
    std::vector<int> delays;  // of the pre-existing row, then A down, A up, B down
  };
  // Mode 1 records real gaps: the existing row gets 0, A down gets 120, and the 40-second pause is
  // stored as 31000. Mode 2 records no waits. Mode 3 writes the fixed 50 into each row before a
  // new event, while the last row stays 0 because nothing follows it.
  const Case cases[] = {
      {1, 0, {0, 120, 31000, 0}},
      {2, 50, {0, 0, 0, 0}},
      {3, 50, {50, 50, 50, 0}},
  };
  for (const Case& c : cases) {
    ListTarget t;
    t.rows.push_back({L"X", kEventPress, 'X', 0});
    MacroRecorder r;
    // The third argument seeds the key-event count: 1 for the existing row, so three taps end at
    // KeyEvents 4.
    r.Start(c.mode, c.fixed, 1);
    Tap(r, t, kDown, 'A', 1000);
    Tap(r, t, kUp, 'A', 1120);
    Tap(r, t, kDown, 'B', 1120 + 40000);  // a 40-second pause
    ASSERT_EQ(t.rows.size(), 4u) << c.mode;
    std::vector<int> got;
    for (const Row& row : t.rows) got.push_back(row.delay);
    EXPECT_EQ(got, c.delays) << "mode " << c.mode;
    EXPECT_EQ(t.rows[1], (Row{L"A", kEventPress, 'A', got[1]}));
    EXPECT_EQ(t.rows[2].type, kEventRelease);
    EXPECT_EQ(r.KeyEvents(), 4);
  }
}

TEST(MacroRecorder, HeldKeysRecordOnePressAndOneRelease) {
  ListTarget t;
  MacroRecorder r;
  r.Start(2, 0, 0);
  EXPECT_EQ(Tap(r, t, kDown, 'K', 1), MacroRecorder::Outcome::Recorded);
  // Repeated downs while K is held are Skipped, so only the first down and the up become rows.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Tap(r, t, kDown, 'K', 2 + i), MacroRecorder::Outcome::Skipped);
  EXPECT_EQ(Tap(r, t, kUp, 'K', 10), MacroRecorder::Outcome::Recorded);
  EXPECT_EQ(t.rows.size(), 2u);
}

TEST(MacroRecorder, KeysHeldFromBeforeTheStartAreForgotten) {
  ListTarget t;
  MacroRecorder r;
  r.Start(2, 0, 0);
  Tap(r, t, kDown, 'Q', 1);
  r.Stop();  // stopped with Q still down
  // A new Start clears the held set, so Q's next down is recorded, not treated as a repeat.
  r.Start(2, 0, 0);
  EXPECT_TRUE(r.Held().empty());
  EXPECT_EQ(Tap(r, t, kDown, 'Q', 5), MacroRecorder::Outcome::Recorded);
}

TEST(MacroRecorder, MediaKeysAndUnknownKeysAreSwallowedWithoutAnEvent) {
  ListTarget t;
  MacroRecorder r;
  r.Start(1, 0, 0);
  // These codes, and 0, are Skipped and append nothing.
  for (uint32_t vk : {166u, 173u, 175u, 180u, 182u, 183u, 0u})
    EXPECT_EQ(Tap(r, t, kDown, vk, 1), MacroRecorder::Outcome::Skipped) << vk;
  EXPECT_TRUE(t.rows.empty());
  // Media select is recorded; a key the legend table does not know shows
  // an empty legend.
  EXPECT_EQ(Tap(r, t, kDown, 181, 2), MacroRecorder::Outcome::Recorded);
  // 0xF5 is recorded with an empty legend.
  EXPECT_EQ(Tap(r, t, kDown, 0xF5, 3), MacroRecorder::Outcome::Recorded);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].legend, L"");
  // 0x0200 is neither kDown nor kUp, so it is Skipped.
  EXPECT_EQ(Tap(r, t, 0x0200, 'A', 4), MacroRecorder::Outcome::Skipped);  // not a key message
}

TEST(MacroRecorder, KeypadByScanCodeModifiersBySideAndLegends) {
  struct Case {
    unsigned msg;
    uint32_t vk, scan, flags;
    int recorded;
    const wchar_t* legend;
  };
  // Flag bit 0x01 tells apart keys with the same vk and scan: vk 36 with scan 71 records as 103
  // without it and as 36 with it, and vk 13 with it becomes 108. Generic modifiers are recorded by
  // side: 16 becomes 160, 17 becomes 162, 18 becomes 164.
  const Case cases[] = {
      {kDown, 36, 71, 0, 103, L"7"},             // keypad 7 without Num Lock
      {kDown, 36, 71, 0x01, 36, L"HOME"},        // the navigation Home
      {kDown, 13, 28, 0x01, 108, L"Enter"},      // keypad Enter
      {kDown, 13, 28, 0, 13, L"ENTER"},
      {kDown, 16, 42, 0, 160, L"SHIFT"},
      {kDown, 161, 54, 0, 161, L"RSHIFT"},
      {kDown, 17, 29, 0, 162, L"CTRL"},
      {kDown, 18, 56, 0x20, 164, L"ALT"},
  };
  for (const Case& c : cases) {
    ListTarget t;
    MacroRecorder r;
    r.Start(2, 0, 0);
    r.OnKey(c.msg, c.vk, c.scan, c.flags, 1, t);
    ASSERT_EQ(t.rows.size(), 1u) << c.vk;
    EXPECT_EQ(t.rows[0].vk, c.recorded) << c.vk << "/" << c.scan;
    EXPECT_EQ(t.rows[0].legend, c.legend) << c.recorded;
  }
}

TEST(MacroRecorder, StopsAtEightyKeyEvents) {
  ListTarget t;
  MacroRecorder r;
  // Seeded at 78, the down reaches 79, and the up reaches 80, which returns LimitReached instead
  // of Recorded.
  r.Start(2, 0, 78);
  EXPECT_EQ(Tap(r, t, kDown, 'A', 1), MacroRecorder::Outcome::Recorded);
  EXPECT_EQ(Tap(r, t, kUp, 'A', 2), MacroRecorder::Outcome::LimitReached);
  EXPECT_EQ(r.KeyEvents(), 80);
}

TEST(MacroRecorder, NothingIsTakenWhileNotRecording) {
  ListTarget t;
  MacroRecorder r;
  // Without Start, OnKey returns NotRecording and appends nothing.
  EXPECT_EQ(Tap(r, t, kDown, 'A', 1), MacroRecorder::Outcome::NotRecording);
  EXPECT_TRUE(t.rows.empty());
}

// The capture's key table gives the records a standard board's hook gives.
TEST(KeyCaptureTable, InputCodesBecomeHookRecords) {
  struct Case {
    int code;
    bool release;
    uint32_t vk, scan, flags;
  };
  // Releases add 0x80 to the flags: code 30 up gives 0x80, and code 96 up gives 0x81 with scan 28.
  // Codes 102 and 100 share scan 71 and 56 with other keys and differ only by flag 0x01.
  const Case cases[] = {
      {30, false, 'A', 30, 0},      {30, true, 'A', 30, 0x80},  {2, false, '1', 2, 0},
      {71, false, 103, 71, 0},      {102, false, 36, 71, 0x01}, {96, true, 13, 28, 0x81},
      {42, false, 160, 42, 0},      {54, false, 161, 54, 0},    {100, false, 165, 56, 0x01},
      {115, false, 175, 0x30, 0x01}, {59, false, 112, 59, 0},   {88, false, 123, 88, 0},
  };
  for (const Case& c : cases) {
    KeyHookEvent e;
    ASSERT_TRUE(HookEventForInputCode(c.code, c.release, e)) << c.code;
    EXPECT_EQ(e.vkCode, c.vk) << c.code;
    EXPECT_EQ(e.scanCode, c.scan) << c.code;
    EXPECT_EQ(e.flags, c.flags) << c.code;
    EXPECT_EQ(e.message, c.release ? kHookKeyUp : kHookKeyDown);
  }
  KeyHookEvent e;
  // Negative, zero or unmapped codes return false.
  for (int bad : {-1, 0, 84, 240, 256, 100000}) EXPECT_FALSE(HookEventForInputCode(bad, false, e)) << bad;
}

TEST(KeyCaptureScripted, RefusedStartHoldsNothingAndLostGrabReportsItsEnd) {
  ScriptedKeyCapture c;
  // RefuseGrabs is set on the class and still applies to the next Start, so it is switched back
  // off before the Start that must succeed.
  ScriptedKeyCapture::RefuseGrabs(true);
  EXPECT_FALSE(c.Start({}));
  EXPECT_FALSE(c.Error().empty());
  EXPECT_FALSE(ScriptedKeyCapture::Running());
  ScriptedKeyCapture::RefuseGrabs(false);
  int keys = 0;
  bool lost = false;
  // Start takes a key callback and an end callback.
  ASSERT_TRUE(c.Start({[&](const KeyHookEvent&) { ++keys; }, [&](CaptureEnd) { lost = true; }}));
  EXPECT_TRUE(ScriptedKeyCapture::InjectInputCode(30, false));
  EXPECT_EQ(keys, 1);
  // Losing the grab fires the end callback and leaves the capture inactive; afterwards injection
  // returns false and reaches no callback.
  EXPECT_TRUE(ScriptedKeyCapture::LoseGrab());
  EXPECT_TRUE(lost);
  EXPECT_FALSE(c.Active());
  EXPECT_FALSE(ScriptedKeyCapture::InjectInputCode(30, true));
  EXPECT_EQ(keys, 1);
}

}  // namespace
}  // namespace brumkey

// The simulated keyboard's memory kept in its state file: what a command
// stored comes back in a keyboard made later from the same file, stream
// frames never touch it, and a damaged file gives an empty keyboard and one
// line on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device/sim/firmware_model.h"
#include "device/sim/simulated_keyboard.h"
#include "support/temp_dir.h"

namespace brumkey {
namespace {

using Report = std::pair<SimReportKind, std::vector<uint8_t>>;

// A 65-byte output report: command, length byte, offset, payload.
Report Output(uint8_t cmd, uint8_t valid, uint16_t offset, std::vector<uint8_t> payload) {
  // Byte 0 stays 0, and the offset is little-endian: offset 300 gives bytes 0x2C and 0x01.
  std::vector<uint8_t> r(65, 0);
  r[1] = cmd;
  r[2] = valid;
  r[3] = offset & 0xFF;
  r[4] = offset >> 8;
  std::copy(payload.begin(), payload.end(), r.begin() + 5);
  return {SimReportKind::Output, r};
}

// A 65-byte output report with these bytes from the command on.
Report Short(std::vector<uint8_t> bytes) {
  std::vector<uint8_t> r(65, 0);
  // The given bytes start at index 1, and the rest of the 65 stay zero.
  std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
  return {SimReportKind::Output, r};
}

Report Feature(std::vector<uint8_t> bytes) {
  // Report id 7 is put first and the result is padded or cut to 8 bytes, so Feature({0xFB})
  // becomes 7, 0xFB and six zeros.
  bytes.insert(bytes.begin(), 0x07);
  bytes.resize(8, 0);
  return {SimReportKind::FeatureSet, bytes};
}

// A second-family macro block (168 bytes) as its 28 feature reports.
std::vector<Report> SecondFamilyMacro(uint8_t slot, uint8_t owner, uint8_t plays, std::vector<uint8_t> rows) {
  // The block starts with 1, slot, owner and plays, then the rows, and is padded with zeros to 168
  // bytes, which is 28 chunks of 6.
  std::vector<uint8_t> block = {1, slot, owner, plays};
  block.insert(block.end(), rows.begin(), rows.end());
  block.resize(168, 0);
  std::vector<Report> out;
  for (size_t k = 0; k < 168; k += 6) {
    // Only the first chunk carries 0xF1 before its six block bytes; later chunks carry 0x00.
    std::vector<uint8_t> f = {static_cast<uint8_t>(k == 0 ? 0xF1 : 0x00)};
    f.insert(f.end(), block.begin() + k, block.begin() + k + 6);
    out.push_back(Feature(f));
  }
  return out;
}

std::shared_ptr<SimulatedKeyboard> Keyboard(int type, int mode, const std::string& path) {
  auto kb = std::make_shared<SimulatedKeyboard>(0x1209, 0x0001, L"K", type, mode,
                                                SimulatedKeyboard::StandardCollections(type));
  // Each call makes a new keyboard bound to the state file at path, so keyboards made later read
  // what earlier ones stored.
  InstallProtocolFirmware(*kb, 0x0105, path);
  return kb;
}

void Send(SimulatedKeyboard& kb, const std::vector<Report>& reports, int interfaceNumber = 1) {
  for (Report r : reports) {
    bool disconnect = false;
    // Each report is checked to be accepted; the disconnect flag is ignored. ASSERT here only
    // leaves Send.
    ASSERT_GE(kb.Deliver(r.first, interfaceNumber, r.second.data(), r.second.size(), 0, &disconnect), 0);
  }
}

// The part a keyboard keeps in its own memory, field by field.
void ExpectSameStored(const FirmwareState& a, const FirmwareState& b) {
  // Only stored fields are compared; run counters such as light.commands are left out.
  EXPECT_EQ(a.keyTable, b.keyTable);
  EXPECT_EQ(a.customColours, b.customColours);
  const auto light = [](const FirmwareLight& l) {
    return std::vector<int>{l.mode, l.params, l.red, l.green, l.blue, l.brightness,
                            l.speed, l.direction, l.colorindex, l.customSlot};
  };
  EXPECT_EQ(light(a.light), light(b.light));
  const auto macro = [](const FirmwareMacroSlot& m) {
    std::vector<int> v = {m.owner, m.playCount, m.rowCount, m.declaredBytes};
    for (const auto& e : m.events) v.insert(v.end(), {e.usage, e.release, e.delayMs});
    return v;
  };
  ASSERT_EQ(a.firstMacros.size(), b.firstMacros.size());
  for (const auto& [slot, m] : a.firstMacros) {
    ASSERT_TRUE(b.firstMacros.count(slot)) << slot;
    EXPECT_EQ(macro(m), macro(b.firstMacros.at(slot))) << "slot " << slot;
  }
  // The 14 second-family macro slots are compared index by index.
  for (int n = 0; n < 14; ++n) EXPECT_EQ(macro(a.macroSlots[n]), macro(b.macroSlots[n])) << "slot " << n;
  EXPECT_EQ(a.comboSlots, b.comboSlots);
}

bool StoredEmpty(const FirmwareState& s) {
  FirmwareState fresh;
  // The fresh state gets the same family, so the two encodings differ only in stored content.
  fresh.family = s.family;
  return EncodeStoredState(s) == EncodeStoredState(fresh);
}

struct RoundTrip {
  const char* name;
  int type, mode;
  std::vector<Report> reports;
  std::function<bool(const FirmwareState&)> holds;  // what the commands stored
};

std::vector<RoundTrip> RoundTrips() {
  std::vector<uint8_t> table(60);
  // The values wrap in uint8_t: entry 59 is 59*7+1 = 414, stored as 158. The second report at
  // offset 300 puts that value at keyTable[359].
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> colours = {0xFF, 0x10, 0x20, 1, 0x00, 0x80, 0x00, 1};
  // Slot 3: plays 2, rows: A down (10 ms), A up (300 ms).
  const std::vector<uint8_t> firstMacro = {3, 2, 2, 0x04, 10, 0x80, 0x04, 0x2C, 0x01};
  std::vector<Report> second = SecondFamilyMacro(5, 0x1E, 3, {0x04, 0x21, 0x04, 0xA2});
  std::vector<Report> secondTwo = SecondFamilyMacro(13, 0x3A, 1, {0x05, 0x61});
  second.insert(second.end(), secondTwo.begin(), secondTwo.end());
  return {
      {"first family key table", 101, 0,
       {Output(0x8D, 60, 0, table), Output(0x8D, 60, 300, table)},
       [](const FirmwareState& s) { return s.keyTable[0] == 1 && s.keyTable[359] == static_cast<uint8_t>(59 * 7 + 1); }},
      {"first family macro", 101, 0,
       {{SimReportKind::Output, [&] {
          std::vector<uint8_t> r(65, 0);
          r[1] = 0x8E;
          // The length byte is one less than the macro's 9 bytes, so it is 8.
          r[2] = static_cast<uint8_t>(firstMacro.size() - 1);
          std::copy(firstMacro.begin(), firstMacro.end(), r.begin() + 5);
          return r;
        }()}},
       [](const FirmwareState& s) {
         return s.firstMacros.count(3) && s.firstMacros.at(3).events.size() == 2 &&
                s.firstMacros.at(3).events[1].release && s.firstMacros.at(3).events[1].delayMs == 300;
       }},
      {"first family light", 101, 0,
       {Short({0x88, 0, 5}), Short({0x89, 0, 0x23, 0x40, 0x50, 0x60, 0x03})},
       [](const FirmwareState& s) { return s.light.mode == 5 && s.light.green == 0x50 && s.light.brightness == 3; }},
      {"first family light by feature", 101, 0, {Feature({0xFF, 0xFF, 6, 2, 4, 0, 7})},
       [](const FirmwareState& s) { return s.light.mode == 7 && s.light.customSlot == 7; }},
      {"first family custom colours", 101, 0, {Output(0x8B, 8, 592, colours)},
       [](const FirmwareState& s) { return s.customColours[592] == 0xFF && s.customColours[599] == 1; }},
      {"second family macros", 201, 0, second,
       [](const FirmwareState& s) {
         return s.macroSlots[5].owner == 0x1E && s.macroSlots[5].events.size() == 2 &&
                s.macroSlots[13].owner == 0x3A && s.macroSlots[13].events.size() == 1;
       }},
      {"second family combination slots", 201, 0,
       {Feature({0xFA, 1, 1, 4, 0, 233}), Feature({0xFA, 1, 10, 0x2C, 0, 5})},
       [](const FirmwareState& s) { return s.comboSlots[1] == std::pair<uint8_t, uint8_t>{4, 233} && s.comboSlots[10].first == 0x2C; }},
      {"second family light", 201, 0, {Feature({0xF7, 255, 3, 1, 2, 4, 9})},
       [](const FirmwareState& s) { return s.light.mode == 256 && s.light.customSlot == 9; }},
      {"second family light through a receiver", 201, 1,
       {{SimReportKind::Output, [] {
          std::vector<uint8_t> r(65, 0);
          // This report is written from index 0 on, not through Output, and it goes to interface 0
          // because the mode is 1.
          const uint8_t head[] = {0, 0xBB, 0xAA, 0x99, 0x88, 0xAA, 2, 1, 0, 3, 4, 5};
          std::copy(std::begin(head), std::end(head), r.begin());
          return r;
        }()}},
       [](const FirmwareState& s) { return s.light.mode == 3 && s.light.brightness == 4; }},
      {"second family custom colours", 201, 0, {Output(0x8B, 8, 0, colours)},
       [](const FirmwareState& s) { return s.customColours[0] == 0xFF && s.customColours[5] == 0x80; }},
  };
}

TEST(SimStateFile, WhatCommandsStoredComesBackInTheNextKeyboard) {
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("kb.state");
    auto first = Keyboard(c.type, c.mode, path);
    // Mode 0 keyboards take commands on interface 1; the receiver case uses interface 0.
    Send(*first, c.reports, c.mode == 0 ? 1 : 0);
    const FirmwareState sent = ReadFirmwareState(*first);
    ASSERT_EQ(sent.errors, 0) << sent.lastError;
    ASSERT_TRUE(c.holds(sent));
    // The first keyboard is released, so the next one's state can only come from the file.
    first.reset();

    auto next = Keyboard(c.type, c.mode, path);
    const FirmwareState kept = ReadFirmwareState(*next);
    EXPECT_TRUE(c.holds(kept));
    ExpectSameStored(sent, kept);
    EXPECT_EQ(kept.light.commands, 0);  // a count of this run's commands, not stored
  }
}

TEST(SimStateFile, AFactoryResetIsKeptToo) {
  test::TempDir dir;
  const std::string path = dir.File("kb.state");
  auto kb = Keyboard(201, 0, path);
  Send(*kb, {Feature({0xFA, 1, 1, 4, 0, 233})});
  // The combination stored first must be gone in a keyboard made afterwards from the file.
  Send(*kb, {Feature({0xF0, 0xAA})});
  EXPECT_TRUE(StoredEmpty(ReadFirmwareState(*Keyboard(201, 0, path))));
}

TEST(SimStateFile, ReadsAndStreamFramesNeverWriteIt) {
  test::TempDir dir;
  const std::string path = dir.File("kb.state");
  auto second = Keyboard(201, 0, path);
  // None of these three feature sends writes the file, though one of them counts as a music
  // report.
  Send(*second, {Feature({0xFB}), Feature({0xFD}), Feature({0x23, 0x45, 0x67, 0x89, 1, 2, 3})});
  ASSERT_EQ(ReadFirmwareState(*second).musicReports, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  auto kb = Keyboard(101, 0, path);
  Send(*kb, {Output(0xF0, 0xF4, 0x01, {})}, 3);
  for (int frame = 0; frame < 3; ++frame)
    for (uint16_t k = 0; k < 10; ++k) Send(*kb, {Output(0xF1, 60, 60 * k, std::vector<uint8_t>(60, frame + 1))}, 3);
  ASSERT_EQ(ReadFirmwareState(*kb).streamChunks, 30);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The first light command on interface 1 is what creates the file.
  Send(*kb, {Short({0x88, 0, 2})});
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Two keyboard objects on one file stand for two processes simulating the
// same model: each sees what the other was sent.
TEST(SimStateFile, TwoKeyboardsOnOneFileAreOneKeyboard) {
  test::TempDir dir;
  const std::string path = dir.File("kb.state");
  auto window = Keyboard(201, 0, path);
  auto cli = Keyboard(201, 0, path);
  Send(*window, {Feature({0xFA, 1, 1, 4, 0, 233})});
  // The second keyboard sees the first one's write without being remade.
  EXPECT_EQ(ReadFirmwareState(*cli).comboSlots[1], (std::pair<uint8_t, uint8_t>{4, 233}));
  Send(*cli, {Feature({0xFA, 1, 2, 5, 0, 1})});
  const FirmwareState w = ReadFirmwareState(*window);
  EXPECT_EQ(w.comboSlots[1], (std::pair<uint8_t, uint8_t>{4, 233}));
  EXPECT_EQ(w.comboSlots[2], (std::pair<uint8_t, uint8_t>{5, 1}));
}

std::string ValidFile(int type) {
  test::TempDir dir;
  const std::string path = dir.File("kb.state");
  auto kb = Keyboard(type, 0, path);
  for (const RoundTrip& c : RoundTrips())
    if (c.type == type && c.mode == 0) Send(*kb, c.reports);
  std::ifstream in(path, std::ios::binary);
  // The content is read before dir goes out of scope.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int Lines(const std::string& text, const std::string& what) {
  int n = 0;
  // Counts occurrences, not lines. Searching resumes one character after each match, so
  // overlapping matches also count.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SimStateFile, CutAtAnyByteStartsEmptyAndSaysSoOnce) {
  for (int type : {101, 201}) {
    const std::string valid = ValidFile(type);
    ASSERT_GT(valid.size(), 100u);
    test::TempDir dir;
    const std::string path = dir.File("kb.state");
    // Every proper prefix is tried, from an empty file up to one byte short of the whole.
    for (size_t cut = 0; cut < valid.size(); ++cut) {
      WriteFile(path, valid.substr(0, cut));
      ::testing::internal::CaptureStderr();
      const FirmwareState s = ReadFirmwareState(*Keyboard(type, 0, path));
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(StoredEmpty(s)) << type << " cut at " << cut;
      // Exactly one "is unusable" message per load, never zero or repeated.
      ASSERT_EQ(Lines(err, "is unusable"), 1) << type << " cut at " << cut << ": " << err;
    }
    WriteFile(path, valid);
    ::testing::internal::CaptureStderr();
    // The whole file loads again with nothing on stderr, so the failures above come from the cuts
    // alone.
    EXPECT_FALSE(StoredEmpty(ReadFirmwareState(*Keyboard(type, 0, path))));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(SimStateFile, DamagedFilesStartEmpty) {
  const std::string valid = ValidFile(201);
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = valid;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A missing pattern fails the check and leaves the valid text unchanged, so that case then
    // fails too.
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a later version", replaced("keyboard 1\n", "keyboard 2\n")},
      {"the other family", replaced("family 2", "family 1")},
      {"a huge event count", replaced("macro 5 30 3 0 0 2 ", "macro 5 30 3 0 0 4294967296 ")},
      {"an event count beyond the events", replaced("macro 5 30 3 0 0 2 ", "macro 5 30 3 0 0 255 ")},
      {"a negative count", replaced("macro 5 30 3 0 0 2 ", "macro 5 30 3 0 0 -2 ")},
      {"a slot beyond the table", replaced("combo 1 ", "combo 11 ")},
      {"a macro slot beyond the table", replaced("macro 13 ", "macro 14 ")},
      {"a slot twice", replaced("combo 10 ", "combo 1 ")},
      {"a byte beyond 255", replaced("combo 1 4 233", "combo 1 4 256")},
      {"a short colour table", replaced("colours ff", "colours f")},
      {"no colour table", replaced("colours ", "colour ")},
      {"a line twice", replaced("light ", "light 0 0 0 0 0 0 0 0 0 0\nlight ")},
      {"a number with junk", replaced("combo 1 4 233", "combo 1 4 233x")},
      {"a zero byte", replaced("combo 1 4 233", std::string("combo 1 4 2\0" "33", 13))},
      {"text after the end", valid + "combo 3 4 5\nend\n"},
      {"no end", replaced("end\n", "")},
      {"nothing", ""},
      {"far too big", valid.substr(0, valid.size() - 4) + std::string(5 << 20, '\n') + "end\n"},
  };
  test::TempDir dir;
  const std::string path = dir.File("kb.state");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    ::testing::internal::CaptureStderr();
    auto kb = Keyboard(201, 0, path);
    EXPECT_TRUE(StoredEmpty(ReadFirmwareState(*kb)));
    // Still a working keyboard, which writes a whole file over the damaged one.
    Send(*kb, {Feature({0xFA, 1, 3, 7, 0, 8})});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(err, "is unusable"), 1) << err;
    // A keyboard made afterwards reads the rewritten file and finds the new combination in slot 3.
    EXPECT_EQ(ReadFirmwareState(*Keyboard(201, 0, path)).comboSlots[3], (std::pair<uint8_t, uint8_t>{7, 8}));
  }
}

TEST(SimStateFile, AFolderInItsPlaceStartsEmpty) {
  test::TempDir dir;
  const std::string path = dir.File("kb.state");
  // A directory sits at the state file's path, so the file can be neither read nor written.
  std::filesystem::create_directory(path);
  ::testing::internal::CaptureStderr();
  auto kb = Keyboard(101, 0, path);
  EXPECT_TRUE(StoredEmpty(ReadFirmwareState(*kb)));
  // It cannot be written either: the keyboard works on, and says so once.
  Send(*kb, {Short({0x88, 0, 2})});
  Send(*kb, {Short({0x88, 0, 3})});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The state is still kept in memory: the second light command's mode 3 reads back.
  EXPECT_EQ(ReadFirmwareState(*kb).light.mode, 3);
  // Two failed writes still give only one message.
  EXPECT_EQ(Lines(err, "simulated keyboard's state"), 1) << err;
}

}  // namespace
}  // namespace brumkey

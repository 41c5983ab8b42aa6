// Version texts, version comparison, firmware numbers and package digests.
#include <gtest/gtest.h>

#include "update/sha256.h"
#include "update/version.h"

namespace brumkey {
namespace {

TEST(ParseVersionText, DigitsSeparatedByDotsOnly) {
  struct Row {
    std::string bytes;
    std::optional<std::string> version;
  } rows[] = {
      {"1.2.4", "1.2.4"},
      {" 1.2.4\r\n", "1.2.4"},
      {"\t209\n", "209"},
      {"1234567890", "1234567890"},    // 10 characters
      {"10.20.30.40", std::nullopt},   // 11 characters
      {"12345678901", std::nullopt},
      {"", std::nullopt},
      {" \r\n", std::nullopt},
      {"Not Found", std::nullopt},
      {"<html>", std::nullopt},
      {"1..2", std::nullopt},
      {".1", std::nullopt},
      {"1.", std::nullopt},
      {"1.2 3", std::nullopt},
      {"1.2/../x", std::nullopt},
      {"-1.2", std::nullopt},
      {"1.2\xef\xbc\x8e", std::nullopt},
      {std::string("1.2\0", 4), std::nullopt},
  };
  // Streaming r.bytes names the failing row in the test output.
  for (const Row& r : rows) EXPECT_EQ(ParseVersionText(r.bytes), r.version) << r.bytes;
}

// The rows give CompareVersions four results: 1 when the remote is larger, 0 when equal, -1 when
// the local is larger, and 2 whenever the part counts differ, even for "1.2" against "1.2.0".
// Parts compare as numbers, so "1.10" beats "1.9" and "01.2" equals "1.2". A 2 says nothing about
// direction, so IsRemoteNewer decides those rows separately.
TEST(CompareVersions, TableAndTheInstallDecision) {
  struct Row {
    const char* local;
    const char* remote;
    int compare;
    bool newer;
  } rows[] = {
      {"1.2.3", "1.2.4", 1, true},
      {"1.2.3", "1.2.3", 0, false},
      {"1.10", "1.9", -1, false},
      {"1.2", "1.2.0", 2, false},   // same version, written longer: nothing to install
      {"2.0.0", "1.0", 2, false},   // never a downgrade
      {"1.2", "1.2.1", 2, true},
      {"1.0", "2.0.0", 2, true},
      {"1.9", "1.10", 1, true},
      {"01.2", "1.2", 0, false},
      {"1.0.0", "9999999999", 2, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompareVersions(r.local, r.remote), r.compare) << r.local << " " << r.remote;
    // Only a strictly larger remote is an install, so equal versions and downgrades both give
    // false.
    EXPECT_EQ(IsRemoteNewer(r.local, r.remote), r.newer) << r.local << " " << r.remote;
  }
}

// FirmwareVersionNumber prints the value in hex and reads the leading decimal digits back: 0x0210
// becomes "210", which gives 210.
TEST(FirmwareVersionNumber, HexDigitsReadAsDecimal) {
  EXPECT_EQ(FirmwareVersionNumber(0x0210), 210);
  EXPECT_EQ(FirmwareVersionNumber(0x0105), 105);
  // 0x01A5 prints as "1a5", and reading stops at the "a", which leaves 1.
  EXPECT_EQ(FirmwareVersionNumber(0x01A5), 1);  // reading stops at the letter
  EXPECT_EQ(FirmwareTextNumber("209"), 209);
  // FirmwareTextNumber also stops at the first non-digit, so "2.11" gives 2.
  EXPECT_EQ(FirmwareTextNumber("2.11"), 2);
  // Both functions return numbers on one scale, so a device's 0x0210 sits between the texts "209"
  // and "211".
  EXPECT_LT(FirmwareVersionNumber(0x0210), FirmwareTextNumber("211"));
  EXPECT_GT(FirmwareVersionNumber(0x0210), FirmwareTextNumber("209"));
}

// Sha256Hex returns lowercase hex. ParseSha256Text accepts uppercase input, skips leading newlines
// and ignores a trailing file name. It returns the lowercase form of exactly 64 hex digits.
TEST(Sha256, KnownDigestsAndDigestFiles) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string d = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  EXPECT_EQ(ParseSha256Text(d + "  Keyboard-Software-1.2.4.zip\n"), Sha256Hex("abc"));
  EXPECT_EQ(ParseSha256Text("\n" + d), Sha256Hex("abc"));
  EXPECT_EQ(ParseSha256Text(d.substr(1)), std::nullopt);
  // Here 65 hex digits in a row are rejected rather than cut down to the first 64.
  EXPECT_EQ(ParseSha256Text(d + "0"), std::nullopt);
  EXPECT_EQ(ParseSha256Text("g" + d.substr(1)), std::nullopt);
  EXPECT_EQ(ParseSha256Text("Not Found"), std::nullopt);
}

}  // namespace
}  // namespace brumkey

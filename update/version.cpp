/*
 * Validates version texts from the update server and compares versions part by part. Split cuts a
 * version at every dot and keeps empty parts, and PartNumber reads the leading decimal digits of
 * each part, so CompareVersions and IsRemoteNewer compare numbers rather than text. The firmware
 * functions reuse PartNumber, on hex text for the keyboard's version.
 */
#include "update/version.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace brumkey {

namespace {

std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    // Example: "1..2." splits into "1", "", "2" and ""; an empty input gives one empty part, which
    // reads as 0.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Leading decimal digits after optional blanks and sign, saturating; 0 when
// there are none.
int64_t PartNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Clamping keeps the value inside int range, so the int casts in the firmware functions hold;
    // "99999999999" reads as 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return negative ? -v : v;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> ParseVersionText(std::string_view bytes) {
  size_t b = 0, e = bytes.size();
  while (b < e && IsBlank(bytes[b])) ++b;
  while (e > b && IsBlank(bytes[e - 1])) --e;
  const std::string_view t = bytes.substr(b, e - b);
  if (t.empty() || t.size() > kMaxVersionLength) return std::nullopt;
  bool digitBefore = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return std::nullopt;
    }
  }
  if (!digitBefore) return std::nullopt;  // a trailing dot
  return std::string(t);
}

int CompareVersions(std::string_view local, std::string_view remote) {
  const std::vector<std::string_view> l = Split(local), r = Split(remote);
  // Example: "1.2" against "1.2.0" returns 2, although IsRemoteNewer reads the two as equal.
  if (l.size() != r.size()) return 2;
  for (size_t i = 0; i < l.size(); ++i) {
    const int64_t a = PartNumber(l[i]), b = PartNumber(r[i]);
    if (a != b) return b > a ? 1 : -1;
  }
  return 0;
}

bool IsRemoteNewer(std::string_view local, std::string_view remote) {
  const std::vector<std::string_view> l = Split(local), r = Split(remote);
  for (size_t i = 0; i < std::max(l.size(), r.size()); ++i) {
    const int64_t a = i < l.size() ? PartNumber(l[i]) : 0;
    const int64_t b = i < r.size() ? PartNumber(r[i]) : 0;
    if (a != b) return b > a;
  }
  return false;
}

int FirmwareVersionNumber(uint16_t version) {
  char hex[8];
  // Example: 0x0210 prints as "210" and reads as 210, while 0x1a0 prints as "1a0" and reads as 1.
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(version));
  return static_cast<int>(PartNumber(hex));
}

int FirmwareTextNumber(std::string_view text) { return static_cast<int>(PartNumber(text)); }

}  // namespace brumkey

/*
 * Works out why a keyboard's HID interfaces can or cannot be opened and what the user should do
 * about it. UdevRuleFolders picks the folders to search, and FindUdevRule reports the first that
 * holds the rule file. ClassifyAccess combines that with one interface's facts to give a state and
 * a fix, which the two Name functions turn into stable words. ModeText renders permission bits for
 * display. DescriptorHasVendorCollection scans a HID report descriptor for the vendor collection
 * that marks an interface as the keyboard's control interface.
 */
#include "device/device_access.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace brumkey {

bool AccessReport::AnyOpened() const {
  for (const InterfaceAccess& i : interfaces) {
    if (i.state == AccessState::kOpened) return true;
  }
  return false;
}

std::vector<std::string> UdevRuleFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("BRUMKEY_UDEV_RULE_DIRS")) {
    std::string list = env;
    size_t start = 0;
    // Splits on ':' and skips empty entries: "a::b:" gives {"a", "b"}. A set but empty variable
    // gives no folders at all, and the defaults are not used.
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      if (colon > start) folders.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
    return folders;
  }
  // udev reads /etc first; a file there replaces the package's of the same name.
  return {"/etc/udev/rules.d", "/usr/lib/udev/rules.d"};
}

RuleFacts FindUdevRule(const std::vector<std::string>& folders) {
  RuleFacts rule;
  rule.folders = folders;
  // The first folder holding the file wins, so folder order sets precedence. A filesystem error
  // counts as no file.
  for (const std::string& folder : folders) {
    const std::filesystem::path path = std::filesystem::path(folder) / kUdevRuleName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      rule.installedAt = path.string();
      break;
    }
  }
  return rule;
}

InterfaceAccess ClassifyAccess(const AccessFacts& facts, const RuleFacts& rule) {
  InterfaceAccess out;
  out.facts = facts;
  auto verdict = [&](AccessState s, AccessFix f) {
    out.state = s;
    out.fix = f;
    return out;
  };
  // The checks run in a fixed order: an absent device, then one with no node, then the open error.
  if (!facts.hidPresent) return verdict(AccessState::kNotPresent, AccessFix::kPlugIn);
  if (facts.node.empty()) return verdict(AccessState::kNoDriver, AccessFix::kReplug);
  switch (facts.openErrno) {
    case 0: return verdict(AccessState::kOpened, AccessFix::kNone);
    case EACCES:
    case EPERM:
      if (rule.installedAt.empty()) return verdict(AccessState::kDenied, AccessFix::kInstallRule);
      // The rule tags the device when udev handles its arrival; a device
      // that was there before the rule has no tag until it comes again.
      if (!facts.uaccessTag) return verdict(AccessState::kDenied, AccessFix::kReplug);
      // Tagged, still refused: logind gives the node to the active session
      // of the seat only.
      return verdict(AccessState::kDenied, AccessFix::kSeat);
    case EBUSY: return verdict(AccessState::kBusy, AccessFix::kCloseOther);
    case ENOENT:
    case ENODEV:
    case ENXIO: return verdict(AccessState::kNotPresent, AccessFix::kPlugIn);
    default:
      // An unexpected errno while other processes hold the node is reported as busy rather than as
      // a plain failure.
      if (!facts.holders.empty()) return verdict(AccessState::kBusy, AccessFix::kCloseOther);
      return verdict(AccessState::kFailed, AccessFix::kReplug);
  }
}

const char* AccessStateName(AccessState state) {
  switch (state) {
    case AccessState::kOpened: return "opened";
    case AccessState::kDenied: return "access-denied";
    case AccessState::kBusy: return "busy";
    case AccessState::kNoDriver: return "no-driver";
    case AccessState::kNotPresent: return "not-present";
    case AccessState::kFailed: return "open-failed";
  }
  return "open-failed";
}

const char* AccessFixName(AccessFix fix) {
  switch (fix) {
    case AccessFix::kNone: return "none";
    case AccessFix::kInstallRule: return "install-rule";
    case AccessFix::kReplug: return "replug";
    case AccessFix::kSeat: return "seat";
    case AccessFix::kCloseOther: return "close-other";
    case AccessFix::kPlugIn: return "plug-in";
  }
  return "none";
}

std::string ModeText(unsigned mode) {
  std::string s = "---------";
  const char letters[] = "rwx";
  for (int i = 0; i < 9; ++i) {
    // The bit for position i is 0400 >> i, and its letter cycles r, w, x. 0644 gives "rw-r--r--".
    if (mode & (0400u >> i)) s[i] = letters[i % 3];
  }
  return s;
}

bool DescriptorHasVendorCollection(const std::vector<uint8_t>& d) {
  uint32_t page = 0, usage = 0;
  bool haveUsage = false;
  int depth = 0;
  for (size_t i = 0; i < d.size();) {
    const uint8_t prefix = d[i];
    // A long item is the prefix, a data-size byte, a tag byte and then the data, hence the skip of
    // 3 plus that size.
    if (prefix == 0xFE) {  // long item: size in the next byte
      if (i + 1 >= d.size()) break;
      i += 3 + d[i + 1];
      continue;
    }
    // The low two bits give the data length, 0, 1, 2 or 4 bytes, where code 3 means four. A
    // truncated item ends the scan with false.
    const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + 1 + size > d.size()) break;
    uint32_t value = 0;
    for (size_t b = 0; b < size; ++b) value |= uint32_t(d[i + 1 + b]) << (8 * b);
    switch (prefix & 0xFC) {
      case 0x04: page = value; break;                             // Usage Page
      case 0x08:                                                  // Usage
        // Only the first usage before a collection counts. A four-byte usage also carries its page
        // in the upper 16 bits.
        if (!haveUsage) usage = size == 4 ? value & 0xFFFF : value;
        if (size == 4) page = value >> 16;
        haveUsage = true;
        break;
      case 0xA0:                                                  // Collection
        // The match must be a top-level application collection, value 1. For example 06 01 FF 09
        // 01 A1 01 sets page 0xFF01 and usage 1, so it matches.
        if (depth == 0 && value == 1 &&
            ((page == 0xFF01 && usage == 1) || (page == 0xFF02 && usage == 2)))
          return true;
        ++depth;
        haveUsage = false;
        break;
      case 0xC0:                                                  // End Collection
        if (depth > 0) --depth;
        break;
      case 0x80: case 0x90: case 0xB0:                            // Input, Output, Feature
        // Input, Output and Feature items reset the usage, so only one declared right before a
        // collection is matched.
        haveUsage = false;
        break;
      default: break;
    }
    i += 1 + size;
  }
  return false;
}

}  // namespace brumkey

// The access probe of the real transport: every HID and USB device of the
// configured identities as udev knows it, whether or not hidapi could open
// or even list it, and what its hidraw node says about who may open it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libudev.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "device/hidapi/hidapi_transport.h"

namespace brumkey {
namespace {

using Ids = std::vector<std::pair<uint16_t, uint16_t>>;

bool Wanted(const Ids& ids, unsigned vid, unsigned pid) {
  for (const auto& [v, p] : ids) {
    // A linear scan; an empty id list matches nothing, so the probe then reports no device.
    if (v == vid && p == pid) return true;
  }
  return false;
}

std::vector<uint8_t> ReadDescriptor(const char* hidSyspath) {
  std::ifstream in(std::string(hidSyspath) + "/report_descriptor", std::ios::binary);
  // A missing or unreadable file gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string UserName(uid_t uid) {
  char buf[1024];
  passwd pw{}, *res = nullptr;
  // The reentrant lookup uses a 1024-byte buffer; an unknown uid or a failed lookup falls back to
  // the number as text, e.g. 1000 gives "1000".
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  char buf[1024];
  group gr{}, *res = nullptr;
  if (getgrgid_r(gid, &gr, buf, sizeof buf, &res) == 0 && res) return res->gr_name;
  return std::to_string(gid);
}

// Other processes with the node open, as far as /proc lets this user see.
std::vector<std::string> Holders(const std::string& node) {
  std::vector<std::string> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(proc)) {
    // Only entries starting with a digit 1-9 are process ids; this process is skipped so the
    // link's own open handles never count as holders.
    if (e->d_name[0] < '1' || e->d_name[0] > '9' || self == e->d_name) continue;
    const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (!fds) continue;
    bool holds = false;
    while (dirent* f = readdir(fds)) {
      char target[256];
      const std::string link = fdDir + "/" + f->d_name;
      // readlink does not terminate the text, so its length n bounds the comparison; a target of
      // 255 bytes or more is cut short.
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && node.compare(0, std::string::npos, target, size_t(n)) == 0) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (!holds) continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    out.push_back((name.empty() ? "?" : name) + " (pid " + e->d_name + ")");
  }
  closedir(proc);
  return out;
}

// HID_ID is "BUS:VVVVVVVV:PPPPPPPP" in hex.
bool ParseHidId(const char* text, unsigned* vid, unsigned* pid) {
  unsigned bus = 0;
  // bus is read and discarded; only exactly three hex fields count as a parse.
  return text && std::sscanf(text, "%x:%x:%x", &bus, vid, pid) == 3;
}

int InterfaceNumberOf(udev_device* hid) {
  udev_device* intf = udev_device_get_parent_with_subsystem_devtype(hid, "usb", "usb_interface");
  const char* n = intf ? udev_device_get_sysattr_value(intf, "bInterfaceNumber") : nullptr;
  // bInterfaceNumber is hex text, e.g. "03" gives 3; the result is -1 when there is no USB
  // interface parent.
  return n ? static_cast<int>(std::strtol(n, nullptr, 16)) : -1;
}

void FactsOfNode(udev_device* hidraw, AccessFacts& f) {
  const char* node = udev_device_get_devnode(hidraw);
  f.node = node ? node : "";
  if (const char* devpath = udev_device_get_devpath(hidraw)) f.matchPath = MatchPathFromSysfs(devpath);
  f.uaccessTag = udev_device_has_tag(hidraw, "uaccess") > 0;
  // The match path and uaccess tag are read even without a devnode; without one, stat and open are
  // skipped, leaving haveStat false and openErrno 0.
  if (f.node.empty()) return;
  struct stat st {};
  if (stat(f.node.c_str(), &st) == 0) {
    f.haveStat = true;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    f.owner = UserName(st.st_uid);
    f.group = GroupName(st.st_gid);
    // Keeps the permission, setuid, setgid and sticky bits, dropping the file type.
    f.mode = st.st_mode & 07777;
  }
  // A trial open, closed at once; O_NONBLOCK keeps it from waiting on the device.
  const int fd = open(f.node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    f.openErrno = 0;
    return;
  }
  f.openErrno = errno;
  // Holders are looked for only when the failure is not a permission error, since those already
  // say why the open failed.
  if (f.openErrno != EACCES && f.openErrno != EPERM) f.holders = Holders(f.node);
}

// A list of udev devices of one subsystem, optionally under `parent`.
template <class F>
void ForEach(udev* u, const char* subsystem, udev_device* parent, F&& f) {
  udev_enumerate* en = udev_enumerate_new(u);
  if (!en) return;
  udev_enumerate_add_match_subsystem(en, subsystem);
  if (parent) udev_enumerate_add_match_parent(en, parent);
  udev_enumerate_scan_devices(en);
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
    udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
    if (!d) continue;
    // udev's parent match also yields the parent itself; it is skipped so only its children reach
    // f.
    if (!parent || std::strcmp(udev_device_get_syspath(d), udev_device_get_syspath(parent)) != 0)
      f(d);
    udev_device_unref(d);
  }
  udev_enumerate_unref(en);
}

}  // namespace

std::vector<AccessFacts> HidapiTransport::ProbeAccess(const Ids& ids) {
  std::vector<AccessFacts> out;
  udev* u = udev_new();
  if (!u) return out;
  // The HID devices: one per interface (USB) or per uhid/Bluetooth device.
  ForEach(u, "hid", nullptr, [&](udev_device* hid) {
    unsigned vid = 0, pid = 0;
    if (!ParseHidId(udev_device_get_property_value(hid, "HID_ID"), &vid, &pid)) return;
    if (!Wanted(ids, vid, pid)) return;
    // The standard keyboard interfaces are the system's, not ours.
    if (!DescriptorHasVendorCollection(ReadDescriptor(udev_device_get_syspath(hid)))) return;
    AccessFacts base;
    base.vid = static_cast<uint16_t>(vid);
    base.pid = static_cast<uint16_t>(pid);
    base.interfaceNumber = InterfaceNumberOf(hid);
    bool any = false;
    ForEach(u, "hidraw", hid, [&](udev_device* hidraw) {
      AccessFacts f = base;
      FactsOfNode(hidraw, f);
      out.push_back(std::move(f));
      any = true;
    });
    if (!any) {
      if (const char* devpath = udev_device_get_devpath(hid)) base.matchPath = MatchPathFromSysfs(devpath);
      // hidPresent stays true and node stays empty: the device is there with no hidraw driver
      // bound.
      out.push_back(std::move(base));  // present, no hidraw node
    }
  });
  // USB devices the HID driver has not taken at all.
  ForEach(u, "usb", nullptr, [&](udev_device* usb) {
    const char* type = udev_device_get_devtype(usb);
    if (!type || std::strcmp(type, "usb_device") != 0) return;
    const char* v = udev_device_get_sysattr_value(usb, "idVendor");
    const char* p = udev_device_get_sysattr_value(usb, "idProduct");
    if (!v || !p) return;
    const unsigned vid = std::strtoul(v, nullptr, 16), pid = std::strtoul(p, nullptr, 16);
    if (!Wanted(ids, vid, pid)) return;
    bool hasHid = false;
    // Any hid child means the first pass already handled this device, reported or filtered out.
    ForEach(u, "hid", usb, [&](udev_device*) { hasHid = true; });
    if (hasHid) return;
    AccessFacts f;
    f.vid = static_cast<uint16_t>(vid);
    f.pid = static_cast<uint16_t>(pid);
    // Interface -1 and the USB sysname as instance give a match path for the device as a whole;
    // hidPresent keeps its default of true here.
    f.matchPath = MakeMatchPath(f.vid, f.pid, -1, udev_device_get_sysname(usb));
    out.push_back(std::move(f));
  });
  udev_unref(u);
  return out;
}

}  // namespace brumkey

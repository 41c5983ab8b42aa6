/*
 * Reads config.xml through a cursor that steps into and out of elements. Each <keyboard> under
 * <device.info> gives one entry, and each of its <mode> children gives a copy of that entry with
 * the mode's fields laid over it, handed to registerMode as soon as it is stored. The optional
 * <software> element then gives the version and links. Keyboards with bad names only add to
 * `refused`; the load still succeeds.
 */
#include "app/device_config.h"

#include "store/xml_document.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey {

bool LoadDeviceConfig(const std::wstring& path, DeviceConfig& out,
                      const std::function<void(const DeviceEntry&)>& registerMode) {
  out = DeviceConfig{};
  XmlDocument xml;
  if (!xml.Load(path) || !xml.Parse()) {
    out.error = xml.GetError().empty() ? "cannot read it" : xml.GetError();
    return false;
  }
  if (!xml.FindElem(L"config")) {
    out.error = "its root element is not <config>";
    return false;
  }
  xml.IntoElem();

  // Each lookup continues after the element the previous one found.
  if (xml.FindElem(L"device.info")) {
    xml.IntoElem();
    while (xml.FindElem(L"keyboard")) {
      DeviceEntry entry;
      entry.name = xml.GetAttrib(L"name");
      entry.deviceType = ParseDecimal(xml.GetAttrib(L"device_type"));
      entry.layoutName = xml.GetAttrib(L"device_info");
      // The name becomes the database's file name, the layout name a file
      // under layouts/: neither may point anywhere else.
      const bool nameOk = IsSinglePathComponent(entry.name);
      if (!nameOk || !IsSinglePathComponent(entry.layoutName)) {
        out.refused.push_back("keyboard " + std::to_string(entry.deviceType) + " left out: its " +
                              (nameOk ? "device_info '" + PrintableText(WideToUtf8(entry.layoutName))
                                      : "name '" + PrintableText(WideToUtf8(entry.name))) +
                              "' is not a plain file name");
        // Skipping before IntoElem leaves the cursor on this keyboard, so its modes are never read
        // and the next lookup moves on to the following keyboard.
        continue;
      }
      out.keyboards.push_back(entry);
      xml.IntoElem();
      while (xml.FindElem(L"mode")) {
        // The same entry is reused: the device type and layout name stay the keyboard's, while
        // name becomes the mode's product_name, so entries in `modes` and `keyboards` differ in
        // name.
        entry.mode = ParseDecimal(xml.GetAttrib(L"value"));
        entry.desc = xml.GetAttrib(L"desc");
        entry.vid = ParseHex(xml.GetAttrib(L"vid"));
        entry.pid = ParseHex(xml.GetAttrib(L"pid"));
        entry.name = xml.GetAttrib(L"product_name");
        entry.hidInterface = xml.GetAttrib(L"hid_interface");
        out.modes.push_back(entry);
        if (registerMode) registerMode(entry);
      }
      xml.OutOfElem();
    }
    xml.OutOfElem();
  }

  if (xml.FindElem(L"software")) {
    out.hasSoftware = true;
    out.version = xml.GetAttrib(L"version");
    // The name is only checked and reported, never stored; the load goes on.
    if (const std::wstring name = xml.GetAttrib(L"name"); !IsSinglePathComponent(name))
      out.refused.push_back("software name '" + PrintableText(WideToUtf8(name)) +
                            "' is not a plain file name; the data and settings folders use the default name");
    xml.IntoElem();
    if (xml.FindElem(L"website")) out.website = xml.GetAttrib(L"url");
    if (xml.FindElem(L"store")) out.store = xml.GetAttrib(L"url");
    if (xml.FindElem(L"upgrade")) out.upgrade = xml.GetAttrib(L"url");
    if (xml.FindElem(L"copyright")) {
      out.hasCopyright = true;
      out.copyright = xml.GetAttrib(L"info");
    }
    xml.OutOfElem();
  }
  return true;
}

}  // namespace brumkey

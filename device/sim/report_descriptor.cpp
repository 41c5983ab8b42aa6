/*
 * Builds HID report descriptors from fixed item bytes: a collection's usage page and usage are
 * emitted first, then one of three fixed bodies chosen by that usage opens a Collection
 * (Application) around its reports. The boot keyboard body is an 8-byte input report with 5 LED
 * output bits; the consumer body is one 16-bit array field; the vendor body carries input, output
 * and feature reports sized by the header's constants.
 */
#include "device/sim/report_descriptor.h"

#include <initializer_list>

namespace brumkey {

namespace {

void Put(std::vector<uint8_t>& d, std::initializer_list<uint8_t> bytes) {
  d.insert(d.end(), bytes);
}

// Usage Page and Usage items in their shortest form.
void Usage(std::vector<uint8_t>& d, uint16_t page, uint16_t usage) {
  if (page > 0xFF) Put(d, {0x06, static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(page >> 8)});
  else Put(d, {0x05, static_cast<uint8_t>(page)});
  if (usage > 0xFF) Put(d, {0x0A, static_cast<uint8_t>(usage & 0xFF), static_cast<uint8_t>(usage >> 8)});
  else Put(d, {0x09, static_cast<uint8_t>(usage)});
}

void Keyboard(std::vector<uint8_t>& d) {
  Put(d, {0xA1, 0x01,                    // Collection (Application)
          0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  // modifier keys
          0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
          0x95, 0x01, 0x75, 0x08, 0x81, 0x01,  // reserved byte
          0x05, 0x08, 0x19, 0x01, 0x29, 0x05,  // LEDs
          0x95, 0x05, 0x75, 0x01, 0x91, 0x02,
          0x95, 0x01, 0x75, 0x03, 0x91, 0x01,
          0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00,  // six key slots
          0x15, 0x00, 0x26, 0xFF, 0x00, 0x95, 0x06, 0x75, 0x08, 0x81, 0x00,
          0xC0});
}

void Consumer(std::vector<uint8_t>& d) {
  // The usage range and logical range are both 0 to 0x3FF, so the single 16-bit field holds the
  // code of the one consumer usage that is active.
  Put(d, {0xA1, 0x01,
          0x19, 0x00, 0x2A, 0xFF, 0x03,  // one consumer usage at a time
          0x15, 0x00, 0x26, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
          0xC0});
}

void Vendor(std::vector<uint8_t>& d, uint16_t usage) {
  // Each vendor report's Usage item is one byte, so it takes the collection usage truncated to its
  // low byte.
  const uint8_t u = static_cast<uint8_t>(usage);
  Put(d, {0xA1, 0x01,
          0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
          0x95, static_cast<uint8_t>(kVendorReportBytes), 0x09, u, 0x81, 0x02,  // Input
          0x95, static_cast<uint8_t>(kVendorReportBytes), 0x09, u, 0x91, 0x02,  // Output
          0x85, kVendorFeatureId,
          0x95, static_cast<uint8_t>(kVendorFeatureBytes), 0x09, u, 0xB1, 0x02,  // Feature
          0xC0});
}

}  // namespace

std::vector<uint8_t> ReportDescriptor(const SimCollection& c) {
  std::vector<uint8_t> d;
  // The usage items come before the Collection item opened by Keyboard, Consumer or Vendor, so the
  // top-level collection takes that page and usage.
  if (c.usagePage == 0) return d;
  Usage(d, c.usagePage, c.usage);
  if (c.usagePage == 0x0001 && c.usage == 0x0006) Keyboard(d);
  else if (c.usagePage == 0x000C) Consumer(d);
  else Vendor(d, c.usage);
  return d;
}

}  // namespace brumkey

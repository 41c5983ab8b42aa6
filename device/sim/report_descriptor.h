#pragma once
// The HID report descriptor a simulated keyboard's collection shows when it
// is created as a real device (uhid, USB gadget): its usage page and usage
// as the top-level collection, and the reports the firmware model takes.
#include <cstdint>
#include <vector>

#include "device/sim/simulated_keyboard.h"

namespace brumkey {

// Size of the vendor collections' input and output reports (no report id)
// and the id and data size of their feature report.
constexpr int kVendorReportBytes = 64;
constexpr uint8_t kVendorFeatureId = 7;
constexpr int kVendorFeatureBytes = 7;

// The descriptor of one collection: a boot keyboard (page 1 usage 6), a
// consumer control (page 0x0C usage 1) or a vendor command collection (any
// other page). Empty for a collection with no usage page.
std::vector<uint8_t> ReportDescriptor(const SimCollection& collection);

}  // namespace brumkey

// Any bytes as the report descriptor the kernel shows for a HID device: the
// scan for the vendor collections may not read outside the buffer, and a
// vendor collection once found stays found whatever bytes follow.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/device_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reading past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const bool vendor = brumkey::DescriptorHasVendorCollection(bytes);
  if (vendor) {
    // Appending bytes never takes back a collection already seen.
    bytes.push_back(0xC0);
    bytes.push_back(0xFE);
    if (!brumkey::DescriptorHasVendorCollection(bytes)) std::abort();
  }
  return 0;
}

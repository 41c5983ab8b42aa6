#include "app/device_config.h"
#include "device/keyboard_family.h"

namespace brumkey {

// Apart from the file readers, which need nothing of the device layer.
int DeviceFamily(int deviceType) { return Family(deviceType).Number(); }

}  // namespace brumkey

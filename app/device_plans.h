#pragma once
// The store's side of the keyboard commands: reads what a command sends into
// the plan the device layer takes, and writes back what the keyboard's answer
// says about the store.
#include <cstdint>
#include <map>

#include "device/device_link.h"
#include "device/keymap_download.h"
#include "device/report_sender.h"
#include "store/profile_store.h"
#include "util/clock.h"

namespace brumkey {

struct KeyMapRequest {
  int deviceType = 0;
  int profile = 0;
  int fnLayer = 0;
  // Key code -> position in the first family's key table.
  const std::map<uint32_t, int>* keyIndexByCode = nullptr;
  // Second family: the one key just changed; 0 sends everything.
  int singleKeyCode = 0;
};

// One consistent read of the rows and macros of the request.
KeyMapPlan ReadKeyMapPlan(ProfileStore& store, const KeyMapRequest& request);

// Worker command 6. The store's key map stays marked unconfirmed from the
// start until a download completes; a single-key request sends everything
// unless that key is the only change since the last completed download.
TransferResult DownloadKeyMapping(DeviceLink& link, Clock& clock, ProfileStore& store,
                                  const KeyMapRequest& request);

// Deletes the rows of keys the keyboard's slot tables do not hold. Runs only
// for keyboards with slot tables, only on a complete slot table read and
// only while the key map is confirmed; rows the download never sends are
// kept. Returns the number of rows removed, or -1 when nothing was checked.
int PruneKeyAssignments(DeviceLink& link, Clock& clock, ProfileStore& store, int deviceType,
                        int profile, int fnLayer, TransferResult* result = nullptr);

}  // namespace brumkey

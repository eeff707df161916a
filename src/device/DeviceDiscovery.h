#pragma once

#include <cstddef>
#include <vector>

#include "device/DeviceBackend.h"
#include "device/DeviceIdentity.h"

namespace camflash {

// The device table holds at most this many devices; the rest of an enumeration is left out, so
// that every listed position has its entry.
inline constexpr size_t kMaxDevices = 10;

struct DeviceTable {
    std::vector<DeviceEntry> entries;  // in the backend's order, at most kMaxDevices
    int selected = -1;                 // position of the open device, or -1
};

// Lists the devices of `backend` and marks the entry equal to `open` (may be empty).
// Enumeration failures give an empty table; nothing is shown or logged here.
DeviceTable DiscoverDevices(DeviceBackend& backend, const DeviceIdentity& open);

}  // namespace camflash

#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "device/DeviceBackend.h"
#include "device/DeviceIdentity.h"

namespace camflash {

// The desktop program's device list has room for this many entries. Only that list is cut:
// camflash and the fleet run work on every camera that is connected.
inline constexpr size_t kMaxDevices = 10;

struct DeviceTable {
    std::vector<DeviceEntry> entries;  // in the backend's order, at most the limit asked for
    int selected = -1;                 // position of the open device, or -1
    size_t leftOut = 0;                // devices past the limit, not in `entries`
};

// Lists the devices of `backend`, at most `limit` of them, and marks the entry equal to `open`
// (may be empty). A device past the limit is counted in `leftOut`, never listed in part, so
// that every listed position has its entry. Enumeration failures give an empty table; nothing
// is shown or logged here.
DeviceTable DiscoverDevices(DeviceBackend& backend, const DeviceIdentity& open,
                            size_t limit = std::numeric_limits<size_t>::max());

}  // namespace camflash

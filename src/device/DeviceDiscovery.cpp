/*
 * Turns one backend enumeration into a bounded table, dropping entries without a key and noting
 * where the open device landed.
 */
#include "device/DeviceDiscovery.h"

namespace camflash {

DeviceTable DiscoverDevices(DeviceBackend& backend, const DeviceIdentity& open) {
    DeviceTable table;
    std::vector<DeviceEntry> all;
    if (backend.Enumerate(all) < 0) return table;
    for (DeviceEntry& e : all) {
        if (table.entries.size() == kMaxDevices) break;
        if (e.id.empty()) continue;  // nothing we could open later: skip, keep positions aligned
        // The size before the push is the position this entry is about to get.
        if (!open.empty() && e.id == open) table.selected = static_cast<int>(table.entries.size());
        table.entries.push_back(std::move(e));
    }
    return table;
}

}  // namespace camflash

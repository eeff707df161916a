#include "device/DeviceDiscovery.h"

namespace camflash {

DeviceTable DiscoverDevices(DeviceBackend& backend, const DeviceIdentity& open, size_t limit) {
    DeviceTable table;
    std::vector<DeviceEntry> all;
    if (backend.Enumerate(all) < 0) return table;
    for (DeviceEntry& e : all) {
        if (e.id.empty()) continue;  // nothing we could open later: skip, keep positions aligned
        if (table.entries.size() == limit) {
            ++table.leftOut;
            continue;
        }
        if (!open.empty() && e.id == open) table.selected = static_cast<int>(table.entries.size());
        table.entries.push_back(std::move(e));
    }
    return table;
}

}  // namespace camflash

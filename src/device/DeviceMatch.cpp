#include "device/DeviceMatch.h"

namespace camflash {

namespace {

// "serial:TEXT" gives TEXT; anything else nothing.
bool SerialOf(const std::string& dev, std::string& serial) {
    const std::string prefix = kSerialPrefix;
    if (dev.compare(0, prefix.size(), prefix) != 0) return false;
    serial = dev.substr(prefix.size());
    return true;
}

}  // namespace

bool NamesAnIndex(const std::string& dev) {
    return !dev.empty() && dev.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<size_t> MatchDevices(const std::vector<DeviceIdentity>& ids, const std::string& dev) {
    std::vector<size_t> found;
    if (NamesAnIndex(dev)) {
        // An index as `list` prints it; anything too long to be one cannot be listed.
        if (dev.size() <= 6 && std::stoul(dev) < ids.size()) found.push_back(std::stoul(dev));
        return found;
    }
    if (std::string serial; SerialOf(dev, serial)) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (!serial.empty() && ids[i].serial == serial) found.push_back(i);
        return found;
    }
    // A node first: ids and nodes are told apart by their form on every backend, but a node is
    // what older scripts pass.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i].node == dev) found.push_back(i);
    if (!found.empty()) return found;
    for (size_t i = 0; i < ids.size(); ++i)
        if (!ids[i].port.empty() && ids[i].port == dev) found.push_back(i);
    return found;
}

std::vector<size_t> MatchDevices(const std::vector<DeviceEntry>& entries, const std::string& dev) {
    std::vector<DeviceIdentity> ids;
    ids.reserve(entries.size());
    for (const DeviceEntry& e : entries) ids.push_back(e.id);
    return MatchDevices(ids, dev);
}

std::vector<size_t> MatchDevices(const std::vector<RecoveryDevice>& list, const std::string& dev) {
    std::vector<DeviceIdentity> ids;
    ids.reserve(list.size());
    for (const RecoveryDevice& d : list)
        ids.push_back(DeviceIdentity{d.node, d.node, d.id, d.serial});
    return MatchDevices(ids, dev);
}

bool MatchesIdOrSerial(const std::string& id, const std::string& serial, const std::string& dev) {
    if (std::string wanted; SerialOf(dev, wanted)) return !wanted.empty() && serial == wanted;
    return !id.empty() && id == dev;
}

}  // namespace camflash

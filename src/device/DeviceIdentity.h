#pragma once

#include <string>

namespace camflash {

// What identifies one video capture device while it is present: an opaque key that the
// backend can open and that compares equal only for the same device, plus the node path
// shown to people (e.g. "/dev/video2").
struct DeviceIdentity {
    std::string key;
    std::string node;

    bool empty() const { return key.empty(); }
    friend bool operator==(const DeviceIdentity& a, const DeviceIdentity& b) {
        return a.key == b.key;
    }
};

// One entry of a device enumeration: identity plus the friendly name.
struct DeviceEntry {
    DeviceIdentity id;
    std::string name;
};

}  // namespace camflash

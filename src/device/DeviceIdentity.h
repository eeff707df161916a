#pragma once

#include <string>

namespace camflash {

// What identifies one video capture device while it is present: an opaque key that the
// backend can open and that compares equal only for the same device, plus the node path
// shown to people (e.g. "/dev/video2").
struct DeviceIdentity {
    std::string key;
    std::string node;
    // The USB port the device is plugged into, e.g. "pci-0000:00:14.0-usb-0:3.2"; empty when
    // the backend cannot tell.
    std::string port = {};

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

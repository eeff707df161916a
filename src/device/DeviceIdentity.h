#pragma once

#include <cstdint>
#include <string>

namespace camflash {

// What identifies one video capture device while it is present: an opaque key that the
// backend can open and that compares equal only for the same device, plus the node path
// shown to people (e.g. "/dev/video2").
//
// `port` names where the camera is plugged in and stays the same when the camera comes back
// or the system restarts, while its node may change (shown to people as the camera's "id";
// e.g. udev's "pci-0000:00:14.0-usb-0:3.2"); empty when the backend cannot tell. `serial` is
// the USB serial number, empty when the camera reports none. `vendorId` and `productId` are
// the USB device's ids, which name the camera's model; both 0 when the backend cannot tell.
struct DeviceIdentity {
    std::string key;
    std::string node;
    std::string port{};
    std::string serial{};
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    bool hasUsbId() const { return vendorId != 0 || productId != 0; }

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

#pragma once

#include <libudev.h>

#include <cstdint>
#include <string>

namespace camflash {

// Where a USB device is plugged in, as both a camera's id and a device in recovery's id give
// it, so that the camera that comes up at a port after a recovery has the id the port had:
// udev's ID_PATH of the USB device ("pci-0000:00:14.0-usb-0:3.2"); else `interfacePath`
// without its interface (udev's ID_PATH of a node under the device, "...-usb-0:3.2:1.0"); else
// the kernel's name of the USB device ("usb-1-3.2"), which also names the port, though only
// within one bus numbering. Empty when there is nothing to go by. `usb` may be null.
std::string UsbPortId(udev_device* usb, const char* interfacePath = nullptr);

// A number a USB device or interface states in sysfs ("bInterfaceNumber" in hex, "busnum" in
// decimal: `base`), or -1 when it states none, or one that is not a number from 0 to `max`.
// `device` may be null.
int UsbNumberAttribute(udev_device* device, const char* name, int base, int max);

// The USB device's vendor and product id (sysfs' idVendor and idProduct, four hex digits each);
// false, and both 0, when either is missing or not of that form. `usb` may be null.
bool UsbIds(udev_device* usb, uint16_t& vendorId, uint16_t& productId);

// The USB device's serial number without the trailing spaces some cameras pad it with; empty
// when it reports none (or one that is not printable).
std::string UsbSerial(udev_device* usb);

}  // namespace camflash

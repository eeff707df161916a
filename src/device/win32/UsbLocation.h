#pragma once

#include <cstdint>
#include <string>

#include "device/win32/DeviceTree.h"

namespace camflash::win32 {

// Device instance ids and service names compare without regard to case.
std::wstring UpperCase(std::wstring text);
std::wstring LowerCase(std::wstring text);

// Where a camera is plugged in, its serial number and its vendor and product id (both 0 when
// unknown), from its interface's device path
// (e.g. "\\?\usb#vid_2bdf&pid_0280&mi_00#7&2c3f1b5c&0&0000#{65e8773d-...}\global").
struct UsbLocation {
    std::string port;
    std::string serial;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// What a USB device's instance id or device interface path says of its hardware: the vendor and
// product id, and for a function of a composite device its interface number (-1: the device
// itself).
struct UsbHardwareId {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;
};

// Reads "USB\VID_XXXX&PID_YYYY[&MI_NN]\..." (an instance id) or the same with '#' after
// "\\?\" (a device interface path, "\\?\usb#vid_xxxx&pid_yyyy#...#{...}"), in either case,
// four hex digits to each id and two to the interface. False for anything else: another
// enumerator, a root hub, a hardware id with more parts, digits missing or too many.
bool ParseUsbHardwareId(const std::wstring& instanceIdOrPath, UsbHardwareId& out);

// Where a USB device is plugged in, as both a camera's id and a device in recovery's id give it,
// so that the camera that comes up at a port after a recovery has the id the port had: the
// device's location path; without one, `instanceId` in lower case, which names only that
// device.
std::string UsbPortId(const std::wstring& locationPath, const std::wstring& instanceId);

// The serial number in a USB device's instance id ("USB\VID_x&PID_y\SERIAL"): its last part
// when the system took it from the device; empty for a generated one, which holds '&'.
std::string UsbSerial(const std::wstring& instanceId);

// The device instance a device interface path belongs to ("USB\VID_2BDF&PID_0280&MI_00\7&..."),
// or empty when the path is not of that form.
std::wstring InstanceIdFromDevicePath(const std::wstring& path);

// The port is the location path of the USB device that holds the camera's interface
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)"), which stays the same for that port however
// often the camera is plugged in; the instance number in the path does not. Without a location
// (the tree does not know the device), the interface's instance id stands in, in lower case,
// and without that the whole path. The serial number is the USB device's instance id's last
// part when the system took it from the device (a generated one holds '&'). The ids are those
// the path names.
UsbLocation LocateUsbDevice(DeviceTree& tree, const std::string& devicePath);

}  // namespace camflash::win32

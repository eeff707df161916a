#pragma once

#include <string>

#include "device/win32/DeviceTree.h"

namespace camflash::win32 {

// Device instance ids and service names compare without regard to case.
std::wstring UpperCase(std::wstring text);
std::wstring LowerCase(std::wstring text);

// Where a camera is plugged in and its serial number, from its interface's device path
// (e.g. "\\?\usb#vid_2bdf&pid_0280&mi_00#7&2c3f1b5c&0&0000#{65e8773d-...}\global").
struct UsbLocation {
    std::string port;
    std::string serial;
};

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
// part when the system took it from the device (a generated one holds '&').
UsbLocation LocateUsbDevice(DeviceTree& tree, const std::string& devicePath);

}  // namespace camflash::win32

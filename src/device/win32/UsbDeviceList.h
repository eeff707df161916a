#pragma once

#include <string>
#include <vector>

namespace camflash::win32 {

// The USB devices that are present, as far as the recovery backend needs them: which driver
// serves each, where it is plugged in and the path to open it by. The system one asks SetupAPI;
// tests hand out fakes.
class UsbDeviceList {
  public:
    struct Device {
        std::wstring instanceId;    // e.g. L"USB\\VID_04B4&PID_00F3\\5&1A2B3C4D&0&3"
        std::wstring service;       // the bound driver's service (L"WinUSB"); empty: none
        std::wstring locationPath;  // first of its location paths; empty when it has none
        int bus = 0;                // the bus number the system gives, else 0
        int address = 0;            // the port on its hub the system gives, else 0
    };
    virtual ~UsbDeviceList() = default;
    // Replaces `out` with the present devices of the USB enumerator (interfaces of composite
    // devices included, as the system lists them). 0, or a Win32 error code when the list
    // could not be read (then `out` is empty).
    virtual unsigned long List(std::vector<Device>& out) = 0;
    // The path of the device's USB device interface, which CreateFileW opens; empty when the
    // device has none (no driver, or one that does not register it).
    virtual std::wstring InterfacePath(const std::wstring& instanceId) = 0;
};

class SetupApiDeviceList : public UsbDeviceList {
  public:
    unsigned long List(std::vector<Device>& out) override;
    std::wstring InterfacePath(const std::wstring& instanceId) override;
};

}  // namespace camflash::win32

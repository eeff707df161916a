#pragma once

#include <memory>

#include "device/RecoveryBackend.h"
#include "device/win32/UsbDeviceList.h"
#include "device/win32/WinUsbApi.h"

namespace camflash::win32 {

// Cameras in the FX3 ROM bootloader on Windows: the present USB devices 04B4:00F3 that SetupAPI
// lists, spoken to through WinUSB. The id is the device's location path, the form a camera's
// id has (see UsbLocation.h), so the camera that starts at that port has the same id. A device
// served by WinUSB is listed by its interface path, which Open takes; one without WinUSB (no
// driver, or another one) is listed by its instance id with the problem said, since nothing
// can reach it until WinUSB is bound.
class Win32RecoveryBackend : public RecoveryBackend {
  public:
    Win32RecoveryBackend();
    Win32RecoveryBackend(std::shared_ptr<UsbDeviceList> devices, std::shared_ptr<WinUsbApi> usb);

    Status Enumerate(std::vector<RecoveryDevice>& out) override;
    // Opens a listed device's interface path through WinUSB; a path that does not name a
    // device in recovery gives kStatusDeviceNotConnected.
    Status Open(const RecoveryDevice& device, std::unique_ptr<RecoveryChannel>& out) override;

  private:
    std::shared_ptr<UsbDeviceList> devices_;
    std::shared_ptr<WinUsbApi> usb_;
};

}  // namespace camflash::win32

#pragma once

#include "device/RecoveryBackend.h"

namespace camflash {

// Cameras in the FX3 ROM bootloader on Linux: USB devices 04B4:00F3 found with libudev
// (subsystem usb), opened through their usbfs node (/dev/bus/usb/BBB/DDD), spoken to with the
// kernel's control-transfer ioctl. No driver binds to such a device, so nothing has to be
// detached. The id is udev's ID_PATH of the USB device (the port), else its sysfs name.
class LinuxRecoveryBackend : public RecoveryBackend {
  public:
    Status Enumerate(std::vector<RecoveryDevice>& out) override;
    // Opens the node read/write and checks, from the device descriptor usbfs gives, that it is
    // still a device in recovery (a node number may have been given to another device since it
    // was listed).
    Status Open(const RecoveryDevice& device, std::unique_ptr<RecoveryChannel>& out) override;
};

}  // namespace camflash

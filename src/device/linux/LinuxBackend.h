#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceBackend.h"
#include "device/linux/LinuxRecoveryBackend.h"

namespace camflash {

// Real cameras through V4L2 and uvcvideo, found with libudev.
//
// Enumerate lists every video4linux node whose VIDIOC_QUERYCAP reports video capture (the
// metadata node uvcvideo adds per camera is left out), named by the driver's card name, in
// ascending order of minor number. A node the user may not open is listed when udev's probe
// marked it as a capture node, so that opening it reports the permission problem. The identity key
// is the node's sysfs path plus its device number, so it is stable while the node exists and two
// identical cameras stay apart; a node that vanished and came back with another number is a
// different device. The port is udev's ID_PATH of the camera's USB device (see DeviceIdentity).
class LinuxBackend : public DeviceBackend {
  public:
    const char* Name() const override { return "linux"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override;
    // Opens the node read/write. No streaming and no format change: other programs using the
    // camera are not disturbed.
    Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) override;
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override;
    RecoveryBackend* recovery() override { return &recovery_; }

    // Why the last Open failed, naming the node (e.g. "/dev/video0: permission denied: ...");
    // empty after a successful Open.
    std::string LastError() const;

  private:
    void SetLastError(std::string text);

    LinuxRecoveryBackend recovery_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

}  // namespace camflash

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/CameraChannel.h"
#include "device/DeviceIdentity.h"
#include "device/HotplugMonitor.h"
#include "device/RecoveryBackend.h"
#include "device/Status.h"

namespace camflash {

// The platform services the device layer needs: list video capture devices, open one, and
// report arrivals and removals.
class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;

    virtual const char* Name() const = 0;

    // Replaces `out` with every video capture device in a stable order. A device that cannot be
    // queried is left out. Returns negative only when enumeration itself failed (then `out`
    // is empty).
    virtual Status Enumerate(std::vector<DeviceEntry>& out) = 0;

    // Opens a device identified by Enumerate. On failure `out` stays empty.
    virtual Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) = 0;

    // A new arrival/removal source, or nullptr when the platform has none.
    virtual std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() = 0;

    // The name of the write lock (PortLock) of whatever is plugged in at `port`: the camera
    // and the device in recovery there share it. Empty when no other process can reach the
    // camera, so there is nothing to keep apart.
    virtual std::string PortLockName(const std::string& port) const { return port; }

    // Cameras in the ROM bootloader on the same platform, or nullptr when this backend cannot
    // reach them. Owned by the backend.
    virtual RecoveryBackend* recovery() { return nullptr; }
};

}  // namespace camflash

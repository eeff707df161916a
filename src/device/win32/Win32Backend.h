#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/DeviceBackend.h"
#include "device/win32/CameraUseRecord.h"
#include "device/win32/ComFactory.h"
#include "device/win32/ComRef.h"
#include "device/win32/DeviceTree.h"
#include "device/win32/Win32RecoveryBackend.h"

namespace camflash::win32 {

// Cameras through DirectShow and kernel streaming. Enumerate lists the video input category of
// the system device enumerator in its order, named by "FriendlyName" and identified by the
// moniker's "DevicePath", so that a replugged camera is the same device again; an entry
// without either (a virtual camera has no device path) is left out. COM is initialised
// apartment-threaded on the thread that makes the backend, for the backend's life. Each camera's
// port and serial number come from the device tree (see UsbLocation.h).
class Win32Backend : public DeviceBackend {
  public:
    Win32Backend();
    // `useRecord`: the system's camera-in-use record; null: that of this system.
    explicit Win32Backend(std::shared_ptr<ComFactory> factory,
                          std::shared_ptr<DeviceTree> tree = nullptr,
                          std::shared_ptr<CameraUseRecord> useRecord = nullptr);
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    const char* Name() const override { return "windows"; }
    Status Enumerate(std::vector<DeviceEntry>& out) override;
    // Builds the capture graph of the device whose path matches (without regard to case); a
    // device no longer listed gives kStatusDeviceNotConnected, a graph failure its HRESULT.
    Status Open(const DeviceIdentity& id, std::unique_ptr<CameraChannel>& out) override;
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override;
    RecoveryBackend* recovery() override { return &recovery_; }

  private:
    struct Found {
        ComRef<IMoniker> moniker;
        DeviceEntry entry;
    };
    HRESULT List(std::vector<Found>& out);

    std::shared_ptr<ComFactory> factory_;
    std::shared_ptr<DeviceTree> tree_;
    std::shared_ptr<CameraUseRecord> useRecord_;
    bool comInitialised_ = false;
    Win32RecoveryBackend recovery_;
};

}  // namespace camflash::win32

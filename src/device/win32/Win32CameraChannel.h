#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/CameraChannel.h"
#include "device/win32/CameraUseRecord.h"
#include "device/win32/CaptureGraph.h"

namespace camflash::win32 {

// An open camera on Windows: its capture graph and the filter's IKsControl. Every request is
// one KsProperty call with a KSP_NODE request at the unit's node: the one found in the
// filter's topology when given in `units`, else the documented one. The HRESULT comes back
// unchanged (the device object closes on the device-gone codes). The write lock is a
// named mutex per device path, so that it holds across programs.
class Win32CameraChannel : public CameraChannel {
  public:
    // `graph` may be null for a channel on a bare control (tests); `control` may be null when
    // the filter has none, and then every request gives kStatusNoDevice.
    Win32CameraChannel(std::unique_ptr<CaptureGraph> graph, ComRef<IKsControl> control,
                       std::string devicePath, std::vector<ExtensionUnit> units = {},
                       std::shared_ptr<CameraUseRecord> useRecord = nullptr);
    ~Win32CameraChannel() override;
    Win32CameraChannel(const Win32CameraChannel&) = delete;
    Win32CameraChannel& operator=(const Win32CameraChannel&) = delete;

    Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                   uint32_t length) override;
    // The mutex belongs to the thread that took it, as Windows mutexes do; a writer that ends
    // without unlocking leaves it abandoned, which the next writer takes over.
    Status LockWrites() override;
    void UnlockWrites() override;
    // Only while the system's record says that some program uses a camera is the graph run
    // (and stopped) to see whether this one refuses: a camera in a call does, and is not
    // disturbed; otherwise nothing is started. Unknown (negative) without a record or graph.
    Status InUse() override;
    int UnitAddress(const ExtensionUnit& unit) override;
    // A GET without a buffer: kernel streaming answers with the length it needs.
    uint32_t ControlSize(const ExtensionUnit& unit, uint32_t selector) override;

    // The lock's name for a device path: the path's characters that a kernel object name may
    // not hold replaced, case folded (device paths compare without case).
    static std::wstring LockName(const std::string& devicePath);

  private:
    std::unique_ptr<CaptureGraph> graph_;
    ComRef<IKsControl> control_;
    std::string devicePath_;
    std::vector<ExtensionUnit> units_;
    std::shared_ptr<CameraUseRecord> useRecord_;
    HANDLE lock_ = nullptr;
};

}  // namespace camflash::win32

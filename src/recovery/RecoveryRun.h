#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/DeviceIdentity.h"
#include "device/HotplugMonitor.h"
#include "device/PortLock.h"
#include "device/RecoveryChannel.h"
#include "fx3/RamImage.h"
#include "platform/SignalDeferral.h"
#include "recovery/RamLoader.h"

namespace camflash {

// How the wait at the port for the camera that the started program becomes ended.
struct Appearance {
    enum class End {
        Found,          // a camera with the main extension unit answered at the port
        Interrupted,    // a held signal ended the wait
        WithoutUnit,    // a device came up at the port but has no main extension unit
        NotAnswering,   // a device came up at the port but did not answer in time
        NothingAtPort,  // nothing came up at the port in time
    };
    End end = End::NothingAtPort;
    size_t position = 0;  // the camera's place in the last listing (Found)
    DeviceEntry camera;   // Found
    std::string node;     // what came up at the port (WithoutUnit, NotAnswering)
    int seconds = 0;      // how long it was waited for

    bool found() const { return end == End::Found; }
};

struct RecoverySettings {
    std::string port;                                // where the camera in recovery is plugged in
    int waitSeconds = 60;                            // for the camera after the jump
    CaptureVideo* device = nullptr;                  // opens what comes up at the port; not owned
    std::function<std::vector<DeviceEntry>()> list;  // lists the cameras again
    std::function<std::unique_ptr<HotplugMonitor>()> newMonitor;  // may be empty or give null
    std::function<void(uint64_t done, uint64_t total)> progress;  // the load's bytes
};

// Brings back a camera whose FX3 waits in its ROM bootloader: loads a checked image into its
// RAM (a held signal stops the load between two chunks), starts it, and waits at the same port
// for the camera it becomes. The follow-on EEPROM write is a flash like any other.
class RecoveryRun {
  public:
    // `bytes` is the file `image` was checked on; both must outlive the run.
    RecoveryRun(std::unique_ptr<RecoveryChannel> channel, const std::vector<uint8_t>& bytes,
                const RamImage& image, RecoverySettings settings);

    // Takes the write lock of the port (the one a flash of the camera there takes) for the
    // whole run, before anything is sent: kStatusBusy while another run or a flash holds it.
    Status LockPort();
    // Loads every chunk, read back and compared; refused (nothing sent) when the port's lock
    // cannot be had.
    RamLoadResult Load();
    // Starts the loaded image; the status is for the record only, as the device leaves the
    // bootloader at once. The hot-plug monitor of the wait is made just before.
    Status Jump();
    // Waits at the port for the camera the started image becomes.
    Appearance WaitAtPort();
    // From here on a signal no longer stops the run between two steps (the EEPROM write that
    // follows holds signals back as every write does).
    void EndStopSection() { stoppable_.reset(); }

  private:
    std::unique_ptr<RecoveryChannel> channel_;
    RamLoader loader_;
    RecoverySettings settings_;
    std::unique_ptr<HotplugMonitor> monitor_;
    PortLock portLock_;
    std::optional<SignalDeferral::StopSection> stoppable_;
};

// Waits up to `seconds` until a camera with the main extension unit is listed at `port` and
// answers `device`. Devices elsewhere are never looked at. `monitor` (may be null) brings a look
// forward when something arrives; the looks are those of every wait for devices (DevicePoll).
Appearance WaitForCameraAt(const std::string& port, int seconds, CaptureVideo& device,
                           const std::function<std::vector<DeviceEntry>()>& list,
                           HotplugMonitor* monitor);

}  // namespace camflash

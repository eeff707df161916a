#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CameraChannel.h"
#include "DeviceBackend.h"
#include "DeviceIdentity.h"
#include "DeviceInfo.h"
#include "ExtensionUnit.h"
#include "Status.h"

namespace camflash {

// Seen by an optional observer after every request that reached the device.
struct RequestRecord {
    const ExtensionUnit* unit;
    uint32_t selector;
    uint32_t direction;
    uint32_t length;
    Status result;
};

// The device object: at most one open camera, and every exchange with it.
//
// Open, close, identity reads and requests are serialised by one mutex, so a device-gone close
// on a worker thread can never overlap the window thread's look at which device is open, and a
// request never runs on a closed handle.
class CaptureVideo {
public:
    explicit CaptureVideo(DeviceBackend& backend);
    ~CaptureVideo();
    CaptureVideo(const CaptureVideo&) = delete;
    CaptureVideo& operator=(const CaptureVideo&) = delete;

    // Closes whatever is open (also the same device), then opens `moniker`. nullptr gives -1 and
    // changes nothing. On failure the object stays closed and the backend's code is returned.
    Status OpenDevice(const DeviceIdentity* moniker);
    // Resets the upload state and closes the device. Safe at any time.
    void CloseDevice();

    // One GET/SET on the main unit. Device-gone codes close the device before returning.
    Status ExtensionControl(uint32_t selector, uint32_t direction, uint8_t* buffer,
                            uint32_t length);
    // One GET/SET on the naming unit. Never closes the device.
    Status NameControl(uint32_t selector, uint32_t direction, uint8_t* buffer, uint32_t length);

    // USB controller version: selector 4 (bytes 9..11), else selector 14 (bytes 1..4).
    Status ReadDeviceInfo(DeviceInfo* info);
    // StatusAnswer on selector 9 (60 bytes), else the USB version from selector 4 (60 bytes).
    Status QueryStatus(DeviceInfo* info);

    // Identity of the open device; empty when nothing is open.
    DeviceIdentity moniker() const;
    bool IsOpen() const;

    // Called after each request that reached the device (not for the -1 of a closed object).
    // Set it before requests start; it runs on the requesting thread.
    void SetRequestObserver(std::function<void(const RequestRecord&)> observer);

    DeviceBackend& backend() const { return backend_; }

    // Text of the device list entry of the open device; kept by the main window.
    std::string deviceName;

    // ---- Thread-message upload state (reset by CloseDevice) ----
    std::atomic<uint32_t> uploadSent{0};
    std::atomic<uint32_t> uploadTotal{0};
    std::atomic<int32_t> uploadSequence{0};
    std::atomic<uint8_t> uploadFinished{0};
    std::atomic<uint8_t> uploadActive{0};
    std::atomic<int32_t> uploadStatus{-1};
    std::atomic<int32_t> uploadPercent{0};
    std::atomic<uint8_t> pollStopped{1};

    // ---- Thread-message upload operations (CaptureVideoUpload.cpp) ----
    // BEGIN thread-message upload declarations
    // END thread-message upload declarations

private:
    Status Request(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                   uint8_t* buffer, uint32_t length);
    void CloseLocked();
    void ResetUploadState();

    DeviceBackend& backend_;
    mutable std::mutex mutex_;
    std::unique_ptr<CameraChannel> channel_;
    DeviceIdentity moniker_;
    std::function<void(const RequestRecord&)> observer_;
};

}  // namespace camflash

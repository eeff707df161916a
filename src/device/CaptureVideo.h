#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/CameraChannel.h"
#include "device/ControlPacket.h"
#include "device/DeviceBackend.h"
#include "device/DeviceIdentity.h"
#include "device/DeviceInfo.h"
#include "device/ExtensionUnit.h"
#include "device/Status.h"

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

    // The open device's exclusive write lock (see CameraChannel::LockWrites): kStatusBusy while
    // another writer holds it, -1 when nothing is open. Held until UnlockWrites or the close.
    Status LockWrites();
    void UnlockWrites();

    // The open channel's InUse (1 in use, 0 free, negative when unknown); -1 when closed.
    // Sends no extension-unit request.
    Status InUse();

    // For reports: the open channel's UnitAddress and ControlSize (-1 and 0 when closed).
    int UnitAddress(const ExtensionUnit& unit);
    uint32_t ControlSize(const ExtensionUnit& unit, uint32_t selector);

    // Identity of the open device; empty when nothing is open.
    DeviceIdentity moniker() const;
    bool IsOpen() const;

    // Called after each request that reached the device (not for the -1 of a closed object).
    // Set it before requests start; it runs on the requesting thread.
    void SetRequestObserver(std::function<void(const RequestRecord&)> observer);

    DeviceBackend& backend() const { return backend_; }

    // Text of the device list entry of the open device; kept by the main window.
    std::string deviceName;

    // SET of `length` bytes on `selector` of the main unit until a try succeeds, at most `tries`
    // times; every try sends the caller's bytes as given. The last try's result (-1 for no try).
    Status SetWithTries(uint32_t selector, const uint8_t* data, size_t length, int tries);

    // ---- Thread-message upload (CaptureVideoUpload.cpp) ----
    // The object runs these on its own message thread once StartThread has been called; a caller
    // may also call them directly. Outcomes go to the upload state (UploadState below).
    static constexpr uint32_t kCaptureUploadMessage = 1144;  // WM_CAPTURE_UPLOAD (WM_USER + 120)
    static constexpr uint32_t kUploadTypeStart = 1;          // argument: image length; 0 is ignored
    static constexpr uint32_t kUploadTypeFinish = 2;
    static constexpr uint32_t kUploadTypeData = 3;  // packet: one 60-byte data packet
    // UploadState::status values besides -1 (none), 0 (started) and the camera's status byte.
    static constexpr int32_t kUploadDataFailed = 160;
    static constexpr int32_t kUploadPollTimeout = 161;
    static constexpr int32_t kUploadStartFailed = 162;
    static constexpr int32_t kUploadFinishFailed = 163;
    static constexpr uint32_t kUploadPollLimit = 3600;   // queries counted before the timeout
    static constexpr uint32_t kUploadPollPauseMs = 100;  // pause before each query
    using UploadPacket = ControlPacket;

    // The upload's progress as the upload thread leaves it (reset by CloseDevice). Each field is
    // read on its own: a snapshot taken while the upload runs may mix two moments.
    struct UploadState {
        uint32_t sent = 0;      // bytes counted as sent, 60 per packet
        uint32_t total = 0;     // bytes expected: whole packets of 59 image bytes, 60 each
        int32_t sequence = 0;   // packets sent modulo 256
        bool finished = false;  // the finish packet has been sent (or tried)
        bool active = false;    // started and neither failed nor answered yet
        int32_t status = -1;    // see the kUpload... codes above
        int32_t percent = 0;
        bool pollStopped = true;  // no status poll runs
    };
    UploadState uploadState() const;

    // Handler of WM_CAPTURE_UPLOAD: type 1 StartUpload(argument) unless 0, type 2 FinishUpload,
    // type 3 SendUploadData(packet) when a packet is given (the handler consumes it); other types
    // are ignored.
    void OnCaptureUpload(uint32_t type, uint32_t argument, std::unique_ptr<UploadPacket> packet);
    // Start packet with `length`, 2 tries. Returns the last try's result (-1 for length 0).
    Status StartUpload(uint32_t length);
    // One data packet as given, 3 tries; counts and computes the percentage (sent over steps of
    // total / 100; below 100 bytes, where that step is 0, the exact sent * 100 / total);
    // finishes after the last expected packet. Returns the last try's result.
    Status SendUploadData(const uint8_t* packet);
    // Finish packet (once per upload), 2 tries, then the status poll (up to 3601 queries).
    void FinishUpload();

    // The object's own message thread, which nothing starts unless asked. PostThreadMessage
    // queues a message for it (false when the thread does not run or `message` is not
    // WM_CAPTURE_UPLOAD); messages are handled one at a time in order. WaitUploadIdle returns
    // when the queue is empty and no message is being handled (posting from another thread
    // waits meanwhile). StopThread ends a running poll, drops queued messages and joins; the
    // destructor calls it.
    bool StartThread();
    bool PostThreadMessage(uint32_t message, uint32_t type, uint32_t argument,
                           std::unique_ptr<UploadPacket> packet = nullptr);
    void WaitUploadIdle();
    void StopThread();

    // Pause of the upload poll; empty means a real pause. Set before the upload starts.
    void SetUploadSleep(std::function<void(uint32_t milliseconds)> sleep);

  private:
    Status Request(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                   uint8_t* buffer, uint32_t length);
    void CloseLocked();
    void ResetUploadState();

    struct UploadThread;
    static void DestroyUploadThread(UploadThread* thread);
    bool UploadPollShouldEnd() const;
    void UploadPause(uint32_t milliseconds);

    DeviceBackend& backend_;
    mutable std::mutex mutex_;
    std::unique_ptr<CameraChannel> channel_;
    DeviceIdentity moniker_;
    std::function<void(const RequestRecord&)> observer_;

    // Upload state, written by the upload and read from any thread.
    std::atomic<uint32_t> uploadSent_{0};
    std::atomic<uint32_t> uploadTotal_{0};
    std::atomic<int32_t> uploadSequence_{0};
    std::atomic<bool> uploadFinished_{false};
    std::atomic<bool> uploadActive_{false};
    std::atomic<int32_t> uploadStatus_{-1};
    std::atomic<int32_t> uploadPercent_{0};
    std::atomic<bool> pollStopped_{true};
    std::function<void(uint32_t milliseconds)> uploadSleep_;

    std::atomic<bool> uploadThreadStopping_{false};  // ends a poll that StopThread interrupts
    std::mutex uploadThreadMutex_;
    std::unique_ptr<UploadThread, void (*)(UploadThread*)> uploadThread_{nullptr,
                                                                         &DestroyUploadThread};
};

}  // namespace camflash

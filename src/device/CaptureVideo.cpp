#include "device/CaptureVideo.h"

#include <cctype>
#include <cstring>

#include "device/ExtensionUnitProtocol.h"

namespace camflash {

namespace {
// assign(count, char) rather than operator=(const char*): GCC 12 at -O3 reports a false
// -Wrestrict on the latter.
void SetPlaceholder(std::string& text) {
    text.assign(1, kPlaceholder[0]);
}
}  // namespace

CaptureVideo::CaptureVideo(DeviceBackend& backend) : backend_(backend) {}

CaptureVideo::~CaptureVideo() {
    StopThread();  // the upload thread uses this object; it must end first
    CloseDevice();
}

Status CaptureVideo::OpenDevice(const DeviceIdentity* moniker) {
    if (!moniker) return kStatusNoDevice;
    CloseDevice();
    std::unique_ptr<CameraChannel> channel;
    const Status status = backend_.Open(*moniker, channel);
    // A backend that reports success but hands over no channel is treated as no device.
    if (status < 0 || !channel) return status < 0 ? status : kStatusNoDevice;
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
    moniker_ = *moniker;
    return status;
}

void CaptureVideo::CloseDevice() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

// Touches only atomics, so it needs no lock of its own. It neither drops queued upload messages
// nor ends the upload thread; StopThread does that.
void CaptureVideo::ResetUploadState() {
    uploadFinished_ = false;
    uploadActive_ = false;
    uploadStatus_ = -1;
    uploadPercent_ = 0;
    uploadSent_ = 0;
    uploadTotal_ = 0;
    uploadSequence_ = 0;
    pollStopped_ = true;  // ends a running status poll at its next check
}

// The caller must hold mutex_, which is not recursive: calling CloseDevice from Request instead
// would lock it twice.
void CaptureVideo::CloseLocked() {
    ResetUploadState();
    channel_.reset();
    moniker_ = {};
}

DeviceIdentity CaptureVideo::moniker() const {
    std::lock_guard lock(mutex_);
    return moniker_;
}

int CaptureVideo::UnitAddress(const ExtensionUnit& unit) {
    std::lock_guard lock(mutex_);
    return channel_ ? channel_->UnitAddress(unit) : -1;
}

uint32_t CaptureVideo::ControlSize(const ExtensionUnit& unit, uint32_t selector) {
    std::lock_guard lock(mutex_);
    return channel_ ? channel_->ControlSize(unit, selector) : 0;
}

bool CaptureVideo::IsOpen() const {
    std::lock_guard lock(mutex_);
    return channel_ != nullptr;
}

// mutex_ is held only for the call itself. The device's lock belongs to the channel and outlasts
// it, until UnlockWrites or the close.
Status CaptureVideo::LockWrites() {
    std::lock_guard lock(mutex_);
    return channel_ ? channel_->LockWrites() : kStatusNoDevice;
}

void CaptureVideo::UnlockWrites() {
    std::lock_guard lock(mutex_);
    if (channel_) channel_->UnlockWrites();
}

Status CaptureVideo::InUse() {
    std::lock_guard lock(mutex_);
    return channel_ ? channel_->InUse() : kStatusNoDevice;
}

void CaptureVideo::SetRequestObserver(std::function<void(const RequestRecord&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

Status CaptureVideo::Request(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                             uint8_t* buffer, uint32_t length) {
    std::lock_guard lock(mutex_);
    if (!channel_) return kStatusNoDevice;
    const Status result = channel_->Control(unit, selector, direction, buffer, length);
    // Runs with mutex_ held, so the observer must not call back into methods that take it, such as
    // IsOpen or moniker. The record's unit pointer refers to the caller's unit and is not a copy.
    if (observer_) observer_(RequestRecord{&unit, selector, direction, length, result});
    // Only the main unit treats a lost device as the end of the open device.
    if (result < 0 && &unit == &kMainUnit && IsDeviceGone(result)) CloseLocked();
    return result;
}

Status CaptureVideo::ExtensionControl(uint32_t selector, uint32_t direction, uint8_t* buffer,
                                      uint32_t length) {
    return Request(kMainUnit, selector, direction, buffer, length);
}

Status CaptureVideo::NameControl(uint32_t selector, uint32_t direction, uint8_t* buffer,
                                 uint32_t length) {
    return Request(kNamingUnit, selector, direction, buffer, length);
}

// Tries selector 4 first and falls back to selector 14. If the first request finds the device
// gone, the object is already closed and the second returns -1. On success only usbVersion is
// filled, and info->status stays -1.
Status CaptureVideo::ReadDeviceInfo(DeviceInfo* info) {
    if (!info) return kStatusNoDevice;
    for (std::string* field : {&info->mcuVersion, &info->afVersion, &info->cameraVersion,
                               &info->cameraDate, &info->mcuDate, &info->usbVersion})
        SetPlaceholder(*field);
    info->valid = false;
    info->status = -1;

    // Zeroed once so that bytes a short answer leaves alone read as 0, not as stack contents.
    // Selector 14 reuses the buffer as it is.
    uint8_t answer[kEepromFrameSize];
    std::memset(answer, 0, sizeof answer);
    Status result = ExtensionControl(kSelectorDeviceInfo, kGet, answer, sizeof answer);
    if (result >= 0) {
        const uint8_t* v = answer + kDeviceInfoUsbVersionAt;
        info->usbVersion = VersionText(v[0], v[1], v[2]);
    } else {
        result = ExtensionControl(kSelectorEeprom, kGet, answer, sizeof answer);
        if (result < 0) return result;
        const uint8_t* v = answer + kEepromReplyUsbVersionAt;
        info->usbVersion = FourPartVersionText(v[0], v[1], v[2], v[3]);
    }
    info->valid = true;
    return result;
}

// A full answer fills versions, dates and the status byte. The fallback yields only the USB
// version and leaves info->status at -1, which the upload poll takes as no status yet.
Status CaptureVideo::QueryStatus(DeviceInfo* info) {
    if (!info) return kStatusNoDevice;
    for (std::string* field : {&info->afVersion, &info->cameraVersion, &info->mcuVersion,
                               &info->cameraDate, &info->mcuDate})
        SetPlaceholder(*field);
    info->valid = false;
    info->status = -1;

    uint8_t a[kStatusAnswerSize];
    std::memset(a, 0, sizeof a);
    const Status result = ExtensionControl(kSelectorPacket, kGet, a, sizeof a);
    if (result < 0) {
        const Status fallback = ExtensionControl(kSelectorDeviceInfo, kGet, a, sizeof a);
        if (fallback >= 0) {
            const uint8_t* v = a + kDeviceInfoUsbVersionAt;
            info->usbVersion = FourPartVersionText(v[0], v[1], v[2], v[3]).insert(0, 1, 'V');
            info->valid = true;
        }
        return fallback;
    }

    struct Group {
        int first;
        std::string* version;
        std::string* date;
    };
    // Each group is 3 version bytes followed by 4 date bytes, so the groups start 7 apart: 1..7,
    // 8..14 and 15..21.
    const Group groups[] = {{1, &info->cameraVersion, &info->cameraDate},
                            {8, &info->afVersion, &info->afDate},
                            {15, &info->mcuVersion, &info->mcuDate}};
    for (const Group& g : groups) {
        const int i = g.first;
        // A zero first version byte means the group is absent. The buffer was zeroed before the
        // request, so groups that a short answer does not reach also end up here.
        if (a[i] == 0) {
            SetPlaceholder(*g.version);
            SetPlaceholder(*g.date);
        } else {
            *g.version = VersionText(a[i], a[i + 1], a[i + 2]);
            *g.date = DateText(a[i + 3], a[i + 4], a[i + 5], a[i + 6]);
        }
    }
    info->status = a[0];
    info->valid = true;

    // Text form: an ASCII letter or digit in byte 1 means the camera version is a string.
    if (std::isalnum(static_cast<unsigned char>(a[1])) && a[1] < 0x80) {
        // The text takes bytes 1..17 and its date bytes 18..21, so the camera fields decoded from
        // the first group above are replaced.
        info->cameraVersion = DecodeDeviceText(a + 1, 17);
        info->cameraDate = PlainDateText(a[18], a[19], a[20], a[21]);
    }
    return result;
}

}  // namespace camflash

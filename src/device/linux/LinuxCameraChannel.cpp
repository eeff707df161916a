#include "device/linux/LinuxCameraChannel.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/linux/LinuxIoctl.h"

namespace camflash {

LinuxCameraChannel::LinuxCameraChannel(UniqueFd fd, std::vector<uint8_t> descriptors,
                                       int configurationValue, int interfaceNumber)
    : fd_(std::move(fd)),
      descriptors_(std::move(descriptors)),
      configurationValue_(configurationValue),
      interfaceNumber_(interfaceNumber) {}

// flock on the open node: advisory, so readers (and programs that know nothing of it) are not
// disturbed, and released by the kernel when the descriptor closes, also after a crash.
Status LinuxCameraChannel::LockWrites() {
    if (!fd_) return kStatusNoDevice;
    for (;;) {
        // LOCK_NB makes a held lock come back as EWOULDBLOCK, reported as busy, instead of
        // blocking the caller. The lock belongs to the open file description, so a second open of
        // the same node conflicts even within one process.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return kStatusOk;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? kStatusBusy : StatusFromErrno(errno);
    }
}

void LinuxCameraChannel::UnlockWrites() {
    if (fd_) ::flock(fd_.get(), LOCK_UN);
}

// The driver lets one handle own the capture queue at a time. Asking this handle, which has
// never requested buffers, to free none claims nothing and stops nobody; the driver refuses it
// with EBUSY while another handle streams or holds buffers.
Status LinuxCameraChannel::InUse() {
    if (!fd_) return kStatusNoDevice;
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    const int err = LinuxIoctl(fd_.get(), VIDIOC_REQBUFS, &request);
    if (err == 0) return 0;
    return err == EBUSY ? 1 : StatusFromLinuxErrno(err);
}

int LinuxCameraChannel::UnitId(const ExtensionUnit& unit) {
    const auto found = unitIds_.find(unit.guid);
    if (found != unitIds_.end()) return found->second;
    const int id =
        FindExtensionUnitId(descriptors_, {unit.guid, configurationValue_, interfaceNumber_});
    // A miss is stored too, as -1: descriptors_ does not change after construction, so another
    // walk would give the same answer.
    unitIds_.emplace(unit.guid, id);
    return id;
}

uint32_t LinuxCameraChannel::ControlSize(const ExtensionUnit& unit, uint32_t selector) {
    const int id = UnitId(unit);
    uint16_t length = 0;
    // The range test has to come before the cast, which would turn selector 256 into 0. Zero
    // stands for an unknown unit, an impossible selector and a failed length query alike.
    if (id < 0 || selector > 255 ||
        ControlLength(static_cast<uint8_t>(id), static_cast<uint8_t>(selector), &length) < 0)
        return 0;
    return length;
}

Status LinuxCameraChannel::Query(uint8_t unitId, uint8_t selector, uint8_t query, uint8_t* data,
                                 uint16_t size, uint16_t* received) {
    uvc_xu_control_query q{};
    q.unit = unitId;
    q.selector = selector;
    q.query = query;
    q.size = size;
    q.data = data;
    int result = 0;
    const int err = LinuxIoctl(fd_.get(), UVCIOC_CTRL_QUERY, &q, &result);
    if (err != 0) return StatusFromLinuxErrno(err);
    // uvcvideo passes a short answer on as its byte count, with the whole buffer: the bytes
    // past the count are not the device's.
    if (received) *received = result > 0 && result < size ? static_cast<uint16_t>(result) : size;
    return kStatusOk;
}

Status LinuxCameraChannel::ControlLength(uint8_t unitId, uint8_t selector, uint16_t* length) {
    const auto key = std::make_pair(unitId, selector);
    const auto found = lengths_.find(key);
    if (found != lengths_.end()) {
        *length = found->second;
        return kStatusOk;
    }
    // UVC_GET_LEN answers with two bytes, low byte first: 0x2C 0x01 gives 0x012C, a length of 300.
    uint8_t le[2] = {};
    const Status status = Query(unitId, selector, UVC_GET_LEN, le, sizeof le);
    if (status < 0) return status;  // not cached: the next request asks again
    *length = static_cast<uint16_t>(le[0] | (le[1] << 8));
    lengths_.emplace(key, *length);
    return kStatusOk;
}

Status LinuxCameraChannel::Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                                   uint8_t* data, uint32_t length) {
    if (!data && length > 0) return kStatusNoDevice;
    if (direction != kGet && direction != kSet) return StatusFromErrno(EINVAL);
    // Selectors are one byte on the wire; a larger one names no control of any unit.
    if (selector > 0xFF) return StatusFromErrno(ENOENT);
    const int unitId = UnitId(unit);
    if (unitId < 0) return StatusFromDeviceError(DeviceError::UnitNotFound);
    const auto id = static_cast<uint8_t>(unitId);
    const auto sel = static_cast<uint8_t>(selector);

    uint16_t controlLength = 0;
    const Status lenStatus = ControlLength(id, sel, &controlLength);
    if (lenStatus < 0) return lenStatus;

    scratch_.assign(controlLength, 0);
    const uint32_t common = std::min<uint32_t>(length, controlLength);
    if (direction == kGet) {
        // Read into our own buffer even at the caller's length: of a short answer the caller
        // gets the bytes that came, and the rest of its buffer stays as it was.
        uint16_t received = 0;
        const Status status =
            Query(id, sel, UVC_GET_CUR, scratch_.data(), controlLength, &received);
        const uint32_t n = std::min<uint32_t>(common, received);
        if (status >= 0 && n > 0) std::memcpy(data, scratch_.data(), n);
        return status;
    }
    if (length == controlLength) return Query(id, sel, UVC_SET_CUR, data, controlLength);
    // Bytes past the control's end can be dropped only when they carry nothing.
    if (length > controlLength &&
        std::any_of(data + controlLength, data + length, [](uint8_t b) { return b != 0; }))
        return StatusFromDeviceError(DeviceError::LengthMismatch);
    if (common > 0) std::memcpy(scratch_.data(), data, common);
    return Query(id, sel, UVC_SET_CUR, scratch_.data(), controlLength);
}

}  // namespace camflash

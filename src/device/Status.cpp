/*
 * Turns a status into a short English text. StatusMessage tries the exact codes first, then the
 * group in the high 16 bits, and ends with plain hex, so every value gets some text.
 */
#include "device/Status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace camflash {

namespace {
std::string Hex(Status s) {
    char buf[16];
    // The cast shows a negative status as its unsigned bit pattern, eight digits wide.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(s));
    return buf;
}
}  // namespace

std::string StatusMessage(Status s) {
    if (s >= 0) return "success";
    if (s == kStatusNoDevice) return "no device open";
    // This and the next three codes also lie in the 0x8007 group tested at the end, so they must
    // be matched before it to get their own wording.
    if (s == kStatusDeviceNotConnected) return "device not connected (" + Hex(s) + ")";
    if (s == kStatusDeviceNotFunctioning) return "device not functioning (" + Hex(s) + ")";
    if (s == kStatusInvalidParameter) return "request refused by the device (" + Hex(s) + ")";
    if (s == kStatusBusy) return "the camera is busy: another program is writing to it";

    const auto u = static_cast<uint32_t>(s);
    // Example: EACCES (13) is carried as 0xA0E0000D; the high half selects this branch and the low
    // half gives back 13.
    if ((u & 0xFFFF0000u) == kFacilityErrno) {
        const int err = ErrnoFromStatus(s);
        std::string text;
        switch (err) {
            case EACCES:
            case EPERM:
                text =
                    "permission denied: the user needs read/write access to the video device "
                    "(for example membership of the 'video' group)";
                break;
            case ENOENT:
                text = "control not supported by the device";
                break;
            case ENOBUFS:
                text = "control length does not match the device";
                break;
#ifdef EBADRQC  // Linux only: uvcvideo's answer to a GET of a SET-only control
            case EBADRQC:
                text = "request not allowed for this control";
                break;
#endif
            case EBUSY:
                text = "device busy";
                break;
            default:
                text = std::strerror(err);
                break;
        }
        // The number is kept beside the text because the wordings above replace the system's own.
        return text + " (errno " + std::to_string(err) + ")";
    }
    if ((u & 0xFFFF0000u) == kFacilityDevice) {
        // No default case: a value outside DeviceError leaves the switch and ends up at the plain
        // hex text below.
        switch (static_cast<DeviceError>(u & 0xFFFFu)) {
            case DeviceError::UnitNotFound:
                return "extension unit not found on the device";
            case DeviceError::LengthMismatch:
                return "request longer than the device's control";
            case DeviceError::NotACaptureDevice:
                return "not a video capture device";
            case DeviceError::BackendUnavailable:
                return "backend not available in this build";
        }
    }
    // Remaining Win32 errors in HRESULT form show their decimal code too: 0x80070005 reads "device
    // error 5 (0x80070005)".
    if ((u & 0xFFFF0000u) == 0x80070000u)
        return "device error " + std::to_string(u & 0xFFFFu) + " (" + Hex(s) + ")";
    return "error " + Hex(s);
}

}  // namespace camflash

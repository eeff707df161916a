#pragma once

#include <cstdint>
#include <string>

namespace camflash {

// Every operation that can fail returns a signed 32-bit status: negative is failure, zero or
// positive is success. Callers test the sign only; the value is kept for messages.
using Status = int32_t;

constexpr Status kStatusOk = 0;
// No device open, or a required argument is missing.
constexpr Status kStatusNoDevice = -1;

// The two codes that mean the camera has gone (Win32 errors as HRESULTs). The main extension
// unit closes the device when a request returns one of them.
constexpr Status kStatusDeviceNotConnected = static_cast<Status>(0x8007048Fu);    // error 1167
constexpr Status kStatusDeviceNotFunctioning = static_cast<Status>(0x8007001Fu);  // error 31
// A generic refusal in the same form (invalid parameter), used by the simulated camera.
constexpr Status kStatusInvalidParameter = static_cast<Status>(0x80070057u);
// Another program (or another handle of this one) holds the camera's write lock (ERROR_BUSY).
constexpr Status kStatusBusy = static_cast<Status>(0x800700AAu);

// Codes of our own device layer; their high bits keep them apart from Win32 codes.
constexpr uint32_t kFacilityErrno = 0xA0E00000u;   // low 16 bits: an errno value
constexpr uint32_t kFacilityDevice = 0xA0F00000u;  // low 16 bits: one of DeviceError
enum class DeviceError : uint16_t {
    UnitNotFound = 1,        // the camera has no extension unit with that GUID
    LengthMismatch = 2,      // a SET longer than the control whose extra bytes are not zero
    NotACaptureDevice = 3,   // the node does not do video capture
    BackendUnavailable = 4,  // the requested backend is not part of this build
};

constexpr Status StatusFromErrno(int err) {
    return static_cast<Status>(kFacilityErrno | (static_cast<uint32_t>(err) & 0xFFFFu));
}
constexpr Status StatusFromDeviceError(DeviceError e) {
    return static_cast<Status>(kFacilityDevice | static_cast<uint32_t>(e));
}
// The errno carried by a status made with StatusFromErrno, or 0.
constexpr int ErrnoFromStatus(Status s) {
    const auto u = static_cast<uint32_t>(s);
    return (u & 0xFFFF0000u) == kFacilityErrno ? static_cast<int>(u & 0xFFFFu) : 0;
}
constexpr bool IsDeviceGone(Status s) {
    return s == kStatusDeviceNotConnected || s == kStatusDeviceNotFunctioning;
}

// A short English text for any status, e.g. for the command-line tool:
// "device not connected (0x8007048F)".
std::string StatusMessage(Status s);

}  // namespace camflash

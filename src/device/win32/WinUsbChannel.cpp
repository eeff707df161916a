// windows.h for the Win32 error codes only.
#include "device/win32/WinUsbChannel.h"

#include <windows.h>

#include <cerrno>

namespace camflash::win32 {

WinUsbChannel::WinUsbChannel(std::shared_ptr<WinUsbApi> api, WinUsbApi::Handle device)
    : api_(std::move(api)), device_(device) {}

WinUsbChannel::~WinUsbChannel() {
    api_->Close(device_);
}

Status WinUsbChannel::StatusFromError(unsigned long error) {
    switch (error) {
        case ERROR_SUCCESS:
            return kStatusOk;
        // How a device that has left answers: its handle no longer reaches anything.
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_REMOVED:
            return kStatusDeviceNotConnected;
        // A stall. As a Win32 code it would read as "device not functioning", which closes
        // devices; it is the refusal of one request, as usbfs reports it.
        case ERROR_GEN_FAILURE:
            return StatusFromErrno(EPIPE);
        default:
            return static_cast<Status>(HRESULT_FROM_WIN32(error));
    }
}

Status WinUsbChannel::Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) {
    uint32_t moved = 0;
    const unsigned long error = api_->ControlTransfer(device_, setup, data, timeoutMs, moved);
    if (error != ERROR_SUCCESS) return StatusFromError(error);
    return static_cast<Status>(moved);
}

}  // namespace camflash::win32

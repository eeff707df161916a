#pragma once

#include <cstdint>
#include <string>

#include "device/RecoveryChannel.h"

namespace camflash::win32 {

// The WinUSB calls the recovery backend makes. The system one opens a device's interface path
// with CreateFileW and WinUsb_Initialize; tests hand out a fake device and watch the requests.
// Errors are Win32 error codes (0: success).
class WinUsbApi {
  public:
    using Handle = void*;
    virtual ~WinUsbApi() = default;
    virtual unsigned long Open(const std::wstring& interfacePath, Handle& out) = 0;
    // One control transfer on the default pipe; `moved` gets the bytes of the data stage.
    virtual unsigned long ControlTransfer(Handle device, const UsbSetup& setup, uint8_t* data,
                                          uint32_t timeoutMs, uint32_t& moved) = 0;
    virtual void Close(Handle device) = 0;
};

class SystemWinUsbApi : public WinUsbApi {
  public:
    unsigned long Open(const std::wstring& interfacePath, Handle& out) override;
    unsigned long ControlTransfer(Handle device, const UsbSetup& setup, uint8_t* data,
                                  uint32_t timeoutMs, uint32_t& moved) override;
    void Close(Handle device) override;
};

}  // namespace camflash::win32

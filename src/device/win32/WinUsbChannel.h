#pragma once

#include <memory>

#include "device/RecoveryChannel.h"
#include "device/win32/WinUsbApi.h"

namespace camflash::win32 {

// An open device in the ROM bootloader on Windows, spoken to through WinUSB. Win32 errors
// become statuses the loader understands: a device that has left is gone; a stall (WinUSB
// reports it as ERROR_GEN_FAILURE) or a timeout is a refusal of this one request, which may be
// tried once more.
class WinUsbChannel : public RecoveryChannel {
  public:
    // Takes over `device`, which `api` opened; closes it when destroyed.
    WinUsbChannel(std::shared_ptr<WinUsbApi> api, WinUsbApi::Handle device);
    ~WinUsbChannel() override;
    WinUsbChannel(const WinUsbChannel&) = delete;
    WinUsbChannel& operator=(const WinUsbChannel&) = delete;

    Status Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) override;

    // The status for a Win32 error code of WinUSB or of opening the device.
    static Status StatusFromError(unsigned long error);

  private:
    std::shared_ptr<WinUsbApi> api_;
    WinUsbApi::Handle device_;
};

}  // namespace camflash::win32

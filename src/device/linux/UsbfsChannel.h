#pragma once

#include "device/RecoveryChannel.h"
#include "platform/UniqueFd.h"

namespace camflash {

// Control transfers on an open usbfs node (USBDEVFS_CONTROL).
class UsbfsChannel : public RecoveryChannel {
  public:
    explicit UsbfsChannel(UniqueFd fd) : fd_(std::move(fd)) {}
    Status Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) override;

  private:
    UniqueFd fd_;
};

}  // namespace camflash

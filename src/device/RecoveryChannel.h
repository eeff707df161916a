#pragma once

#include <cstdint>

#include "device/Status.h"

namespace camflash {

// The eight bytes of a USB control request's setup stage.
struct UsbSetup {
    uint8_t requestType = 0;  // bit 7 set: device to host
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;  // bytes of the data stage
};

// An open device in the FX3 ROM bootloader. It speaks control transfers on endpoint 0 only;
// what they mean (loading RAM, the jump) is the loader's business, not the channel's.
class RecoveryChannel {
  public:
    virtual ~RecoveryChannel() = default;

    // Sends one control request; `data` holds setup.length bytes to send (host to device) or
    // receives them (device to host). Returns the bytes moved in the data stage, or a negative
    // status; a device that has left gives one for which IsDeviceGone() holds.
    virtual Status Control(const UsbSetup& setup, uint8_t* data, uint32_t timeoutMs) = 0;
};

}  // namespace camflash

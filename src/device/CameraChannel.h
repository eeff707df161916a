#pragma once

#include <cstdint>

#include "ExtensionUnit.h"
#include "Status.h"

namespace camflash {

// An open camera. Destroying it closes the device.
class CameraChannel {
public:
    virtual ~CameraChannel() = default;

    // One GET (kGet) or SET (kSet) of one control selector of the given extension unit.
    // GET writes at most `length` bytes of the device's answer into `data` and leaves the rest
    // untouched; SET sends the first `length` bytes. Returns the device's status unchanged.
    virtual Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction,
                           uint8_t* data, uint32_t length) = 0;
};

}  // namespace camflash

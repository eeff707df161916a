#pragma once

#include <cstdint>

#include "device/ExtensionUnit.h"
#include "device/Status.h"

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

    // Takes the device's exclusive write lock for this handle without waiting: kStatusOk, or
    // kStatusBusy while another handle (of this or another program) holds it. Released by
    // UnlockWrites or when the handle closes. Writers take it before their first request, so
    // two writers never interleave their data. A channel of a platform without such a lock
    // (a test double) has nothing to take.
    virtual Status LockWrites() { return kStatusOk; }
    virtual void UnlockWrites() {}

    // Whether another program (or another handle of this one) is streaming video from the
    // camera, asked without disturbing that stream: 1 in use, 0 free, negative when this
    // platform or the device cannot tell. A test double streams to nobody.
    virtual Status InUse() { return 0; }

    // For reports: where the channel found `unit` (the unit id of the USB descriptors, or the
    // kernel-streaming node), -1 when it did not or cannot tell; and the length the device
    // gives for one of its controls, 0 when unknown.
    virtual int UnitAddress(const ExtensionUnit& unit) { return static_cast<int>(unit.node); }
    virtual uint32_t ControlSize(const ExtensionUnit&, uint32_t) { return 0; }
};

}  // namespace camflash

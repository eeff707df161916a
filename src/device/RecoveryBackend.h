#pragma once

#include <memory>
#include <vector>

#include "device/RecoveryChannel.h"
#include "device/RecoveryDevice.h"
#include "device/Status.h"

namespace camflash {

// The platform's access to cameras in the FX3 ROM bootloader (USB 04B4:00F3), beside the
// video capture devices of DeviceBackend.
class RecoveryBackend {
  public:
    virtual ~RecoveryBackend() = default;

    // Replaces `out` with every device in recovery, in a stable order. Negative only when the
    // enumeration itself failed (then `out` is empty).
    virtual Status Enumerate(std::vector<RecoveryDevice>& out) = 0;

    // Opens a listed device for control transfers. On failure `out` stays empty.
    virtual Status Open(const RecoveryDevice& device, std::unique_ptr<RecoveryChannel>& out) = 0;
};

}  // namespace camflash

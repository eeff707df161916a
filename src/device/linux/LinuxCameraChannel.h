#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "device/CameraChannel.h"
#include "device/linux/UvcDescriptors.h"
#include "platform/UniqueFd.h"

namespace camflash {

// An open V4L2 node of a uvcvideo camera. Extension units are found by GUID in the USB
// descriptors; requests go through UVCIOC_CTRL_QUERY. Callers serialise requests (CaptureVideo
// holds its lock around every call).
class LinuxCameraChannel : public CameraChannel {
  public:
    // Owns `fd` from here on. `descriptors` are the USB device's raw descriptors (may be empty
    // for a device that is not on USB: then no unit is found).
    LinuxCameraChannel(UniqueFd fd, std::vector<uint8_t> descriptors, int configurationValue,
                       int interfaceNumber);
    ~LinuxCameraChannel() override = default;
    LinuxCameraChannel(const LinuxCameraChannel&) = delete;
    LinuxCameraChannel& operator=(const LinuxCameraChannel&) = delete;

    // uvcvideo accepts only queries of exactly the control's length, while callers use several
    // lengths on one selector. A GET of another length reads the whole control and copies at
    // most `length` bytes; a shorter SET is zero-padded; a longer SET is sent only when the
    // bytes past the control are zero.
    Status Control(const ExtensionUnit& unit, uint32_t selector, uint32_t direction, uint8_t* data,
                   uint32_t length) override;
    Status LockWrites() override;
    void UnlockWrites() override;
    Status InUse() override;
    int UnitAddress(const ExtensionUnit& unit) override { return UnitId(unit); }
    uint32_t ControlSize(const ExtensionUnit& unit, uint32_t selector) override;

  private:
    int UnitId(const ExtensionUnit& unit);
    Status ControlLength(uint8_t unitId, uint8_t selector, uint16_t* length);
    // `received`, when given, gets the bytes the device answered (fewer than `size` when it
    // answered short).
    Status Query(uint8_t unitId, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size,
                 uint16_t* received = nullptr);

    UniqueFd fd_;
    std::vector<uint8_t> descriptors_;
    int configurationValue_;
    int interfaceNumber_;
    std::map<std::array<uint8_t, 16>, int> unitIds_;           // GUID -> bUnitID or -1
    std::map<std::pair<uint8_t, uint8_t>, uint16_t> lengths_;  // (unit, selector) -> length
    std::vector<uint8_t> scratch_;
};

}  // namespace camflash

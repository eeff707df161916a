#include "upgrade/UpgradeProtocol.h"

#include <algorithm>
#include <cstring>

namespace camflash {

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

UploadCommand MakeUploadCommand(uint8_t code, uint32_t totalLength) {
    UploadCommand c{};
    c[0] = code;
    PutLe32(&c[kUploadCommandLengthAt], totalLength);
    return c;
}

void FillEepromFrame(EepromFrame& frame, uint16_t deviceSelect, uint16_t address,
                     const uint8_t* data, uint16_t length) {
    // Clamped so that neither the copy nor the zero fill leaves the frame; the header carries the
    // clamped length.
    const size_t n = std::min<size_t>(length, kEepromFrameData);
    PutLe16(&frame[0], deviceSelect);
    PutLe16(&frame[kEepromFrameAddressAt], address);
    PutLe16(&frame[kEepromFrameLengthAt], static_cast<uint16_t>(n));
    frame[6] = frame[7] = 0;
    std::memcpy(&frame[kEepromFrameHeader], data, n);
    std::memset(&frame[kEepromFrameHeader + n], 0, kEepromFrameData - n);
}

uint32_t BlockStatusCode(uint8_t byte0) {
    if (byte0 >= kBlockStatusDoneFirst && byte0 <= kBlockStatusDoneLast)
        return kUpgradeStatusSuccess;
    if (byte0 >= kBlockStatusFailedFirst && byte0 <= kBlockStatusFailedLast)
        return kUpgradeStatusFailure;
    return kUpgradeStatusReady;
}

}  // namespace camflash

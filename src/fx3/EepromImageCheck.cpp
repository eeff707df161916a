#include "fx3/EepromImageCheck.h"

namespace camflash {

ImageCheck CheckBootHeader(const BootImage& image, uint32_t* eepromSize) {
    if (image.fileLength > kMaxBootImageLength) return kImageTooLarge;
    if (!image.hasSignature()) return kImageNoSignature;
    const int control = image.controlByte();
    if (control < 0 || (control & kControlDataImage) != 0) return kImageBadControl;
    if (eepromSize) *eepromSize = EepromDeviceSize(static_cast<uint8_t>(control));
    if (image.imageType() != kImageTypeFirmware) return kImageBadType;
    return kImageOk;
}

ImageCheck CheckBootImage(const uint8_t* data, size_t length, uint32_t* eepromSize) {
    if (!data && length > 0) return kImageMissingInput;
    return CheckBootHeader(ParseBootHeader(data, length), eepromSize);
}

}  // namespace camflash

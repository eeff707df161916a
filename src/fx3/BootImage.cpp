#include "fx3/BootImage.h"

#include <algorithm>
#include <cstdio>

namespace camflash {

uint32_t EepromDeviceSize(uint8_t controlByte) {
    return 1024u << SizeCodeOf(controlByte);
}

uint64_t PaddedLength(uint64_t length) {
    return (length + kPaddingUnit - 1) / kPaddingUnit * kPaddingUnit;
}

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string HexText(uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(value));
    return buf;
}

BootImage ParseBootHeader(const uint8_t* data, size_t size) {
    BootImage image;
    if (!data) size = 0;
    image.fileLength = size;
    image.headerLength = std::min(size, kBootHeaderBytes);
    std::copy_n(data, image.headerLength, image.header);
    return image;
}

BootImage ParseBootImage(const uint8_t* data, size_t size) {
    BootImage image = ParseBootHeader(data, size);
    if (!data) size = 0;
    if (size < kBootHeaderBytes + kRecordHeaderBytes || !image.hasSignature() ||
        image.imageType() != kImageTypeFirmware)
        return image;

    uint64_t pos = kBootHeaderBytes;
    uint32_t sum = 0;
    for (;;) {
        if (pos + kRecordHeaderBytes > size) {
            image.records = BootImage::Records::CutOff;
            image.stopOffset = pos;
            image.computedChecksum = sum;
            return image;
        }
        const uint32_t words = ReadLe32(data + pos);
        const uint32_t address = ReadLe32(data + pos + 4);
        if (words == 0) {
            image.hasEntryPoint = true;
            image.entryPoint = address;
            pos += kRecordHeaderBytes;
            break;
        }
        const uint64_t bytes = uint64_t{words} * 4;
        if (bytes > size - (pos + kRecordHeaderBytes)) {
            image.records = BootImage::Records::Overrun;
            image.stopOffset = pos;
            image.overrunWords = words;
            image.computedChecksum = sum;
            return image;
        }
        const uint8_t* p = data + pos + kRecordHeaderBytes;
        for (uint64_t i = 0; i < bytes; i += 4) sum += ReadLe32(p + i);
        if (image.sections.size() < BootImage::kMaxSections)
            image.sections.push_back(
                {words, address, static_cast<uint32_t>(pos + kRecordHeaderBytes)});
        ++image.sectionCount;
        pos += kRecordHeaderBytes + bytes;
    }
    image.computedChecksum = sum;
    image.stopOffset = pos;
    if (pos + kChecksumBytes > size) {
        image.records = BootImage::Records::NoChecksum;
        return image;
    }
    image.records = BootImage::Records::Complete;
    image.hasChecksum = true;
    image.storedChecksum = ReadLe32(data + pos);
    image.trailingBytes = static_cast<size_t>(size - (pos + kChecksumBytes));
    return image;
}

}  // namespace camflash

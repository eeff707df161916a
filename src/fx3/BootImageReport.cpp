#include "fx3/BootImageReport.h"

#include <algorithm>

#include "fx3/RomRules.h"

namespace camflash {

namespace {

void CheckHeader(const BootImage& image, BootImageReport& r) {
    const uint8_t* h = image.header;
    if (image.headerLength >= 2 && !image.hasSignature())
        r.problems.push_back("signature is " + HexText(h[0], 2) + " " + HexText(h[1], 2) +
                             ", not \"CY\"");
    if (image.headerLength >= 3) {
        const uint8_t control = h[2];
        r.controlByte = control;
        r.sizeCode = SizeCodeOf(control);
        r.eepromSize = EepromDeviceSize(control);
        if (control & kControlDataImage)
            r.problems.push_back("image control byte " + HexText(control, 2) +
                                 ": bit 0 is set (a data image, not an executable firmware)");
        if (control & kControlReserved)
            r.problems.push_back("image control byte " + HexText(control, 2) +
                                 ": reserved bits 7..6 are not zero");
    }
    if (image.headerLength >= 4) {
        r.imageType = h[3];
        if (h[3] == 0xB1 || h[3] == 0xB2)
            r.problems.push_back("image type " + HexText(h[3], 2) +
                                 " is not supported (only 0xB0 firmware images)");
        else if (h[3] != kImageTypeFirmware)
            r.problems.push_back("image type " + HexText(h[3], 2) + " is not 0xB0");
    }
}

void CheckRecords(const BootImage& image, BootImageReport& r) {
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const BootImageSection& s = image.sections[i];
        const std::string where = "section " + std::to_string(i + 1) + " at offset " +
                                  std::to_string(s.offset - kRecordHeaderBytes);
        if (s.address % 4 != 0)
            r.problems.push_back(where + ": load address " + HexText(s.address) +
                                 " is not a multiple of 4");
        if (s.address + s.bytes() > (uint64_t{1} << 32))
            r.problems.push_back(where + ": load address " + HexText(s.address) + " plus " +
                                 std::to_string(s.bytes()) + " bytes runs past the 32-bit space");
    }
    const std::string at = std::to_string(image.stopOffset);
    switch (image.records) {
        case BootImage::Records::NotRead:
        case BootImage::Records::Complete:
            break;
        case BootImage::Records::CutOff:
            r.problems.push_back("no terminating zero-length record: section record " +
                                 std::to_string(image.sectionCount + 1) + " at offset " + at +
                                 " is cut off by the end of the file");
            return;
        case BootImage::Records::Overrun: {
            const uint64_t bytes = uint64_t{image.overrunWords} * 4;
            const uint64_t left = image.fileLength - (image.stopOffset + kRecordHeaderBytes);
            r.problems.push_back("section " + std::to_string(image.sectionCount + 1) +
                                 " at offset " + at + " claims " +
                                 std::to_string(image.overrunWords) + " words (" +
                                 std::to_string(bytes) + " bytes) but only " +
                                 std::to_string(left) + " bytes follow");
            return;
        }
        case BootImage::Records::NoChecksum:
            r.problems.push_back("the file ends before the 4-byte checksum at offset " + at);
            return;
    }
    if (!image.hasChecksum) return;
    if (image.storedChecksum != image.computedChecksum)
        r.problems.push_back("checksum " + HexText(image.storedChecksum) +
                             " does not match the sum of the section data " +
                             HexText(image.computedChecksum));
    if (image.trailingBytes > 0)
        r.problems.push_back(std::to_string(image.trailingBytes) +
                             " bytes follow the checksum at offset " +
                             std::to_string(image.stopOffset + kChecksumBytes));
}

}  // namespace

BootImageReport InspectBootImage(const BootImage& image) {
    BootImageReport r;
    const size_t size = image.fileLength;
    r.fileLength = size;
    r.paddedLength = static_cast<size_t>(PaddedLength(size));
    if (size > kMaxBootImageLength)
        r.problems.push_back("the file is " + std::to_string(size) + " bytes, more than " +
                             std::to_string(kMaxBootImageLength));
    if (size % 4 != 0)
        r.problems.push_back("the length " + std::to_string(size) + " is not a multiple of 4");
    CheckHeader(image, r);
    if (r.eepromSize != 0) r.eepromDevices = (r.paddedLength + r.eepromSize - 1) / r.eepromSize;
    if (size < kBootHeaderBytes + kRecordHeaderBytes) {
        r.problems.push_back("the file is " + std::to_string(size) +
                             " bytes, shorter than the 4-byte header and the 8-byte "
                             "terminating record");
        return r;
    }
    // Other image types lay their records out differently; walking them as 0xB0 records would
    // only add noise to the one problem that matters.
    if (image.records == BootImage::Records::NotRead) return r;

    r.sectionCount = image.sectionCount;
    const size_t listed = std::min(image.sections.size(), BootImageReport::kMaxListedSections);
    r.sections.assign(image.sections.begin(), image.sections.begin() + listed);
    r.hasEntryPoint = image.hasEntryPoint;
    r.entryPoint = image.entryPoint;
    r.hasChecksum = image.hasChecksum;
    r.storedChecksum = image.storedChecksum;
    r.computedChecksum = image.computedChecksum;
    CheckRecords(image, r);
    const std::vector<std::string> rom = RomStartFaults(image);
    r.problems.insert(r.problems.end(), rom.begin(), rom.end());
    r.romCanStart = image.hasEntryPoint && rom.empty();
    return r;
}

BootImageReport InspectBootImage(const uint8_t* data, size_t size) {
    return InspectBootImage(ParseBootImage(data, size));
}

}  // namespace camflash

/*
 * Checks a boot image in memory and collects the faults as text in the report instead of stopping
 * at the first. InspectBootImage checks the overall length, then calls CheckHeader, which copes
 * with input of any length. CheckSections follows just when the image has at least 12 bytes and
 * the expected signature and type. It gives up early where a damaged length leaves the position of
 * the next record unknown.
 */
#include "cli/BootImageInspector.h"

#include <cstdio>

namespace camflash {

namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kRecordHeaderBytes = 8;  // length in words, address
constexpr uint8_t kImageTypeFirmware = 0xB0;

// Assembles the value byte by byte, so neither the alignment of `p` nor the byte order of the host
// matters. Four bytes must be readable.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Each test first makes sure its own bytes exist. A short image therefore leaves the later report
// fields at -1, and with a size of 0 `data` is not touched and may be null.
void CheckHeader(const uint8_t* data, size_t size, BootImageReport& r) {
    if (size >= 2 && !(data[0] == 'C' && data[1] == 'Y'))
        r.problems.push_back("signature is " + HexText(data[0], 2) + " " + HexText(data[1], 2) +
                             ", not \"CY\"");
    if (size >= 3) {
        const uint8_t control = data[2];
        r.controlByte = control;
        // Bits 3..1 hold the code: a control byte of 0x1C gives 14 & 7 = 6, and so 1024 << 6 =
        // 65536 bytes per device.
        r.sizeCode = (control >> 1) & 7;
        r.eepromSize = EepromSizeForCode(r.sizeCode);
        if (control & 0x01)
            r.problems.push_back("image control byte " + HexText(control, 2) +
                                 ": bit 0 is set (a data image, not an executable firmware)");
        if (control & 0xC0)
            r.problems.push_back("image control byte " + HexText(control, 2) +
                                 ": reserved bits 7..6 are not zero");
    }
    if (size >= 4) {
        r.imageType = data[3];
        if (data[3] == 0xB1 || data[3] == 0xB2)
            r.problems.push_back("image type " + HexText(data[3], 2) +
                                 " is not supported (only 0xB0 firmware images)");
        else if (data[3] != kImageTypeFirmware)
            r.problems.push_back("image type " + HexText(data[3], 2) + " is not 0xB0");
    }
}

// Walks the section records. Every length is checked against the bytes that are really left
// before anything is read, in 64-bit arithmetic so that no field can wrap the position.
void CheckSections(const uint8_t* data, size_t size, BootImageReport& r) {
    uint64_t pos = kHeaderBytes;
    uint32_t sum = 0;
    for (;;) {
        if (pos + kRecordHeaderBytes > size) {
            r.problems.push_back("no terminating zero-length record: section record " +
                                 std::to_string(r.sectionCount + 1) + " at offset " +
                                 std::to_string(pos) + " is cut off by the end of the file");
            r.computedChecksum = sum;
            return;
        }
        const uint32_t words = ReadLe32(data + pos);
        const uint32_t address = ReadLe32(data + pos + 4);
        // A record of length zero ends the list. It has no data, its address field is the entry
        // point, and the checksum comes right after it.
        if (words == 0) {
            r.hasEntryPoint = true;
            r.entryPoint = address;
            pos += kRecordHeaderBytes;
            break;
        }
        const size_t number = r.sectionCount + 1;
        const std::string where =
            "section " + std::to_string(number) + " at offset " + std::to_string(pos);
        // Widened before multiplying: 0x40000000 words are 4294967296 bytes, which would become 0
        // in 32 bits and pass the next check.
        const uint64_t bytes = static_cast<uint64_t>(words) * 4;
        // Cannot go below zero, because the test at the top of the loop made sure that the record
        // header fits.
        const uint64_t left = size - (pos + kRecordHeaderBytes);
        if (bytes > left) {
            r.problems.push_back(where + " claims " + std::to_string(words) + " words (" +
                                 std::to_string(bytes) + " bytes) but only " +
                                 std::to_string(left) + " bytes follow");
            r.computedChecksum = sum;
            return;
        }
        // A bad address is noted but does not end the walk, since the record's length still leads
        // to the next one.
        if (address % 4 != 0)
            r.problems.push_back(where + ": load address " + HexText(address) +
                                 " is not a multiple of 4");
        // Ending exactly at the limit is allowed: 0xFFFFFFF0 plus 16 bytes passes, plus 20 bytes
        // does not.
        if (address + bytes > (uint64_t{1} << 32))
            r.problems.push_back(where + ": load address " + HexText(address) + " plus " +
                                 std::to_string(bytes) + " bytes runs past the 32-bit space");
        const uint8_t* p = data + pos + kRecordHeaderBytes;
        // The sum wraps modulo 2^32, as the stored checksum is 32 bits wide too.
        for (uint64_t i = 0; i < bytes; i += 4) sum += ReadLe32(p + i);
        // The cap limits the list alone; the count and the checksum still take in the sections
        // beyond it.
        if (r.sections.size() < BootImageReport::kMaxListedSections)
            r.sections.push_back({words, address, static_cast<uint32_t>(pos + kRecordHeaderBytes)});
        ++r.sectionCount;
        pos += kRecordHeaderBytes + bytes;
    }
    r.computedChecksum = sum;
    if (pos + 4 > size) {
        r.problems.push_back("the file ends before the 4-byte checksum at offset " +
                             std::to_string(pos));
        return;
    }
    r.hasChecksum = true;
    r.storedChecksum = ReadLe32(data + pos);
    if (r.storedChecksum != sum)
        r.problems.push_back("checksum " + HexText(r.storedChecksum) +
                             " does not match the sum of the section data " + HexText(sum));
    pos += 4;
    if (pos < size)
        r.problems.push_back(std::to_string(size - pos) + " bytes follow the checksum at offset " +
                             std::to_string(pos));
}

}  // namespace

std::string HexText(uint32_t value, int digits) {
    // Eight digits with "0x" and the terminator need 11 bytes. `digits` is a minimum width, so a
    // larger value is written in full.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(value));
    return buf;
}

uint32_t EepromSizeForCode(int code) {
    // Code 0 gives 1024 and code 7 gives 131072. Codes outside the range, such as the report's
    // initial -1, give 0.
    return code >= 0 && code <= 7 ? 1024u << code : 0;
}

BootImageReport InspectBootImage(const uint8_t* data, size_t size) {
    BootImageReport r;
    r.fileLength = size;
    // Rounds up to whole 64-byte blocks: 100 bytes become 128, and 128 stay 128.
    r.paddedLength = (size + 63) / 64 * 64;
    // Null data is inspected as an empty image, while fileLength keeps the size that was passed
    // in.
    if (!data) size = 0;

    if (size > kMaxBootImageLength)
        r.problems.push_back("the file is " + std::to_string(size) + " bytes, more than " +
                             std::to_string(kMaxBootImageLength));
    if (size % 4 != 0)
        r.problems.push_back("the length " + std::to_string(size) + " is not a multiple of 4");
    CheckHeader(data, size, r);
    // Rounds up as well: 100032 padded bytes on 65536-byte devices need 2. The size is still 0
    // when the control byte is absent, and the test then prevents a division by zero.
    if (r.eepromSize != 0) r.eepromDevices = (r.paddedLength + r.eepromSize - 1) / r.eepromSize;

    // Past this check the first four bytes can be read without further tests.
    if (size < kHeaderBytes + kRecordHeaderBytes) {
        r.problems.push_back("the file is " + std::to_string(size) +
                             " bytes, shorter than the 4-byte header and the 8-byte "
                             "terminating record");
        return r;
    }
    // Other image types lay their records out differently; walking them as 0xB0 records would
    // only add noise to the one problem that matters.
    if (data[0] != 'C' || data[1] != 'Y' || data[3] != kImageTypeFirmware) return r;
    CheckSections(data, size, r);
    return r;
}

}  // namespace camflash

#pragma once

// The FX3 boot image: its byte layout, declared once, and the one parser that reads it.
//
//   offset 0   "CY"
//          2   image control byte: bit 0 set = a data image; bits 3..1 the EEPROM size code;
//              bits 7..6 reserved
//          3   image type (0xB0: executable firmware)
//          4   section records: length in 32-bit words, load address, then the data words;
//              a record of length 0 ends the list and carries the entry point
//          .   checksum: the sum of every section data word modulo 2^32
// All fields are little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camflash {

// The largest image the EEPROM holds and the writer sends.
inline constexpr size_t kMaxBootImageLength = 524288;

inline constexpr uint8_t kBootSignature[2] = {'C', 'Y'};
inline constexpr uint8_t kImageTypeFirmware = 0xB0;
inline constexpr uint8_t kControlDataImage = 0x01;  // bit 0 of the control byte
inline constexpr uint8_t kControlReserved = 0xC0;   // bits 7..6
inline constexpr size_t kBootHeaderBytes = 4;       // signature, control byte, type
inline constexpr size_t kRecordHeaderBytes = 8;     // length in words, address
inline constexpr size_t kChecksumBytes = 4;
// The EEPROM writer sends the image in whole 64-byte units.
inline constexpr uint32_t kPaddingUnit = 64;

// Bits 3..1 of the control byte.
inline int SizeCodeOf(uint8_t controlByte) {
    return (controlByte >> 1) & 7;
}
// Capacity of one EEPROM device for the size code in the control byte: 1024 << code.
uint32_t EepromDeviceSize(uint8_t controlByte);
// The length rounded up to a multiple of kPaddingUnit, in 64-bit arithmetic.
uint64_t PaddedLength(uint64_t length);

uint32_t ReadLe32(const uint8_t* p);
// "0x" and `digits` upper-case hex digits, as messages write numbers of the image.
std::string HexText(uint32_t value, int digits = 8);

// One loadable section of a boot image.
struct BootImageSection {
    uint32_t words = 0;    // length in 32-bit words
    uint32_t address = 0;  // load address
    uint32_t offset = 0;   // file offset of the section's first data byte

    uint64_t bytes() const { return uint64_t{words} * 4; }
};

// What the parser read, as far as the bytes allowed.
struct BootImage {
    // How the walk over the section records ended.
    enum class Records {
        NotRead,     // the header is not that of a firmware image, or the file is too short
        CutOff,      // a record header is cut off by the end of the file (`stopOffset`)
        Overrun,     // the section record at `stopOffset` claims more words than follow
        NoChecksum,  // the list ended but the checksum at `stopOffset` is cut off
        Complete,    // records, entry point and checksum (at `stopOffset`) are all there
    };

    size_t fileLength = 0;
    uint8_t header[kBootHeaderBytes] = {};
    size_t headerLength = 0;  // how many header bytes the file has (0..4)

    Records records = Records::NotRead;
    uint64_t stopOffset = 0;
    uint32_t overrunWords = 0;  // the claim of the overrunning section
    // Every complete section, in file order, up to kMaxSections; sectionCount counts them all.
    std::vector<BootImageSection> sections;
    size_t sectionCount = 0;
    bool hasEntryPoint = false;
    uint32_t entryPoint = 0;
    bool hasChecksum = false;
    uint32_t storedChecksum = 0;
    uint32_t computedChecksum = 0;  // sum of the data words of every complete section
    size_t trailingBytes = 0;       // bytes after the checksum

    bool hasSignature() const {
        return headerLength >= 2 && header[0] == kBootSignature[0] &&
               header[1] == kBootSignature[1];
    }
    int controlByte() const { return headerLength >= 3 ? header[2] : -1; }
    int imageType() const { return headerLength >= 4 ? header[3] : -1; }

    // A legal-size image cannot hold more (each section takes at least 12 bytes); the
    // parser's allocation stays bounded for any input.
    static constexpr size_t kMaxSections = kMaxBootImageLength / (kRecordHeaderBytes + 4);
};

// Reads the header only (the first four bytes). Null `data` reads as an empty file.
BootImage ParseBootHeader(const uint8_t* data, size_t size);
// Reads the whole image. Length fields are never trusted: every read is bounded by `size` and
// done in 64-bit arithmetic, and the only allocation is the capped section list. The section
// records are walked only for a firmware image ("CY", type 0xB0) of at least 12 bytes; other
// types lay their records out differently.
BootImage ParseBootImage(const uint8_t* data, size_t size);

}  // namespace camflash

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camflash {

// One loadable section of a boot image.
struct BootImageSection {
    uint32_t words = 0;    // length in 32-bit words
    uint32_t address = 0;  // load address
    uint32_t offset = 0;   // file offset of the section's first data byte
};

// What InspectBootImage found. Any problem makes the image unfit to flash.
struct BootImageReport {
    size_t fileLength = 0;
    size_t paddedLength = 0;  // rounded up to 64 bytes, as the EEPROM writer sends it
    int controlByte = -1;     // -1 when the file is too short to have one
    int imageType = -1;
    int sizeCode = -1;
    uint32_t eepromSize = 0;   // bytes of one EEPROM device for sizeCode
    size_t eepromDevices = 0;  // how many devices the padded image spans
    size_t sectionCount = 0;
    std::vector<BootImageSection> sections;  // the first kMaxListedSections of them
    bool hasEntryPoint = false;
    uint32_t entryPoint = 0;
    bool hasChecksum = false;
    uint32_t storedChecksum = 0;
    uint32_t computedChecksum = 0;      // sum of the data words of every complete section
    std::vector<std::string> problems;  // every fault found, in file order

    bool ok() const { return problems.empty(); }

    static constexpr size_t kMaxListedSections = 256;
};

}  // namespace camflash

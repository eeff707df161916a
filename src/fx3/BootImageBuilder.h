#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx3/BootImage.h"

namespace camflash {

// Builds synthetic FX3 boot images: "CY", control byte, type, section records
// (length in words, address, data), the zero-length record with the entry point, and the
// checksum over all section data words. Test fixtures start from a valid image and break it
// on purpose; the generator tool writes them to files.
class BootImageBuilder {
  public:
    struct Section {
        uint32_t address;
        std::vector<uint32_t> words;
    };

    uint8_t controlByte = 0x0E;  // size code 7: 131072-byte EEPROM devices
    uint8_t imageType = kImageTypeFirmware;
    uint32_t entryPoint = 0x40000000;
    std::vector<Section> sections;

    // A valid image of exactly `totalBytes` bytes (a multiple of 4, at least 16 plus 12 per
    // section) whose data is a pseudo-random sequence from `seed`, spread over `sectionCount`
    // (at least 1) sections loaded one after the other from 0x40000000, where the ROM can start
    // it. Empty on impossible arguments.
    static std::vector<uint8_t> Synthetic(size_t totalBytes, size_t sectionCount = 1,
                                          uint32_t seed = 1, uint8_t controlByte = 0x0E);

    // Sum of every section's data words modulo 2^32.
    uint32_t Checksum() const;
    std::vector<uint8_t> Build() const;
};

}  // namespace camflash

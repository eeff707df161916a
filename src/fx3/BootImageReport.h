#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fx3/BootImage.h"

namespace camflash {

// The full check of a boot image, as `inspect` shows it. Any problem makes the image unfit to
// flash; `romCanStart` tells apart the problems the ROM cannot get past.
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
    std::vector<std::string> problems;  // every fault found: the format's in file order, then
                                        // those of RomStartFaults
    // False when the ROM could not start the image at all: no entry record, or a fault of
    // RomStartFaults. Flashing such an image leaves the camera in its bootloader.
    bool romCanStart = false;

    bool ok() const { return problems.empty(); }

    static constexpr size_t kMaxListedSections = 256;
};

// Checks an FX3 boot image: header, the section records up to the zero-length record that
// carries the entry point, the checksum over all section data words, that nothing follows
// the checksum, and then whether the ROM can start it.
BootImageReport InspectBootImage(const BootImage& image);
BootImageReport InspectBootImage(const uint8_t* data, size_t size);

}  // namespace camflash

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fx3/RomRules.h"

namespace camflash {

// One section of a boot image as the ROM bootloader will receive it.
struct RamSection {
    uint32_t address = 0;  // load address
    uint32_t offset = 0;   // file offset of its first data byte
    uint32_t length = 0;   // bytes
};

// A boot image checked whole for a load into the FX3's RAM through its ROM bootloader, which
// checks nothing itself: every fault must be found before the first byte is sent.
struct RamImage {
    std::vector<RamSection> sections;  // in file order; complete only when ok()
    uint32_t entry = 0;
    uint64_t totalBytes = 0;            // bytes of all sections
    std::vector<std::string> problems;  // every fault found

    bool ok() const { return problems.empty(); }

    // The most sections one load takes.
    static constexpr size_t kMaxSections = 256;
};

// The plan of a RAM load: every problem InspectBootImage finds (the format and what keeps the
// ROM from starting the image), and beyond them a load of more than kMaxSections sections.
// A rejected image gives no sections.
RamImage CheckRamImage(const uint8_t* data, size_t size);

}  // namespace camflash

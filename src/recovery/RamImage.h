#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

}  // namespace camflash

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fx3/BootImage.h"

namespace camflash {

// Memory the ROM can load into (inclusive bounds) and whether a program may start there.
struct FxMemoryRegion {
    const char* name;
    uint32_t first;
    uint32_t last;
    bool executable;
};
inline constexpr FxMemoryRegion kFxMemory[] = {
    {"I-TCM", 0x00000000u, 0x00003FFFu, true},
    {"D-TCM", 0x10000000u, 0x10001FFFu, false},
    {"system RAM", 0x40000000u, 0x4007FFFFu, true},
};

// The region that holds [first, end) whole, or null.
const FxMemoryRegion* FxRegionOf(uint64_t first, uint64_t end);

// What keeps the ROM from starting an image it has read, whether from the EEPROM or over USB:
// a section outside every region of kFxMemory (or across two), two sections that overlap, an
// entry point that is not a word of executable memory, and an image without any section (the
// jump would land in memory nothing was loaded into). One text per fault, in that order; empty
// when none is found. Faults of the record list itself are the parser's and are not repeated.
std::vector<std::string> RomStartFaults(const BootImage& image);

}  // namespace camflash

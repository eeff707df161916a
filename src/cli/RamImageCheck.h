#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recovery/RamImage.h"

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

// Checks an image held in memory for a RAM load: everything the boot image check looks at
// (signature, type 0xB0, the section records, the checksum, nothing after it), and beyond it
// that every section is word-aligned and lies inside one region of kFxMemory, that no two
// sections overlap, and that the entry point lies in executable memory.
RamImage CheckRamImage(const uint8_t* data, size_t size);

}  // namespace camflash

#pragma once

#include <cstddef>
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

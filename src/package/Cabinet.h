#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageStatus.h"

namespace camflash {

// One file of a cabinet archive, name as stored.
struct CabinetFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// What the reader takes at most: it stops at the first file past the count or the first byte
// past the total, so a small archive that unpacks to gigabytes costs no more than the limit.
struct CabinetLimits {
    size_t maxFiles = 16;
    uint64_t maxUnpacked = 2u << 20;
};

inline constexpr uint8_t kCabinetMagic[4] = {'M', 'S', 'C', 'F'};
bool HasCabinetMagic(const uint8_t* data, size_t size);

// Reads every file of the cabinet archive (stored or MSZIP folders) in `data`. Refusals:
// kPackageNotCabinet (not a cabinet, cut off, a bad block), kPackageTooManyFiles,
// kPackageTooLarge, kPackageBadName (an entry that is not a plain file, or has no name).
PackageResult ReadCabinet(const uint8_t* data, size_t size, const CabinetLimits& limits,
                          std::vector<CabinetFile>& files);

// A cabinet with one stored (uncompressed) folder holding `files` in order, each block with
// its checksum. `unixTime` dates every file. Names must be non-empty and shorter than 256
// bytes, and the contents at most 2 GiB in all; empty on anything else.
std::vector<uint8_t> WriteCabinet(const std::vector<CabinetFile>& files, int64_t unixTime);

}  // namespace camflash

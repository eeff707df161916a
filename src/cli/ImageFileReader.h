#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camflash {

// Reads a whole boot image file for the checks, without trusting anything about it: regular
// files only (a FIFO or device would block or never end), never more than `limit` + 1 bytes
// in memory, so a file that is (or grows) too large is reported instead of read.
struct ImageFileContents {
    enum class Result { Ok, CannotOpen, TooLarge };
    Result result = Result::CannotOpen;
    std::string error;        // CannotOpen: why, in words
    uint64_t fileSize = 0;    // size the file reported (also for TooLarge)
    std::vector<uint8_t> bytes;
};

ImageFileContents ReadImageFile(const std::string& path, size_t limit);

}  // namespace camflash

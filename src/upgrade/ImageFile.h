#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace camflash {

// A boot image file read whole, once, without trusting anything about it: regular files only (a
// FIFO or device would block or never end), never more than `limit` + 1 bytes in memory, so a
// file that is (or grows) too large is reported instead of read. What was read is what is
// checked and what is sent: nothing opens the path a second time.
struct ImageFileContents {
    enum class Result { Ok, CannotOpen, TooLarge };
    Result result = Result::CannotOpen;
    std::string error;      // CannotOpen: why, in words
    uint64_t fileSize = 0;  // size the file reported (also for TooLarge)
    std::vector<uint8_t> bytes;
};

// Paths are UTF-8 byte strings handed to the OS unchanged.
ImageFileContents ReadImageFile(const std::string& path, size_t limit);

// The bytes of an image as read once, shared by whoever checks and sends them.
using ImageBytes = std::shared_ptr<const std::vector<uint8_t>>;

}  // namespace camflash

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Status.h"

namespace camflash {

// A firmware file opened for reading by the upload workers.
//
// Opening never blocks and accepts regular files only: a folder, FIFO, socket or device gives a
// failure instead of a hang. Paths are UTF-8 byte strings handed to the OS unchanged. There is no
// "deny others" open on Linux (advisory locks do not stop other writers), so a file that changes
// while it is read is caught by the callers' length checks instead.
class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // 0, or a negative errno-based status (StatusFromErrno) when the file cannot be opened or is
    // not a regular file.
    Status Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Length when opened.
    uint64_t size() const { return size_; }

    // Reads up to `count` bytes (retrying short reads and EINTR until `count` or the end).
    // Returns the bytes read; a read error ends the data as the end of the file would, and is
    // remembered in failed().
    size_t Read(uint8_t* buffer, size_t count);
    bool Rewind();
    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool failed_ = false;
};

}  // namespace camflash

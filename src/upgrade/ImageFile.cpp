#include "upgrade/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace camflash {

ImageFileContents ReadImageFile(const std::string& path, size_t limit) {
    ImageFileContents c;
    if (path.empty()) {
        c.error = std::strerror(ENOENT);
        return c;
    }
    // O_NONBLOCK so that a FIFO without a writer (or a device node) cannot stall the open; only
    // regular files are read, where the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        c.error = std::strerror(errno);
        return c;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        c.error = S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file";
        ::close(fd);
        return c;
    }
    c.fileSize = static_cast<uint64_t>(st.st_size);
    if (c.fileSize > limit) {
        c.result = ImageFileContents::Result::TooLarge;
        ::close(fd);
        return c;
    }
    // One byte more than the file claims, so that a file that grew is noticed.
    c.bytes.resize(static_cast<size_t>(c.fileSize) + 1);
    size_t got = 0;
    while (got < c.bytes.size()) {
        const ssize_t n = ::read(fd, c.bytes.data() + got, c.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            c.error = std::strerror(errno);
            ::close(fd);
            c.bytes.clear();
            return c;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != c.fileSize) {  // grew or shrank while we read it
        c.error = "the file changed while it was read";
        c.bytes.clear();
        return c;
    }
    c.bytes.resize(got);
    c.result = ImageFileContents::Result::Ok;
    return c;
}

}  // namespace camflash

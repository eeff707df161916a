#include "ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace camflash {

ImageFile::~ImageFile() { Close(); }

Status ImageFile::Open(const std::string& path) {
    Close();
    failed_ = false;
    if (path.empty()) return StatusFromErrno(ENOENT);
    // O_NONBLOCK so that a FIFO without a writer (or a device node) cannot stall the open; only
    // regular files are read, where the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return StatusFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return StatusFromErrno(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return StatusFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return kStatusOk;
}

void ImageFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

size_t ImageFile::Read(uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t n = ::read(fd_, buffer + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failed_ = true;
            break;
        }
    }
    return done;
}

bool ImageFile::Rewind() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

}  // namespace camflash

#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/UniqueFd.h"

namespace camflash {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

int FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
    Release();
    // Non-blocking open: a FIFO put in the file's place must not hold the caller up.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(kRetry);
    }
    handle_ = fd.release();
    return 0;
}

void FileLock::Release() {
    if (handle_ == kNone) return;
    // Closing the descriptor ends the lock.
    UniqueFd(static_cast<int>(std::exchange(handle_, kNone)));
}

}  // namespace camflash

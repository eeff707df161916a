#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/UniqueFd.h"

namespace camflash {

namespace {

int OpenLockFile(const std::string& path, bool shared, UniqueFd& fd) {
    const int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | common, 0600));
    // flock needs no write access: a reader in a read-only state folder still shares the lock.
    if (!fd && shared && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd.reset(::open(path.c_str(), O_RDONLY | common));
    if (!fd) return errno == EMLINK ? ELOOP : errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return 0;
}

}  // namespace

int FileLock::Acquire(const std::string& path, Mode mode, int timeoutMs) {
    Release();
    UniqueFd fd;
    if (const int err = OpenLockFile(path, mode == Mode::Shared, fd); err != 0) return err;
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polled rather than blocking, so that the wait has an end without a timer signal.
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd.get(), operation) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    native_ = fd.release();
    return 0;
}

void FileLock::Release() {
    if (native_ == -1) return;
    // Closing the descriptor ends the lock.
    UniqueFd(static_cast<int>(native_)).reset();
    native_ = -1;
}

}  // namespace camflash

#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace camflash {

// An exclusive lock on a lock file of its own, held while the object holds it: processes that
// agree on the file's path take turns (flock on POSIX, LockFileEx on Windows). Only the lock
// is shared, never the file's contents; the file stays in place when the lock is let go, since
// removing it would let a late comer lock a name that another holder has already left.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file at `path` when missing (readable and writable by the user alone) and
    // waits up to `timeout` for the lock. Refused when the path is a symbolic link (ELOOP,
    // never followed) or not a regular file (EINVAL). 0, ETIMEDOUT when another holder kept it
    // for the whole wait, or the errno of the open.
    int Acquire(const std::string& path, std::chrono::milliseconds timeout);
    void Release();
    bool held() const { return handle_ != kNone; }

  private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;  // a descriptor, or a HANDLE on Windows
};

}  // namespace camflash

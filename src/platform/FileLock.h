#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace camflash {

// An advisory lock that cooperating processes take on one lock file by its path: several
// shared holders or one exclusive holder at a time. It goes with the process (a crash frees
// it), so a stale lock file is harmless. Threads of one process that take it through separate
// FileLock objects exclude each other as processes do.
class FileLock {
  public:
    enum class Mode { Shared, Exclusive };

    FileLock() = default;
    ~FileLock() { Release(); }
    // The held lock goes with the object: nothing of the platform is touched by a move.
    FileLock(FileLock&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            Release();
            native_ = std::exchange(other.native_, -1);
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on the file at `path`, creating it (for the user alone) when missing and
    // never through a symbolic link (ELOOP), waiting at most `timeoutMs` for other holders.
    // 0, ETIMEDOUT when they kept it that long, or the errno of the open. A shared lock on a
    // lock file that may not be created or written is taken on the file opened for reading.
    int Acquire(const std::string& path, Mode mode, int timeoutMs);
    // Gives the lock up (nothing when none is held).
    void Release();
    bool held() const { return native_ != -1; }

  private:
    intptr_t native_ = -1;  // the descriptor or handle holding the lock
};

}  // namespace camflash

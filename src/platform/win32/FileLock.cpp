#include "platform/FileLock.h"

#include <windows.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Errno.h"

namespace camflash {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);

HANDLE AsHandle(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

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
    if (path.empty()) return ENOENT;
    // Others may open, replace or delete it meanwhile: only the byte range lock is exclusive.
    HANDLE file =
        ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastErrno();
    BY_HANDLE_FILE_INFORMATION info{};
    int refused = 0;
    if (!::GetFileInformationByHandle(file, &info))
        refused = LastErrno();
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refused = ELOOP;
    else if (::GetFileType(file) != FILE_TYPE_DISK ||
             (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        refused = EINVAL;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (refused == 0) {
        OVERLAPPED at{};
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            refused = ErrnoFromWin32(error);
        else if (std::chrono::steady_clock::now() >= deadline)
            refused = ETIMEDOUT;
        else
            std::this_thread::sleep_for(kRetry);
    }
    if (refused != 0) {
        ::CloseHandle(file);
        return refused;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return 0;
}

void FileLock::Release() {
    if (handle_ == kNone) return;
    // Closing the handle ends the lock.
    ::CloseHandle(AsHandle(std::exchange(handle_, kNone)));
}

}  // namespace camflash

#include "platform/FileLock.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Errno.h"

namespace camflash {

namespace {

HANDLE OpenLockFile(const std::wstring& path, DWORD access, DWORD disposition) {
    // The reparse flag opens a link itself, which is then refused below.
    return ::CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

int FileLock::Acquire(const std::string& path, Mode mode, int timeoutMs) {
    Release();
    const std::wstring wide = WideFromUtf8(path);
    HANDLE h = OpenLockFile(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE && mode == Mode::Shared &&
        ::GetLastError() == ERROR_ACCESS_DENIED)
        h = OpenLockFile(wide, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return ErrnoFromWin32(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        const int err = ErrnoFromWin32(::GetLastError());
        ::CloseHandle(h);
        return err;
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ELOOP : EISDIR;
    }
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (mode == Mode::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(h, flags, 0, 1, 0, &at)) break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            ::CloseHandle(h);
            return ErrnoFromWin32(error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::CloseHandle(h);
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    native_ = reinterpret_cast<intptr_t>(h);
    return 0;
}

void FileLock::Release() {
    if (native_ == -1) return;
    HANDLE h = reinterpret_cast<HANDLE>(native_);
    OVERLAPPED at{};
    ::UnlockFileEx(h, 0, 1, 0, &at);
    ::CloseHandle(h);
    native_ = -1;
}

}  // namespace camflash

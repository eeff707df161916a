#include "app/win32/MutexInstanceGuard.h"

namespace camflash {

MutexInstanceGuard::MutexInstanceGuard(std::wstring name, std::vector<std::wstring> captions)
    : name_(std::move(name)), captions_(std::move(captions)) {}

MutexInstanceGuard::~MutexInstanceGuard() {
    // Held for the life of the process: the guard object lives until the program's end, and a
    // copy waiting for it (a relaunch) takes it over once this process has gone.
    if (mutex_ != nullptr) {
        ::CloseHandle(mutex_);
    }
}

InstanceGuard::Outcome MutexInstanceGuard::Acquire(int waitMs) {
    mutex_ = ::CreateMutexW(nullptr, TRUE, name_.c_str());
    if (mutex_ == nullptr) {
        reason_ =
            "the one-copy mutex cannot be created (error " + std::to_string(::GetLastError()) + ")";
        return Outcome::Unavailable;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        return Outcome::Held;
    }
    // A copy started by the language commands waits for the closing copy to end; the mutex is
    // then abandoned and passes to this thread.
    if (waitMs > 0) {
        const DWORD waited = ::WaitForSingleObject(mutex_, static_cast<DWORD>(waitMs));
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            return Outcome::Held;
        }
    }
    ::CloseHandle(mutex_);
    mutex_ = nullptr;
    reason_ = "another copy is running";
    return Outcome::HeldByAnotherCopy;
}

bool MutexInstanceGuard::WakeRunningCopy() {
    const DWORD start = ::GetTickCount();
    do {
        for (const std::wstring& caption : captions_) {
            if (HWND window = ::FindWindowW(nullptr, caption.c_str())) {
                ::ShowWindow(window, SW_SHOWNORMAL);
                ::SetForegroundWindow(window);
                return true;
            }
        }
        ::Sleep(100);
    } while (::GetTickCount() - start < kFindWindowMs);
    return false;
}

}  // namespace camflash

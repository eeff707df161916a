#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/InstanceGuard.h"

namespace camflash {

// One copy per log-on session: a named mutex in the session's namespace, held until the
// process ends. A second copy finds the running window by its caption (either language) and
// brings it to the front.
class MutexInstanceGuard : public InstanceGuard {
  public:
    static constexpr wchar_t kDefaultName[] = L"exist";
    // How long a second copy looks for the running copy's window, which may still be opening.
    static constexpr DWORD kFindWindowMs = 5000;

    // `captions`: the titles the running copy's main window may have.
    MutexInstanceGuard(std::wstring name, std::vector<std::wstring> captions);
    ~MutexInstanceGuard() override;
    MutexInstanceGuard(const MutexInstanceGuard&) = delete;
    MutexInstanceGuard& operator=(const MutexInstanceGuard&) = delete;

    Outcome Acquire(int waitMs) override;
    std::string Reason() const override { return reason_; }
    bool WakeRunningCopy() override;

  private:
    std::wstring name_;
    std::vector<std::wstring> captions_;
    HANDLE mutex_ = nullptr;
    std::string reason_;
};

}  // namespace camflash

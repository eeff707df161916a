#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "upgrade/ui/WindowSink.h"

namespace camflash {

// Carries a worker's reports to its progress window as synchronous window messages
// (SendMessageW): the worker waits until the window thread has handled each one. Once the window
// is going (Cancel), later reports are dropped instead of being sent to a handle that is no more.
class WindowMessageSink : public WindowSink {
  public:
    explicit WindowMessageSink(HWND window) : window_(window) {}

    void Send(uint32_t message, uint32_t wParam) override;
    // Called by the window as it is destroyed, on the window thread.
    void Cancel() override { window_.store(nullptr); }

  private:
    std::atomic<HWND> window_;
};

}  // namespace camflash

#pragma once

#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "upgrade/ui/WindowSink.h"

namespace camflash {

class CProcessDialog;

// Carries a worker's reports to its progress window: each Send blocks the worker until the
// window thread has handled the message, as a synchronous window message would. Once the
// window has gone (Cancel), a waiting Send is released at once and later ones return without
// waiting, so a worker never hangs on a window that is no more, whether or not the window
// thread still runs an event loop.
class ProcessDialogSink : public WindowSink,
                          public std::enable_shared_from_this<ProcessDialogSink> {
  public:
    // Created with std::make_shared on the window thread.
    explicit ProcessDialogSink(CProcessDialog* dialog);

    void Send(uint32_t message, uint32_t wParam) override;
    // Called by the window as it goes, on the window thread.
    void Cancel() override;

  private:
    struct Call;
    void Deliver(uint32_t message, uint32_t wParam);

    QPointer<CProcessDialog> dialog_;  // touched on the window thread only
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
};

}  // namespace camflash

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeSink.h"

namespace camflash {

// Receives a worker's six dialog messages in camflash. The messages go through the progress
// window's own logic (ProgressModel), and each status line the window would show is handed to
// `show` once, when it changes; a status is shown as it arrives, since there is no window timer
// to wait for. Once the window would offer Close (a final status, a failed send or open), the
// worker is asked to stop polling, as closing the window would.
class CliUpgradeSink : public UpgradeSink {
  public:
    CliUpgradeSink(int32_t upgradeMode, std::atomic<int32_t>* stopRequested,
                   std::function<void(int stringId)> show);

    void Send(uint32_t message, uint32_t wParam) override;

    int32_t lastStatus() const;  // last WM_UPGRADE_STATUS code, -1 when none came
    bool sendFailed() const;     // WM_UPGRADE_SEND_FAILED came
    bool openFailed() const;     // WM_UPGRADE_OPEN_FAILED came
    bool deviceLost() const;     // WM_UPGRADE_DEVICE_LOST came (the worker lost the camera)
    bool finished() const;       // the window would have ended (Close enabled)

  private:
    mutable std::mutex mutex_;
    ProgressModel model_;
    std::atomic<int32_t>* stopRequested_;
    std::function<void(int)> show_;
    int shownString_;
    int32_t lastStatus_ = -1;
    bool sendFailed_ = false;
    bool openFailed_ = false;
    bool deviceLost_ = false;
};

}  // namespace camflash

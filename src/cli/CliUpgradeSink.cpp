/*
 * Feeds each worker message into a ProgressModel under one mutex, and the const getters read the
 * recorded results under the same mutex. The constructor takes the model's initial string as
 * already shown, so `show_` runs only for a later change. A null stop flag is allowed and is then
 * left alone.
 */
#include "cli/CliUpgradeSink.h"

#include "upgrade/UpgradeProtocol.h"

namespace camflash {

CliUpgradeSink::CliUpgradeSink(int32_t upgradeMode, std::atomic<int32_t>* stopRequested,
                               std::function<void(int stringId)> show)
    : model_(upgradeMode, stopRequested),
      stopRequested_(stopRequested),
      show_(std::move(show)),
      shownString_(model_.statusStringId()) {}

void CliUpgradeSink::Send(uint32_t message, uint32_t wParam) {
    int toShow = 0;
    {
        std::lock_guard lock(mutex_);
        model_.OnMessage(message, wParam);
        if (message == WM_UPGRADE_STATUS) {
            lastStatus_ = static_cast<int32_t>(wParam);
            model_.OnTimer();  // the tick that would show it
        }
        if (message == WM_UPGRADE_SEND_FAILED) sendFailed_ = true;
        if (message == WM_UPGRADE_OPEN_FAILED) openFailed_ = true;
        if (message == WM_UPGRADE_DEVICE_LOST) deviceLost_ = true;
        if (model_.statusStringId() != shownString_) {
            shownString_ = model_.statusStringId();
            toShow = shownString_;
        }
        if (model_.closeEnabled() && stopRequested_) stopRequested_->store(1);
    }
    // Called after the lock is released, because `mutex_` is not recursive: a callback that asked
    // for lastStatus() or finished() would otherwise lock it twice. Zero stands for "nothing
    // changed".
    if (toShow && show_) show_(toShow);
}

int32_t CliUpgradeSink::lastStatus() const {
    std::lock_guard lock(mutex_);
    return lastStatus_;
}

bool CliUpgradeSink::sendFailed() const {
    std::lock_guard lock(mutex_);
    return sendFailed_;
}

bool CliUpgradeSink::openFailed() const {
    std::lock_guard lock(mutex_);
    return openFailed_;
}

bool CliUpgradeSink::deviceLost() const {
    std::lock_guard lock(mutex_);
    return deviceLost_;
}

bool CliUpgradeSink::finished() const {
    std::lock_guard lock(mutex_);
    return model_.closeEnabled();
}

}  // namespace camflash

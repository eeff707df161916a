/*
 * Keeps the state a progress window displays while an upgrade runs. Worker messages move the bar,
 * store a status or report a failure, and each timer tick turns the stored status into a status
 * line. A final status stops the timer and enables Close. Nothing here locks, apart from the
 * atomic stop flag, so messages and ticks must not run at the same time.
 */
#include "upgrade/ProgressModel.h"

#include "upgrade/UpgradeProtocol.h"

namespace camflash {

int UpgradeStatusStringId(int32_t code) {
    switch (code) {
        case static_cast<int32_t>(kUpgradeStatusSuccess):
            return kStringUpgradeSucceeded;
        case static_cast<int32_t>(kUpgradeStatusFailure):
            return kStringUpgradeFailed;
        case static_cast<int32_t>(kUpgradeStatusReady):
            return kStringReadyDots;
        case static_cast<int32_t>(kUpgradeStatusMcu):
            return kStringUpgradingMcu;
        case static_cast<int32_t>(kUpgradeStatusCamera):
            return kStringUpgradingCamera;
        case static_cast<int32_t>(kUpgradeStatusBadCredentials):
            return kStringBadCredentials;
        default:
            return 0;
    }
}

ProgressModel::ProgressModel(int32_t upgradeMode, std::atomic<int32_t>* stopRequested)
    : upgradeMode_(upgradeMode), stopRequested_(stopRequested) {}

// The 64-bit parameter holds any uint32_t from a message without turning negative; 250, for
// example, ends as 100.
void ProgressModel::SetPosition(int64_t value) {
    // The bar's range is 0..100 and it clamps what it is given.
    position_ = static_cast<int>(value < 0 ? 0 : value > 100 ? 100 : value);
}

// The flag belongs to the caller and must outlive the model when one is given.
void ProgressModel::RequestStop() {
    if (stopRequested_) *stopRequested_ = 1;
}

void ProgressModel::OnMessage(uint32_t message, uint32_t wParam) {
    switch (message) {
        case WM_UPGRADE_PROGRESS:
            SetPosition(wParam);
            break;
        case WM_UPGRADE_STATUS:
            // Only the latest status is kept, so if two arrive between ticks the first is never
            // shown.
            upgradeStatus_ = static_cast<int32_t>(wParam);
            break;
        case WM_UPGRADE_DEVICE_LOST:
            RequestStop();
            closeEnabled_ = true;
            // The camera restarts after a successful upgrade; its leaving is no news then.
            if (upgradeStatus_ != static_cast<int32_t>(kUpgradeStatusSuccess))
                statusString_ = kStringDeviceLost;
            break;
        case WM_UPGRADE_READY:
            statusString_ = kStringReady;
            break;
        case WM_UPGRADE_SEND_FAILED:
            RequestStop();
            closeEnabled_ = true;
            statusString_ = kStringSendFailed;
            break;
        case WM_UPGRADE_OPEN_FAILED:
            // With the timer stopped, no later tick can replace this text or move the bar.
            timerRunning_ = false;
            closeEnabled_ = true;
            statusString_ = kStringOpenFailed;
            break;
        default:
            break;
    }
}

void ProgressModel::OnTimer() {
    if (!timerRunning_) return;
    // The stored status is applied again at each tick; a code without a text leaves the line as it
    // was.
    if (const int text = UpgradeStatusStringId(upgradeStatus_); text != 0) {
        statusString_ = text;
        // Success, failure and refused credentials end the run.
        if (text == kStringUpgradeSucceeded || text == kStringUpgradeFailed ||
            text == kStringBadCredentials) {
            timerRunning_ = false;
            closeEnabled_ = true;
        }
        if (text == kStringUpgradeSucceeded) SetPosition(100);
    }
    // Mode 2 has no progress messages; its bar creeps, also in the tick that stops the timer.
    if (upgradeMode_ == kUpgradeModeEeprom) SetPosition(int64_t{position_} + 1);
}

}  // namespace camflash

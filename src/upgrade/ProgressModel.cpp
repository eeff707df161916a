#include "upgrade/ProgressModel.h"

#include "upgrade/UpgradeProtocol.h"

namespace camflash {

ProgressModel::ProgressModel(int32_t upgradeMode, std::atomic<int32_t>* stopRequested)
    : upgradeMode_(upgradeMode), stopRequested_(stopRequested) {}

void ProgressModel::SetPosition(int64_t value) {
    // The bar's range is 0..100 and it clamps what it is given.
    position_ = static_cast<int>(value < 0 ? 0 : value > 100 ? 100 : value);
}

void ProgressModel::RequestStop() {
    if (stopRequested_) *stopRequested_ = 1;
}

void ProgressModel::OnMessage(uint32_t message, uint32_t wParam) {
    switch (message) {
        case WM_UPGRADE_PROGRESS:
            SetPosition(wParam);
            break;
        case WM_UPGRADE_STATUS:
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
    switch (upgradeStatus_) {
        case static_cast<int32_t>(kUpgradeStatusSuccess):
            timerRunning_ = false;
            SetPosition(100);
            statusString_ = kStringUpgradeSucceeded;
            closeEnabled_ = true;
            break;
        case static_cast<int32_t>(kUpgradeStatusFailure):
            timerRunning_ = false;
            statusString_ = kStringUpgradeFailed;
            closeEnabled_ = true;
            break;
        case static_cast<int32_t>(kUpgradeStatusReady):
            statusString_ = kStringReadyDots;
            break;
        case static_cast<int32_t>(kUpgradeStatusMcu):
            statusString_ = kStringUpgradingMcu;
            break;
        case static_cast<int32_t>(kUpgradeStatusCamera):
            statusString_ = kStringUpgradingCamera;
            break;
        case static_cast<int32_t>(kUpgradeStatusBadCredentials):
            timerRunning_ = false;
            statusString_ = kStringBadCredentials;
            closeEnabled_ = true;
            break;
        default:
            break;
    }
    // Mode 2 has no progress messages; its bar creeps, also in the tick that stops the timer.
    if (upgradeMode_ == kUpgradeModeEeprom) SetPosition(int64_t{position_} + 1);
}

}  // namespace camflash

/*
 * Turns the messages of a running camera write into progress figures and text ids, which go to a
 * callback when the text changes. The message state is kept under a mutex, so another thread can
 * ask whether the loss of the camera was shown while messages still arrive.
 */
#include "cli/CliRunReport.h"

#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash {

// Starts as if the uploading text had been shown, so a first status that maps to it is not
// reported again.
CliRunReport::CliRunReport(CliConsole& console, std::string label,
                           std::function<void(int stringId)> show)
    : progress_(console, std::move(label)), show_(std::move(show)), shown_(kStringUploading) {}

void CliRunReport::OnProgress(const UpgradeProgress& progress) {
    progress_.OnBytes(progress.sent, progress.total);
}

void CliRunReport::OnReport(uint32_t message, uint32_t wParam) {
    int text = 0;
    {
        std::lock_guard lock(mutex_);
        switch (message) {
            case WM_UPGRADE_STATUS:
                // Stored even after the end, because the device-lost case compares it with
                // success.
                status_ = static_cast<int32_t>(wParam);
                if (ended_) break;
                text = UpgradeStatusStringId(status_);
                ended_ = text == kStringUpgradeSucceeded || text == kStringUpgradeFailed ||
                         text == kStringBadCredentials;
                break;
            case WM_UPGRADE_SEND_FAILED:
                text = kStringSendFailed;
                break;
            case WM_UPGRADE_OPEN_FAILED:
                text = kStringOpenFailed;
                ended_ = true;
                break;
            case WM_UPGRADE_DEVICE_LOST:
                // The camera restarts after a successful write; its leaving is no news then.
                if (status_ != static_cast<int32_t>(kUpgradeStatusSuccess)) {
                    text = kStringDeviceLost;
                    deviceLostShown_ = true;
                }
                break;
            case WM_UPGRADE_READY:
                text = kStringReady;
                break;
            default:
                break;
        }
        if (text == 0 || text == shown_) return;
        shown_ = text;
    }
    // Called after the lock is released, so the callback may call deviceLostShown() without
    // deadlock.
    if (show_) show_(text);
}

bool CliRunReport::deviceLostShown() const {
    std::lock_guard lock(mutex_);
    return deviceLostShown_;
}

}  // namespace camflash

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

void CliRunReport::OnReport(const UpgradeReport& report) {
    int text = 0;
    {
        std::lock_guard lock(mutex_);
        switch (report.kind) {
            case UpgradeReport::Kind::StatusCode:
                status_ = report.status;
                if (ended_) break;
                text = UpgradeStatusStringId(status_);
                ended_ = text == kStringUpgradeSucceeded || text == kStringUpgradeFailed ||
                         text == kStringBadCredentials;
                break;
            case UpgradeReport::Kind::SendFailed:
                text = kStringSendFailed;
                break;
            case UpgradeReport::Kind::OpenFailed:
                text = kStringOpenFailed;
                ended_ = true;
                break;
            case UpgradeReport::Kind::DeviceLost:
                // The camera restarts after a successful write; its leaving is no news then.
                if (status_ != static_cast<int32_t>(kUpgradeStatusSuccess)) {
                    text = kStringDeviceLost;
                    deviceLostShown_ = true;
                }
                break;
        }
        if (text == 0 || text == shown_) return;
        shown_ = text;
    }
    if (show_) show_(text);
}

bool CliRunReport::deviceLostShown() const {
    std::lock_guard lock(mutex_);
    return deviceLostShown_;
}

}  // namespace camflash

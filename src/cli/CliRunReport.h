#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "cli/FlashProgress.h"
#include "upgrade/UpgradeRun.h"

namespace camflash {

// What camflash shows of a running write: the bytes on the progress display, and each status
// line the progress window would show, once, as it changes (a status is shown as it arrives;
// after success, failure, refused credentials or an unreadable file nothing more is shown).
class CliRunReport : public UpgradeEvents {
  public:
    CliRunReport(CliConsole& console, std::string label, std::function<void(int stringId)> show);

    void OnProgress(const UpgradeProgress& progress) override;
    void OnReport(const UpgradeReport& report) override;

    FlashProgress& progress() { return progress_; }
    // Whether the worker itself said that the camera was lost (its text was shown).
    bool deviceLostShown() const;

  private:
    FlashProgress progress_;
    std::function<void(int)> show_;
    mutable std::mutex mutex_;
    int shown_;
    int32_t status_ = -1;
    bool ended_ = false;
    bool deviceLostShown_ = false;
};

}  // namespace camflash

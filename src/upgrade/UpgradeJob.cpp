#include "upgrade/UpgradeJob.h"

#include <chrono>

namespace camflash {

void UpgradeJob::AttachSink(std::shared_ptr<UpgradeSink> sink, std::thread::id receiverThread) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    receiverThread_ = receiverThread;
    detached_ = false;
}

void UpgradeJob::Detach() {
    std::unique_lock lock(mutex_);
    detached_ = true;
    stopRequested = 1;  // a worker polling the camera ends at its next check
    // A send in progress waits for the receiver thread; waiting for it there would never end.
    if (receiverThread_ != std::thread::id() && std::this_thread::get_id() == receiverThread_)
        return;
    idle_.wait(lock, [&] { return sendsInProgress_ == 0; });
}

bool UpgradeJob::IsAttached() const {
    std::lock_guard lock(mutex_);
    return sink_ && !detached_;
}

bool UpgradeJob::Send(uint32_t message, uint32_t wParam) {
    std::shared_ptr<UpgradeSink> sink;
    {
        std::lock_guard lock(mutex_);
        if (!sink_ || detached_) return false;
        sink = sink_;
        ++sendsInProgress_;
    }
    sink->Send(message, wParam);
    {
        std::lock_guard lock(mutex_);
        --sendsInProgress_;
    }
    idle_.notify_all();
    return true;
}

void UpgradeJob::Pause(uint32_t milliseconds) const {
    if (sleep) {
        sleep(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void UpgradeJob::ReportBytes(uint64_t sent, uint64_t total) const {
    if (progressObserver) progressObserver(sent, total);
}

}  // namespace camflash

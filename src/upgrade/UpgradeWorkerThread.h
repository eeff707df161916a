#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace camflash {

class UpgradeJob;

// One upload worker on a thread of its own. The thread holds its own reference to the job, so
// the job outlives any window; whoever holds this object can see when the worker has ended.
class UpgradeWorkerThread {
  public:
    // Runs the worker that job->UpgradeMode selects. Nothing starts without a path or device.
    explicit UpgradeWorkerThread(std::shared_ptr<UpgradeJob> job);
    // Waits for the worker.
    ~UpgradeWorkerThread();
    UpgradeWorkerThread(const UpgradeWorkerThread&) = delete;
    UpgradeWorkerThread& operator=(const UpgradeWorkerThread&) = delete;

    bool started() const { return thread_.joinable(); }
    bool running() const { return started() && !finished_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> finished_;
    std::thread thread_;
};

}  // namespace camflash

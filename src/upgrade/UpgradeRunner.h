#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace camflash {

class UpgradeJob;

// The one way an upgrade runs: the worker that the job's mode selects, on a thread of its own.
// The thread holds its own reference to the job, so the job outlives any window; whoever holds
// this object can see when the worker has ended, and wait for it.
class UpgradeRunner {
  public:
    // Runs the worker that job->UpgradeMode selects. Nothing starts without a path or device.
    explicit UpgradeRunner(std::shared_ptr<UpgradeJob> job);
    // Waits for the worker.
    ~UpgradeRunner();
    UpgradeRunner(const UpgradeRunner&) = delete;
    UpgradeRunner& operator=(const UpgradeRunner&) = delete;

    bool started() const { return thread_.joinable(); }
    bool running() const { return started() && !finished_->load(); }
    // Returns when the worker has ended (at once when none started).
    void Wait();

  private:
    std::shared_ptr<std::atomic<bool>> finished_;
    std::thread thread_;
};

}  // namespace camflash

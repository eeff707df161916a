#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace camflash {

class UpgradeJob;

// The one way an upgrade runs: the worker that the job's mode selects, on a thread of its own.
// The thread holds its own reference to the job, so the job outlives any window; whoever holds
// this object can see when the worker has ended, and wait for it.
class UpgradeRunner {
  public:
    // Runs the worker that job->UpgradeMode selects. Nothing starts without a path or device,
    // nor when the system cannot make another thread.
    explicit UpgradeRunner(std::shared_ptr<UpgradeJob> job);
    // Waits for the worker.
    ~UpgradeRunner();
    UpgradeRunner(const UpgradeRunner&) = delete;
    UpgradeRunner& operator=(const UpgradeRunner&) = delete;

    bool started() const { return thread_.joinable(); }
    bool running() const;
    // Returns when the worker has ended (at once when none started).
    void Wait();
    // Waits at most `timeout` for the worker to end; true when it has ended (or none started).
    bool WaitFor(std::chrono::milliseconds timeout);

  private:
    // Shared with the thread, which may still signal it while this object goes.
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace camflash

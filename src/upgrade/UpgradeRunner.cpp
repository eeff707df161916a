/*
 * Runs the job's worker on its own thread and lets the holder poll, wait with a limit or join. The
 * thread and this object share a finished flag under a mutex, with a condition variable to wake a
 * timed wait.
 */
#include "upgrade/UpgradeRunner.h"

#include <system_error>

#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

UpgradeRunner::UpgradeRunner(std::shared_ptr<UpgradeJob> job) : state_(std::make_shared<State>()) {
    if (!job || job->filePath.empty() || job->device == nullptr) {
        return;
    }
    try {
        thread_ = std::thread([job = std::move(job), state = state_] {
            RunUpgradeWorker(*job);
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread could be made: nothing runs, and started() says so.
    }
}

bool UpgradeRunner::running() const {
    if (!started()) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->finished;
}

void UpgradeRunner::Wait() {
    if (thread_.joinable()) thread_.join();
}

bool UpgradeRunner::WaitFor(std::chrono::milliseconds timeout) {
    if (!started()) return true;
    {
        std::unique_lock lock(state_->mutex);
        // The predicate covers a worker that finished before the wait began, and spurious wakeups.
        if (!state_->ended.wait_for(lock, timeout, [this] { return state_->finished; })) {
            return false;
        }
    }
    // Setting finished is the thread's last step, so this join is short; afterwards started() is
    // false.
    thread_.join();
    return true;
}

UpgradeRunner::~UpgradeRunner() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace camflash

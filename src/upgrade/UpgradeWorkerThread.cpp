/*
 * Runs the job's worker on its own thread and sets a shared atomic flag when it returns; the
 * destructor joins, so it blocks until the worker has ended.
 */
#include "upgrade/UpgradeWorkerThread.h"

#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

UpgradeWorkerThread::UpgradeWorkerThread(std::shared_ptr<UpgradeJob> job)
    : finished_(std::make_shared<std::atomic<bool>>(false)) {
    if (!job || job->filePath.empty() || job->device == nullptr) {
        return;
    }
    thread_ = std::thread([job = std::move(job), finished = finished_] {
        RunUpgradeWorker(*job);
        finished->store(true);
    });
}

UpgradeWorkerThread::~UpgradeWorkerThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace camflash

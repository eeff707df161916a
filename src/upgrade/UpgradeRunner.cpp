#include "upgrade/UpgradeRunner.h"

#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

UpgradeRunner::UpgradeRunner(std::shared_ptr<UpgradeJob> job)
    : finished_(std::make_shared<std::atomic<bool>>(false)) {
    if (!job || job->filePath.empty() || job->device == nullptr) {
        return;
    }
    thread_ = std::thread([job = std::move(job), finished = finished_] {
        RunUpgradeWorker(*job);
        finished->store(true);
    });
}

void UpgradeRunner::Wait() {
    if (thread_.joinable()) thread_.join();
}

UpgradeRunner::~UpgradeRunner() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace camflash

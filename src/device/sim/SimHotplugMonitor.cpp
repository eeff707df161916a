#include "device/sim/SimHotplugMonitor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "device/sim/SimHotplugHub.h"

namespace camflash::sim {

SimHotplugMonitor::SimHotplugMonitor(std::shared_ptr<SimHotplugHub> hub)
    : hub_(std::move(hub)), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    hub_->Attach(this);
}

SimHotplugMonitor::~SimHotplugMonitor() {
    hub_->Detach(this);
}

void SimHotplugMonitor::Push(const HotplugEvent& event) {
    std::lock_guard lock(mutex_);
    pending_.push_back(event);
    const uint64_t one = 1;
    // A failed write can only mean the counter is already non-zero: still readable.
    if (fd_ && write(fd_.get(), &one, sizeof one) < 0) {
    }
    arrived_.notify_all();
}

bool SimHotplugMonitor::Wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                             [this] { return !pending_.empty(); });
}

std::vector<HotplugEvent> SimHotplugMonitor::ReadEvents() {
    std::lock_guard lock(mutex_);
    uint64_t count = 0;
    // EAGAIN just means nothing was signalled; the queue is the truth either way.
    if (fd_ && read(fd_.get(), &count, sizeof count) < 0) count = 0;
    std::vector<HotplugEvent> out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
}

}  // namespace camflash::sim

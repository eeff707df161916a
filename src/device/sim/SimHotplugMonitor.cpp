/*
 * Queues the events the hub pushes until a reader drains them. One mutex covers both the queue and
 * the wakeup signal, so the two change together for Wait, Push and ReadEvents.
 */
#include "device/sim/SimHotplugMonitor.h"

#include <chrono>

#include "device/sim/SimHotplugHub.h"

namespace camflash::sim {

SimHotplugMonitor::SimHotplugMonitor(std::shared_ptr<SimHotplugHub> hub) : hub_(std::move(hub)) {
    hub_->Attach(this);
}

SimHotplugMonitor::~SimHotplugMonitor() {
    // Runs before the members are destroyed, and waits on the hub's lock for a Publish that may
    // still be pushing into this monitor.
    hub_->Detach(this);
}

void SimHotplugMonitor::Push(const HotplugEvent& event) {
    std::lock_guard lock(mutex_);
    pending_.push_back(event);
    wakeup_.Raise();
    arrived_.notify_all();
}

bool SimHotplugMonitor::Wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so events already queued return true at once; a
    // negative timeout counts as 0, a plain poll.
    return arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                             [this] { return !pending_.empty(); });
}

std::vector<HotplugEvent> SimHotplugMonitor::ReadEvents() {
    std::lock_guard lock(mutex_);
    wakeup_.Clear();  // the queue is the truth either way
    std::vector<HotplugEvent> out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
}

}  // namespace camflash::sim

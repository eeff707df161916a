/*
 * Passes each published event to the attached monitors while holding one lock. A monitor attaches
 * itself on construction and detaches on destruction, so the list keeps plain pointers and owns
 * nothing.
 */
#include "device/sim/SimHotplugHub.h"

#include <algorithm>

#include "device/sim/SimHotplugMonitor.h"

namespace camflash::sim {

void SimHotplugHub::Publish(const HotplugEvent& event) {
    std::lock_guard lock(mutex_);
    for (SimHotplugMonitor* m : monitors_) m->Push(event);
}

void SimHotplugHub::Attach(SimHotplugMonitor* monitor) {
    std::lock_guard lock(mutex_);
    monitors_.push_back(monitor);
}

void SimHotplugHub::Detach(SimHotplugMonitor* monitor) {
    std::lock_guard lock(mutex_);
    monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), monitor), monitors_.end());
}

}  // namespace camflash::sim

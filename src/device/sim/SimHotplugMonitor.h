#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "device/HotplugMonitor.h"
#include "platform/WakeupSignal.h"

namespace camflash::sim {

class SimHotplugHub;

// Arrivals and removals of simulated cameras. Wait watches the queue itself; the native handle
// (a WakeupSignal's descriptor) is readable while events are pending, and ReadEvents drains them
// and makes it unreadable again.
class SimHotplugMonitor : public HotplugMonitor {
  public:
    explicit SimHotplugMonitor(std::shared_ptr<SimHotplugHub> hub);
    ~SimHotplugMonitor() override;
    SimHotplugMonitor(const SimHotplugMonitor&) = delete;
    SimHotplugMonitor& operator=(const SimHotplugMonitor&) = delete;

    bool Wait(int milliseconds) override;
    int NativeHandle() const override { return wakeup_.Descriptor(); }
    std::vector<HotplugEvent> ReadEvents() override;

    void Push(const HotplugEvent& event);

  private:
    std::shared_ptr<SimHotplugHub> hub_;
    WakeupSignal wakeup_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<HotplugEvent> pending_;
};

}  // namespace camflash::sim

#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "device/HotplugMonitor.h"

namespace camflash::sim {

class SimHotplugHub;

// Arrivals and removals of simulated cameras. Its fd (an eventfd) is readable while events
// are pending; ReadEvents drains them and makes it unreadable again.
class SimHotplugMonitor : public HotplugMonitor {
  public:
    explicit SimHotplugMonitor(std::shared_ptr<SimHotplugHub> hub);
    ~SimHotplugMonitor() override;
    SimHotplugMonitor(const SimHotplugMonitor&) = delete;
    SimHotplugMonitor& operator=(const SimHotplugMonitor&) = delete;

    int Fd() const override { return fd_; }
    std::vector<HotplugEvent> ReadEvents() override;

    void Push(const HotplugEvent& event);

  private:
    std::shared_ptr<SimHotplugHub> hub_;
    int fd_ = -1;
    std::mutex mutex_;
    std::deque<HotplugEvent> pending_;
};

}  // namespace camflash::sim

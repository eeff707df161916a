#pragma once

#include <mutex>
#include <vector>

#include "device/HotplugMonitor.h"

namespace camflash::sim {

class SimHotplugMonitor;

// Hands every arrival and removal of the simulated cameras to each monitor that is alive.
class SimHotplugHub {
  public:
    void Publish(const HotplugEvent& event);
    void Attach(SimHotplugMonitor* monitor);
    void Detach(SimHotplugMonitor* monitor);

  private:
    std::mutex mutex_;
    std::vector<SimHotplugMonitor*> monitors_;
};

}  // namespace camflash::sim

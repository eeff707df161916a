#pragma once

#include <vector>

#include "device/HotplugMonitor.h"
#include "device/linux/UdevHandles.h"

namespace camflash {

// Arrivals and removals of video4linux nodes, from a libudev monitor with its own context (so
// it may be drained on any one thread, independently of enumeration).
class LinuxHotplugMonitor : public HotplugMonitor {
  public:
    // nullptr when the monitor cannot be set up (no netlink, no udev).
    static std::unique_ptr<LinuxHotplugMonitor> Create();

    bool Wait(int milliseconds) override;
    int NativeHandle() const override;
    // Every pending event, without blocking. Actions other than add and remove are dropped.
    std::vector<HotplugEvent> ReadEvents() override;

  private:
    LinuxHotplugMonitor(UdevContext context, UdevMonitor monitor);

    UdevContext context_;
    UdevMonitor monitor_;
};

}  // namespace camflash

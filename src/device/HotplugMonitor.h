#pragma once

#include <string>
#include <vector>

namespace camflash {

struct HotplugEvent {
    enum class Kind { Added, Removed };
    Kind kind;
    std::string node;
};

// Device arrival/removal source. A command-line tool waits with Wait(); a window watches
// NativeHandle() with its toolkit's notifier where the platform offers one. ReadEvents() then
// drains the events on whatever thread the caller chooses.
class HotplugMonitor {
  public:
    virtual ~HotplugMonitor() = default;
    // Waits up to `milliseconds` (0: only looks) for pending events; true when there are some.
    virtual bool Wait(int milliseconds) = 0;
    // A descriptor that is readable while events are pending, or -1 when there is none.
    virtual int NativeHandle() const = 0;
    // Every pending event, without blocking.
    virtual std::vector<HotplugEvent> ReadEvents() = 0;
};

}  // namespace camflash

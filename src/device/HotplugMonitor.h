#pragma once

#include <string>
#include <vector>

namespace camflash {

struct HotplugEvent {
    enum class Kind { Added, Removed };
    Kind kind;
    std::string node;
};

// Device arrival/removal source. Fd() becomes readable when events are pending, so a GUI can
// put it on a socket notifier and a command-line tool can poll() it; ReadEvents() then drains
// them on whatever thread the caller chooses.
class HotplugMonitor {
public:
    virtual ~HotplugMonitor() = default;
    virtual int Fd() const = 0;
    virtual std::vector<HotplugEvent> ReadEvents() = 0;
};

}  // namespace camflash

/*
 * Times the looks for devices that come and go, either for a caller's own loop through Due and
 * Pause, or as a whole wait in Until.
 */
#include "upgrade/DevicePoll.h"

#include <algorithm>
#include <thread>

#include "device/HotplugMonitor.h"
#include "platform/SignalDeferral.h"

namespace camflash {

bool DevicePoll::Due(bool wanted) {
    // Events are taken even when no look is wanted, so that old ones do not trigger a look later.
    const bool events = monitor_ && monitor_->Wait(0) && (monitor_->ReadEvents(), true);
    const auto now = Clock::now();
    if (!wanted || !(events || !looked_ || now - lastLook_ >= kLookInterval)) return false;
    looked_ = true;
    lastLook_ = now;
    return true;
}

void DevicePoll::Pause(std::chrono::milliseconds wait) {
    if (monitor_) {
        if (monitor_->Wait(static_cast<int>(wait.count()))) monitor_->ReadEvents();
    } else {
        std::this_thread::sleep_for(wait);
    }
}

DevicePoll::End DevicePoll::Until(Clock::time_point deadline, const std::function<bool()>& look) {
    for (;;) {
        // Read before the look, so that a look begun before the deadline is not taken for the last
        // one.
        const bool last = Clock::now() >= deadline;
        if (look()) return End::Done;
        if (last) return End::TimeUp;
        if (SignalDeferral::Pending() != 0) return End::Interrupted;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        Pause(std::clamp(left, std::chrono::milliseconds(0), kLookInterval));
    }
}

}  // namespace camflash

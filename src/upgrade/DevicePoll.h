#pragma once

#include <chrono>
#include <functional>

namespace camflash {

class HotplugMonitor;

// The pace of every wait for devices to come and go (cameras restarting after a write, a camera
// starting from RAM): a look at once, then after each arrival or removal the monitor reports and
// at least every kLookInterval. Without a monitor the looks are timed only.
class DevicePoll {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLookInterval{200};

    explicit DevicePoll(HotplugMonitor* monitor) : monitor_(monitor) {}

    // For a caller with a loop of its own: takes the pending events, and tells whether a look is
    // due (`wanted`, and an event came or kLookInterval has passed since the last look).
    bool Due(bool wanted);
    // Waits up to `wait` for an event (takes it), or simply waits without a monitor.
    void Pause(std::chrono::milliseconds wait);

    enum class End { Done, TimeUp, Interrupted };
    // Looks until `look` says that it has found what it waits for, `deadline` has passed (the
    // last look is made at or after it) or a signal is held.
    End Until(Clock::time_point deadline, const std::function<bool()>& look);

  private:
    HotplugMonitor* monitor_;
    bool looked_ = false;
    Clock::time_point lastLook_{};
};

}  // namespace camflash

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace camflash::sim {

// Time as the simulated cameras see it, plus one-shot timers. A real clock follows
// std::chrono::steady_clock and fires its timers on a worker thread of its own; a manual clock
// stands still until Advance(), which fires the timers that came due on the caller's thread.
// Timers never fire inside CallAt, so a caller may hold its own locks while scheduling.
class SimClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    static std::shared_ptr<SimClock> Real();
    static std::shared_ptr<SimClock> Manual();

    ~SimClock();
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    TimePoint Now() const;
    bool manual() const { return manual_; }

    // Manual clocks only: moves time on and runs every timer that is due by then.
    void Advance(Duration by);

    // Runs `fn` once, at or after `when`.
    void CallAt(TimePoint when, std::function<void()> fn);

  private:
    // Shared with the worker thread, which may outlive the clock by a moment when the clock's
    // last owner is released from inside a timer callback.
    struct Timers {
        std::mutex mutex;
        std::condition_variable wake;
        std::multimap<TimePoint, std::function<void()>> due;
        bool stopping = false;
    };

    explicit SimClock(bool manual);
    static void Run(const std::shared_ptr<Timers>& timers);

    const bool manual_;
    std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
    TimePoint manualNow_{};  // guarded by timers_->mutex
    std::thread worker_;
};

}  // namespace camflash::sim
